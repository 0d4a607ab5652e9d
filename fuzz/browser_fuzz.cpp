// The photo browser's reading side: a file in the disk cache under a key (a still, an animated GIF, a @2x
// name) decoded, scaled by its key and force-decoded, and the format and orientation sniffed from it.
// Files whose frames together declare more pixels than a fuzzing run may allocate are skipped.
#include <browser/WCImageCache.h>
#include <browser/WCImageDecoding.h>

#include <cstdint>
#include <cstdlib>

namespace {

std::shared_ptr<WCImageCache> makeCache() {
    char folder[] = "/tmp/browser_fuzz.XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    vb::Sandbox::setRoot(folder);
    return WCImageCache::initWithNamespace("fuzz");
}

bool withinBudget(const std::shared_ptr<NSData>& data) {
    auto source = CGImageSourceCreateWithData(data, nullptr);
    if (!source) return true;
    auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    if (!props) return true;
    const double pixels = (*props)[kCGImagePropertyPixelWidth].doubleValue() * (*props)[kCGImagePropertyPixelHeight].doubleValue();
    return pixels * double(CGImageSourceGetCount(source)) <= 4e6;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto cache = [] {
        vb::setLogSink([](const std::string&) {});
        return makeCache();
    }();
    if (size == 0) return 0;
    static const char* const keys[] = {"http://x/a.jpg", "http://x/b@2x.png", "http://x/c@2x.gif", "http://x/d@2x.webp"};
    const std::string key = keys[data[0] % 4];
    auto bytes = NSData::dataWithBytes(data + 1, size - 1);
    wc_contentTypeForImageData(bytes);
    if (!withinBudget(bytes)) return 0;
    wc_imageOrientationFromImageData(bytes);
    if (!bytes->writeToFile(cache->defaultCachePathForKey(key), false)) {
        NSFileManager::defaultManager()->createDirectoryAtPath(cache->diskCachePath(), true, nullptr);
        if (!bytes->writeToFile(cache->defaultCachePathForKey(key), false)) std::abort();
    }
    if (auto image = cache->imageFromDiskCacheForKey(key)) WCImageCache::costForImage(*image);
    cache->clearMemory();
    return 0;
}
