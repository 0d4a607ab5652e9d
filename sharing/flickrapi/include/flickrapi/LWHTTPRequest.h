// One HTTP/1.1 exchange at a time on the run loop of the thread that starts it: a body of bytes or a
// stream of known or unknown size (unknown goes out chunked), redirects followed, upload and download
// progress, an inactivity time-out checked each second, and an optional synchronous mode.
//
//   auto request = LWHTTPRequest::init();   request->setDelegate(receiver);
//   request->performMethod("POST", url, NSInputStream::inputStreamWithFileAtPath(path), fileSize);
//   // receiver: didReceiveStatusCode, sentBytes, receivedBytes, httpRequestDidComplete or didFailWithError
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSHTTPURLResponse.h"
#include "Foundation/NSInputStream.h"
#include "Foundation/NSStream.h"
#include "Foundation/NSTimer.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLResponse.h"

class LWHTTPRequest;

// All operations are optional: the default body means "not implemented".
class LWHTTPRequestDelegate {
public:
    virtual ~LWHTTPRequestDelegate() = default;
    // Once per exchange, when the answer's header is first seen.
    virtual bool didReceiveStatusCode(LWHTTPRequest&, NSUInteger /*statusCode*/, const std::shared_ptr<NSURL>& /*URL*/,
                                      const std::shared_ptr<NSHTTPURLResponse>& /*responseHeader*/) {
        return false;
    }
    virtual bool sentBytes(LWHTTPRequest&, NSUInteger /*bytesSent*/, NSUInteger /*total*/) { return false; }
    virtual bool receivedBytes(LWHTTPRequest&, NSUInteger /*bytesReceived*/, NSUInteger /*expectedTotal*/) { return false; }
    // Implemented: the delegate takes each read itself and receivedData() stays empty.
    virtual bool writeReceivedBytes(LWHTTPRequest&, const uint8_t* /*bytes*/, NSUInteger /*size*/,
                                    NSUInteger /*expectedTotal*/) {
        return false;
    }
    virtual bool httpRequestDidComplete(LWHTTPRequest&) { return false; }
    // "HTTP request connection lost" or "HTTP request timeout".
    virtual bool didFailWithError(LWHTTPRequest&, const std::string& /*error*/) { return false; }
    virtual bool httpRequestDidCancel(LWHTTPRequest&) { return false; }
};

inline constexpr const char* LWHTTPRequestConnectionLostError = "HTTP request connection lost";
inline constexpr const char* LWHTTPRequestTimeoutError = "HTTP request timeout";
// A size or length that is not known.
inline constexpr NSUInteger LWHTTPRequestUnknownSize = ~NSUInteger{0};
// The service answers with small documents (XML, form text): an answer past either budget fails as a
// lost connection, so that a runaway or endless one cannot fill memory or hold the request for good.
inline constexpr NSUInteger LWHTTPRequestMaximumResponseLength = NSUInteger{4} << 20;
inline constexpr NSTimeInterval LWHTTPRequestResponseTimeLimit = 300;

class LWHTTPRequest : public NSObject {
public:
    static std::shared_ptr<LWHTTPRequest> init();
    ~LWHTTPRequest() override;

    // Each returns true when the exchange started; false for a null URL, a running exchange, or a request
    // that cannot be made (nothing is sent to the delegate then).
    bool performMethod(const std::string& method, const std::shared_ptr<NSURL>& url, const std::shared_ptr<NSData>& data);
    bool performMethod(const std::string& method, const std::shared_ptr<NSURL>& url,
                       const std::shared_ptr<NSInputStream>& stream, NSUInteger knownContentSize);

    void cancel();                        // stops, then httpRequestDidCancel
    void cancelWithoutDelegateMessage();  // stops silently
    bool isRunning() const { return connection_ != nullptr; }

    // The received data; the request keeps a fresh empty buffer.
    std::shared_ptr<NSData> getReceivedDataAndDetachFromRequest();

    std::shared_ptr<NSDictionary> requestHeader() const { return requestHeader_ ? requestHeader_->mutableCopy() : nullptr; }
    void setRequestHeader(const std::shared_ptr<NSDictionary>& header) {
        requestHeader_ = header ? header->mutableCopy() : nullptr;
    }
    const std::optional<std::string>& userAgent() const { return userAgent_; }
    void setUserAgent(std::optional<std::string> v) { userAgent_ = std::move(v); }
    const std::optional<std::string>& contentType() const { return contentType_; }
    void setContentType(std::optional<std::string> v) { contentType_ = std::move(v); }
    NSTimeInterval timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(NSTimeInterval seconds) { timeoutInterval_ = seconds; }
    const std::shared_ptr<NSData>& receivedData() const { return receivedData_; }
    const std::optional<std::string>& receivedContentType() const { return receivedContentType_; }
    NSUInteger expectedDataLength() const { return expectedDataLength_; }
    std::shared_ptr<LWHTTPRequestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<LWHTTPRequestDelegate>& delegate) { delegate_ = delegate; }
    const Value& sessionInfo() const { return sessionInfo_; }
    void setSessionInfo(Value info) { sessionInfo_ = std::move(info); }
    NSUInteger readBufferSize() const { return readBuffer_.size(); }
    // Reallocates the read buffer to size zeroed bytes (at least one).
    void setReadBufferSize(NSUInteger size);
    bool shouldWaitUntilDone() const { return shouldWaitUntilDone_; }
    void setShouldWaitUntilDone(bool wait) { shouldWaitUntilDone_ = wait; }

    LWHTTPRequest();

private:
    class Receiver;
    friend class Receiver;

    bool start(const std::string& method, const std::shared_ptr<NSURL>& url, const std::shared_ptr<NSData>& data,
               const std::shared_ptr<NSInputStream>& stream, NSUInteger knownContentSize);
    void cleanUp();
    void handleResponse(const std::shared_ptr<NSURLResponse>& response);
    void handleData(const NSData& data);
    void handleSent(NSInteger totalBytesWritten);
    void handleFinish();
    void handleFailure();
    bool refuseRedirect(const NSURLRequest& proposed, const std::shared_ptr<NSURLResponse>& redirectResponse);
    void uploadTick(NSTimer& timer);
    void downloadTick(NSTimer& timer);
    void timeOut();
    std::shared_ptr<NSTimer> startTracker(void (LWHTTPRequest::*tick)(NSTimer&));

    std::shared_ptr<NSURLConnection> connection_;
    std::shared_ptr<Receiver> receiver_;
    std::shared_ptr<NSTimer> receivedDataTracker_, requestMessageBodyTracker_;
    NSUInteger requestMessageBodySize_ = 0;
    NSUInteger expectedDataLength_ = LWHTTPRequestUnknownSize;
    double lastReceivedDataUpdateTime_ = 0;
    NSUInteger lastReceivedBytes_ = 0;
    double lastSentDataUpdateTime_ = 0;
    NSUInteger lastSentBytes_ = 0;
    NSUInteger bytesWritten_ = 0;  // what the connection reports sent; the upload tracker polls it
    bool headerSeen_ = false;
    std::string startScheme_;
    std::optional<std::string> userAgent_, contentType_;
    std::shared_ptr<NSDictionary> requestHeader_;
    std::shared_ptr<NSData> receivedData_;
    std::optional<std::string> receivedContentType_;
    Value sessionInfo_;
    std::vector<uint8_t> readBuffer_;
    bool shouldWaitUntilDone_ = false;
    std::weak_ptr<LWHTTPRequestDelegate> delegate_;
    NSTimeInterval timeoutInterval_ = 10.0;
};

// NSData(LWHTTPFormExtensions): "name=value&..." in the dictionary's order, both escaped with the
// platform's URL escaping (which keeps "&", "=" and "+"), as UTF-8.
std::shared_ptr<NSData> dataAsWWWURLEncodedFormFromDictionary(const NSDictionary& dictionary);
