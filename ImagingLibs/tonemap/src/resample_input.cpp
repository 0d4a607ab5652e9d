// Bilinear resample of the method-1 input for the reduced pre-pass, and the planar rearrangement of
// interleaved output.
#include <cstring>

#include "bilinear.h"
#include "rgbe_encode.h"
#include "tonemap/input_conversion.h"
#include "tonemap/pixel_ops.h"

using namespace tonemap_detail;

int32_t resample_input(int32_t srcWidth, int32_t srcHeight, int32_t srcRowLength, int32_t dstWidth,
                       int32_t dstHeight, int32_t dstRowLength, int32_t samplesPerPixel, int32_t format,
                       const void* src, void* dst) {
    if (format != kFormat8 && format != kFormat16 && format != kFormatRgbe && format != kFormatFloatRgbe &&
        format != kFormatFloat)
        return 0;
    // A destination below 2 x 2 has no previous column or row to copy.
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 2 || dstHeight < 2) return -1;
    const int32_t sw = srcWidth, sh = srcHeight, dw = dstWidth, dh = dstHeight, spp = samplesPerPixel;
    auto byte_of = [](float v) { return static_cast<uint8_t>(v); };

    switch (format) {
    case kFormat8:
        resample_interleaved(sw, sh, srcRowLength, dw, dh, dstRowLength, spp, true, static_cast<const uint8_t*>(src),
                             static_cast<uint8_t*>(dst), [](uint8_t s) { return static_cast<float>(s); }, byte_of);
        break;
    case kFormat16:
        if (*static_cast<const uint8_t*>(dst) == kResize16To8Marker)
            resample_interleaved(sw, sh, srcRowLength, dw, dh, dstRowLength, spp, true,
                                 static_cast<const uint16_t*>(src), static_cast<uint8_t*>(dst),
                                 [](uint16_t s) { return static_cast<float>(s >> 8); }, byte_of);
        else
            resample_interleaved(sw, sh, srcRowLength, dw, dh, dstRowLength, spp, true,
                                 static_cast<const uint16_t*>(src), static_cast<uint16_t*>(dst),
                                 [](uint16_t s) { return static_cast<float>(s); },
                                 [](float v) { return static_cast<uint16_t>(v); });
        break;
    case kFormatFloat:
        resample_interleaved(sw, sh, srcRowLength, dw, dh, dstRowLength, spp, true, static_cast<const float*>(src),
                             static_cast<float*>(dst), [](float s) { return s; }, [](float v) { return v; });
        break;
    case kFormatRgbe: {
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
            encode_rgbe_direct);
        break;
    }
    case kFormatFloatRgbe: {
        const float* s = static_cast<const float*>(src);
        const int32_t gi = (spp - 1) / 2, bi = spp - 1;
        resample_to_rgbe(
            sw, sh, dw, dh, static_cast<uint8_t*>(dst),
            [=](int32_t x, int32_t y, float* p) {
                const float* q = s + static_cast<size_t>(y) * srcRowLength + static_cast<size_t>(x) * spp;
                p[0] = q[0];
                p[1] = q[gi];
                p[2] = q[bi];
            },
            encode_rgbe_direct);
        break;
    }
    }
    return dh - 1;
}

namespace {

template <typename T>
void planarise(const imageInfo& info, T* scratch, T* pixels) {
    const int32_t spp = info.samplesPerPixel;
    const uint64_t n = static_cast<uint64_t>(info.width) * info.height;
    std::memcpy(scratch, pixels, sizeof(T) * n * spp);
    const int32_t first = info.channelOrder == 0 ? 0 : spp - 1;
    const int32_t mid = (spp - 1) / 2;
    const int32_t last = info.channelOrder == 0 ? spp - 1 : 0;
    T* p0 = pixels;
    T* p1 = pixels + n;
    T* p2 = pixels + 2 * n;
    for (uint64_t i = 0; i < n; ++i) {
        const T* s = scratch + i * spp;
        p0[i] = s[first];
        p1[i] = s[mid];
        p2[i] = s[last];
    }
}

}  // namespace

int32_t interleaved_to_planar(const imageInfo* info, void* scratch, void* pixels) {
    if (info->bitsPerSampleOut == 8)
        planarise(*info, static_cast<uint8_t*>(scratch), static_cast<uint8_t*>(pixels));
    else if (info->bitsPerSampleOut == 16)
        planarise(*info, static_cast<uint16_t*>(scratch), static_cast<uint16_t*>(pixels));
    else
        return 0;
    return info->height;
}
