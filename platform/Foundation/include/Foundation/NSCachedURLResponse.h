// One answer as the URL cache keeps it: the response, its body and how it may be stored.
//
//   auto cached = NSCachedURLResponse::initWithResponse(response, data);
//   NSURLCache::sharedURLCache()->storeCachedResponse(cached, *request);
#pragma once

#include <memory>
#include <utility>

#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSURLResponse.h"

// Stored policies are compared by these numeric values, so the numbers must stay fixed.
enum NSURLCacheStoragePolicy : NSUInteger {
    NSURLCacheStorageAllowed = 0,
    NSURLCacheStorageAllowedInMemoryOnly = 1,
    NSURLCacheStorageNotAllowed = 2,
};

// The three parts and the policy are set once at construction, and no setters follow.
class NSCachedURLResponse : public NSObject {
public:
    // When called with only response and data, the result has no userInfo and storage is allowed.
    static std::shared_ptr<NSCachedURLResponse> initWithResponse(
        std::shared_ptr<NSURLResponse> response, std::shared_ptr<NSData> data,
        std::shared_ptr<NSDictionary> userInfo = nullptr, NSURLCacheStoragePolicy policy = NSURLCacheStorageAllowed);
    NSCachedURLResponse(std::shared_ptr<NSURLResponse> response, std::shared_ptr<NSData> data,
                        std::shared_ptr<NSDictionary> userInfo, NSURLCacheStoragePolicy policy)
        : response_(std::move(response)), data_(std::move(data)), userInfo_(std::move(userInfo)), policy_(policy) {}

    // The accessors return references to the held pointers, so callers can share them without
    // touching the reference count.
    const std::shared_ptr<NSURLResponse>& response() const { return response_; }
    const std::shared_ptr<NSData>& data() const { return data_; }
    const std::shared_ptr<NSDictionary>& userInfo() const { return userInfo_; }
    NSURLCacheStoragePolicy storagePolicy() const { return policy_; }

private:
    std::shared_ptr<NSURLResponse> response_;
    std::shared_ptr<NSData> data_;
    std::shared_ptr<NSDictionary> userInfo_;
    NSURLCacheStoragePolicy policy_;
};
