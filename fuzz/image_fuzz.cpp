// The image decoders (JPEG, PNG, GIF, WebP) through an image source: every image of the file up to the
// fourth, skipping files whose declared size is beyond what a fuzzing run may allocate.
#include <ImageIO/ImageIO.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vb::setLogSink([](const std::string&) {});
    auto source = CGImageSourceCreateWithData(NSData::dataWithBytes(data, size), nullptr);
    if (!source) return 0;
    const size_t count = CGImageSourceGetCount(source);
    for (size_t i = 0; i < count && i < 4; ++i) {
        auto props = CGImageSourceCopyPropertiesAtIndex(source, i, nullptr);
        if (!props) continue;
        const double pixels = (*props)[kCGImagePropertyPixelWidth].doubleValue() * (*props)[kCGImagePropertyPixelHeight].doubleValue();
        if (pixels > 4e6) return 0;
        CGImageRef image = CGImageSourceCreateImageAtIndex(source, i, nullptr);
        if (image) CGImageSourceGetStatusAtIndex(source, i);
    }
    return 0;
}
