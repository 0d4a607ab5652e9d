/*
 * Wraps a byte range in a data provider together with a release action. The bytes can be
 * caller-owned with a callback, moved into a shared vector, or borrowed from NSData that the
 * capturing lambda keeps alive. The copy functions hand back fresh copies of the bytes.
 */
#include <CoreGraphics/CGDataProvider.h>

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback release) {
    std::function<void()> onRelease;
    // Without a callback the action stays empty.
    if (release) onRelease = [info, data, size, release] { release(info, data, size); };
    return std::make_shared<CGDataProvider>(data, size, std::move(onRelease));
}

CGDataProviderRef CGDataProviderCreateWithBytes(std::vector<uint8_t> bytes) {
    auto owned = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    // The lambda holds the shared vector, so data() stays valid for as long as the provider keeps
    // the action.
    return std::make_shared<CGDataProvider>(owned->data(), owned->size(), [owned] {});
}

CGDataProviderRef CGDataProviderCreateWithCFData(const std::shared_ptr<NSData>& data) {
    if (!data) return nullptr;
    return std::make_shared<CGDataProvider>(data->bytes(), data->length(), [data] {});
}

std::shared_ptr<NSData> CGDataProviderCopyData(const CGDataProviderRef& provider) {
    if (!provider) return nullptr;
    return NSData::dataWithBytes(provider->bytes(), provider->size());
}

std::vector<uint8_t> CGDataProviderCopyBytes(const CGDataProviderRef& provider) {
    // A null provider or null bytes gives an empty vector.
    if (!provider || !provider->bytes()) return {};
    return std::vector<uint8_t>(provider->bytes(), provider->bytes() + provider->size());
}
