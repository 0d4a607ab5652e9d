// Warms the image cache for a list of URLs, a few requests at a time, through a manager of its own (which
// uses the shared cache and the shared downloader; making a prefetcher lets that downloader run 3 at once).
//
//   WCWebImagePrefetcher::sharedImagePrefetcher()->prefetchURLs(urls,
//       [](NSUInteger done, NSUInteger total) { ... }, [](NSUInteger done, NSUInteger skipped) { ... });
//
// Its state lives on the main thread: calls from elsewhere are carried over there, and every callback runs there.
#pragma once

#include "browser/WCWebImageManager.h"

#include <Foundation/Foundation.h>

#include <functional>
#include <memory>
#include <vector>

class WCWebImagePrefetcher;

// Both operations optional.
class WCWebImagePrefetcherDelegate {
public:
    virtual ~WCWebImagePrefetcherDelegate() = default;
    // imagePrefetcher:didPrefetchURL:finishedCount:totalCount: — after each finished request.
    virtual bool didPrefetchURL(WCWebImagePrefetcher&, const std::shared_ptr<NSURL>&, NSUInteger /*finishedCount*/,
                                NSUInteger /*totalCount*/) {
        return false;
    }
    // imagePrefetcher:didFinishWithTotalCount:skippedCount: — once at the end of a batch.
    virtual bool didFinishWithTotalCount(WCWebImagePrefetcher&, NSUInteger /*totalCount*/, NSUInteger /*skippedCount*/) {
        return false;
    }
};

using WCWebImagePrefetcherProgressBlock = std::function<void(NSUInteger finishedCount, NSUInteger totalCount)>;
using WCWebImagePrefetcherCompletionBlock = std::function<void(NSUInteger finishedCount, NSUInteger skippedCount)>;

class WCWebImagePrefetcher : public NSObject {
public:
    static std::shared_ptr<WCWebImagePrefetcher> sharedImagePrefetcher();
    static std::shared_ptr<WCWebImagePrefetcher> init();
    WCWebImagePrefetcher();

    const std::shared_ptr<WCWebImageManager>& manager() const { return manager_; }
    NSUInteger options() const { return options_; }
    void setOptions(NSUInteger options) { options_ = options; }
    // The manager's downloader's limit, shared with every user of that downloader.
    NSUInteger maxConcurrentDownloads() const;
    void setMaxConcurrentDownloads(NSUInteger count);
    void setDelegate(std::weak_ptr<WCWebImagePrefetcherDelegate> delegate) { delegate_ = std::move(delegate); }

    // Cancels the batch running, then starts this one. An empty list reports nothing.
    void prefetchURLs(const std::vector<std::shared_ptr<NSURL>>& urls);
    void prefetchURLs(const std::vector<std::shared_ptr<NSURL>>& urls, WCWebImagePrefetcherProgressBlock progress,
                      WCWebImagePrefetcherCompletionBlock completion);
    void startPrefetchingAtIndex(NSUInteger index);
    void reportStatus();
    void cancelPrefetching();

    NSUInteger requestedCount() const { return requestedCount_; }
    NSUInteger finishedCount() const { return finishedCount_; }
    NSUInteger skippedCount() const { return skippedCount_; }
    NSTimeInterval startedTime() const { return startedTime_; }

private:
    void requestFinished(uint64_t batch, NSUInteger index, const std::shared_ptr<UIImage>& image);

    std::shared_ptr<WCWebImageManager> manager_;
    NSUInteger options_ = WCWebImageOptionLowPriority;
    std::weak_ptr<WCWebImagePrefetcherDelegate> delegate_;
    // Main thread only.
    std::vector<std::shared_ptr<NSURL>> prefetchURLs_;
    NSUInteger requestedCount_ = 0, skippedCount_ = 0, finishedCount_ = 0;
    NSTimeInterval startedTime_ = 0;
    uint64_t batch_ = 0;  // answers and queued starts of an older batch are ignored
    WCWebImagePrefetcherProgressBlock progressBlock_;
    WCWebImagePrefetcherCompletionBlock completionBlock_;
};
