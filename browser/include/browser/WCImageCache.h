// Decoded images under a string key, at two levels: a memory cache whose entries cost their pixel count,
// and a folder in the caches directory with one file per key (plus read-only folders searched after it).
// Disk work runs on one serial queue of the cache's own; answers come back on the main queue.
//
//   auto cache = WCImageCache::sharedImageCache();
//   cache->storeImage(image, false, downloadedBytes, url, true);
//   cache->queryDiskCacheForKey(url, [](std::shared_ptr<UIImage> image, WCImageCacheType type) { ... });
//
// An empty key stands for a missing one: it stores nothing and finds nothing.
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIWindow.h>
#include <dispatch/dispatch.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum WCImageCacheType : NSInteger {
    WCImageCacheTypeNone = 0,    // no key
    WCImageCacheTypeDisk = 1,    // answered by the disk step, with or without an image
    WCImageCacheTypeMemory = 2,  // found in memory
};

class WCImageCache : public NSObject {
public:
    using QueryCompletion = std::function<void(std::shared_ptr<UIImage> image, WCImageCacheType type)>;
    using NoParamsBlock = std::function<void()>;
    using CheckCompletion = std::function<void(bool exists)>;
    using CalculateSizeBlock = std::function<void(NSUInteger fileCount, NSUInteger totalSize)>;

    // Namespace "default"; the same instance on every call.
    static std::shared_ptr<WCImageCache> sharedImageCache();
    // A cache over <Caches>/com.velmorant.WCWebImageCache.<ns>; the folder is made at the first store.
    static std::shared_ptr<WCImageCache> initWithNamespace(const std::string& ns);
    ~WCImageCache() override;

    // Paths.
    void addReadOnlyCachePath(const std::string& path);
    std::vector<std::string> customPaths() const;
    // 32 lower-case hex digits of the MD5 of the key's UTF-8 bytes.
    static std::string cachedFileNameForKey(const std::string& key);
    std::string cachePathForKey(const std::string& key, const std::string& inPath) const;
    std::string defaultCachePathForKey(const std::string& key) const;
    const std::string& diskCachePath() const { return diskCachePath_; }

    // Storing. The image goes into memory at once; with toDisk the file is written on the I/O queue: the
    // given bytes unchanged unless recalculate, else a fresh PNG (when the data is absent, short or PNG) or
    // JPEG at quality 1.0 that keeps the image's orientation.
    void storeImage(const std::shared_ptr<UIImage>& image, bool recalculateFromImage,
                    const std::shared_ptr<NSData>& imageData, const std::string& key, bool toDisk);
    void storeImage(const std::shared_ptr<UIImage>& image, const std::string& key);
    void storeImage(const std::shared_ptr<UIImage>& image, const std::string& key, bool toDisk);

    // Reading.
    std::shared_ptr<UIImage> imageFromMemoryCacheForKey(const std::string& key) const;
    // The default folder's file, else the first read-only folder holding one; null when none.
    std::shared_ptr<NSData> diskImageDataBySearchingAllPathsForKey(const std::string& key) const;
    // The file decoded, scaled for its key and redrawn into a bitmap; null when absent or damaged (logged).
    std::shared_ptr<UIImage> diskImageForKey(const std::string& key) const;
    std::shared_ptr<UIImage> scaledImageForKey(const std::string& key, const std::shared_ptr<UIImage>& image) const;
    // Memory, else disk on the caller's thread (a hit is kept in memory).
    std::shared_ptr<UIImage> imageFromDiskCacheForKey(const std::string& key);
    // A memory hit or a missing key answers at once on the caller's thread (null operation); otherwise the
    // disk step runs on the I/O queue and answers on the main queue. Cancelling the returned operation before
    // its step starts means no answer at all.
    std::shared_ptr<NSOperation> queryDiskCacheForKey(const std::string& key, QueryCompletion done);
    // Only the default folder counts, looked at on the caller's thread.
    bool diskImageExistsWithKey(const std::string& key) const;
    void diskImageExistsWithKey(const std::string& key, CheckCompletion completion);

    // Removing; read-only folders are never touched. An empty key does nothing, completion included.
    void removeImageForKey(const std::string& key);
    void removeImageForKey(const std::string& key, NoParamsBlock completion);
    void removeImageForKey(const std::string& key, bool fromDisk);
    void removeImageForKey(const std::string& key, bool fromDisk, NoParamsBlock completion);
    void clearMemory();
    void clearDisk();
    void clearDiskOnCompletion(NoParamsBlock completion);
    // Removes files older than maxCacheAge, then, with a maxCacheSize, the oldest until the folder's
    // allocated size is below half of it.
    void cleanDisk();
    void cleanDiskWithCompletionBlock(NoParamsBlock completion);
    // The clean inside a background task of the shared application.
    void backgroundCleanDisk();

    // Limits and sizes.
    NSUInteger maxMemoryCost() const;
    void setMaxMemoryCost(NSUInteger cost);
    int64_t maxCacheAge() const { return maxCacheAge_.load(); }
    void setMaxCacheAge(int64_t seconds) { maxCacheAge_ = seconds; }
    uint64_t maxCacheSize() const { return maxCacheSize_.load(); }
    void setMaxCacheSize(uint64_t bytes) { maxCacheSize_ = bytes; }
    const std::shared_ptr<NSCache>& memCache() const { return memCache_; }
    const dispatch_queue_t& ioQueue() const { return ioQueue_; }
    // Must not be called from the I/O queue: they wait for it.
    NSUInteger getSize();
    NSUInteger getDiskCount();
    void calculateSizeWithCompletionBlock(CalculateSizeBlock completion);

    // Pixel count of the image: the memory level's cost of an entry.
    static NSUInteger costForImage(const UIImage& image);

    explicit WCImageCache(const std::string& ns);  // use initWithNamespace

private:
    void registerForNotifications();
    void memoryStore(const std::shared_ptr<UIImage>& image, const std::string& key) const;
    // Runs on the I/O queue.
    void writeFile(const std::shared_ptr<NSData>& bytes, const std::string& key);
    void cleanDiskNow();

    std::shared_ptr<NSFileManager> fileManager_;  // used only on the I/O queue
    std::atomic<int64_t> maxCacheAge_{604800};
    std::atomic<uint64_t> maxCacheSize_{0};
    std::shared_ptr<NSCache> memCache_;
    std::string diskCachePath_;
    mutable std::mutex pathsMutex_;
    std::vector<std::string> customPaths_;
    dispatch_queue_t ioQueue_;
    std::atomic<UIBackgroundTaskIdentifier> backgroundTask_{0};
};
