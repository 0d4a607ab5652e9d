// Connections: the delegate's side of a load. Every delegate call is posted to the run loop of the thread
// that started the connection; exchanges run on the URL engine's thread, file loads on a thread of their own.
#include "Foundation/NSURLConnection.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "Foundation/NSHTTPCookieStorage.h"
#include "Foundation/NSHTTPURLResponse.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSMutableURLRequest.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/Work.h"
#include "url/AnswerFields.h"
#include "url/URLEngine.h"

namespace vb::url {

namespace {

// Each redirect is counted before it is followed, so the 17th redirect fails with too many
// redirects.
constexpr int kMaxRedirects = 16;
// Undelivered body bytes above which the transfer pauses until the run loop catches up.
constexpr size_t kMaxPending = 4 << 20;
// Number of bytes a file load asks for in each read call.
constexpr size_t kFileChunk = 256 * 1024;

// Checked at each send, including redirected requests and resends with credentials.
std::atomic<bool> networkUnavailable{false};

bool isHTTPScheme(const std::string& s) { return s == "http" || s == "https"; }

std::string descriptionFor(NSInteger code) {
    switch (code) {
    case NSURLErrorCancelled: return "cancelled";
    case NSURLErrorBadURL: return "bad URL";
    case NSURLErrorTimedOut: return "The request timed out.";
    case NSURLErrorUnsupportedURL: return "unsupported URL";
    case NSURLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case NSURLErrorCannotConnectToHost: return "Could not connect to the server.";
    case NSURLErrorNetworkConnectionLost: return "The network connection was lost.";
    case NSURLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
    case NSURLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
    case NSURLErrorBadServerResponse: return "The server returned an answer that could not be read.";
    case NSURLErrorUserCancelledAuthentication: return "The authentication was cancelled.";
    case NSURLErrorRequestBodyStreamExhausted: return "The request body stream was already read.";
    case NSURLErrorAppTransportSecurityRequiresSecureConnection:
        return "A redirect from https to plain http was refused: the load requires a secure connection.";
    case NSURLErrorFileDoesNotExist: return "The requested file does not exist.";
    case NSURLErrorFileIsDirectory: return "The file is a directory.";
    case NSURLErrorNoPermissionsToReadFile: return "The file could not be read: no permission.";
    case NSURLErrorDataLengthExceedsMaximum: return "The answer is longer than this load accepts.";
    case NSURLErrorSecureConnectionFailed: return "A secure connection to the server could not be made.";
    case NSURLErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
    case NSURLErrorCannotOpenFile: return "The file could not be opened.";
    default: return "An unknown error occurred.";
    }
}

// `reason`, when given, is the system's words for what went wrong ("Too many open files"); `description`, when
// given, stands in for the code's own words.
std::shared_ptr<NSError> urlError(NSInteger code, const std::shared_ptr<NSURL>& url, const std::string& reason = "",
                                  const std::string& description = "") {
    // The user info carries the description, the optional reason, and the failing URL both as an
    // object and as its absolute string.
    auto info = NSDictionary::dictionary();
    info->setObject(description.empty() ? descriptionFor(code) : description, NSLocalizedDescriptionKey);
    if (!reason.empty()) info->setObject(reason, NSLocalizedFailureReasonErrorKey);
    if (url) {
        info->setObject(Value(std::static_pointer_cast<NSObject>(url)), NSURLErrorFailingURLErrorKey);
        info->setObject(url->absoluteString(), NSURLErrorFailingURLStringErrorKey);
    }
    return NSError::errorWithDomain(NSURLErrorDomain, code, info);
}

std::string mimeForExtension(std::string ext) {
    // Matching ignores case, so "PNG" and "png" both give "image/png". Unknown or empty extensions
    // give application/octet-stream.
    ext = NSString::lowercaseString(ext);
    static const std::pair<const char*, const char*> table[] = {
        {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},  {"gif", "image/gif"},
        {"webp", "image/webp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"html", "text/html"},
        {"htm", "text/html"},  {"txt", "text/plain"}, {"json", "application/json"}, {"xml", "text/xml"},
        {"xmp", "application/rdf+xml"}, {"plist", "application/x-plist"},
    };
    for (const auto& [e, mime] : table)
        if (ext == e) return mime;
    return "application/octet-stream";
}

std::string base64(const std::string& in) {
    // Standard base64 with '=' padding: each full triple gives four digits, one leftover byte
    // gives two digits and "==", and two leftover bytes give three digits and "=". "ab" becomes
    // "YWI=".
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
    }
    if (i + 1 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace

// What a held answer (redirect or challenge) waits with for the delegate's decision.
struct HeldAnswer {
    // The held 3xx or 401 response, kept in case it becomes the final answer.
    std::shared_ptr<NSHTTPURLResponse> response;
    // Body bytes of the held answer, delivered only if that answer ends up final.
    std::string body;
};

struct LoadCore : LoadSink, std::enable_shared_from_this<LoadCore> {
    // Raw pointer, meaningful only between start and release.
    NSURLConnection* connection = nullptr;         // valid while selfHold keeps it
    // Set by start and dropped by release, so the caller need not keep a started connection alive.
    std::shared_ptr<NSURLConnection> selfHold;     // a started connection lives until it ends
    std::shared_ptr<NSURLConnectionDataDelegate> delegate;
    std::shared_ptr<NSRunLoop> loop;
    // cancelFlag is set by cancel or the destructor from any thread. started guards start, and
    // ended is set once finishing or failing has begun.
    std::atomic<bool> cancelFlag{false}, started{false}, ended{false};

    // Run-loop thread only.
    std::shared_ptr<NSURL> origin;  // URL of the original request
    // Set once any request of the load goes to another origin and never cleared. Credentials stay
    // withheld even if a later redirect returns to the origin.
    bool leftOrigin = false;
    bool wentSecure = false;  // some request of this load went over https
    int redirects = 0;
    // Counts this load's challenges; each new challenge is given the count of earlier ones.
    int challenges = 0;
    // Used by exactly one send, because std::exchange there empties it.
    std::shared_ptr<NSURLCredential> credentialForNextSend;
    std::shared_ptr<NSURLResponse> response;
    bool fromCache = false;
    // True while the body of a 200 answer to a GET is still being collected into cacheBody for a
    // cache offer.
    bool collectForCache = false;
    std::shared_ptr<NSData> cacheBody;

    // Shared with the engine thread.
    mutable std::mutex mutex;
    std::shared_ptr<NSURLRequest> current;
    std::shared_ptr<Transfer> transfer;
    // Body bytes received on the engine or file thread that have not yet been given to the
    // delegate.
    std::string pending;
    // deliveryPosted keeps at most one deliverPending queued. pausedForReader records that body()
    // refused bytes, so deliverPending must resume the transfer.
    bool deliveryPosted = false, pausedForReader = false;
    std::condition_variable readerCaughtUp;  // file loads wait here instead of pausing

    bool cancelled() const override { return cancelFlag.load(); }

    // Delegate calls posted and not yet run keep the load counted as busy, but only until it ends or is
    // cancelled: a delegate that stops its loop's run loop then may leave them queued there for good.
    std::mutex postedMutex;
    size_t posted = 0;
    std::unique_ptr<Busy> postedBusy;

    // After this, queued delegate calls no longer keep the load counted, though the queued blocks
    // still run and return early.
    void stopCountingPosted() {
        std::lock_guard lock(postedMutex);
        postedBusy.reset();
    }

    // Runs fn on the loop thread unless the load is cancelled by then.
    void post(std::function<void(LoadCore&)> fn) {
        {
            std::lock_guard lock(postedMutex);
            // The first outstanding post creates a Busy, and the block that brings posted back to
            // zero drops it. Two posts go 0→1 (Busy made)→2, then run 2→1→0 (Busy dropped). No
            // Busy is made once the load has ended or been cancelled.
            if (posted++ == 0 && !cancelled() && !ended) postedBusy = std::make_unique<Busy>();
        }
        // Each block holds the core, so the core outlives the connection until every queued block
        // has run.
        loop->performBlock([self = shared_from_this(), fn = std::move(fn)] {
            if (!self->cancelled() && !self->ended) fn(*self);
            std::lock_guard lock(self->postedMutex);
            if (--self->posted == 0) self->postedBusy.reset();
        });
    }

    template <class Call>
    void callDelegate(Call&& call) {
        // The delegate and connection are copied to locals, so a release() during the call cannot
        // destroy them mid-call. After end or cancel, no delegate method runs.
        if (cancelled() || ended) return;
        auto d = delegate;
        auto c = selfHold;
        if (d && c) call(*d, *c);
    }

    void end() {
        // ended is set first so blocks already queued do nothing when they run.
        ended = true;
        stopCountingPosted();
        std::lock_guard lock(mutex);
        transfer.reset();
    }
    void release() {
        delegate.reset();
        selfHold.reset();  // may destroy the connection; the core itself stays alive in our caller
    }

    // ---- loop thread ----
    void begin() {
        // The delegate may replace the first request or return null to cancel the load. An empty
        // answer sends the request unchanged.
        auto request = currentRequest();
        std::optional<std::shared_ptr<NSURLRequest>> answer;
        callDelegate([&](NSURLConnectionDataDelegate& d, NSURLConnection& c) {
            answer = d.connectionWillSendRequest(c, request, nullptr);
        });
        // If the delegate cancelled inside the call, the load stops without reporting a failure.
        if (cancelled()) return;
        if (answer && !*answer) return fail(NSURLErrorCancelled, request->URL());
        send(answer ? *answer : request, false);
    }

    std::shared_ptr<NSURLRequest> currentRequest() const {
        std::lock_guard lock(mutex);
        return current;
    }

    void send(std::shared_ptr<NSURLRequest> request, bool redirected) {
        {
            std::lock_guard lock(mutex);
            // current is shared with the engine thread, which builds responses from its URL.
            current = request;
        }
        auto url = request->URL();
        // The checks run in this order, so an unavailable network is reported even for a request
        // with no URL.
        if (networkUnavailable) return fail(NSURLErrorNotConnectedToInternet, url);
        if (!url) return fail(NSURLErrorUnsupportedURL, nullptr);
        std::string scheme = NSString::lowercaseString(url->scheme());
        if (scheme == "file") {
            // Only the caller's own request may read a file: never a server's redirect.
            if (redirected) return fail(NSURLErrorUnsupportedURL, url);
            return startFile(url);
        }
        if (!isHTTPScheme(scheme)) return fail(NSURLErrorUnsupportedURL, url);
        if (url->host().empty()) return fail(NSURLErrorBadURL, url);
        if (!methodIsSendable(request->HTTPMethod())) return fail(NSURLErrorBadURL, url);
        // Compares against the original request's origin; see leftOrigin.
        if (originOf(*url) != originOf(*origin)) leftOrigin = true;
        if (scheme == "https") wentSecure = true;

        // Only the default policy with a GET reads the shared cache. A hit is answered entirely on
        // this thread, without the network.
        if (request->cachePolicy() == NSURLRequestUseProtocolCachePolicy && request->HTTPMethod() == "GET") {
            if (auto cached = NSURLCache::sharedURLCache()->cachedResponseForRequest(*request))
                return answerFromCache(cached);
        }

        Exchange ex;
        ex.request = request;
        // The idle limit falls back to NSURLRequestDefaultTimeoutInterval when the request gives 0
        // or less. The body-size and answer-time limits apply only when positive.
        ex.idleSeconds = request->timeoutInterval() > 0 ? request->timeoutInterval() : NSURLRequestDefaultTimeoutInterval;
        if (request->responseLengthLimit() > 0) ex.maxBodyBytes = request->responseLengthLimit();
        if (request->responseTimeLimit() > 0) ex.answerSeconds = request->responseTimeLimit();
        // Stored cookies are added only when the caller set no Cookie header of its own.
        if (request->HTTPShouldHandleCookies() && !request->valueForHTTPHeaderField("Cookie")) {
            auto cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(*url);
            for (auto& f : NSHTTPCookie::requestHeaderFieldsWithCookies(cookies)) ex.extraHeaders.push_back(f);
        }
        if (auto credential = std::exchange(credentialForNextSend, nullptr))
            ex.extraHeaders.emplace_back("Authorization", "Basic " + base64(credential->user() + ":" + credential->password()));
        std::shared_ptr<Transfer> t;
        try {
            // The core is passed as the sink, so the engine thread calls headers, body, uploaded,
            // done and failed on it.
            t = startExchange(std::move(ex), shared_from_this());
        } catch (const std::system_error& e) {
            return fail(NSURLErrorUnknown, url, "", e.what());  // the transfer thread could not start
        }
        std::lock_guard lock(mutex);
        // A cancel from another thread that came before this lock found no transfer to stop; kept here,
        // the transfer and this load would hold each other for good.
        if (cancelled()) return cancelExchange(t);
        transfer = t;
    }

    void answerFromCache(const std::shared_ptr<NSCachedURLResponse>& cached) {
        // Set before delivery so deliverResponse does not collect a cached answer for the cache
        // again.
        fromCache = true;
        deliverResponse(cached->response());
        if (cached->data() && cached->data()->length() > 0) deliverData(cached->data()->copy());
        finishLoading();
    }

    void deliverResponse(const std::shared_ptr<NSURLResponse>& r) {
        response = r;
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r);
        auto request = currentRequest();
        // A response whose announced length already exceeds the memory capacity is never
        // collected. A negative length passes here and is checked against the real bytes in
        // deliverData.
        collectForCache = !fromCache && http && http->statusCode() == 200 && request->HTTPMethod() == "GET" &&
                          r->expectedContentLength() <= static_cast<long long>(NSURLCache::sharedURLCache()->memoryCapacity());
        cacheBody = collectForCache ? NSData::data() : nullptr;
        callDelegate([&](NSURLConnectionDataDelegate& d, NSURLConnection& c) { d.connectionDidReceiveResponse(c, r); });
    }

    void deliverData(const std::shared_ptr<NSData>& data) {
        if (collectForCache) {
            // With a 4 MiB capacity, 3 MiB already collected plus a 2 MiB chunk stops collecting
            // for good. The delegate still receives all the data.
            if (cacheBody->length() + data->length() > NSURLCache::sharedURLCache()->memoryCapacity()) {
                collectForCache = false;  // too large to keep: no cache offer
                cacheBody.reset();
            } else {
                cacheBody->appendData(*data);
            }
        }
        callDelegate([&](NSURLConnectionDataDelegate& d, NSURLConnection& c) { d.connectionDidReceiveData(c, data); });
    }

    void deliverPending() {
        std::string bytes;
        bool resume = false;
        {
            std::lock_guard lock(mutex);
            // Taking the bytes and clearing deliveryPosted together means a later body() posts a
            // new delivery instead of appending to bytes already taken.
            bytes.swap(pending);
            deliveryPosted = false;
            resume = std::exchange(pausedForReader, false);
            // Resumes under the lock, so a concurrent cancel either finds the transfer still here
            // or has already taken it.
            if (resume && transfer) resumeExchange(transfer);
        }
        readerCaughtUp.notify_all();
        // Delivered outside the lock, because the delegate may call cancel, which takes the same
        // mutex.
        if (!bytes.empty()) deliverData(NSData::dataWithBytes(bytes.data(), bytes.size()));
    }

    void finishLoading() {
        // The delegate may keep, change or drop the offer. Only a non-null response it returns is
        // stored, under the current request's key.
        if (collectForCache && response) {
            auto offer = NSCachedURLResponse::initWithResponse(response, cacheBody);
            std::optional<std::shared_ptr<NSCachedURLResponse>> kept;
            callDelegate([&](NSURLConnectionDataDelegate& d, NSURLConnection& c) { kept = d.connectionWillCacheResponse(c, offer); });
            if (cancelled()) return;
            if (kept && *kept) NSURLCache::sharedURLCache()->storeCachedResponse(*kept, *currentRequest());
        }
        // Delegate and connection are copied before end and release, and called directly because
        // callDelegate refuses once the load has ended. Calling end first turns any block queued
        // meanwhile into a no-op.
        auto d = delegate;
        auto c = selfHold;
        end();
        if (d && c && !cancelled()) d->connectionDidFinishLoading(*c);
        release();
    }

    void fail(NSInteger code, const std::shared_ptr<NSURL>& url, const std::string& reason = "",
              const std::string& description = "") {
        // Follows the same order as finishLoading: end, tell the delegate unless cancelled, then
        // release.
        auto error = urlError(code, url, reason, description);
        auto d = delegate;
        auto c = selfHold;
        end();
        if (d && c && !cancelled()) d->connectionDidFailWithError(*c, error);
        release();
    }

    void handleHeld(const HeldAnswer& held) {
        NSInteger status = held.response->statusCode();
        // headers() holds only 401 and redirect statuses, so anything that is not 401 here is a
        // redirect.
        if (status == 401) return challenge(held);
        redirect(held);
    }

    void deliverWhole(const HeldAnswer& held) {
        // Makes the held redirect or 401 the final answer, for cases where it cannot or may not be
        // followed or answered.
        deliverResponse(held.response);
        if (!held.body.empty()) deliverData(NSData::dataWithBytes(held.body.data(), held.body.size()));
        if (!cancelled()) finishLoading();
    }

    void redirect(const HeldAnswer& held) {
        auto request = currentRequest();
        auto location = held.response->valueForHTTPHeaderField("Location");
        if (!location) return deliverWhole(held);
        // Location is judged against the current URL; wentSecure tells whether any earlier request
        // of the load used https.
        const RedirectTarget resolved = resolveRedirect(request->URL(), *location, wentSecure);
        const auto& target = resolved.url;
        if (!target) return deliverWhole(held);
        // The count rises even when the target is refused below.
        if (++redirects > kMaxRedirects) return fail(NSURLErrorHTTPTooManyRedirects, target);
        if (resolved.verdict == RedirectTarget::Verdict::NotHTTP) {
            NSLog("Redirect from %@ to %@ refused: only http and https are followed", request->URL()->absoluteString(),
                  target->scheme());
            return fail(NSURLErrorUnsupportedURL, target);
        }
        // What went out encrypted (body, cookies, credentials, the target's query) never follows in clear.
        if (resolved.verdict == RedirectTarget::Verdict::Downgrade) {
            NSLog("Redirect from https://%@ to http://%@ refused: it would leave https for plain http",
                  request->URL()->host(), target->host());
            return fail(NSURLErrorAppTransportSecurityRequiresSecureConnection, target);
        }
        auto next = request->mutableCopy();
        next->setURL(target);
        NSInteger status = held.response->statusCode();
        // A 303 turns any method but HEAD into a GET, and a 301 or 302 turns a POST into a GET;
        // the body and its headers are dropped along with it. A 307 or 308 keeps the method and
        // body.
        if ((status == 303 && request->HTTPMethod() != "HEAD") ||
            ((status == 301 || status == 302) && request->HTTPMethod() == "POST")) {
            next->setHTTPMethod("GET");
            next->setHTTPBody(nullptr);
            next->setHTTPBodyStream(nullptr);
            next->setValue(std::nullopt, "Content-Type");
            next->setValue(std::nullopt, "Content-Length");
        }
        // A streamed body is gone once sent; a redirect that keeps the method would need it again.
        if (next->HTTPBodyStream()) return fail(NSURLErrorRequestBodyStreamExhausted, target);
        // Credentials the caller put in the request stay with the origin they were meant for.
        if (!resolved.sameOrigin) next->setValue(std::nullopt, "Authorization");
        std::shared_ptr<NSURLRequest> proposed = next;
        std::optional<std::shared_ptr<NSURLRequest>> answer;
        // The delegate sees the proposed request and the redirect response. Returning null stops
        // following, and the redirect itself becomes the answer.
        callDelegate([&](NSURLConnectionDataDelegate& d, NSURLConnection& c) {
            answer = d.connectionWillSendRequest(c, proposed, held.response);
        });
        if (cancelled()) return;
        if (answer && !*answer) return deliverWhole(held);
        // Marked as redirected, so a target with the file scheme is refused in send.
        send(answer ? *answer : proposed, true);
    }

    void challenge(const HeldAnswer& held);
    void answerChallenge(int kind, std::shared_ptr<NSURLCredential> credential, const HeldAnswer& held);

    void startFile(const std::shared_ptr<NSURL>& url);
    // Reads fd in chunks on a thread of its own; throws std::system_error when that thread cannot start.
    void readFileOnThread(int fd, const std::shared_ptr<NSURL>& url, const std::shared_ptr<Busy>& busy);

    // ---- engine thread (LoadSink) ----
    bool headers(int status, const std::string& version, const Fields& fields) override {
        // Runs on the engine thread. When the request handles cookies, cookies are stored from
        // every answer, redirects and challenges included.
        auto request = currentRequest();
        auto url = request->URL();
        auto r = NSHTTPURLResponse::initWithURL(url, status, version, fields);
        if (request->HTTPShouldHandleCookies())
            NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookies(NSHTTPCookie::cookiesWithResponseHeaderFields(fields, *url));
        std::string realm;
        // Only a redirect with a Location, or a 401 with a Basic realm, is held. The held response
        // waits in heldResponse until done() posts it.
        bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                        r->valueForHTTPHeaderField("Location");
        bool challenge = status == 401 && r->valueForHTTPHeaderField("WWW-Authenticate") &&
                         basicRealm(*r->valueForHTTPHeaderField("WWW-Authenticate"), realm);
        if (redirect || challenge) {
            std::lock_guard lock(mutex);
            heldResponse = r;
            return true;
        }
        post([r](LoadCore& core) { core.deliverResponse(r); });
        return false;
    }

    bool body(const char* bytes, size_t length) override {
        std::lock_guard lock(mutex);
        // Refuses bytes once kMaxPending bytes are waiting and marks the transfer paused.
        // deliverPending resumes it after the loop thread empties pending.
        if (pending.size() >= kMaxPending) {
            pausedForReader = true;
            return false;
        }
        pending.append(bytes, length);
        if (!deliveryPosted) {
            deliveryPosted = true;
            post([](LoadCore& core) { core.deliverPending(); });
        }
        return true;
    }

    void uploaded(long long sent, long long total) override {
        // lastUploaded.exchange returns the previous total, so each report carries the step:
        // totals of 100 then 300 report 200 bytes written.
        post([sent, total, last = lastUploaded.exchange(sent)](LoadCore& core) {
            core.callDelegate([&](NSURLConnectionDataDelegate& d, NSURLConnection& c) {
                d.connectionDidSendBodyData(c, sent - last, sent, total);
            });
        });
    }

    void done(std::string heldBody) override {
        std::shared_ptr<NSHTTPURLResponse> held;
        {
            std::lock_guard lock(mutex);
            // Taking heldResponse also clears it, so a later step of the load never sees an old
            // held answer.
            held = std::exchange(heldResponse, nullptr);
            transfer.reset();
        }
        if (held) {
            post([answer = HeldAnswer{held, std::move(heldBody)}](LoadCore& core) { core.handleHeld(answer); });
            return;
        }
        post([](LoadCore& core) {
            // Pending body bytes are delivered before the finish, in order.
            core.deliverPending();
            if (!core.cancelled()) core.finishLoading();
        });
    }

    void failed(NSInteger code) override {
        {
            std::lock_guard lock(mutex);
            transfer.reset();
        }
        post([code](LoadCore& core) {
            // Bytes already received still reach the delegate before the failure does.
            core.deliverPending();
            if (!core.cancelled()) core.fail(code, core.currentRequest()->URL());
        });
    }

    // Guarded by mutex; set in headers and taken in done.
    std::shared_ptr<NSHTTPURLResponse> heldResponse;
    std::atomic<long long> lastUploaded{0};
};

// Answers a challenge from any thread; only the first answer counts.
class ChallengeSender : public NSURLAuthenticationChallengeSender {
public:
    ChallengeSender(std::weak_ptr<LoadCore> core, HeldAnswer held) : core_(std::move(core)), held_(std::move(held)) {}
    void useCredential(const std::shared_ptr<NSURLCredential>& credential, const NSURLAuthenticationChallenge&) override {
        answer(0, credential);
    }
    void continueWithoutCredentialForAuthenticationChallenge(const NSURLAuthenticationChallenge&) override { answer(1, nullptr); }
    void cancelAuthenticationChallenge(const NSURLAuthenticationChallenge&) override { answer(2, nullptr); }

private:
    // Kinds as answerChallenge reads them: 0 uses the credential, 1 continues without one, 2
    // cancels.
    void answer(int kind, std::shared_ptr<NSURLCredential> credential) {
        // The exchange lets only the first answer through; any later answer is ignored.
        if (answered_.exchange(true)) return;
        // The weak pointer means an unanswered challenge does not keep the load alive. An answer
        // that arrives after the load is gone is dropped.
        auto core = core_.lock();
        if (!core) return;
        core->post([kind, credential, held = held_](LoadCore& c) { c.answerChallenge(kind, credential, held); });
    }
    std::weak_ptr<LoadCore> core_;
    HeldAnswer held_;
    std::atomic<bool> answered_{false};
};

void LoadCore::challenge(const HeldAnswer& held) {
    auto url = currentRequest()->URL();
    std::string realm;
    // headers() already checked that the header names a Basic realm; this reads the realm again.
    basicRealm(*held.response->valueForHTTPHeaderField("WWW-Authenticate"), realm);
    // The protection space is built from the current URL's host, effective port and lowercase
    // scheme, plus that realm.
    auto space = std::make_shared<NSURLProtectionSpace>(url->host(), effectivePort(*url),
                                                        NSString::lowercaseString(url->scheme()), realm,
                                                        NSURLAuthenticationMethodHTTPBasic);
    auto sender = std::make_shared<ChallengeSender>(weak_from_this(), held);
    // challenges++ passes the count of earlier challenges, starting at 0.
    auto c = std::make_shared<NSURLAuthenticationChallenge>(space, challenges++, held.response, sender);
    bool asked = false;
    callDelegate([&](NSURLConnectionDataDelegate& d, NSURLConnection& conn) {
        asked = d.connectionWillSendRequestForAuthenticationChallenge(conn, c);
    });
    // A delegate that does not take the challenge gets the 401 as the final answer.
    if (!asked && !cancelled()) deliverWhole(held);
}

void LoadCore::answerChallenge(int kind, std::shared_ptr<NSURLCredential> credential, const HeldAnswer& held) {
    // Cancelling the challenge fails the load as a user-cancelled authentication.
    if (kind == 2) return fail(NSURLErrorUserCancelledAuthentication, currentRequest()->URL());
    if (kind == 0 && credential) {
        auto url = currentRequest()->URL();
        // A password goes only where the caller sent the request, and only encrypted.
        bool allowed = !leftOrigin && NSString::lowercaseString(url->scheme()) == "https" &&
                       originOf(*url) == originOf(*origin);
        // The current request is sent again with the credential attached. redirects > 0 keeps it
        // marked as redirected if it came from a redirect.
        if (allowed) {
            credentialForNextSend = credential;
            return send(currentRequest(), redirects > 0);
        }
        NSLog("Credential for %@ withheld: it is sent only over https to the original host and port", url->host());
    }
    // Continuing without a credential, or having one withheld, makes the 401 the final answer.
    deliverWhole(held);
}

void LoadCore::startFile(const std::shared_ptr<NSURL>& url) {
    std::string path = url->path();
    // A reference URL is resolved through the in-process registry; an unknown or moved file counts
    // as not existing.
    if (url->isFileReferenceURL()) {
        auto resolved = url->filePathURL();
        if (!resolved) return fail(NSURLErrorFileDoesNotExist, url);
        path = resolved->path();
    }
    // O_CLOEXEC keeps the descriptor out of child processes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // errno is saved before close can change it.
        int err = errno;
        if (fd >= 0) ::close(fd);
        // Only a file that is not there does not exist; one that cannot be opened now (no descriptor left) is
        // another failure, with its reason.
        if (err == ENOENT || err == ENOTDIR) return fail(NSURLErrorFileDoesNotExist, url);
        if (err == EACCES) return fail(NSURLErrorNoPermissionsToReadFile, url);
        // Any other error, such as running out of descriptors, fails as cannot-open, with
        // strerror's text as the reason.
        return fail(NSURLErrorCannotOpenFile, url, std::strerror(err));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(NSURLErrorFileIsDirectory, url);
    }
    // The MIME type comes from the extension and the expected length from the file size.
    deliverResponse(NSURLResponse::initWithURL(url, mimeForExtension(NSString::pathExtension(path)),
                                               static_cast<long long>(st.st_size), ""));
    // The delegate may have cancelled while handling the response.
    if (cancelled()) {
        ::close(fd);
        return;
    }
    // The Busy travels with the reader thread, so the load counts as in flight until reading ends.
    auto busy = std::make_shared<Busy>();
    try {
        readFileOnThread(fd, url, busy);
    } catch (const std::system_error& e) {
        ::close(fd);
        fail(NSURLErrorUnknown, url, "", e.what());
    }
}

void LoadCore::readFileOnThread(int fd, const std::shared_ptr<NSURL>& url, const std::shared_ptr<Busy>& busy) {
    vb::startDetachedThread([self = shared_from_this(), fd, url, busy] {
        std::vector<char> buffer(kFileChunk);
        NSInteger code = 0;
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            // Interrupted reads are retried. Any other read error is reported as
            // file-does-not-exist, and a 0-byte read ends the file.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) code = NSURLErrorFileDoesNotExist;
            if (n <= 0) break;
            std::unique_lock lock(self->mutex);
            // Wait (bounded by cancellation) for the reader instead of buffering a whole large file.
            self->readerCaughtUp.wait(lock, [&] { return self->pending.size() < kMaxPending || self->cancelled(); });
            // Cancel wakes this wait through readerCaughtUp; the loop then stops and nothing more
            // is posted.
            if (self->cancelled()) break;
            // pending is checked before appending, so it can exceed kMaxPending by at most one
            // chunk.
            self->pending.append(buffer.data(), static_cast<size_t>(n));
            if (!self->deliveryPosted) {
                self->deliveryPosted = true;
                self->post([](LoadCore& core) { core.deliverPending(); });
            }
        }
        ::close(fd);
        if (self->cancelled()) return;
        // The final block flushes whatever remains in pending, then fails or finishes.
        self->post([code, url](LoadCore& core) {
            core.deliverPending();
            if (core.cancelled()) return;
            if (code) return core.fail(code, url);
            core.finishLoading();
        });
    });
}

// Runs sendAsynchronousRequest's loads: a thread of its own whose run loop never stops.
std::shared_ptr<NSRunLoop> loaderRunLoop() {
    // Made once. The first caller blocks until the new thread has published its run loop through
    // the promise.
    static std::shared_ptr<NSRunLoop> loop = [] {
        std::promise<std::shared_ptr<NSRunLoop>> made;
        auto future = made.get_future();
        NSThread::detachNewThreadWithBlock([&made] {
            NSThread::currentThread()->setName("NSURLConnectionLoader");
            auto loop = NSRunLoop::currentRunLoop();
            made.set_value(loop);
            // runModeBeforeDate is called again whenever it returns, so the thread serves blocks
            // for the life of the process.
            for (;;) loop->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::distantFuture());
        });
        return future.get();
    }();
    return loop;
}

}  // namespace vb::url

using vb::url::LoadCore;

NSURLConnection::NSURLConnection(std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSURLConnectionDataDelegate> delegate)
    : original_(request ? request->copy() : nullptr), core_(std::make_shared<LoadCore>()) {
    core_->delegate = std::move(delegate);
    core_->current = original_;
    core_->origin = original_ ? original_->URL() : nullptr;
}

NSURLConnection::~NSURLConnection() {
    // Blocks still queued find the flag set and return without calling the delegate.
    core_->cancelFlag = true;
    core_->stopCountingPosted();
}

std::shared_ptr<NSURLConnection> NSURLConnection::connectionWithRequest(std::shared_ptr<NSURLRequest> request,
                                                                        std::shared_ptr<NSURLConnectionDataDelegate> delegate) {
    return initWithRequest(std::move(request), std::move(delegate), true);
}

std::shared_ptr<NSURLConnection> NSURLConnection::initWithRequest(std::shared_ptr<NSURLRequest> request,
                                                                  std::shared_ptr<NSURLConnectionDataDelegate> delegate,
                                                                  bool startImmediately) {
    auto c = std::make_shared<NSURLConnection>(std::move(request), std::move(delegate));
    if (startImmediately) c->start();
    return c;
}

bool NSURLConnection::canHandleRequest(const NSURLRequest& request) {
    auto url = request.URL();
    if (!url) return false;
    std::string scheme = NSString::lowercaseString(url->scheme());
    // A file URL needs only a non-empty path, while http and https need a host. The scheme
    // comparison ignores case.
    if (scheme == "file") return !url->path().empty();
    return vb::url::isHTTPScheme(scheme) && !url->host().empty();
}

void NSURLConnection::start() {
    // A second start, or a start after cancel, does nothing.
    if (core_->cancelFlag || core_->started.exchange(true)) return;
    core_->connection = this;
    core_->selfHold = self<NSURLConnection>();
    // Every delegate call runs on the run loop of the thread that calls start, so that thread must
    // keep running its run loop for the load to progress.
    core_->loop = NSRunLoop::currentRunLoop();
    if (!original_) {
        // Keeps currentRequest non-null for a connection made without a request.
        core_->current = NSURLRequest::requestWithURL(nullptr);
        core_->origin = nullptr;
    }
    // Posted rather than run here, so no delegate method runs inside start itself.
    core_->post([](LoadCore& core) {
        if (!core.origin) return core.fail(NSURLErrorUnsupportedURL, nullptr);
        core.begin();
    });
}

void NSURLConnection::cancel() {
    // Only the first cancel does anything.
    if (core_->cancelFlag.exchange(true)) return;
    std::shared_ptr<vb::url::Transfer> transfer;
    {
        std::lock_guard lock(core_->mutex);
        transfer = std::exchange(core_->transfer, nullptr);
    }
    // The transfer is stopped outside the lock; it may be null when none is running.
    vb::url::cancelExchange(transfer);
    core_->stopCountingPosted();
    // Wakes a file reader that is waiting for room in pending.
    core_->readerCaughtUp.notify_all();
    // A connection that was never started has no loop and nothing to release. A started one is
    // never told of the cancel, because finishLoading and fail check cancelled().
    if (!core_->started) return;
    // The delegate and the self-reference go on the loop thread, after any call already running there.
    core_->loop->performBlock([core = core_] {
        core->ended = true;
        core->release();
    });
}

std::shared_ptr<NSURLRequest> NSURLConnection::currentRequest() const { return core_->currentRequest(); }

namespace {

class CollectingDelegate : public NSURLConnectionDataDelegate {
public:
    CollectingDelegate(std::shared_ptr<NSOperationQueue> queue, NSURLConnection::CompletionHandler handler)
        : queue_(std::move(queue)), handler_(std::move(handler)) {}
    bool connectionDidReceiveResponse(NSURLConnection&, const std::shared_ptr<NSURLResponse>& r) override {
        response_ = r;
        // Each response starts a new body, so only the data after the last response is handed on.
        data_ = NSData::data();
        return true;
    }
    bool connectionDidReceiveData(NSURLConnection&, const std::shared_ptr<NSData>& d) override {
        data_->appendData(*d);
        return true;
    }
    bool connectionDidFinishLoading(NSURLConnection&) override {
        // A load that finishes without data still hands on an empty NSData.
        complete(response_, data_ ? data_ : NSData::data(), nullptr);
        return true;
    }
    bool connectionDidFailWithError(NSURLConnection&, const std::shared_ptr<NSError>& e) override {
        // On failure the handler gets no response and no data.
        complete(nullptr, nullptr, e);
        return true;
    }

private:
    void complete(std::shared_ptr<NSURLResponse> r, std::shared_ptr<NSData> d, std::shared_ptr<NSError> e) {
        auto handler = handler_;
        auto block = [handler, r, d, e] { handler(r, d, e); };
        // With no queue, the handler runs directly on the loading thread.
        if (queue_)
            queue_->addOperationWithBlock(block);
        else
            block();
    }
    std::shared_ptr<NSOperationQueue> queue_;
    NSURLConnection::CompletionHandler handler_;
    std::shared_ptr<NSURLResponse> response_;
    std::shared_ptr<NSData> data_;
};

}  // namespace

void NSURLConnection::sendAsynchronousRequest(std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSOperationQueue> queue,
                                              CompletionHandler handler) {
    // Without a handler, nothing is loaded.
    if (!handler) return;
    auto delegate = std::make_shared<CollectingDelegate>(std::move(queue), std::move(handler));
    // The block holds busy until it is destroyed, so the load counts as in flight from this call
    // until the connection's own first post exists.
    auto busy = std::make_shared<vb::url::Busy>();
    vb::url::loaderRunLoop()->performBlock([request, delegate, busy] {
        // Started on the loader thread, so its delegate calls run there. The connection keeps
        // itself alive through selfHold, so the returned pointer can be dropped.
        NSURLConnection::connectionWithRequest(request, delegate);
    });
}

namespace vb {

void setURLTrustedCertificates(const std::string& pem) { url::setTrustedCertificates(pem); }
// Takes effect at the next send of any load; transfers already running are not stopped.
void setURLNetworkUnavailable(bool unavailable) { url::networkUnavailable = unavailable; }
size_t urlLoadsInFlight() { return url::busyCount(); }

}  // namespace vb
