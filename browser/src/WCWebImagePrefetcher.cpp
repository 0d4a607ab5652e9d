/*
 * Downloads a list of URLs into the image cache through its own manager, with no more than
 * maxConcurrentDownloads requests in flight at once. Each finished request starts the next
 * unrequested index. Once every index has been requested and has answered, totals go to the
 * delegate and the completion. Its state is touched on main only. A batch counter stamps each run,
 * so answers from a cancelled or replaced run are ignored.
 */
#include "browser/WCWebImagePrefetcher.h"

#include "main_thread.h"

#include <Foundation/NSDate.h>

using browser_detail::runOnMainAsyncUnlessMain;

std::shared_ptr<WCWebImagePrefetcher> WCWebImagePrefetcher::sharedImagePrefetcher() {
    static dispatch_once_t once;
    static std::shared_ptr<WCWebImagePrefetcher>* shared = nullptr;
    dispatch_once(&once, [] { shared = new std::shared_ptr<WCWebImagePrefetcher>(init()); });
    return *shared;
}

std::shared_ptr<WCWebImagePrefetcher> WCWebImagePrefetcher::init() { return std::make_shared<WCWebImagePrefetcher>(); }

// The manager is its own, but it shares the downloader, so this limit of 3 changes the shared
// downloader for every user.
WCWebImagePrefetcher::WCWebImagePrefetcher() : manager_(WCWebImageManager::init()) { setMaxConcurrentDownloads(3); }

NSUInteger WCWebImagePrefetcher::maxConcurrentDownloads() const {
    return NSUInteger(manager_->imageDownloader()->maxConcurrentDownloads());
}

void WCWebImagePrefetcher::setMaxConcurrentDownloads(NSUInteger count) {
    manager_->imageDownloader()->setMaxConcurrentDownloads(NSInteger(count));
}

void WCWebImagePrefetcher::prefetchURLs(const std::vector<std::shared_ptr<NSURL>>& urls) {
    prefetchURLs(urls, nullptr, nullptr);
}

void WCWebImagePrefetcher::prefetchURLs(const std::vector<std::shared_ptr<NSURL>>& urls,
                                        WCWebImagePrefetcherProgressBlock progress,
                                        WCWebImagePrefetcherCompletionBlock completion) {
    auto me = self<WCWebImagePrefetcher>();
    runOnMainAsyncUnlessMain([me, urls, progress = std::move(progress), completion = std::move(completion)] {
        // On main, cancelPrefetching's block runs at once, so counters are zeroed and the batch
        // advanced before the new list is installed.
        me->cancelPrefetching();
        me->startedTime_ = CFAbsoluteTimeGetCurrent();
        me->prefetchURLs_ = urls;
        me->progressBlock_ = progress;
        me->completionBlock_ = completion;
        // Example: 5 URLs with a limit of 3 start indexes 0, 1 and 2.
        for (NSUInteger i = 0; i < me->maxConcurrentDownloads() && me->requestedCount_ < me->prefetchURLs_.size(); ++i)
            me->startPrefetchingAtIndex(i);
    });
}

void WCWebImagePrefetcher::startPrefetchingAtIndex(NSUInteger index) {
    if (index >= prefetchURLs_.size()) return;
    ++requestedCount_;
    std::weak_ptr<WCWebImagePrefetcher> weak = self<WCWebImagePrefetcher>();
    const uint64_t batch = batch_;
    manager_->downloadImageWithURL(prefetchURLs_[index], options_, nullptr,
                                   [weak, batch, index](std::shared_ptr<UIImage> image, std::shared_ptr<NSError>,
                                                        WCImageCacheType, bool finished, std::shared_ptr<NSURL>) {
                                       // Partial progressive answers do not count; only the
                                       // finished one moves the prefetch on.
                                       if (!finished) return;
                                       if (auto me = weak.lock()) me->requestFinished(batch, index, image);
                                   });
}

void WCWebImagePrefetcher::requestFinished(uint64_t batch, NSUInteger index, const std::shared_ptr<UIImage>& image) {
    // An answer from an earlier batch changes nothing.
    if (batch != batch_) return;
    ++finishedCount_;
    const NSUInteger total = prefetchURLs_.size();
    if (progressBlock_) progressBlock_(finishedCount_, total);
    // A finished answer without an image counts as skipped.
    if (!image) ++skippedCount_;
    if (auto delegate = delegate_.lock()) delegate->didPrefetchURL(*this, prefetchURLs_[index], finishedCount_, total);

    // Continuing the example: the first finish sees 3 requested of 5 and queues index 3. Once all
    // 5 are requested, completion waits until finishedCount_ reaches 5.
    if (total > requestedCount_) {
        // The next index is read when the block runs: answers that came back while this batch was starting
        // have taken indexes since.
        std::weak_ptr<WCWebImagePrefetcher> weak = self<WCWebImagePrefetcher>();
        dispatch_async(dispatch_get_main_queue(), [weak, batch] {
            auto me = weak.lock();
            if (me && me->batch_ == batch) me->startPrefetchingAtIndex(me->requestedCount_);
        });
    } else if (finishedCount_ == requestedCount_) {
        reportStatus();
        // Moved out and cleared, so the completion runs once per batch.
        if (auto completion = std::move(completionBlock_)) {
            completionBlock_ = nullptr;
            completion(finishedCount_, skippedCount_);
        }
    }
}

void WCWebImagePrefetcher::reportStatus() {
    const NSUInteger total = prefetchURLs_.size();
    // Successes are counted as total minus skipped.
    if (auto delegate = delegate_.lock()) delegate->didFinishWithTotalCount(*this, total - skippedCount_, skippedCount_);
}

void WCWebImagePrefetcher::cancelPrefetching() {
    auto me = self<WCWebImagePrefetcher>();
    runOnMainAsyncUnlessMain([me] {
        ++me->batch_;
        me->prefetchURLs_.clear();
        me->skippedCount_ = me->requestedCount_ = me->finishedCount_ = 0;
        // Cancels every request of this prefetcher's own manager; other managers' requests are
        // untouched.
        me->manager_->cancelAll();
    });
}
