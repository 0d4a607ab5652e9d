// The book-keeping half of the data disk cache: for every cached body, its key, the name of the file that
// holds it (a fresh upper-case UUID), its last access time and its size, in the table "cache_index" of
// "cache.db" in the cache folder. When the total size passes the capacity the least recently used entries
// go, until about 80 % of the capacity is left. The index never touches files itself: its delegate writes
// and deletes them.
//
//   auto index = FBCacheIndex::initWithCacheFolder(folder);     // null when cache.db cannot be used
//   index->setDelegate(fileStore);
//   std::string name = index->storeFileForKey(url, body);        // fileStore is told to write `name`
//   if (auto found = index->fileNameForKey(url)) read(folder + "/" + *found);
//
// Threads: call from one thread at a time. All SQLite work runs on the serial queue databaseQueue(); look-ups
// wait for it, writes, removals, trims and recounts are queued. File writes reach the delegate on the
// caller's thread, file deletions on the queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSCache.h"
#include "Foundation/NSData.h"
#include "dispatch/dispatch.h"

class FBCacheIndex;

// One entry. Its access time changes in memory on every hit and reaches the table only when the entry is
// written back, so `dirty` tells whether the row is older than the entry. Safe to share between threads.
class FBCacheEntityInfo : public NSObject {
public:
    static std::shared_ptr<FBCacheEntityInfo> initWithKey(const std::string& key, const std::string& uuid,
                                                          double accessTime, uint64_t fileSize);
    FBCacheEntityInfo(std::string key, std::string uuid, double accessTime, uint64_t fileSize);

    const std::string& key() const { return key_; }
    const std::string& uuid() const { return uuid_; }
    double accessTime() const { return accessTime_.load(); }  // seconds since 2001-01-01 00:00 UTC
    uint64_t fileSize() const { return fileSize_; }
    bool isDirty() const { return dirty_.load(); }
    void setDirty(bool dirty) { dirty_.store(dirty); }
    // Access time = now, and dirty.
    void registerAccess();

private:
    const std::string key_;
    const std::string uuid_;
    std::atomic<double> accessTime_;
    const uint64_t fileSize_;
    std::atomic<bool> dirty_{false};
};

class FBCacheIndexFileDelegate {
public:
    virtual ~FBCacheIndexFileDelegate() = default;
    // cacheIndex:writeFileWithName:data:
    virtual void cacheIndex(FBCacheIndex& index, const std::string& writeFileWithName,
                            const std::shared_ptr<NSData>& data) = 0;
    // cacheIndex:deleteFileWithName:
    virtual void cacheIndex(FBCacheIndex& index, const std::string& deleteFileWithName) = 0;
};

class FBCacheIndex : public NSObject {
public:
    // Opens (creating when missing) "cache.db" in folder and its table. A file that is not a usable
    // database is logged, removed and made afresh; null when even that fails.
    static std::shared_ptr<FBCacheIndex> initWithCacheFolder(const std::string& folder);
    ~FBCacheIndex() override;

    std::shared_ptr<FBCacheIndexFileDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<FBCacheIndexFileDelegate>& delegate) { delegate_ = delegate; }

    NSUInteger entryCacheCountLimit() const { return cachedEntries_->countLimit(); }
    void setEntryCacheCountLimit(NSUInteger limit) { cachedEntries_->setCountLimit(limit); }
    // Bytes recorded in the table, as the queued work has left it so far.
    uint64_t currentDiskUsage() const { return currentDiskUsage_.load(); }
    // Trim threshold in bytes; 0 (the start value) trims at every store, so owners set it first.
    uint64_t diskCapacity() const { return diskCapacity_.load(); }
    void setDiskCapacity(uint64_t capacity) { diskCapacity_.store(capacity); }
    const dispatch_queue_t& databaseQueue() const { return databaseQueue_; }

    // The file name for key, recording the access; nullopt when the key has no entry.
    std::optional<std::string> fileNameForKey(const std::string& key);
    // Records a new file for key (replacing any earlier one), has the delegate write it, and returns its name.
    std::string storeFileForKey(const std::string& key, const std::shared_ptr<NSData>& data);
    // Forgets key and has the delegate delete its file; nothing for an unknown key.
    void removeEntryForKey(const std::string& key);
    // Removes every entry whose key contains fragment (excludingFragment false) or does not (true).
    // "%" and "_" in fragment match as SQL LIKE wildcards, case-insensitively for ASCII.
    void removeEntries(const std::optional<std::string>& fragment, bool excludingFragment);

    // The entry for key, from memory or else from the table (then kept in memory); null when none.
    std::shared_ptr<FBCacheEntityInfo> _entryForKey(const std::string& key);
    // cache:willEvictObject: of the entry cache: a dirty entry is written back.
    void cache(NSCache& cache, const Value& object);

    struct Database;  // the SQLite handle and kept statements; used on the queue only
    FBCacheIndex(dispatch_queue_t queue, std::shared_ptr<Database> database);

private:
    // Queue-side work.
    void writeEntry(const std::shared_ptr<FBCacheEntityInfo>& entry, uint64_t addedBytes);
    void writeBack(const std::shared_ptr<FBCacheEntityInfo>& entry);
    void trimIfNeeded();
    void recountDiskUsage();
    void deleteFile(const std::string& name);
    std::vector<std::shared_ptr<FBCacheEntityInfo>> readEntries(const std::string& fragment, bool excludingFragment);

    dispatch_queue_t databaseQueue_;
    std::shared_ptr<Database> database_;
    std::shared_ptr<NSCache> cachedEntries_;
    std::weak_ptr<FBCacheIndexFileDelegate> delegate_;
    std::atomic<uint64_t> currentDiskUsage_{0};
    std::atomic<uint64_t> diskCapacity_{0};
};
