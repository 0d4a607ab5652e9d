// Loading a URL over libcurl (http, https) or from a file (file://), with the delegate called on the run
// loop of the thread that started the connection, in this order: connectionWillSendRequest (before the
// first request, with no redirect response, then once per redirect), connectionDidReceiveResponse with the
// final response, connectionDidReceiveData for each arriving piece, then exactly one of
// connectionDidFinishLoading or connectionDidFailWithError. Nothing is called once cancel() has returned.
//
//   auto connection = NSURLConnection::initWithRequest(request, delegate, false);
//   connection->start();                                   // the calling thread's run loop gets the calls
//   while (!delegate->done) NSRunLoop::currentRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::distantFuture());
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSURLCache.h"
#include "Foundation/NSURLAuthenticationChallenge.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"

class NSURLConnection;

// Optional operations: a default body means "not implemented".
class NSURLConnectionDelegate {
public:
    virtual ~NSURLConnectionDelegate() = default;
    virtual bool connectionDidFailWithError(NSURLConnection&, const std::shared_ptr<NSError>&) { return false; }
    // Asked for each 401 that names a Basic realm. Not implemented: the 401 is the response.
    virtual bool connectionWillSendRequestForAuthenticationChallenge(NSURLConnection&,
                                                                     const std::shared_ptr<NSURLAuthenticationChallenge>&) {
        return false;
    }
    // Never asked: no credential is ever stored, so there is no storage to use.
    virtual std::optional<bool> connectionShouldUseCredentialStorage(NSURLConnection&) { return std::nullopt; }
};

class NSURLConnectionDataDelegate : public NSURLConnectionDelegate {
public:
    // Returns the request to send instead of request (which may be changed), or null to stop: at a
    // redirect the redirect response then becomes the final response. Not implemented: request is sent.
    virtual std::optional<std::shared_ptr<NSURLRequest>> connectionWillSendRequest(
        NSURLConnection&, const std::shared_ptr<NSURLRequest>& /*request*/,
        const std::shared_ptr<NSURLResponse>& /*redirectResponse*/) {
        return std::nullopt;
    }
    virtual bool connectionDidReceiveResponse(NSURLConnection&, const std::shared_ptr<NSURLResponse>&) { return false; }
    virtual bool connectionDidReceiveData(NSURLConnection&, const std::shared_ptr<NSData>&) { return false; }
    virtual bool connectionDidSendBodyData(NSURLConnection&, NSInteger /*bytesWritten*/, NSInteger /*totalBytesWritten*/,
                                           NSInteger /*totalBytesExpectedToWrite*/) {
        return false;
    }
    // Called once a GET answered 200 in full, before the finish. What it returns is stored in the shared
    // URL cache; null, or not implementing it, stores nothing.
    virtual std::optional<std::shared_ptr<NSCachedURLResponse>> connectionWillCacheResponse(
        NSURLConnection&, const std::shared_ptr<NSCachedURLResponse>&) {
        return std::nullopt;
    }
    virtual bool connectionDidFinishLoading(NSURLConnection&) { return false; }
};

namespace vb::url {
struct LoadCore;
}

class NSURLConnection : public NSObject {
public:
    using CompletionHandler =
        std::function<void(std::shared_ptr<NSURLResponse>, std::shared_ptr<NSData>, std::shared_ptr<NSError>)>;

    // Starts at once on the calling thread's run loop. The connection holds its delegate until it ends.
    static std::shared_ptr<NSURLConnection> connectionWithRequest(std::shared_ptr<NSURLRequest> request,
                                                                  std::shared_ptr<NSURLConnectionDataDelegate> delegate);
    static std::shared_ptr<NSURLConnection> initWithRequest(std::shared_ptr<NSURLRequest> request,
                                                            std::shared_ptr<NSURLConnectionDataDelegate> delegate,
                                                            bool startImmediately = true);
    // Loads request and calls handler on queue with the response and whole body, or the error.
    static void sendAsynchronousRequest(std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSOperationQueue> queue,
                                        CompletionHandler handler);
    // http, https and file URLs with a path or host as they need.
    static bool canHandleRequest(const NSURLRequest& request);

    // Begins loading; the calling thread's run loop receives the delegate calls (it must be pumped).
    // A second start, or a start after cancel, does nothing.
    void start();
    // Stops the load: no delegate call begins after cancel returns (from the connection's own thread a
    // call in progress is the caller itself; from another thread a call already running finishes).
    void cancel();

    const std::shared_ptr<NSURLRequest>& originalRequest() const { return original_; }
    // The request being sent now (after redirects).
    std::shared_ptr<NSURLRequest> currentRequest() const;

    NSURLConnection(std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSURLConnectionDataDelegate> delegate);
    ~NSURLConnection() override;

private:
    std::shared_ptr<NSURLRequest> original_;
    std::shared_ptr<vb::url::LoadCore> core_;
};

namespace vb {

// Certificates (PEM) trusted besides the system's roots, for test servers; "" trusts the system's only.
// Verification of the peer and its name is never turned off.
void setURLTrustedCertificates(const std::string& pem);
// Test seam: while set, every load fails with NSURLErrorNotConnectedToInternet without touching the network.
void setURLNetworkUnavailable(bool unavailable);
// Loads started and not yet ended (their last delegate call may still be queued on its run loop).
size_t urlLoadsInFlight();

}  // namespace vb
