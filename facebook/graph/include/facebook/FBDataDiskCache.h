// The client's shared cache of response bodies, keyed by absolute URL: a 1 MiB memory cache in front of
// files in "<Caches>/DataDiskCache" (folder mode 0700, since keys may hold access tokens), indexed by
// FBCacheIndex with a 10 MiB capacity. When the index cannot be opened the cache keeps bodies in memory
// only.
//
//   auto cache = FBDataDiskCache::sharedCache();
//   cache->setData(body, url);
//   if (auto hit = cache->dataForURL(url)) use(hit);
//
// Threads: the public operations belong to one thread at a time (the connections' thread). Files are
// written and deleted on the serial "File Cache Queue" in the order asked; reads happen on the caller's
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSCache.h"
#include "Foundation/NSData.h"
#include "Foundation/NSURL.h"
#include "dispatch/dispatch.h"
#include "facebook/FBCacheIndex.h"

class FBDataDiskCache : public NSObject, public FBCacheIndexFileDelegate {
public:
    // Made on first use under the sandbox's caches folder, and kept for the life of the process.
    static std::shared_ptr<FBDataDiskCache> sharedCache();
    // A cache over "DataDiskCache" in the current caches folder.
    static std::shared_ptr<FBDataDiskCache> init();
    // A cache over folder (created when missing).
    static std::shared_ptr<FBDataDiskCache> initWithFolder(const std::string& folder);

    // The bytes stored for url, from memory or disk; null when absent or unreadable.
    std::shared_ptr<NSData> dataForURL(const std::shared_ptr<NSURL>& url);
    void setData(const std::shared_ptr<NSData>& data, const std::shared_ptr<NSURL>& url);
    void removeDataForUrl(const std::shared_ptr<NSURL>& url);
    // What closing a session leaves behind: every entry whose key lacks "access_token" and, when the session
    // had one, every entry whose key holds its token or the token's cache-key text, from the disk and from
    // memory alike.
    // A session passes its token (nullopt or "" when it has none).
    void removeDataForSession(const std::optional<std::string>& accessToken);
    // What a cache key carries in place of a token (lower-case hex SHA-256), so no token rests on disk.
    static std::string cacheKeyTokenText(const std::string& accessToken);

    NSUInteger cacheSizeMemory() const { return inMemoryCache_->totalCostLimit(); }
    void setCacheSizeMemory(NSUInteger bytes) { inMemoryCache_->setTotalCostLimit(bytes); }
    const std::string& dataCachePath() const { return dataCachePath_; }
    const std::shared_ptr<FBCacheIndex>& cacheIndex() const { return cacheIndex_; }  // null: memory only
    const dispatch_queue_t& fileQueue() const { return fileQueue_; }

    // FBCacheIndexFileDelegate: queued on the file queue. Names that are not UUID texts are refused, so a
    // tampered index cannot reach outside the folder.
    void cacheIndex(FBCacheIndex& index, const std::string& writeFileWithName,
                    const std::shared_ptr<NSData>& data) override;
    void cacheIndex(FBCacheIndex& index, const std::string& deleteFileWithName) override;
    bool _doesFileExist(const std::string& name) const;

    // Tests only: waits for the index's and the file queue's work, then forgets the shared instance so the
    // next sharedCache() opens one under the current caches folder.
    static void resetSharedCacheForTesting();
    // Waits until the queued database and file work of this cache is done.
    void waitForPendingWork() const;

    explicit FBDataDiskCache(std::string folder);

private:
    struct MemoryKeys;
    std::optional<std::string> pathForFileName(const std::string& name) const;
    void removeFromMemory(const std::string& fragment, bool excludingFragment);

    std::shared_ptr<NSCache> inMemoryCache_;  // key -> body, cost = its length
    // Keys the memory cache may hold, so a session's answers can be found there too (NSCache cannot list).
    std::shared_ptr<MemoryKeys> memoryKeys_;
    std::shared_ptr<FBCacheIndex> cacheIndex_;
    std::string dataCachePath_;
    dispatch_queue_t fileQueue_;
};
