/*
 * Runs one API exchange at a time over an owned HTTP request and reports the results to a
 * delegate. Three kinds of call start an exchange. OAuth token fetches store a marker string as
 * the HTTP request's session info. REST method calls go by GET or POST, signed with OAuth in OAuth
 * mode and with the legacy api_sig otherwise. Photo uploads write a whole multipart body to a
 * temporary file and stream that file out. On completion, the marker decides whether the body is
 * parsed as a URL-encoded token answer or as XML through the mapper, and failures from either path
 * reach the delegate as NSError values. The temporary file's path is held so that success, a
 * transport failure, cancellation, the next upload or destruction can remove the file.
 */
#include "flickrapi/FLFlickrAPIRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"
#include "flickrapi/FLXMLMapper.h"

namespace {

// Markers stored as session info; completion compares the session info against them to route the
// answer.
constexpr const char* kFetchOAuthRequestToken = "FetchOAuthRequestToken";
constexpr const char* kFetchOAuthAccessToken = "FetchOAuthAccessToken";
constexpr const char* kUploadTempPrefix = "org.tessamor.FlickrClient.upload";
// Chunk size for copying the image stream into the upload file.
constexpr size_t kImageCopyBuffer = 65536;

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8SequenceLength(const std::string& s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    // The lead byte picks the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3,
    // 11110xxx gives 4, and a continuation byte or any other byte gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    // Smallest code point each length may carry, so overlong forms fail: C0 80 decodes to 0, which
    // is below 0x80, and returns 0. C3 A9 decodes to 0xE9 with length 2. Surrogates and values
    // past U+10FFFF also fail.
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// The text as UTF-8; invalid bytes become U+FFFD and valid is cleared.
std::string decodeUTF8(const std::string& bytes, bool& valid) {
    valid = true;
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8SequenceLength(bytes, i);
        if (n == 0) {
            valid = false;
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped per failure, so a run of three invalid bytes yields three
            // U+FFFD.
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

// Loops until every byte is written and retries writes interrupted by a signal. A write that
// returns 0 counts as failure so the loop cannot spin, and errno may then be unset.
bool writeAll(int fd, const void* bytes, size_t length) {
    auto p = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Builds errors in the request's own domain, with an optional user-info dictionary.
std::shared_ptr<NSError> clientError(NSInteger code, std::shared_ptr<NSDictionary> userInfo = nullptr) {
    return NSError::errorWithDomain(FLFlickrAPIRequestErrorDomain, code, std::move(userInfo));
}

}  // namespace

// Builds everything that goes before the photo bytes: one form-data part per parameter in the
// given order, then the photo part's headers, ending in a blank line.
std::string FLUploadBodyHeader(const std::string& boundary, const FLArgumentPairs& parameters, const std::string& filename,
                               const std::string& MIMEType) {
    std::string header;
    for (const auto& [name, value] : parameters)
        header += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    header += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" + filename + "\"\r\n";
    header += "Content-Type: " + MIMEType + "\r\n\r\n";
    return header;
}

// The leading CRLF ends the photo content, and the -- after the boundary closes the multipart
// body.
std::string FLUploadBodyTrailer(const std::string& boundary) { return "\r\n--" + boundary + "--"; }

// The delegate is set here, after make_shared, because the request must already be owned by a
// shared_ptr to be handed over as one.
std::shared_ptr<FLFlickrAPIRequest> FLFlickrAPIRequest::initWithAPIContext(std::shared_ptr<FLFlickrAPIContext> context) {
    auto request = std::make_shared<FLFlickrAPIRequest>(std::move(context));
    request->HTTPRequest_->setDelegate(request);
    return request;
}

FLFlickrAPIRequest::FLFlickrAPIRequest(std::shared_ptr<FLFlickrAPIContext> context)
    : context_(std::move(context)), HTTPRequest_(LWHTTPRequest::init()) {}

// The delegate is cleared before the cancel so that no callback reaches a request being destroyed.
// The temporary file is removed as well.
FLFlickrAPIRequest::~FLFlickrAPIRequest() {
    HTTPRequest_->setDelegate(nullptr);
    HTTPRequest_->cancelWithoutDelegateMessage();
    removeUploadTempFile();
}

// Clearing the session info drops any token marker, so a later exchange is not routed as a token
// answer.
void FLFlickrAPIRequest::cancel() {
    HTTPRequest_->cancelWithoutDelegateMessage();
    HTTPRequest_->setSessionInfo(Value());
    removeUploadTempFile();
}

// Shared by both token fetches. It refuses while running, signs the endpoint URL for an OAuth GET,
// and marks the exchange with marker before starting. If the start fails, the marker is cleared
// again so it cannot misroute a later completion.
bool FLFlickrAPIRequest::fetchOAuthToken(const std::string& endpoint, const std::shared_ptr<NSDictionary>& arguments,
                                         const char* marker) {
    if (isRunning()) return false;
    auto base = NSURL::URLWithString(endpoint);
    auto url = base ? context_->oauthURLFromBaseURL(*base, "GET", arguments.get()) : nullptr;
    if (!url) return false;
    HTTPRequest_->setSessionInfo(marker);
    // A GET sends no body, so any content type left from an earlier POST is dropped.
    HTTPRequest_->setContentType(std::nullopt);
    if (HTTPRequest_->performMethod("GET", url, std::shared_ptr<NSData>())) return true;
    HTTPRequest_->setSessionInfo(Value());
    return false;
}

bool FLFlickrAPIRequest::fetchOAuthRequestTokenWithCallbackURL(const std::shared_ptr<NSURL>& callbackURL) {
    // A null callback URL is sent as an empty oauth_callback.
    auto arguments = NSDictionary::with({{"oauth_callback", callbackURL ? callbackURL->absoluteString() : ""}});
    return fetchOAuthToken(context_->requestTokenEndpoint(), arguments, kFetchOAuthRequestToken);
}

bool FLFlickrAPIRequest::fetchOAuthAccessTokenWithRequestToken(const std::string& requestToken, const std::string& verifier) {
    // The request token goes in as oauth_token, which the signer keeps in place of the context's
    // own token.
    auto arguments = NSDictionary::with({{"oauth_token", requestToken}, {"oauth_verifier", verifier}});
    return fetchOAuthToken(context_->accessTokenEndpoint(), arguments, kFetchOAuthAccessToken);
}

// The method name is added to a copy of the arguments as method. In OAuth mode the REST endpoint
// is signed for an OAuth GET; otherwise the legacy signed query is appended after ?. A URL that
// fails to parse returns false without starting.
bool FLFlickrAPIRequest::callAPIMethodWithGET(const std::string& methodName, const std::shared_ptr<NSDictionary>& arguments) {
    if (isRunning()) return false;
    auto all = arguments ? arguments->mutableCopy() : NSDictionary::dictionary();
    all->setObject(methodName, "method");
    std::shared_ptr<NSURL> url;
    if (isOAuthMode()) {
        if (auto base = NSURL::URLWithString(context_->RESTAPIEndpoint()))
            url = context_->oauthURLFromBaseURL(*base, "GET", all.get());
    } else {
        url = NSURL::URLWithString(
            NSString::stringWithFormat("%@?%@", context_->RESTAPIEndpoint(), context_->signedQueryFromArguments(all.get())));
    }
    if (!url) return false;
    HTTPRequest_->setContentType(std::nullopt);
    return HTTPRequest_->performMethod("GET", url, std::shared_ptr<NSData>());
}

// The signed arguments travel as a form-encoded body. In OAuth mode, names get the plain escape
// and values the OAuth escape set, in the signed dictionary's order; otherwise the legacy query
// string becomes the body.
bool FLFlickrAPIRequest::callAPIMethodWithPOST(const std::string& methodName, const std::shared_ptr<NSDictionary>& arguments) {
    if (isRunning()) return false;
    auto all = arguments ? arguments->mutableCopy() : NSDictionary::dictionary();
    all->setObject(methodName, "method");
    auto endpoint = NSURL::URLWithString(context_->RESTAPIEndpoint());
    if (!endpoint) return false;
    std::string body;
    if (isOAuthMode()) {
        auto signed_ = context_->signedOAuthHTTPQueryArguments(all.get(), *endpoint, "POST");
        bool first = true;
        for (const auto& [name, value] : *signed_) {
            body += NSString::stringWithFormat(first ? "%@=%@" : "&%@=%@", NSString::stringByAddingPercentEscapes(name),
                                               FLPercentEscapeString(value.description(), kFLOAuthEscapeCharacters));
            first = false;
        }
    } else {
        body = context_->signedQueryFromArguments(all.get());
    }
    HTTPRequest_->setContentType("application/x-www-form-urlencoded");
    return HTTPRequest_->performMethod("POST", endpoint, NSData::dataWithBytes(body.data(), body.size()));
}

bool FLFlickrAPIRequest::uploadImageStream(const std::shared_ptr<NSInputStream>& imageStream,
                                           const std::string& suggestedFilename, const std::string& MIMEType,
                                           const std::shared_ptr<NSDictionary>& arguments) {
    // The failure reason is cleared first so a reason from an earlier upload never outlives it.
    uploadFailure_.clear();
    if (isRunning() || !imageStream) return false;
    auto endpoint = NSURL::URLWithString(context_->uploadEndpoint());
    if (!endpoint) return false;

    FLArgumentPairs parameters;
    if (isOAuthMode()) {
        auto signed_ = context_->signedOAuthHTTPQueryArguments(arguments.get(), *endpoint, "POST");
        for (const auto& [name, value] : *signed_) parameters.emplace_back(name, value.description());
    } else {
        // Legacy uploads need an auth token; without one nothing starts.
        if (!context_->authToken() || context_->authToken()->empty()) return false;
        parameters = context_->signedArgumentComponentsFromArguments(arguments.get(), false);
    }

    // A fresh UUID serves as the boundary, and an empty suggested filename is replaced by another
    // UUID.
    std::string boundary = FLNewUUIDString();
    std::string header = FLUploadBodyHeader(boundary, parameters, suggestedFilename.empty() ? FLNewUUIDString() : suggestedFilename,
                                            MIMEType);
    std::string trailer = FLUploadBodyTrailer(boundary);

    // A file left by an earlier upload is removed before a new one is named. The path is recorded
    // only after the file is fully written, because writeUploadFile unlinks its own failures.
    removeUploadTempFile();
    std::string path = NSString::stringByAppendingPathComponent(
        NSTemporaryDirectory(), NSString::stringWithFormat("%@.%@", kUploadTempPrefix, FLNewUUIDString()));
    if (!writeUploadFile(path, header, *imageStream, trailer)) return false;
    uploadTempFilename_ = path;

    // The file's size becomes the known Content-Length. If stat fails, the file is removed and
    // nothing starts.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        removeUploadTempFile();
        return false;
    }
    HTTPRequest_->setContentType(NSString::stringWithFormat("multipart/form-data; boundary=%@", boundary));
    if (HTTPRequest_->performMethod("POST", endpoint, NSInputStream::inputStreamWithFileAtPath(path),
                                    static_cast<NSUInteger>(st.st_size)))
        return true;
    removeUploadTempFile();
    return false;
}

// Writes the header, the image bytes and the trailer into a new file. On any failure the file is
// unlinked, and uploadFailure_ gets the system's reason when one is known.
bool FLFlickrAPIRequest::writeUploadFile(const std::string& path, const std::string& header, NSInputStream& image,
                                         const std::string& trailer) {
    // The body holds the whole photo: a private file that no one else can have made first.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        uploadFailure_ = std::string("its temporary file could not be created: ") + strerror(errno);
        NSLog("Upload file %@ could not be created: %@", path, std::string(strerror(errno)));
        return false;
    }
    int error = 0;  // the system's reason of a failed write
    auto put = [&](const void* bytes, size_t length) {
        if (writeAll(fd, bytes, length)) return true;
        error = errno != 0 ? errno : EIO;  // a write of 0 bytes sets none
        return false;
    };
    bool ok = put(header.data(), header.size());
    if (ok) {
        image.open();
        // An image stream that does not open leaves ok false with no errno, so no reason is
        // stored.
        ok = image.streamStatus() == NSStreamStatusOpen;
        std::vector<uint8_t> buffer(kImageCopyBuffer, 0);
        // Reading stops at end of stream (0), on error (negative), or when the stream reports no
        // more bytes. The stream is closed in every case.
        while (ok && image.hasBytesAvailable()) {
            NSInteger n = image.read(buffer.data(), buffer.size());
            if (n < 0) ok = false;
            if (n <= 0) break;
            ok = put(buffer.data(), static_cast<size_t>(n));
        }
        image.close();
    }
    ok = ok && put(trailer.data(), trailer.size());
    // A close error counts only when everything before it succeeded, so the reason from an earlier
    // write is not overwritten.
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        if (error != 0) uploadFailure_ = std::string("its temporary file could not be written: ") + strerror(error);
        NSLog("Upload file %@ could not be written", path);
        ::unlink(path.c_str());
    }
    return ok;
}

void FLFlickrAPIRequest::removeUploadTempFile() {
    if (!uploadTempFilename_) return;
    ::unlink(uploadTempFilename_->c_str());  // errors ignored: the file may already be gone
    uploadTempFilename_.reset();
}

// Reports to the delegate if one is still set; otherwise nothing happens.
void FLFlickrAPIRequest::fail(const std::shared_ptr<NSError>& error) {
    if (auto d = delegate()) d->didFailWithError(*this, error);
}

// keep holds the request alive in case the delegate drops its last reference during the callback.
// Session info equal to one of the token markers routes to the token parser. Anything else,
// including no marker at all, is treated as an XML API answer.
bool FLFlickrAPIRequest::httpRequestDidComplete(LWHTTPRequest&) {
    auto keep = self<FLFlickrAPIRequest>();
    const std::string* marker = HTTPRequest_->sessionInfo().string();
    if (marker && *marker == kFetchOAuthRequestToken) {
        handleTokenAnswer(false);
    } else if (marker && *marker == kFetchOAuthAccessToken) {
        handleTokenAnswer(true);
    } else {
        handleXMLAnswer();
    }
    return true;
}

// The marker is cleared first so this answer is handled once. The body must be valid UTF-8 and a
// query string of name=value pairs; otherwise every field is missing. A request-token answer needs
// oauth_token and oauth_token_secret, so oauth_token=a&oauth_token_secret=b calls the delegate
// with "a" and "b". An access-token answer also needs fullname, username and user_nsid. Anything
// short of that fails with the decoded text in the error's user info.
void FLFlickrAPIRequest::handleTokenAnswer(bool accessToken) {
    HTTPRequest_->setSessionInfo(Value());
    auto data = HTTPRequest_->receivedData();
    bool valid = false;
    std::string text = decodeUTF8(std::string(reinterpret_cast<const char*>(data->bytes()), data->length()), valid);
    auto fields = valid ? FLParseQueryString(text) : nullptr;
    auto field = [&](const char* name) -> std::optional<std::string> {
        if (!fields || !fields->containsKey(name)) return std::nullopt;
        return (*fields)[name].description();
    };
    auto token = field("oauth_token"), secret = field("oauth_token_secret");
    if (!accessToken && token && secret) {
        if (auto d = delegate()) d->didObtainOAuthRequestToken(*this, *token, *secret);
        return;
    }
    auto fullName = field("fullname"), userName = field("username"), nsid = field("user_nsid");
    if (accessToken && token && secret && fullName && userName && nsid) {
        if (auto d = delegate()) d->didObtainOAuthAccessToken(*this, *token, *secret, *fullName, *userName, *nsid);
        return;
    }
    fail(clientError(FLFlickrAPIRequestOAuthError, NSDictionary::with({{FLFlickrAPIRequestOAuthErrorUserInfoKey, text}})));
}

// Success needs an rsp element whose stat attribute is ok, and it also removes the upload's
// temporary file. Otherwise the code attribute of the err element becomes the error code in the
// returned-error domain, so code="98" gives 98, with msg as the failure reason when present. A
// missing code, including XML that did not map at all, is reported as a faulty response.
void FLFlickrAPIRequest::handleXMLAnswer() {
    auto mapped = FLXMLMapper::dictionaryMappedFromXMLData(HTTPRequest_->receivedData());
    Value rsp = mapped ? (*mapped)["rsp"] : Value();
    if (rsp.dictionary() && rsp["stat"].description() == "ok") {
        removeUploadTempFile();
        if (auto d = delegate()) d->didCompleteWithResponse(*this, rsp.dictionary());
        return;
    }
    Value code = rsp["err"]["code"];
    std::string codeText = code.isNil() ? "" : code.description();
    if (codeText.empty()) return fail(clientError(FLFlickrAPIRequestFaultyXMLResponseError));
    Value message = rsp["err"]["msg"];
    std::string messageText = message.isNil() ? "" : message.description();
    auto info = messageText.empty() ? nullptr : NSDictionary::with({{NSLocalizedFailureReasonErrorKey, messageText}});
    fail(NSError::errorWithDomain(FLFlickrAPIReturnedErrorDomain, NSString::integerValue(codeText), info));
}

// Maps the transport's error strings to this class's codes, with any unknown string becoming the
// unknown error. The marker and the temporary file are cleared before the delegate hears of it.
bool FLFlickrAPIRequest::didFailWithError(LWHTTPRequest&, const std::string& error) {
    auto keep = self<FLFlickrAPIRequest>();
    std::shared_ptr<NSError> result;
    if (error == LWHTTPRequestConnectionLostError)
        result = clientError(FLFlickrAPIRequestConnectionError, NSDictionary::with({{NSLocalizedFailureReasonErrorKey, "Network connection error"}}));
    else if (error == LWHTTPRequestTimeoutError)
        result = clientError(FLFlickrAPIRequestTimeoutError, NSDictionary::with({{NSLocalizedFailureReasonErrorKey, "Request timeout"}}));
    else
        result = clientError(FLFlickrAPIRequestUnknownError, NSDictionary::with({{NSLocalizedFailureReasonErrorKey, "Unknown error"}}));
    HTTPRequest_->setSessionInfo(Value());
    removeUploadTempFile();
    fail(result);
    return true;
}

// Upload progress is forwarded only while an upload's temporary file is held, so GET and POST
// calls report none.
bool FLFlickrAPIRequest::sentBytes(LWHTTPRequest&, NSUInteger sent, NSUInteger total) {
    if (!uploadTempFilename_) return true;
    if (auto d = delegate()) d->imageUploadSentBytes(*this, sent, total);
    return true;
}
