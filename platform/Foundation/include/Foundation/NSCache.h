// A thread-safe memory cache with count and total-cost limits, evicting the least recently used.
//
//   auto cache = std::make_shared<NSCache>();
//   cache->setTotalCostLimit(1 << 20);
//   cache->setObject(image, url, bytes);   Value hit = cache->objectForKey(url);
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Foundation/Value.h"

class NSCache : public NSObject {
public:
    // Called (outside the cache's lock) for every object that leaves the cache by eviction or removal,
    // as the delegate's cache:willEvictObject: is. Replacing the object of a key does not call it: the
    // caller put the new one there and still knows the old one.
    using EvictionHandler = std::function<void(NSCache& cache, const Value& object)>;

    NSUInteger countLimit() const;
    void setCountLimit(NSUInteger limit);  // 0: no limit
    NSUInteger totalCostLimit() const;
    void setTotalCostLimit(NSUInteger limit);  // 0: no limit
    std::string name() const;
    void setName(const std::string& name);
    void setEvictionHandler(EvictionHandler handler);

    Value objectForKey(const std::string& key);  // nil when absent; a hit makes the entry most recent
    // Nil removes the key. An object whose cost alone exceeds the cost limit is not kept.
    void setObject(const Value& object, const std::string& key, NSUInteger cost = 0);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();
    NSUInteger count() const;
    NSUInteger totalCost() const;

private:
    struct Entry {
        std::string key;
        Value object;
        NSUInteger cost;
    };
    // Drops least recently used entries until the limits hold; the dropped objects go to `out`.
    void trimLocked(std::vector<Value>& out);
    void notify(const std::vector<Value>& evicted);

    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recent first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    NSUInteger countLimit_ = 0, costLimit_ = 0, totalCost_ = 0;
    std::string name_;
    EvictionHandler handler_;
};
