// Turns a URL into an image: the image cache first, else a download that is stored back into the cache;
// every request ends in its completion on the main thread (partial images of a progressive download arrive
// there too, with finished false).
//
//   auto op = WCWebImageManager::sharedManager()->downloadImageWithURL(url, 0, nullptr,
//       [](auto image, auto error, WCImageCacheType type, bool finished, auto url) { show(image); });
//   op->cancel();   // nothing is reported afterwards
//
// A URL whose download failed (other than by time-out, cancellation or no network) is listed: later requests
// for it fail at once with NSURLErrorDomain -1100 unless they ask for WCWebImageOptionRetryFailed.
#pragma once

#include "browser/WCImageCache.h"
#include "browser/WCWebImageDownloader.h"
#include "browser/WCWebImageOperation.h"

#include <Foundation/Foundation.h>
#include <UIKit/UIImage.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

enum WCWebImageOptions : NSUInteger {
    WCWebImageOptionRetryFailed = 1 << 0,
    WCWebImageOptionLowPriority = 1 << 1,
    WCWebImageOptionCacheMemoryOnly = 1 << 2,
    WCWebImageOptionProgressiveDownload = 1 << 3,
    WCWebImageOptionRefreshCached = 1 << 4,
    WCWebImageOptionContinueInBackground = 1 << 5,
    WCWebImageOptionHandleCookies = 1 << 6,
    WCWebImageOptionAllowInvalidSSLCertificates = 1 << 7,  // carried along, never honoured
    WCWebImageOptionHighPriority = 1 << 8,
    WCWebImageOptionDelayPlaceholder = 1 << 9,
};

using WCWebImageCompletionWithFinishedBlock =
    std::function<void(std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error, WCImageCacheType cacheType,
                       bool finished, std::shared_ptr<NSURL> imageURL)>;
using WCWebImageCompletedWithFinishedBlock = std::function<void(
    std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error, WCImageCacheType cacheType, bool finished)>;
using WCWebImageCacheKeyFilterBlock = std::function<std::string(const std::shared_ptr<NSURL>& url)>;
using WCWebImageCheckCacheCompletionBlock = std::function<void(bool isInCache)>;

class WCWebImageManager;

// Both operations optional.
class WCWebImageManagerDelegate {
public:
    virtual ~WCWebImageManagerDelegate() = default;
    // imageManager:shouldDownloadImageForURL: — false ends the request without downloading.
    virtual std::optional<bool> shouldDownloadImageForURL(WCWebImageManager&, const std::shared_ptr<NSURL>&) {
        return std::nullopt;
    }
    // imageManager:transformDownloadedImage:withURL: — runs on a global queue of high priority; what it
    // returns is stored and delivered instead.
    virtual std::optional<std::shared_ptr<UIImage>> transformDownloadedImage(WCWebImageManager&,
                                                                             const std::shared_ptr<UIImage>&,
                                                                             const std::shared_ptr<NSURL>&) {
        return std::nullopt;
    }
};

// One request's cancel token for its cache query and its download together.
class WCWebImageCombinedOperation : public NSObject, public WCWebImageOperation {
public:
    void cancel() override;
    bool isCancelled() const { return cancelled_.load(); }
    // On an operation already cancelled the block runs at once and is not kept.
    void setCancelBlock(WCWebImageNoParamsBlock block);
    WCWebImageNoParamsBlock cancelBlock() const;
    std::shared_ptr<NSOperation> cacheOperation() const;
    void setCacheOperation(std::shared_ptr<NSOperation> operation);

private:
    friend class WCWebImageManager;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    WCWebImageNoParamsBlock cancelBlock_;
    std::shared_ptr<NSOperation> cacheOperation_;
    WCWebImageNoParamsBlock untrack_;  // takes the request out of the manager's running list
};

class WCWebImageManager : public NSObject {
public:
    static std::shared_ptr<WCWebImageManager> sharedManager();
    // The shared image cache and the shared downloader, like every manager.
    static std::shared_ptr<WCWebImageManager> init();
    WCWebImageManager();

    const std::shared_ptr<WCImageCache>& imageCache() const { return imageCache_; }
    const std::shared_ptr<WCWebImageDownloader>& imageDownloader() const { return imageDownloader_; }
    std::shared_ptr<WCWebImageManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WCWebImageManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    void setCacheKeyFilter(WCWebImageCacheKeyFilterBlock filter);
    WCWebImageCacheKeyFilterBlock cacheKeyFilter() const;

    // The filter's key, else the URL's absolute string ("" for no URL).
    std::string cacheKeyForURL(const std::shared_ptr<NSURL>& url) const;

    // Never null. completed must be given: every road calls it, on the main thread; progress runs on the
    // download's thread. A string goes through NSURL::URLWithString first.
    std::shared_ptr<WCWebImageCombinedOperation> downloadImageWithURL(const std::shared_ptr<NSURL>& url,
                                                                      NSUInteger options,
                                                                      WCWebImageDownloaderProgressBlock progress,
                                                                      WCWebImageCompletionWithFinishedBlock completed);
    std::shared_ptr<WCWebImageCombinedOperation> downloadImageWithURL(const std::string& url, NSUInteger options,
                                                                      WCWebImageDownloaderProgressBlock progress,
                                                                      WCWebImageCompletionWithFinishedBlock completed);
    // The older entry: the same request, its completion without the URL.
    std::shared_ptr<WCWebImageCombinedOperation> downloadWithURL(const std::shared_ptr<NSURL>& url, NSUInteger options,
                                                                 WCWebImageDownloaderProgressBlock progress,
                                                                 WCWebImageCompletedWithFinishedBlock completed);

    // Stores into memory and on disk when both are given.
    void saveImageToCache(const std::shared_ptr<UIImage>& image, const std::shared_ptr<NSURL>& url);
    void cancelAll();
    bool isRunning() const;
    bool cachedImageExistsForURL(const std::shared_ptr<NSURL>& url) const;
    bool diskImageExistsForURL(const std::shared_ptr<NSURL>& url) const;
    void cachedImageExistsForURL(const std::shared_ptr<NSURL>& url, WCWebImageCheckCacheCompletionBlock completion);
    void diskImageExistsForURL(const std::shared_ptr<NSURL>& url, WCWebImageCheckCacheCompletionBlock completion);

    // The absolute strings of the URLs listed as failed.
    std::set<std::string> failedURLs() const;
    size_t runningOperationCount() const;

    // The download options a request's options ask for; a refresh of a cached image takes no partial images
    // and ignores an answer the URL cache gives.
    static WCWebImageDownloaderOptions downloaderOptions(NSUInteger options, bool refreshingCachedImage);

private:
    using OperationPtr = std::shared_ptr<WCWebImageCombinedOperation>;
    void cacheAnswered(const OperationPtr& operation, const std::shared_ptr<NSURL>& url, NSUInteger options,
                       const WCWebImageDownloaderProgressBlock& progress,
                       const WCWebImageCompletionWithFinishedBlock& completed, const std::string& key,
                       std::shared_ptr<UIImage> cachedImage, WCImageCacheType cacheType);
    void downloadAnswered(const std::weak_ptr<WCWebImageCombinedOperation>& weakOperation,
                          const std::shared_ptr<NSURL>& url, NSUInteger options,
                          const WCWebImageCompletionWithFinishedBlock& completed, const std::string& key,
                          bool heldCachedImage, std::shared_ptr<UIImage> image, std::shared_ptr<NSData> data,
                          std::shared_ptr<NSError> error, bool finished);
    void deliverCached(const OperationPtr& operation, const std::shared_ptr<NSURL>& url,
                       const WCWebImageCompletionWithFinishedBlock& completed, std::shared_ptr<UIImage> image,
                       WCImageCacheType cacheType);
    bool isFailed(const std::shared_ptr<NSURL>& url) const;
    void track(const OperationPtr& operation);
    void untrack(const WCWebImageCombinedOperation* operation);

    std::shared_ptr<WCImageCache> imageCache_;
    std::shared_ptr<WCWebImageDownloader> imageDownloader_;
    std::weak_ptr<WCWebImageManagerDelegate> delegate_;
    mutable std::mutex filterMutex_;
    WCWebImageCacheKeyFilterBlock cacheKeyFilter_;
    mutable std::recursive_mutex failedMutex_;
    std::set<std::string> failedURLs_;
    mutable std::recursive_mutex runningMutex_;
    std::vector<OperationPtr> runningOperations_;
};
