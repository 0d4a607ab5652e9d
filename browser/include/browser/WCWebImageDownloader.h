// Downloads images over HTTP(S) (and file URLs): one operation per URL on a queue of 2 at a time, any number
// of callers waiting on the same URL with their own callbacks.
//
//   auto token = WCWebImageDownloader::sharedDownloader()->downloadImageWithURL(url, 0,
//       [](NSInteger got, NSInteger expected) { /* the download's thread */ },
//       [](auto image, auto data, auto error, bool finished) { /* the download's thread */ });
//   token->cancel();   // withdraws this caller; the transfer stops once nobody waits for it
//
// Threads: progress and final completions run on the download's own thread (a thread of the download queue
// kept in its run loop for the whole transfer); partial images of a progressive download reach the
// completion on the main thread, which the download waits for. The callback table is read and written only
// on the barrier queue "com.velmorant.WCWebImageDownloaderBarrierQueue".
#pragma once

#include "browser/WCWebImageOperation.h"

#include <CoreGraphics/CGImage.h>
#include <Foundation/Foundation.h>
#include <Foundation/NSOperation.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURLConnection.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIWindow.h>
#include <dispatch/dispatch.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What one image download may take: an answer past either fails with NSURLErrorDataLengthExceedsMaximum or
// NSURLErrorTimedOut. Photos on the web take a few megabytes; the length leaves ample room.
inline constexpr long long WCWebImageDownloaderMaximumImageLength = 32LL << 20;
inline constexpr NSTimeInterval WCWebImageDownloaderResponseTimeLimit = 300;

enum WCWebImageDownloaderOptions : NSUInteger {
    WCWebImageDownloaderOptionLowPriority = 1 << 0,
    WCWebImageDownloaderOptionProgressiveDownload = 1 << 1,
    WCWebImageDownloaderOptionUseURLCache = 1 << 2,
    WCWebImageDownloaderOptionIgnoreCachedResponse = 1 << 3,
    WCWebImageDownloaderOptionContinueInBackground = 1 << 4,
    WCWebImageDownloaderOptionHandleCookies = 1 << 5,
    // 1 << 6 is carried into the operation's options and read nowhere: server trust is always verified.
    WCWebImageDownloaderOptionHighPriority = 1 << 7,
};

enum WCWebImageDownloaderExecutionOrder : NSInteger {
    WCWebImageDownloaderOrderFIFO = 0,
    WCWebImageDownloaderOrderLIFO = 1,
};

inline constexpr const char* WCWebImageDownloadStartNotification = "WCWebImageDownloadStartNotification";
inline constexpr const char* WCWebImageDownloadStopNotification = "WCWebImageDownloadStopNotification";

using WCWebImageDownloaderProgressBlock = std::function<void(NSInteger receivedSize, NSInteger expectedSize)>;
using WCWebImageDownloaderCompletedBlock = std::function<void(
    std::shared_ptr<UIImage> image, std::shared_ptr<NSData> data, std::shared_ptr<NSError> error, bool finished)>;
using WCHTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;
using WCWebImageDownloaderHeadersFilterBlock =
    std::function<WCHTTPHeaderFields(const std::shared_ptr<NSURL>& url, WCHTTPHeaderFields headers)>;

// What a partial download has shown so far of its image: the pixel size and orientation, read once.
struct WCPartialImageState {
    size_t width = 0, height = 0;
    UIImageOrientation orientation = UIImageOrientationUp;
};
// A preview of the image in the bytes received so far: all of them go to a fresh incremental source (final
// when they reach expectedSize), the size and orientation are read while unknown, and image 0 is drawn into
// a width x height bitmap (premultiplied, alpha first) with its top rows at the top. Null while the size is
// unknown, once every byte is in, when the size is above the decoder's limit, or when nothing decodes.
CGImageRef WCPartialImageFromData(const std::shared_ptr<NSData>& data, long long expectedSize,
                                  WCPartialImageState& state);

// One URL's transfer. Concurrent: start() keeps the queue's thread in its run loop until the transfer ends.
class WCWebImageDownloaderOperation : public NSOperation,
                                      public WCWebImageOperation,
                                      public NSURLConnectionDataDelegate {
public:
    static std::shared_ptr<WCWebImageDownloaderOperation> initWithRequest(std::shared_ptr<NSURLRequest> request,
                                                                          WCWebImageDownloaderOptions options,
                                                                          WCWebImageDownloaderProgressBlock progress,
                                                                          WCWebImageDownloaderCompletedBlock completed,
                                                                          WCWebImageNoParamsBlock cancelled);
    WCWebImageDownloaderOperation(std::shared_ptr<NSURLRequest> request, WCWebImageDownloaderOptions options,
                                  WCWebImageDownloaderProgressBlock progress,
                                  WCWebImageDownloaderCompletedBlock completed, WCWebImageNoParamsBlock cancelled);

    void start() override;
    // Stops the whole transfer; from any thread (the work is done on the operation's own thread).
    void cancel() override;
    bool isAsynchronous() const override { return true; }

    const std::shared_ptr<NSURLRequest>& request() const { return request_; }
    WCWebImageDownloaderOptions options() const { return options_; }
    long long expectedSize() const { return expectedSize_; }
    bool responseFromCached() const { return responseFromCached_; }
    std::shared_ptr<NSThread> thread() const;
    bool shouldUseCredentialStorage() const { return shouldUseCredentialStorage_; }
    void setShouldUseCredentialStorage(bool use) { shouldUseCredentialStorage_ = use; }
    std::shared_ptr<NSURLCredential> credential() const;
    void setCredential(std::shared_ptr<NSURLCredential> credential);
    bool shouldContinueWhenAppEntersBackground() const;

    static UIImageOrientation orientationFromPropertyValue(NSInteger value);
    std::shared_ptr<UIImage> scaledImageForKey(const std::string& key, const std::shared_ptr<UIImage>& image) const;

    // NSURLConnectionDataDelegate
    bool connectionDidReceiveResponse(NSURLConnection&, const std::shared_ptr<NSURLResponse>& response) override;
    bool connectionDidReceiveData(NSURLConnection&, const std::shared_ptr<NSData>& data) override;
    bool connectionDidFinishLoading(NSURLConnection&) override;
    bool connectionDidFailWithError(NSURLConnection&, const std::shared_ptr<NSError>& error) override;
    std::optional<std::shared_ptr<NSCachedURLResponse>> connectionWillCacheResponse(
        NSURLConnection&, const std::shared_ptr<NSCachedURLResponse>& proposed) override;
    std::optional<bool> connectionShouldUseCredentialStorage(NSURLConnection&) override {
        return shouldUseCredentialStorage_;
    }
    bool connectionWillSendRequestForAuthenticationChallenge(
        NSURLConnection&, const std::shared_ptr<NSURLAuthenticationChallenge>& challenge) override;

private:
    void cancelInternalAndStop();
    void cancelInternal();
    void done();
    // Finished and not executing, each change announced under "isFinished" and "isExecuting".
    void markFinished();
    void reset();
    void endBackgroundTask();
    void failWith(const std::shared_ptr<NSError>& error);
    std::string cacheKey() const;
    WCWebImageDownloaderCompletedBlock completedBlock() const;
    WCWebImageDownloaderProgressBlock progressBlock() const;

    const std::shared_ptr<NSURLRequest> request_;
    const WCWebImageDownloaderOptions options_;
    // Guarded by synchronizationMutex(): read from the caller's thread, the transfer's and main.
    WCWebImageDownloaderProgressBlock progressBlock_;
    WCWebImageDownloaderCompletedBlock completedBlock_;
    WCWebImageNoParamsBlock cancelBlock_;
    std::shared_ptr<NSURLConnection> connection_;
    std::shared_ptr<NSThread> thread_;
    std::shared_ptr<NSURLCredential> credential_;
    // Touched only on the transfer's thread.
    std::shared_ptr<NSData> imageData_;
    long long expectedSize_ = 0;
    WCPartialImageState partial_;
    std::atomic<bool> responseFromCached_{true};
    std::atomic<bool> shouldUseCredentialStorage_{true};
    std::atomic<UIBackgroundTaskIdentifier> backgroundTaskId_{UIBackgroundTaskInvalid};
};

class WCWebImageDownloader;

// What a caller of the downloader gets back: cancelling it withdraws that caller's callbacks only, and the
// transfer stops when no caller is left waiting.
class WCWebImageDownloadToken : public NSObject, public WCWebImageOperation {
public:
    WCWebImageDownloadToken(std::weak_ptr<WCWebImageDownloader> downloader, std::string url, uint64_t registration,
                            std::shared_ptr<WCWebImageDownloaderOperation> operation)
        : downloader_(std::move(downloader)), url_(std::move(url)), registration_(registration),
          operation_(std::move(operation)) {}
    void cancel() override;
    // The shared transfer (the same for every caller of one URL).
    const std::shared_ptr<WCWebImageDownloaderOperation>& operation() const { return operation_; }
    // True for the caller whose request created the transfer.
    bool startedTransfer() const { return startedTransfer_; }

private:
    friend class WCWebImageDownloader;
    std::weak_ptr<WCWebImageDownloader> downloader_;
    std::string url_;
    uint64_t registration_;
    std::shared_ptr<WCWebImageDownloaderOperation> operation_;
    bool startedTransfer_ = false;
};

class WCWebImageDownloader : public NSObject {
public:
    static std::shared_ptr<WCWebImageDownloader> sharedDownloader();
    static std::shared_ptr<WCWebImageDownloader> init();
    WCWebImageDownloader();
    // Once, with the first downloader: a class named "WCNetworkActivityIndicator", when the program has one,
    // has its sharedActivityIndicator follow every download's start and stop notifications (startActivity,
    // stopActivity). Calling it again replaces those observations.
    static void initialize();
    // Cancels every queued and running transfer.
    ~WCWebImageDownloader() override;

    NSInteger maxConcurrentDownloads() const;
    void setMaxConcurrentDownloads(NSInteger count);
    NSUInteger currentDownloadCount() const;
    NSTimeInterval downloadTimeout() const;
    // 0 means 15 seconds.
    void setDownloadTimeout(NSTimeInterval seconds);
    WCWebImageDownloaderExecutionOrder executionOrder() const;
    void setExecutionOrder(WCWebImageDownloaderExecutionOrder order);
    // Given to every transfer when both are set; the connection sends it only over https to the request's
    // own host and port.
    void setUsername(std::optional<std::string> username);
    void setPassword(std::optional<std::string> password);
    std::optional<std::string> username() const;
    void setHeadersFilter(WCWebImageDownloaderHeadersFilterBlock filter);
    // Header fields of every request ("Accept: image/webp,image/*;q=0.8" at first); nullopt removes one.
    void setValue(const std::optional<std::string>& value, const std::string& field);
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
    void setSuspended(bool suspended);
    const std::shared_ptr<NSOperationQueue>& downloadQueue() const { return downloadQueue_; }

    // Registers the callbacks for url and starts its transfer unless one runs already. Null only for a null
    // URL, whose completion (when given) is called at once with nothing and finished NO.
    std::shared_ptr<WCWebImageDownloadToken> downloadImageWithURL(const std::shared_ptr<NSURL>& url,
                                                                  WCWebImageDownloaderOptions options,
                                                                  WCWebImageDownloaderProgressBlock progress,
                                                                  WCWebImageDownloaderCompletedBlock completed);

    // The callback table. A registration returns its number; create runs inside the barrier for the first.
    struct Callbacks {
        uint64_t registration = 0;
        WCWebImageDownloaderProgressBlock progress;
        WCWebImageDownloaderCompletedBlock completed;
    };
    std::optional<uint64_t> addProgressCallback(WCWebImageDownloaderProgressBlock progress,
                                                WCWebImageDownloaderCompletedBlock completed,
                                                const std::shared_ptr<NSURL>& url,
                                                const std::function<void(uint64_t transfer)>& createCallback);
    std::vector<Callbacks> callbacksForURL(const std::shared_ptr<NSURL>& url) const;
    void removeCallbacksForURL(const std::shared_ptr<NSURL>& url);

private:
    friend class WCWebImageDownloadToken;
    struct Entry {
        uint64_t transfer = 0;  // which transfer the callers wait for
        std::weak_ptr<WCWebImageDownloaderOperation> operation;
        std::vector<Callbacks> callbacks;
    };
    std::shared_ptr<WCWebImageDownloaderOperation> makeOperation(const std::shared_ptr<NSURL>& url,
                                                                 WCWebImageDownloaderOptions options, uint64_t transfer);
    std::vector<Callbacks> snapshot(const std::string& url, uint64_t transfer) const;
    std::vector<Callbacks> takeForFinish(const std::string& url, uint64_t transfer);
    void withdraw(const std::string& url, uint64_t registration);

    std::shared_ptr<NSOperationQueue> downloadQueue_;
    dispatch_queue_t barrierQueue_;
    std::map<std::string, Entry> URLCallbacks_;  // on barrierQueue_ only
    uint64_t nextRegistration_ = 1;               // on barrierQueue_ only

    mutable std::mutex mutex_;  // the settings below
    WCHTTPHeaderFields HTTPHeaders_;
    WCWebImageDownloaderHeadersFilterBlock headersFilter_;
    std::optional<std::string> username_, password_;
    NSTimeInterval downloadTimeout_ = 15.0;
    WCWebImageDownloaderExecutionOrder executionOrder_ = WCWebImageDownloaderOrderFIFO;
    std::weak_ptr<NSOperation> lastAddedOperation_;
};
