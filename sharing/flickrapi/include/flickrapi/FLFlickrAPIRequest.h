// One web-API call at a time for a delegate: the two OAuth token fetches, a REST method by GET or POST,
// or a photo upload streamed from a temporary file. Signed by the shared context, carried by an owned
// LWHTTPRequest on the starting thread's run loop, answers mapped and reported to the delegate.
//
//   auto request = FLFlickrAPIRequest::initWithAPIContext(context);   request->setDelegate(receiver);
//   request->uploadImageStream(NSInputStream::inputStreamWithData(jpeg), "Photo", "image/jpeg",
//                              NSDictionary::with({{"is_public", "1"}}));
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSInputStream.h"
#include "Foundation/NSStream.h"
#include "flickrapi/FLFlickrAPIContext.h"
#include "flickrapi/LWHTTPRequest.h"

inline constexpr const char* FLFlickrAPIRequestErrorDomain = "org.tessamor.FlickrClient";
// The domain of errors the service itself reports (a configuration value).
inline constexpr const char* FLFlickrAPIReturnedErrorDomain = "com.flickr";
inline constexpr const char* FLFlickrAPIRequestOAuthErrorUserInfoKey = "OAuthError";

enum : NSInteger {
    FLFlickrAPIRequestConnectionError = 0x7FFF0001,
    FLFlickrAPIRequestTimeoutError = 0x7FFF0002,
    FLFlickrAPIRequestFaultyXMLResponseError = 0x7FFF0003,
    FLFlickrAPIRequestOAuthError = 0x7FFF0004,
    FLFlickrAPIRequestUnknownError = 0x7FFF0042,
};

class FLFlickrAPIRequest;

// The upload body around the photo bytes: a part per parameter (values as given), then the photo part's
// header; the trailer closes the body with "--boundary--" and nothing after it.
std::string FLUploadBodyHeader(const std::string& boundary, const FLArgumentPairs& parameters, const std::string& filename,
                               const std::string& MIMEType);
std::string FLUploadBodyTrailer(const std::string& boundary);

// All operations are optional: the default body means "not implemented".
class FLFlickrAPIRequestDelegate {
public:
    virtual ~FLFlickrAPIRequestDelegate() = default;
    // The mapped "rsp" element of an answer whose "stat" is "ok".
    virtual bool didCompleteWithResponse(FLFlickrAPIRequest&, const std::shared_ptr<NSDictionary>& /*response*/) {
        return false;
    }
    virtual bool didFailWithError(FLFlickrAPIRequest&, const std::shared_ptr<NSError>& /*error*/) { return false; }
    virtual bool imageUploadSentBytes(FLFlickrAPIRequest&, NSUInteger /*sent*/, NSUInteger /*total*/) { return false; }
    // Token values arrive as the service sent them, still percent-encoded.
    virtual bool didObtainOAuthRequestToken(FLFlickrAPIRequest&, const std::string& /*token*/, const std::string& /*secret*/) {
        return false;
    }
    virtual bool didObtainOAuthAccessToken(FLFlickrAPIRequest&, const std::string& /*token*/, const std::string& /*secret*/,
                                           const std::string& /*userFullName*/, const std::string& /*userName*/,
                                           const std::string& /*userNSID*/) {
        return false;
    }
};

class FLFlickrAPIRequest : public NSObject, public LWHTTPRequestDelegate {
public:
    static std::shared_ptr<FLFlickrAPIRequest> initWithAPIContext(std::shared_ptr<FLFlickrAPIContext> context);
    ~FLFlickrAPIRequest() override;

    const std::shared_ptr<FLFlickrAPIContext>& context() const { return context_; }
    std::shared_ptr<FLFlickrAPIRequestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<FLFlickrAPIRequestDelegate>& delegate) { delegate_ = delegate; }
    const Value& sessionInfo() const { return sessionInfo_; }
    void setSessionInfo(Value info) { sessionInfo_ = std::move(info); }
    NSTimeInterval requestTimeoutInterval() const { return HTTPRequest_->timeoutInterval(); }
    void setRequestTimeoutInterval(NSTimeInterval seconds) { HTTPRequest_->setTimeoutInterval(seconds); }
    bool isRunning() const { return HTTPRequest_->isRunning(); }
    // Stops the call without a delegate message and removes the temporary upload file.
    void cancel();

    // Each returns false at once, changing nothing, while a call runs; else whether the call started.
    bool fetchOAuthRequestTokenWithCallbackURL(const std::shared_ptr<NSURL>& callbackURL);
    bool fetchOAuthAccessTokenWithRequestToken(const std::string& requestToken, const std::string& verifier);
    bool callAPIMethodWithGET(const std::string& methodName, const std::shared_ptr<NSDictionary>& arguments);
    bool callAPIMethodWithPOST(const std::string& methodName, const std::shared_ptr<NSDictionary>& arguments);
    // Writes the multipart body to a private temporary file (mode 0600) and streams it from there. False,
    // with no file left, when the legacy token is missing, the image stream cannot be read or the file
    // cannot be written.
    bool uploadImageStream(const std::shared_ptr<NSInputStream>& imageStream, const std::string& suggestedFilename,
                           const std::string& MIMEType, const std::shared_ptr<NSDictionary>& arguments);

    // Why the last uploadImageStream returned false, where the system gave a reason (its temporary file could
    // not be created or written: "...: No space left on device"); empty otherwise.
    const std::string& uploadFailure() const { return uploadFailure_; }
    // The temporary upload file while one exists.
    const std::optional<std::string>& uploadTempFilename() const { return uploadTempFilename_; }

    // LWHTTPRequestDelegate
    bool httpRequestDidComplete(LWHTTPRequest& request) override;
    bool didFailWithError(LWHTTPRequest& request, const std::string& error) override;
    bool sentBytes(LWHTTPRequest& request, NSUInteger sent, NSUInteger total) override;

    explicit FLFlickrAPIRequest(std::shared_ptr<FLFlickrAPIContext> context);

private:
    bool isOAuthMode() const { return context_->OAuthToken() && context_->OAuthTokenSecret(); }
    bool fetchOAuthToken(const std::string& endpoint, const std::shared_ptr<NSDictionary>& arguments, const char* marker);
    void handleTokenAnswer(bool accessToken);
    void handleXMLAnswer();
    bool writeUploadFile(const std::string& path, const std::string& header, NSInputStream& image, const std::string& trailer);
    void removeUploadTempFile();
    void fail(const std::shared_ptr<NSError>& error);

    std::shared_ptr<FLFlickrAPIContext> context_;
    std::shared_ptr<LWHTTPRequest> HTTPRequest_;
    Value sessionInfo_;
    std::weak_ptr<FLFlickrAPIRequestDelegate> delegate_;
    std::optional<std::string> uploadTempFilename_;
    std::string uploadFailure_;
};
