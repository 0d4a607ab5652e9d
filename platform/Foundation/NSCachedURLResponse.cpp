/*
 * Factory that forwards the response, its data, the user info and the storage policy to the
 * constructor and returns the new cached response as a shared pointer.
 */
#include "Foundation/NSCachedURLResponse.h"

std::shared_ptr<NSCachedURLResponse> NSCachedURLResponse::initWithResponse(std::shared_ptr<NSURLResponse> response,
                                                                           std::shared_ptr<NSData> data,
                                                                           std::shared_ptr<NSDictionary> userInfo,
                                                                           NSURLCacheStoragePolicy policy) {
    return std::make_shared<NSCachedURLResponse>(std::move(response), std::move(data), std::move(userInfo), policy);
}
