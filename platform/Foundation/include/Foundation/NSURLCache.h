// The shared in-memory URL cache. A connection offers each finished GET to its delegate's
// connectionWillCacheResponse and stores only what that returns; a later GET of the same URL with cache
// policy 0 is answered from here without the network.
//
//   auto cached = NSURLCache::sharedURLCache()->cachedResponseForRequest(*request);   // null when absent
//   NSURLCache::sharedURLCache()->removeAllCachedResponses();
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Foundation/NSCachedURLResponse.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"

class NSURLCache : public NSObject {
public:
    // 4 MiB in memory; nothing is ever written to disk (diskCapacity is only remembered).
    static std::shared_ptr<NSURLCache> sharedURLCache();
    static void setSharedURLCache(std::shared_ptr<NSURLCache> cache);
    static std::shared_ptr<NSURLCache> initWithMemoryCapacity(NSUInteger memoryCapacity, NSUInteger diskCapacity,
                                                              const std::string& diskPath = "");
    NSURLCache(NSUInteger memoryCapacity, NSUInteger diskCapacity) : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity) {}

    // Only GET requests with a URL are kept; the oldest entries leave first when the capacity is reached,
    // and an entry larger than the whole capacity or marked NSURLCacheStorageNotAllowed is not kept.
    std::shared_ptr<NSCachedURLResponse> cachedResponseForRequest(const NSURLRequest& request);
    void storeCachedResponse(std::shared_ptr<NSCachedURLResponse> cachedResponse, const NSURLRequest& request);
    void removeCachedResponseForRequest(const NSURLRequest& request);
    void removeAllCachedResponses();

    NSUInteger memoryCapacity() const;
    void setMemoryCapacity(NSUInteger bytes);
    NSUInteger diskCapacity() const;
    void setDiskCapacity(NSUInteger bytes);
    NSUInteger currentMemoryUsage() const;
    NSUInteger currentDiskUsage() const { return 0; }

private:
    struct Entry {
        std::string key;
        std::shared_ptr<NSCachedURLResponse> value;
        NSUInteger cost;
    };
    void evictLocked();
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // oldest first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    NSUInteger memoryCapacity_, diskCapacity_, usage_ = 0;
};
