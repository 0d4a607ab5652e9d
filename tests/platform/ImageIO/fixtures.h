// Small images made by the tests themselves, and helpers to compare pixels.
#pragma once

#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>
#include <ImageIO/ImageIO.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fixtures {

// A w x h image with smooth colour gradients; `alpha` adds a left-to-right alpha ramp with 0 and 255 columns.
inline CGImageRef gradient(size_t w, size_t h, bool alpha = false) {
    const size_t stride = CGImageRGBAStride(w);
    std::vector<uint8_t> px(stride * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = px.data() + y * stride + 4 * x;
            const unsigned a = alpha ? (x == 0 ? 0 : x == w - 1 ? 255 : unsigned(x * 255 / (w - 1))) : 255;
            const unsigned r = unsigned(x * 255 / (w - 1)), g = unsigned(y * 255 / (h - 1)), b = 128;
            p[0] = uint8_t((r * a + 127) / 255);
            p[1] = uint8_t((g * a + 127) / 255);
            p[2] = uint8_t((b * a + 127) / 255);
            p[3] = uint8_t(a);
        }
    return CGImageCreateRGBA(w, h, stride, std::move(px), !alpha);
}

inline std::shared_ptr<NSData> encode(const CGImageRef& image, const char* type,
                                      std::shared_ptr<NSDictionary> props = nullptr) {
    auto out = NSData::data();
    auto dest = CGImageDestinationCreateWithData(out, type, 1, nullptr);
    CGImageDestinationAddImage(dest, image, props);
    return CGImageDestinationFinalize(dest) ? out : nullptr;
}

inline CGImageRef decode(const std::shared_ptr<NSData>& data) {
    return CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(data, nullptr), 0, nullptr);
}

// Mean and largest absolute difference over all RGB samples of two same-sized images.
struct Difference {
    double mean = 0;
    int max = 0;
};
inline Difference compare(const CGImageRef& a, const CGImageRef& b) {
    const std::vector<uint8_t> pa = CGImageCopyRGBA(a), pb = CGImageCopyRGBA(b);
    const size_t stride = CGImageRGBAStride(a->width());
    Difference d;
    double sum = 0;
    for (size_t y = 0; y < a->height(); ++y)
        for (size_t x = 0; x < a->width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(pa[y * stride + 4 * x + c]) - int(pb[y * stride + 4 * x + c]));
                sum += diff;
                if (diff > d.max) d.max = diff;
            }
    d.mean = sum / double(a->width() * a->height() * 3);
    return d;
}

}  // namespace fixtures
