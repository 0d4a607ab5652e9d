// The bytes behind an image: caller memory with a release callback, owned bytes, or shared data.
//
//   auto provider = CGDataProviderCreateWithData(nullptr, bytes, stride * h, releaseBytes);
//   std::vector<uint8_t> copy = CGDataProviderCopyBytes(provider);
#pragma once

#include <Foundation/NSData.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Bytes behind an image. The release callback runs once, when the last holder lets go.
typedef void (*CGDataProviderReleaseDataCallback)(void* info, const void* data, size_t size);

class CGDataProvider {
public:
    CGDataProvider(const void* data, size_t size, std::function<void()> release)
        : data_(static_cast<const uint8_t*>(data)), size_(size), release_(std::move(release)) {}
    ~CGDataProvider() {
        if (release_) release_();
    }
    CGDataProvider(const CGDataProvider&) = delete;
    CGDataProvider& operator=(const CGDataProvider&) = delete;
    const uint8_t* bytes() const { return data_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
    std::function<void()> release_;
};
using CGDataProviderRef = std::shared_ptr<CGDataProvider>;

// Wraps caller memory; `release` (may be null) is called with info, data and size when the provider dies.
CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback release);
// Takes ownership of the bytes.
CGDataProviderRef CGDataProviderCreateWithBytes(std::vector<uint8_t> bytes);
// Shares the data object (kept alive by the provider; do not resize it while the provider lives).
CGDataProviderRef CGDataProviderCreateWithCFData(const std::shared_ptr<NSData>& data);
// A copy of the provider's bytes; empty for a null provider.
std::vector<uint8_t> CGDataProviderCopyBytes(const CGDataProviderRef& provider);
// The same copy as a data object; null for a null provider.
std::shared_ptr<NSData> CGDataProviderCopyData(const CGDataProviderRef& provider);
