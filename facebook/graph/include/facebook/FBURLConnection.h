// One HTTP exchange of the client: gathers the body, logs timing and size under "fburl_connections",
// answers from the shared data cache when told to, keeps 2xx bodies of the content-delivery hosts in that
// cache, and calls its block exactly once with (connection, error, response, body).
//
//   auto c = FBURLConnection::initWithURL(url, [](auto conn, auto error, auto response, auto data) { ... });
//   c->cancel();   // the block gets com.facebook.sdk code 1, unless it was already called
//
// Threads: runs on the thread that made it, whose run loop must be pumped; the block is called there.
// An exception the block throws from a run-loop callback is logged there and goes no further.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"

class FBDataDiskCache;
class FBURLConnection;

class FBURLConnectionDelegate {
public:
    virtual ~FBURLConnectionDelegate() = default;
    // facebookURLConnection:didSendBodyData:totalBytesWritten:totalBytesExpectedToWrite: (optional).
    virtual bool facebookURLConnection(FBURLConnection&, int64_t /*didSendBodyData*/, int64_t /*totalBytesWritten*/,
                                       int64_t /*totalBytesExpectedToWrite*/) {
        return false;
    }
};

class FBURLConnection : public NSObject, public NSURLConnectionDataDelegate {
public:
    using FBURLConnectionHandler =
        std::function<void(const std::shared_ptr<FBURLConnection>& connection, const std::shared_ptr<NSError>& error,
                           const std::shared_ptr<NSURLResponse>& response, const std::shared_ptr<NSData>& responseData)>;

    // A plain GET of url, answered from the cache when it holds the url.
    static std::shared_ptr<FBURLConnection> initWithURL(const std::shared_ptr<NSURL>& url, FBURLConnectionHandler handler);
    // With skipRoundTripIfCached and a cached body for the request's URL, the block is called before this
    // returns, with no response, and nothing goes to the network.
    static std::shared_ptr<FBURLConnection> initWithRequest(const std::shared_ptr<NSURLRequest>& request,
                                                            bool skipRoundTripIfCached, FBURLConnectionHandler handler);

    // Stops the exchange; a block not yet called gets the error "com.facebook.sdk" code 1.
    void cancel();
    // Whether url's host is one of the content-delivery hosts (FBServiceConfiguration) or below one.
    static bool isCDNURL(const std::shared_ptr<NSURL>& url);
    std::shared_ptr<FBDataDiskCache> getCache() const;
    // One "fburl_connections" log entry.
    void logMessage(const std::string& message) const;

    std::shared_ptr<FBURLConnectionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<FBURLConnectionDelegate>& delegate) { delegate_ = delegate; }
    bool skipRoundtripIfCached() const { return skipRoundtripIfCached_; }
    uint64_t loggerSerialNumber() const { return loggerSerialNumber_; }
    uint64_t requestStartTime() const { return requestStartTime_; }
    const std::shared_ptr<NSURLConnection>& connection() const { return connection_; }
    const std::shared_ptr<NSURLResponse>& response() const { return response_; }

    // NSURLConnectionDataDelegate
    std::optional<std::shared_ptr<NSURLRequest>> connectionWillSendRequest(
        NSURLConnection& connection, const std::shared_ptr<NSURLRequest>& request,
        const std::shared_ptr<NSURLResponse>& redirectResponse) override;
    bool connectionDidReceiveResponse(NSURLConnection&, const std::shared_ptr<NSURLResponse>& response) override;
    bool connectionDidReceiveData(NSURLConnection&, const std::shared_ptr<NSData>& data) override;
    bool connectionDidSendBodyData(NSURLConnection&, NSInteger bytesWritten, NSInteger totalBytesWritten,
                                   NSInteger totalBytesExpectedToWrite) override;
    bool connectionDidFailWithError(NSURLConnection&, const std::shared_ptr<NSError>& error) override;
    bool connectionDidFinishLoading(NSURLConnection&) override;

    FBURLConnection() = default;

private:
    void logFinished(const std::shared_ptr<NSURLResponse>& response, const std::shared_ptr<NSData>& data) const;
    void logFailure(const std::shared_ptr<NSError>& error) const;
    // Takes the block (so it runs once) and calls it; from a run-loop callback an exception is logged.
    void invokeHandler(const std::shared_ptr<NSError>& error, const std::shared_ptr<NSURLResponse>& response,
                       const std::shared_ptr<NSData>& data, bool fromRunLoop);

    std::weak_ptr<FBURLConnectionDelegate> delegate_;
    std::shared_ptr<NSURLConnection> connection_;
    std::shared_ptr<NSData> data_;
    FBURLConnectionHandler handler_;
    std::shared_ptr<NSURLResponse> response_;
    uint64_t requestStartTime_ = 0;
    uint64_t loggerSerialNumber_ = 0;
    bool skipRoundtripIfCached_ = false;
};
