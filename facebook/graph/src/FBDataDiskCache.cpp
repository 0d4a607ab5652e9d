/*
 * Caches bodies fetched by URL in two layers: an NSCache of CachedBody objects costed by body
 * length, and files on disk named by an FBCacheIndex, for which this class is the delegate that
 * writes and deletes the files on a serial background queue. Reads try memory first, fall back to
 * the index and the file, then keep what was read in memory. memoryKeys_ mirrors the keys held in
 * memory, because removal by key fragment needs to walk them; the eviction handler and
 * removeFromMemory keep it in step. One shared instance is made lazily under a mutex.
 */
#include "facebook/FBDataDiskCache.h"

#include <openssl/sha.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"

namespace {

// Memory cost is the sum of body lengths, so this caps the bodies held in memory at 1 MiB.
constexpr NSUInteger kMemoryCacheCostLimit = 1048576;
// Disk capacity of 10 MiB handed to the index, which trims once usage passes it.
constexpr uint64_t kDiskCapacity = 10485760;
constexpr const char* kAccessTokenFragment = "access_token";

// What the memory cache holds: the body with its key, so an evicted body can drop its key from the list.
class CachedBody : public NSObject {
public:
    CachedBody(std::string k, std::shared_ptr<NSData> d) : key(std::move(k)), data(std::move(d)) {}
    const std::string key;
    const std::shared_ptr<NSData> data;
};

// The index only ever hands out names it made: upper- or lower-case 8-4-4-4-12 hex UUID texts.
bool isUUIDText(const std::string& name) {
    // Any other name, such as one with a slash, gets no path from pathForFileName.
    if (name.size() != 36) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// Plain, ASCII case-insensitive containment, as the index's LIKE matches keys.
bool containsFolded(const std::string& text, const std::string& fragment) {
    auto fold = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    // An empty fragment matches any non-empty text.
    return std::search(text.begin(), text.end(), fragment.begin(), fragment.end(), fold) != text.end();
}

void logCacheError(const NSException& e) {
    FBLogger::singleShotLogEntry(FBLoggingBehaviorCacheErrors, "FBDiskCache error: %@", e.reason());
}

struct Shared {
    std::mutex mutex;
    std::shared_ptr<FBDataDiskCache> cache;
};
Shared& shared() {
    static auto* s = new Shared;  // kept for the life of the process, as its cache is
    return *s;
}

}  // namespace

struct FBDataDiskCache::MemoryKeys {
    std::mutex mutex;
    std::set<std::string> keys;
};

std::shared_ptr<FBDataDiskCache> FBDataDiskCache::sharedCache() {
    // The mutex makes two first callers share one cache.
    std::lock_guard lock(shared().mutex);
    if (!shared().cache) shared().cache = init();
    return shared().cache;
}

void FBDataDiskCache::resetSharedCacheForTesting() {
    std::shared_ptr<FBDataDiskCache> old;
    {
        std::lock_guard lock(shared().mutex);
        // Waiting happens after the lock is released, so sharedCache is not blocked meanwhile.
        old = std::move(shared().cache);
    }
    if (old) old->waitForPendingWork();
}

std::shared_ptr<FBDataDiskCache> FBDataDiskCache::init() {
    const auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    // Falls back to the temporary folder when no caches folder is found.
    return initWithFolder((caches.empty() ? NSTemporaryDirectory() : caches.front()) + "/DataDiskCache");
}

std::shared_ptr<FBDataDiskCache> FBDataDiskCache::initWithFolder(const std::string& folder) {
    auto cache = std::make_shared<FBDataDiskCache>(folder);
    // The delegate is set after construction, once a shared_ptr to the cache exists.
    if (cache->cacheIndex_) cache->cacheIndex_->setDelegate(cache);
    return cache;
}

FBDataDiskCache::FBDataDiskCache(std::string folder)
    : inMemoryCache_(std::make_shared<NSCache>()), memoryKeys_(std::make_shared<MemoryKeys>()),
      dataCachePath_(std::move(folder)) {
    // Keys may hold access tokens: the folder is the owner's alone.
    if (NSFileManager::defaultManager()->createDirectoryAtPath(dataCachePath_, true, nullptr))
        ::chmod(dataCachePath_.c_str(), 0700);
    fileQueue_ = dispatch_queue_create("File Cache Queue", DISPATCH_QUEUE_SERIAL);
    dispatch_set_target_queue(fileQueue_, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0));
    // A null index, from a database that could not be opened, leaves disk caching off; every use
    // of cacheIndex_ checks for it.
    cacheIndex_ = FBCacheIndex::initWithCacheFolder(dataCachePath_);
    if (cacheIndex_) cacheIndex_->setDiskCapacity(kDiskCapacity);
    inMemoryCache_->setTotalCostLimit(kMemoryCacheCostLimit);
    // The handler captures memoryKeys_ itself, not the cache, so it holds no reference back to
    // this object.
    inMemoryCache_->setEvictionHandler([keys = memoryKeys_](NSCache&, const Value& object) {
        auto body = object.objectAs<CachedBody>();
        if (!body) return;
        std::lock_guard lock(keys->mutex);
        keys->keys.erase(body->key);
    });
}

std::shared_ptr<NSData> FBDataDiskCache::dataForURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return nullptr;
    const std::string& key = url->absoluteString();
    std::shared_ptr<NSData> found;
    try {
        if (auto body = inMemoryCache_->objectForKey(key).objectAs<CachedBody>()) found = body->data;
        // The index is asked even on a memory hit: that records the access.
        const auto fileName = cacheIndex_ ? cacheIndex_->fileNameForKey(key) : std::nullopt;
        // On a memory hit, or when the index knows no file, the lookup ends here.
        if (found || !fileName) return found;
        const auto path = pathForFileName(*fileName);
        // A name that is not UUID text, or a file not yet written or already deleted, counts as a
        // miss.
        if (!path || !NSFileManager::defaultManager()->fileExistsAtPath(*path)) return nullptr;
        found = NSData::dataWithContentsOfFile(*path);
        if (!found) return nullptr;
        {
            std::lock_guard lock(memoryKeys_->mutex);
            memoryKeys_->keys.insert(key);
        }
        // The cost, the body length, counts against the 1 MiB limit.
        inMemoryCache_->setObject(std::make_shared<CachedBody>(key, found), key, found->length());
    } catch (const NSException& e) {
        logCacheError(e);
    }
    return found;
}

void FBDataDiskCache::setData(const std::shared_ptr<NSData>& data, const std::shared_ptr<NSURL>& url) {
    if (!data || !url) return;
    const std::string& key = url->absoluteString();
    try {
        // The index queues the row and has this class write the file.
        if (cacheIndex_) cacheIndex_->storeFileForKey(key, data);
        {
            std::lock_guard lock(memoryKeys_->mutex);
            // The key is listed before the body goes in, so an eviction of this body finds its key
            // to erase.
            memoryKeys_->keys.insert(key);
        }
        inMemoryCache_->setObject(std::make_shared<CachedBody>(key, data), key, data->length());
    } catch (const NSException& e) {
        logCacheError(e);
    }
}

void FBDataDiskCache::removeDataForUrl(const std::shared_ptr<NSURL>& url) {
    if (!url) return;
    const std::string& key = url->absoluteString();
    try {
        inMemoryCache_->removeObjectForKey(key);
        if (cacheIndex_) cacheIndex_->removeEntryForKey(key);
    } catch (const NSException& e) {
        logCacheError(e);
    }
}

void FBDataDiskCache::removeDataForSession(const std::optional<std::string>& accessToken) {
    // Removes every key that does not contain access_token, both on disk and in memory.
    if (cacheIndex_) cacheIndex_->removeEntries(std::string(kAccessTokenFragment), true);
    removeFromMemory(kAccessTokenFragment, true);
    if (!accessToken || accessToken->empty()) return;
    // Keys of the answer cache carry the token's digest; any other key holding the token text goes too.
    for (const std::string& fragment : {cacheKeyTokenText(*accessToken), *accessToken}) {
        if (cacheIndex_) cacheIndex_->removeEntries(fragment, false);
        removeFromMemory(fragment, false);
    }
}

std::string FBDataDiskCache::cacheKeyTokenText(const std::string& accessToken) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(accessToken.data()), accessToken.size(), digest);
    // Produces 64 lowercase hex characters, two per digest byte, high nibble first.
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 0xF];
    }
    return text;
}

void FBDataDiskCache::removeFromMemory(const std::string& fragment, bool excludingFragment) {
    std::vector<std::string> doomed;
    {
        std::lock_guard lock(memoryKeys_->mutex);
        for (const auto& key : memoryKeys_->keys)
            if (containsFolded(key, fragment) != excludingFragment) doomed.push_back(key);
    }
    // The cache is changed outside the lock, because its eviction handler takes the same mutex.
    for (const auto& key : doomed) inMemoryCache_->removeObjectForKey(key);
    std::lock_guard lock(memoryKeys_->mutex);
    // Keys are also erased here, whether or not removal ran the eviction handler.
    for (const auto& key : doomed) memoryKeys_->keys.erase(key);
}

std::optional<std::string> FBDataDiskCache::pathForFileName(const std::string& name) const {
    if (!isUUIDText(name)) return std::nullopt;
    return dataCachePath_ + "/" + name;
}

void FBDataDiskCache::cacheIndex(FBCacheIndex&, const std::string& writeFileWithName,
                                 const std::shared_ptr<NSData>& data) {
    // Only UUID names get a path; any other name, or null data, writes nothing.
    const auto path = pathForFileName(writeFileWithName);
    if (!path || !data) return;
    // The true argument writes atomically, so a partly written file never appears at the path.
    dispatch_async(fileQueue_, [path = *path, data] { data->writeToFile(path, true); });
}

void FBDataDiskCache::cacheIndex(FBCacheIndex&, const std::string& deleteFileWithName) {
    const auto path = pathForFileName(deleteFileWithName);
    if (!path) return;
    // A missing file is simply left missing.
    dispatch_async(fileQueue_, [path = *path] { std::remove(path.c_str()); });
}

bool FBDataDiskCache::_doesFileExist(const std::string& name) const {
    const auto path = pathForFileName(name);
    // Names that are not UUID text count as absent.
    return path && NSFileManager::defaultManager()->fileExistsAtPath(*path);
}

void FBDataDiskCache::waitForPendingWork() const {
    // The index queues file deletions, so its queue drains first.
    if (cacheIndex_) dispatch_sync(cacheIndex_->databaseQueue(), [] {});
    dispatch_sync(fileQueue_, [] {});
}
