// Photo-like test images made with the real encoders, shared by the decoding and cache benchmarks.
#pragma once

#include <ImageIO/ImageIO.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace browser_bench {

// Smooth gradients with a little texture, so JPEG and PNG sizes resemble photographs more than flat fills.
inline CGImageRef photoLike(size_t w, size_t h) {
    const size_t stride = CGImageRGBAStride(w);
    std::vector<uint8_t> px(stride * h);
    uint32_t noise = 12345;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint8_t* p = px.data() + y * stride + 4 * x;
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(((x ^ y) & 0x3F) + ((noise >> 24) & 0x0F));
            p[3] = 255;
        }
    return CGImageCreateRGBA(w, h, stride, std::move(px), true);
}

inline std::shared_ptr<NSData> encodeImage(const CGImageRef& image, const char* type, double quality = 0.9) {
    auto out = NSMutableData::data();
    const auto dest = CGImageDestinationCreateWithData(out, type, 1, nullptr);
    CGImageDestinationAddImage(dest, image, NSDictionary::with({{kCGImageDestinationLossyCompressionQuality, quality}}));
    return CGImageDestinationFinalize(dest) ? out : nullptr;
}

}  // namespace browser_bench
