/*
 * Turns a URL into an image by asking the image cache first and the downloader second, and reports
 * each result through the caller's completion on the main thread. downloadImageWithURL creates a
 * combined operation, adds it to the running list and starts a disk-cache query. cacheAnswered
 * then delivers the cached image, asks the delegate, or starts a download whose answers reach
 * downloadAnswered, which records failing URLs, stores images and reports. The combined operation
 * ties the query and the download together, so one cancel stops both and takes the request off the
 * running list. The running list, the failed-URL set and the key filter each sit behind their own
 * mutex.
 */
#include "browser/WCWebImageManager.h"

#include "main_thread.h"

#include <algorithm>

using browser_detail::runOnMainSync;

// ---- The combined operation -------------------------------------------------------------------------------------

void WCWebImageCombinedOperation::cancel() {
    // Set before the lock is taken, so a setCancelBlock that comes later runs its block at once
    // instead of storing it.
    cancelled_ = true;
    std::shared_ptr<NSOperation> cacheOperation;
    WCWebImageNoParamsBlock cancelBlock, untrack;
    {
        // The blocks are moved out under the lock and called after it is released, because untrack
        // and the cancel block lock the manager's running mutex. The explicit resets matter
        // because a moved-from std::function is left in an unspecified state. A second cancel
        // therefore finds nothing left to call.
        std::lock_guard lock(mutex_);
        cacheOperation = std::move(cacheOperation_);
        cancelBlock = std::move(cancelBlock_);
        untrack = std::move(untrack_);
        cacheOperation_.reset();
        cancelBlock_ = nullptr;
        untrack_ = nullptr;
    }
    if (cacheOperation) cacheOperation->cancel();
    if (cancelBlock) cancelBlock();
    // A query cancelled before it ran never answers, so the request leaves the running list here.
    if (untrack) untrack();
}

void WCWebImageCombinedOperation::setCancelBlock(WCWebImageNoParamsBlock block) {
    {
        std::lock_guard lock(mutex_);
        // If the operation was cancelled first, the block runs at once, outside the lock, so a
        // download started after the cancel is stopped straight away.
        if (!cancelled_) {
            cancelBlock_ = std::move(block);
            return;
        }
    }
    if (block) block();
}

WCWebImageNoParamsBlock WCWebImageCombinedOperation::cancelBlock() const {
    std::lock_guard lock(mutex_);
    return cancelBlock_;
}

std::shared_ptr<NSOperation> WCWebImageCombinedOperation::cacheOperation() const {
    std::lock_guard lock(mutex_);
    return cacheOperation_;
}

void WCWebImageCombinedOperation::setCacheOperation(std::shared_ptr<NSOperation> operation) {
    std::lock_guard lock(mutex_);
    cacheOperation_ = std::move(operation);
}

// ---- The manager ------------------------------------------------------------------------------------------------

std::shared_ptr<WCWebImageManager> WCWebImageManager::sharedManager() {
    // dispatch_once makes init run once across threads. The heap-held shared_ptr is never deleted,
    // so the shared manager outlives static destruction.
    static dispatch_once_t once;
    static std::shared_ptr<WCWebImageManager>* shared = nullptr;
    dispatch_once(&once, [] { shared = new std::shared_ptr<WCWebImageManager>(init()); });
    return *shared;
}

std::shared_ptr<WCWebImageManager> WCWebImageManager::init() { return std::make_shared<WCWebImageManager>(); }

// Every manager, including one made by init, uses the shared cache and the shared downloader.
WCWebImageManager::WCWebImageManager()
    : imageCache_(WCImageCache::sharedImageCache()), imageDownloader_(WCWebImageDownloader::sharedDownloader()) {}

void WCWebImageManager::setCacheKeyFilter(WCWebImageCacheKeyFilterBlock filter) {
    std::lock_guard lock(filterMutex_);
    cacheKeyFilter_ = std::move(filter);
}

WCWebImageCacheKeyFilterBlock WCWebImageManager::cacheKeyFilter() const {
    std::lock_guard lock(filterMutex_);
    return cacheKeyFilter_;
}

std::string WCWebImageManager::cacheKeyForURL(const std::shared_ptr<NSURL>& url) const {
    // When a filter is set it decides the key alone, even for a null URL. Without one the key is
    // the absolute string, or empty for a null URL.
    if (auto filter = cacheKeyFilter()) return filter(url);
    return url ? url->absoluteString() : std::string();
}

WCWebImageDownloaderOptions WCWebImageManager::downloaderOptions(NSUInteger options, bool refreshingCachedImage) {
    NSUInteger out = 0;
    if (options & WCWebImageOptionLowPriority) out |= WCWebImageDownloaderOptionLowPriority;
    if (options & WCWebImageOptionProgressiveDownload) out |= WCWebImageDownloaderOptionProgressiveDownload;
    if (options & WCWebImageOptionRefreshCached) out |= WCWebImageDownloaderOptionUseURLCache;
    if (options & WCWebImageOptionContinueInBackground) out |= WCWebImageDownloaderOptionContinueInBackground;
    if (options & WCWebImageOptionHandleCookies) out |= WCWebImageDownloaderOptionHandleCookies;
    if (options & WCWebImageOptionAllowInvalidSSLCertificates) out |= 1u << 6;
    if (options & WCWebImageOptionHighPriority) out |= WCWebImageDownloaderOptionHighPriority;
    // This applies only when a cached image has already been reported and RefreshCached is set.
    // Example: RefreshCached|ProgressiveDownload with refreshingCachedImage true yields
    // UseURLCache|IgnoreCachedResponse, with progressive delivery dropped.
    if (refreshingCachedImage && (options & WCWebImageOptionRefreshCached)) {
        out &= ~NSUInteger(WCWebImageDownloaderOptionProgressiveDownload);
        out |= WCWebImageDownloaderOptionIgnoreCachedResponse;
    }
    return WCWebImageDownloaderOptions(out);
}

bool WCWebImageManager::isFailed(const std::shared_ptr<NSURL>& url) const {
    std::lock_guard lock(failedMutex_);
    // Failures are keyed by the absolute string, not the cache key, so a key filter has no effect
    // on this check.
    return url && failedURLs_.count(url->absoluteString()) > 0;
}

std::set<std::string> WCWebImageManager::failedURLs() const {
    std::lock_guard lock(failedMutex_);
    return failedURLs_;
}

void WCWebImageManager::track(const OperationPtr& operation) {
    std::lock_guard lock(runningMutex_);
    runningOperations_.push_back(operation);
}

void WCWebImageManager::untrack(const WCWebImageCombinedOperation* operation) {
    std::lock_guard lock(runningMutex_);
    // Matches by address only. Several paths may untrack the same operation (the untrack_ block,
    // the cancel block, the answers); later calls remove nothing.
    std::erase_if(runningOperations_, [&](const OperationPtr& o) { return o.get() == operation; });
}

size_t WCWebImageManager::runningOperationCount() const {
    std::lock_guard lock(runningMutex_);
    return runningOperations_.size();
}

bool WCWebImageManager::isRunning() const { return runningOperationCount() > 0; }

std::shared_ptr<WCWebImageCombinedOperation> WCWebImageManager::downloadImageWithURL(
    const std::string& url, NSUInteger options, WCWebImageDownloaderProgressBlock progress,
    WCWebImageCompletionWithFinishedBlock completed) {
    return downloadImageWithURL(NSURL::URLWithString(url), options, std::move(progress), std::move(completed));
}

std::shared_ptr<WCWebImageCombinedOperation> WCWebImageManager::downloadImageWithURL(
    const std::shared_ptr<NSURL>& url, NSUInteger options, WCWebImageDownloaderProgressBlock progress,
    WCWebImageCompletionWithFinishedBlock completed) {
    // An operation is returned on every path, even the immediate failure, so callers can always
    // hold and cancel it.
    auto operation = std::make_shared<WCWebImageCombinedOperation>();

    // For a null URL, or one that failed before without RetryFailed, the completion runs on main
    // before this returns, with a FileDoesNotExist error and finished true. The operation is never
    // tracked.
    if (!url || (isFailed(url) && !(options & WCWebImageOptionRetryFailed))) {
        runOnMainSync([&] {
            if (completed)
                completed(nullptr, NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorFileDoesNotExist),
                          WCImageCacheTypeNone, true, url);
        });
        return operation;
    }

    // It is listed before the query starts, so whichever path later untracks it finds it there.
    track(operation);
    {
        std::weak_ptr<WCWebImageManager> weakManager = self<WCWebImageManager>();
        const WCWebImageCombinedOperation* raw = operation.get();
        std::lock_guard lock(operation->mutex_);
        // Holds the manager weakly and the operation only as a raw address for comparison, so the
        // operation does not own itself.
        operation->untrack_ = [weakManager, raw] {
            if (auto manager = weakManager.lock()) manager->untrack(raw);
        };
    }

    const std::string key = cacheKeyForURL(url);
    // The query callback holds the operation weakly. If nothing keeps it alive (for example after
    // cancelAll released it), the answer is dropped. The manager is held strongly until the cache
    // answers.
    std::weak_ptr<WCWebImageCombinedOperation> weakOperation = operation;
    auto me = self<WCWebImageManager>();
    auto cacheOperation = imageCache_->queryDiskCacheForKey(
        key, [me, weakOperation, url, options, progress, completed, key](std::shared_ptr<UIImage> image,
                                                                          WCImageCacheType cacheType) {
            auto operation = weakOperation.lock();
            if (!operation) return;
            me->cacheAnswered(operation, url, options, progress, completed, key, std::move(image), cacheType);
        });
    // The query is kept only while the operation is uncancelled. A cancel that comes earlier is
    // caught later by cacheAnswered's isCancelled check.
    if (cacheOperation && !operation->isCancelled()) operation->setCacheOperation(cacheOperation);
    return operation;
}

void WCWebImageManager::deliverCached(const OperationPtr& operation, const std::shared_ptr<NSURL>& url,
                                      const WCWebImageCompletionWithFinishedBlock& completed,
                                      std::shared_ptr<UIImage> image, WCImageCacheType cacheType) {
    // A cancelled operation gets no report but is still untracked.
    runOnMainSync([&] {
        if (!operation->isCancelled() && completed) completed(image, nullptr, cacheType, true, url);
    });
    untrack(operation.get());
}

void WCWebImageManager::cacheAnswered(const OperationPtr& operation, const std::shared_ptr<NSURL>& url,
                                      NSUInteger options, const WCWebImageDownloaderProgressBlock& progress,
                                      const WCWebImageCompletionWithFinishedBlock& completed, const std::string& key,
                                      std::shared_ptr<UIImage> cachedImage, WCImageCacheType cacheType) {
    // Cancelled before the cache answered: nothing is reported and the request leaves the running
    // list.
    if (operation->isCancelled()) {
        untrack(operation.get());
        return;
    }
    const bool refresh = (options & WCWebImageOptionRefreshCached) != 0;
    // A cached image without RefreshCached ends the request here.
    if (cachedImage && !refresh) return deliverCached(operation, url, completed, cachedImage, cacheType);

    auto delegate = delegate_.lock();
    if (delegate) {
        const auto allowed = delegate->shouldDownloadImageForURL(*this, url);
        // Only an explicit refusal stops the download; an empty answer counts as yes. On refusal a
        // cached image (possible here only with RefreshCached) is delivered as final; otherwise
        // the completion gets no image and no error.
        if (allowed && !*allowed) {
            if (cachedImage) return deliverCached(operation, url, completed, cachedImage, cacheType);
            runOnMainSync([&] {
                if (!operation->isCancelled() && completed) completed(nullptr, nullptr, WCImageCacheTypeNone, true, url);
            });
            untrack(operation.get());
            return;
        }
    }

    // When set, the caller has already had the cached copy as finished. It shapes the downloader
    // options and tells downloadAnswered to stay silent when the download brings no new image.
    const bool heldCachedImage = cachedImage != nullptr;
    if (heldCachedImage) {
        // Shown now; the download that follows tells whether it is still current.
        runOnMainSync([&] {
            if (!operation->isCancelled() && completed) completed(cachedImage, nullptr, cacheType, true, url);
        });
    }

    std::weak_ptr<WCWebImageCombinedOperation> weakOperation = operation;
    auto me = self<WCWebImageManager>();
    auto subOperation = imageDownloader_->downloadImageWithURL(
        url, downloaderOptions(options, heldCachedImage), progress,
        [me, weakOperation, url, options, completed, key, heldCachedImage](
            std::shared_ptr<UIImage> image, std::shared_ptr<NSData> data, std::shared_ptr<NSError> error,
            bool finished) {
            me->downloadAnswered(weakOperation, url, options, completed, key, heldCachedImage, std::move(image),
                                 std::move(data), std::move(error), finished);
        });
    const WCWebImageCombinedOperation* raw = operation.get();
    std::weak_ptr<WCWebImageManager> weakManager = me;
    // Any cancel from now on stops the download and untracks the request. If cancel already
    // happened during this method, setCancelBlock runs the block immediately.
    operation->setCancelBlock([subOperation, weakManager, raw] {
        if (subOperation) subOperation->cancel();
        if (auto manager = weakManager.lock()) manager->untrack(raw);
    });
}

void WCWebImageManager::downloadAnswered(const std::weak_ptr<WCWebImageCombinedOperation>& weakOperation,
                                         const std::shared_ptr<NSURL>& url, NSUInteger options,
                                         const WCWebImageCompletionWithFinishedBlock& completed,
                                         const std::string& key, bool heldCachedImage, std::shared_ptr<UIImage> image,
                                         std::shared_ptr<NSData> data, std::shared_ptr<NSError> error, bool finished) {
    auto operation = weakOperation.lock();
    // Re-checked inside each main-thread hop, since a cancel may land between the decision and the
    // report.
    auto cancelled = [&] { return !operation || operation->isCancelled(); };

    if (cancelled()) {
        // nothing to report
    } else if (error) {
        const NSInteger code = error->code();
        // Listed before the caller hears of it, so a retry made from the completion already sees the listing.
        if (code != NSURLErrorNotConnectedToInternet && code != NSURLErrorCancelled && code != NSURLErrorTimedOut) {
            std::lock_guard lock(failedMutex_);
            failedURLs_.insert(url->absoluteString());
        }
        runOnMainSync([&] {
            if (!cancelled() && completed) completed(nullptr, error, WCImageCacheTypeNone, finished, url);
        });
    } else if ((options & WCWebImageOptionRefreshCached) && heldCachedImage && !image) {
        // The cached copy is still current: it was reported already.
    } else {
        // CacheMemoryOnly keeps the stored image off disk.
        const bool toDisk = !(options & WCWebImageOptionCacheMemoryOnly);
        auto delegate = delegate_.lock();
        // The delegate may transform only single images (an empty images list), and that work runs
        // on a high-priority global queue. The capture keeps the operation alive until the
        // transform is reported, even though the request may already have left the running list.
        if (image && image->images().empty() && delegate) {
            auto me = self<WCWebImageManager>();
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0),
                           [me, delegate, operation, url, completed, key, image, data, finished, toDisk] {
                               const auto answer = delegate->transformDownloadedImage(*me, image, url);
                               auto transformed = answer ? *answer : image;
                               if (transformed && finished)
                                   me->imageCache_->storeImage(transformed, transformed != image, data, key, toDisk);
                               runOnMainSync([&] {
                                   if (!operation->isCancelled() && completed)
                                       completed(transformed, nullptr, WCImageCacheTypeNone, finished, url);
                               });
                           });
        } else {
            // Only finished images are stored; partial progressive images are reported but not
            // cached.
            if (image && finished) imageCache_->storeImage(image, false, data, key, toDisk);
            runOnMainSync([&] {
                if (!cancelled() && completed) completed(image, nullptr, WCImageCacheTypeNone, finished, url);
            });
        }
    }
    // Untracked on every finished answer, including cancelled and failed ones. Progressive partial
    // answers leave it running.
    if (finished && operation) untrack(operation.get());
}

std::shared_ptr<WCWebImageCombinedOperation> WCWebImageManager::downloadWithURL(
    const std::shared_ptr<NSURL>& url, NSUInteger options, WCWebImageDownloaderProgressBlock progress,
    WCWebImageCompletedWithFinishedBlock completed) {
    // Adapts the four-argument completion by dropping the URL argument.
    return downloadImageWithURL(url, options, std::move(progress),
                                [completed](std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error,
                                            WCImageCacheType type, bool finished, std::shared_ptr<NSURL>) {
                                    if (completed) completed(std::move(image), std::move(error), type, finished);
                                });
}

void WCWebImageManager::saveImageToCache(const std::shared_ptr<UIImage>& image, const std::shared_ptr<NSURL>& url) {
    if (!image || !url) return;
    // Stored under the same key a request for this URL would use, so the key filter applies here
    // too.
    imageCache_->storeImage(image, cacheKeyForURL(url), true);
}

void WCWebImageManager::cancelAll() {
    std::vector<OperationPtr> running;
    {
        std::lock_guard lock(runningMutex_);
        // The list is swapped out under the lock and cancelled outside it, because each cancel
        // calls untrack, which takes runningMutex_ again.
        running.swap(runningOperations_);
    }
    for (const auto& operation : running) operation->cancel();
}

bool WCWebImageManager::cachedImageExistsForURL(const std::shared_ptr<NSURL>& url) const {
    const std::string key = cacheKeyForURL(url);
    // Checks the memory cache first, then the disk; the disk check runs synchronously on the
    // calling thread.
    if (imageCache_->imageFromMemoryCacheForKey(key)) return true;
    return imageCache_->diskImageExistsWithKey(key);
}

bool WCWebImageManager::diskImageExistsForURL(const std::shared_ptr<NSURL>& url) const {
    return imageCache_->diskImageExistsWithKey(cacheKeyForURL(url));
}

void WCWebImageManager::cachedImageExistsForURL(const std::shared_ptr<NSURL>& url,
                                                WCWebImageCheckCacheCompletionBlock completion) {
    const std::string key = cacheKeyForURL(url);
    if (imageCache_->imageFromMemoryCacheForKey(key)) {
        // A memory hit is answered asynchronously on the main queue, even when called on main, so
        // the completion never runs inside this call.
        if (completion) dispatch_async(dispatch_get_main_queue(), [completion] { completion(true); });
        return;
    }
    diskImageExistsForURL(url, std::move(completion));
}

void WCWebImageManager::diskImageExistsForURL(const std::shared_ptr<NSURL>& url,
                                              WCWebImageCheckCacheCompletionBlock completion) {
    imageCache_->diskImageExistsWithKey(cacheKeyForURL(url), [completion](bool exists) {
        if (completion) completion(exists);
    });
}
