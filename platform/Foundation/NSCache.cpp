/*
 * A thread-safe least-recently-used cache keyed by string, with optional count and total-cost
 * limits, where 0 means no limit. Entries sit in a list ordered most recent first, and index_ maps
 * each key to its list position, so lookup and reordering need no scan. Mutators gather evicted
 * objects under mutex_ and call the eviction handler only after releasing it, so a handler can
 * call back into the cache.
 */
#include "Foundation/NSCache.h"

NSUInteger NSCache::countLimit() const {
    std::lock_guard lock(mutex_);
    return countLimit_;
}

NSUInteger NSCache::totalCostLimit() const {
    std::lock_guard lock(mutex_);
    return costLimit_;
}

void NSCache::setCountLimit(NSUInteger limit) {
    std::vector<Value> evicted;
    {
        std::lock_guard lock(mutex_);
        countLimit_ = limit;
        trimLocked(evicted);
    }
    notify(evicted);
}

void NSCache::setTotalCostLimit(NSUInteger limit) {
    std::vector<Value> evicted;
    {
        std::lock_guard lock(mutex_);
        costLimit_ = limit;
        trimLocked(evicted);
    }
    notify(evicted);
}

std::string NSCache::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void NSCache::setName(const std::string& name) {
    std::lock_guard lock(mutex_);
    name_ = name;
}

void NSCache::setEvictionHandler(EvictionHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

Value NSCache::objectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return {};
    // A hit moves the entry to the front, so it becomes the last to be evicted.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->object;
}

void NSCache::setObject(const Value& object, const std::string& key, NSUInteger cost) {
    // Setting nil removes the key, and the removed object is reported to the handler.
    if (object.isNil()) return removeObjectForKey(key);
    std::vector<Value> evicted;
    {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it != index_.end()) {
            // A replaced object is dropped without being reported as evicted.
            totalCost_ -= it->second->cost;
            entries_.erase(it->second);
            index_.erase(it);
        }
        // An object that costs more than the whole limit is never stored and is reported as
        // evicted at once. For example, with limit 100 and cost 150, the key ends up absent even
        // if it held a value before.
        if (costLimit_ && cost > costLimit_) {
            evicted.push_back(object);
        } else {
            entries_.push_front({key, object, cost});
            index_[key] = entries_.begin();
            totalCost_ += cost;
            trimLocked(evicted);
        }
    }
    notify(evicted);
}

void NSCache::removeObjectForKey(const std::string& key) {
    std::vector<Value> evicted;
    {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return;
        evicted.push_back(it->second->object);
        totalCost_ -= it->second->cost;
        entries_.erase(it->second);
        index_.erase(it);
    }
    notify(evicted);
}

void NSCache::removeAllObjects() {
    std::vector<Value> evicted;
    {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) evicted.push_back(e.object);
        entries_.clear();
        index_.clear();
        totalCost_ = 0;
    }
    notify(evicted);
}

NSUInteger NSCache::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

NSUInteger NSCache::totalCost() const {
    std::lock_guard lock(mutex_);
    return totalCost_;
}

void NSCache::trimLocked(std::vector<Value>& out) {
    // Evicts from the back, the least recently used end, until both limits hold. For example, a
    // count limit of 2 with 3 entries removes the oldest one.
    while (!entries_.empty() && ((countLimit_ && entries_.size() > countLimit_) || (costLimit_ && totalCost_ > costLimit_))) {
        Entry& last = entries_.back();
        out.push_back(last.object);
        totalCost_ -= last.cost;
        // Must come before pop_back, which destroys the key being read.
        index_.erase(last.key);
        entries_.pop_back();
    }
}

void NSCache::notify(const std::vector<Value>& evicted) {
    if (evicted.empty()) return;
    // The handler is copied under the lock and called without it, so replacing it during a
    // callback affects only later notifications.
    EvictionHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (!handler) return;
    for (const Value& v : evicted) handler(*this, v);
}
