// Rectangle copies for crops and the packed RGB <-> RGBA row conversions.
#include <cstring>

#include "tonemap/pixel_ops.h"

int32_t crop_copy(int32_t /*bitsPerSample: bytes are copied as they are*/, int32_t srcStride, int32_t width,
                  int32_t height, int32_t dstStride, int32_t samplesPerPixel, int32_t x, int32_t y,
                  const uint8_t* src, uint8_t* dst) {
    if (height <= 0 || width <= 0) return height > 0 ? height : 0;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    const size_t rowBytes = static_cast<size_t>(width) * samplesPerPixel;
    const uint8_t* s = src + static_cast<size_t>(y) * srcStride + static_cast<size_t>(x) * samplesPerPixel;
    for (int32_t r = 0; r < height; ++r) {
        std::memcpy(dst, s, rowBytes);
        s += srcStride;
        dst += dstStride;
    }
    return height;
}

void rgb_to_rgba(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstStride) {
    // Back to front: every RGBA position lies at or after its RGB source, so in place never overwrites
    // a pixel that is still to be read.
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* s = src + static_cast<size_t>(y) * 3 * width;
        uint8_t* d = dst + static_cast<size_t>(y) * dstStride;
        for (int32_t x = width - 1; x >= 0; --x) {
            const uint8_t r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
            d[4 * x] = r;
            d[4 * x + 1] = g;
            d[4 * x + 2] = b;
            d[4 * x + 3] = 255;
        }
    }
}

void rgba_to_rgb(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t srcStride) {
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* s = src + static_cast<size_t>(y) * srcStride;
        uint8_t* d = dst + static_cast<size_t>(y) * 3 * width;
        for (int32_t x = width - 1; x >= 0; --x) {
            d[3 * x] = s[4 * x];
            d[3 * x + 1] = s[4 * x + 1];
            d[3 * x + 2] = s[4 * x + 2];
        }
    }
}
