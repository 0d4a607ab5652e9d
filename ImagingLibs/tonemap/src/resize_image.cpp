// Bilinear resize of the editor's previews and renderings in five sample formats.
#include "bilinear.h"
#include "rgbe_encode.h"
#include "tonemap/pixel_ops.h"

using namespace tonemap_detail;

namespace {

inline uint8_t byte_of(float v) { return static_cast<uint8_t>(v); }

}  // namespace

int32_t resize_image(int32_t srcWidth, int32_t srcHeight, int32_t srcStride, int32_t dstWidth,
                     int32_t dstHeight, int32_t dstStride, int32_t samplesPerPixel, int32_t format,
                     const void* src, void* dst) {
    if (format != kFormat8 && format != kFormat16 && format != kFormatRgbe && format != kFormatFloatRgbe &&
        format != kFormatFloat)
        return 0;
    // Degenerate sizes would index before the buffers; nothing is written for them.
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 2 || dstHeight < 2) return 0;
    const int32_t sw = srcWidth, sh = srcHeight, dw = dstWidth, dh = dstHeight, spp = samplesPerPixel;

    switch (format) {
    case kFormat8:
        resample_interleaved(sw, sh, srcStride, dw, dh, dstStride, spp, false, static_cast<const uint8_t*>(src),
                             static_cast<uint8_t*>(dst), [](uint8_t s) { return static_cast<float>(s); }, byte_of);
        break;
    case kFormat16:
        if (*static_cast<const uint8_t*>(dst) == kResize16To8Marker)
            resample_interleaved(sw, sh, srcStride, dw, dh, dstStride, spp, false, static_cast<const uint16_t*>(src),
                                 static_cast<uint8_t*>(dst), [](uint16_t s) { return static_cast<float>(s >> 8); },
                                 byte_of);
        else
            resample_interleaved(sw, sh, srcStride, dw, dh, dstStride, spp, false, static_cast<const uint16_t*>(src),
                                 static_cast<uint16_t*>(dst), [](uint16_t s) { return static_cast<float>(s); },
                                 [](float v) { return static_cast<uint16_t>(v); });
        break;
    case kFormatFloat:
        resample_interleaved(sw, sh, srcStride, dw, dh, dstStride, spp, false, static_cast<const float*>(src),
                             static_cast<float*>(dst), [](float s) { return s; }, [](float v) { return v; });
        break;
    case kFormatRgbe: {
        // The decoding table lives on the stack: the call shares nothing and cannot run out of memory.
        float table[256];
        rgbe_exponent_table(table, -8);
        const float* t = table;
        const uint8_t* s = static_cast<const uint8_t*>(src);
        const uint64_t w = static_cast<uint64_t>(sw);
        resample_to_rgbe(
            sw, sh, dw, dh, static_cast<uint8_t*>(dst),
            [=](int32_t x, int32_t y, float* p) {
                rgbe_to_float(s, t, w, 2 * w, 3 * w, 4 * w * static_cast<uint64_t>(y) + static_cast<uint64_t>(x),
                              &p[0], &p[1], &p[2]);
            },
            encode_rgbe);
        break;
    }
    case kFormatFloatRgbe: {
        const float* s = static_cast<const float*>(src);
        resample_to_rgbe(
            sw, sh, dw, dh, static_cast<uint8_t*>(dst),
            [=](int32_t x, int32_t y, float* p) {
                const float* q = s + static_cast<size_t>(y) * srcStride + static_cast<size_t>(x) * spp;
                p[0] = q[0];
                p[1] = q[1];
                p[2] = q[2];
            },
            encode_rgbe);
        break;
    }
    }
    return dh - 1;
}
