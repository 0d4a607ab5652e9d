// The in-memory URL cache: entries by absolute URL, oldest evicted first.
#include "Foundation/NSURLCache.h"

namespace {

std::mutex sharedMutex;
std::shared_ptr<NSURLCache>& sharedSlot() {
    // Created on first use with 4 MiB of memory capacity and 20 MiB of disk capacity.
    static std::shared_ptr<NSURLCache> cache = NSURLCache::initWithMemoryCapacity(4 << 20, 20 << 20);
    return cache;
}

// Only a GET has a cacheable answer here.
std::string keyFor(const NSURLRequest& request) {
    // Requests that are not GET, or have no URL, get an empty key. storeCachedResponse refuses
    // that key and cachedResponseForRequest never finds it.
    if (!request.URL() || request.HTTPMethod() != "GET") return "";
    std::string key = request.URL()->absoluteString();
    return key.substr(0, key.find('#'));
}

// Only body bytes count toward the capacity; a response without data costs 0.
NSUInteger costOf(const NSCachedURLResponse& c) { return c.data() ? c.data()->length() : 0; }

}  // namespace

std::shared_ptr<NSURLCache> NSURLCache::sharedURLCache() {
    std::lock_guard lock(sharedMutex);
    return sharedSlot();
}

void NSURLCache::setSharedURLCache(std::shared_ptr<NSURLCache> cache) {
    if (!cache) return;
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(cache);
}

std::shared_ptr<NSURLCache> NSURLCache::initWithMemoryCapacity(NSUInteger memoryCapacity, NSUInteger diskCapacity,
                                                               const std::string&) {
    // The path argument is ignored; entries live only in memory.
    return std::make_shared<NSURLCache>(memoryCapacity, diskCapacity);
}

std::shared_ptr<NSCachedURLResponse> NSURLCache::cachedResponseForRequest(const NSURLRequest& request) {
    std::string key = keyFor(request);
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second->value;
}

void NSURLCache::storeCachedResponse(std::shared_ptr<NSCachedURLResponse> cached, const NSURLRequest& request) {
    std::string key = keyFor(request);
    if (key.empty() || !cached || !cached->response() || cached->storagePolicy() == NSURLCacheStorageNotAllowed) return;
    NSUInteger cost = costOf(*cached);
    std::lock_guard lock(mutex_);
    // Any older entry for the key is removed first, so usage_ never counts a key twice. The old
    // entry stays removed even when the new one is too large to keep.
    if (auto it = index_.find(key); it != index_.end()) {
        usage_ -= it->second->cost;
        entries_.erase(it->second);
        index_.erase(it);
    }
    // An entry larger than the whole capacity is never stored, since eviction alone could not make
    // room for it.
    if (cost > memoryCapacity_) return;
    entries_.push_back({key, std::move(cached), cost});
    index_[key] = std::prev(entries_.end());
    usage_ += cost;
    evictLocked();
}

void NSURLCache::evictLocked() {
    // Evicts in insertion order. Lookups do not move an entry, so a frequently read entry is
    // dropped as soon as it is the oldest. The caller must hold mutex_.
    while (usage_ > memoryCapacity_ && !entries_.empty()) {
        usage_ -= entries_.front().cost;
        index_.erase(entries_.front().key);
        entries_.pop_front();
    }
}

void NSURLCache::removeCachedResponseForRequest(const NSURLRequest& request) {
    std::string key = keyFor(request);
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return;
    usage_ -= it->second->cost;
    entries_.erase(it->second);
    index_.erase(it);
}

void NSURLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    usage_ = 0;
}

NSUInteger NSURLCache::memoryCapacity() const {
    std::lock_guard lock(mutex_);
    return memoryCapacity_;
}

void NSURLCache::setMemoryCapacity(NSUInteger bytes) {
    std::lock_guard lock(mutex_);
    memoryCapacity_ = bytes;
    // Lowering the capacity evicts at once until usage fits.
    evictLocked();
}

NSUInteger NSURLCache::diskCapacity() const {
    std::lock_guard lock(mutex_);
    return diskCapacity_;
}

void NSURLCache::setDiskCapacity(NSUInteger bytes) {
    std::lock_guard lock(mutex_);
    // Only recorded; nothing here writes to disk.
    diskCapacity_ = bytes;
}

NSUInteger NSURLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return usage_;
}
