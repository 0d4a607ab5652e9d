// Bilinear resize in five sample formats. The last destination column and row are copies of their
// neighbours (even at the same size); reads past the source's last column or row are clamped to it.
#include <cstring>

#include "rgbe_encode.h"
#include "tonemap/pixel_ops.h"
#include "tonemap/records.h"

namespace {

struct Axis {
    int32_t i0, i1;  // neighbours, i1 clamped to the source
    float d;         // fraction towards i1
};

inline Axis axis_at(float scale, int32_t pos, int32_t srcLen) {
    const float f = scale * static_cast<float>(pos);
    Axis a;
    a.i0 = static_cast<int32_t>(f);
    a.d = f - static_cast<float>(a.i0);
    if (a.i0 > srcLen - 1) a.i0 = srcLen - 1;
    a.i1 = a.i0 + 1 > srcLen - 1 ? srcLen - 1 : a.i0 + 1;
    return a;
}

// Interleaved samples in and out. Load maps a source sample to float, Store a float to a destination sample.
// NC is the number of resampled channels (1, or 3 of a 3- or 4-sample pixel).
template <int NC, typename S, typename D, typename Load, typename Store>
void resize_channels(int32_t sw, int32_t sh, int32_t sstride, int32_t dw, int32_t dh, int32_t dstride,
                     int32_t spp, const S* src, D* dst, Load load, Store store) {
    constexpr int32_t nc = NC;
    const float sx = static_cast<float>(sw) / static_cast<float>(dw);
    const float sy = static_cast<float>(sh) / static_cast<float>(dh);
    for (int32_t y = 0; y < dh - 1; ++y) {
        const Axis ay = axis_at(sy, y, sh);
        const S* r0 = src + static_cast<size_t>(ay.i0) * sstride;
        const S* r1 = src + static_cast<size_t>(ay.i1) * sstride;
        D* out = dst + static_cast<size_t>(y) * dstride;
        for (int32_t x = 0; x < dw - 1; ++x) {
            const Axis ax = axis_at(sx, x, sw);
            const float w00 = (1.0f - ax.d) * (1.0f - ay.d);
            const float w10 = ax.d * (1.0f - ay.d);
            const float w01 = (1.0f - ax.d) * ay.d;
            const float w11 = ax.d * ay.d;
            const size_t o0 = static_cast<size_t>(ax.i0) * spp;
            const size_t o1 = static_cast<size_t>(ax.i1) * spp;
            D* o = out + static_cast<size_t>(x) * spp;
            for (int32_t c = 0; c < nc; ++c)
                o[c] = store(w00 * load(r0[o0 + c]) + w10 * load(r0[o1 + c]) + w01 * load(r1[o0 + c]) +
                             w11 * load(r1[o1 + c]));
        }
        D* last = out + static_cast<size_t>(dw - 1) * spp;
        for (int32_t c = 0; c < nc; ++c) last[c] = last[c - spp];
    }
    const D* prev = dst + static_cast<size_t>(dh - 2) * dstride;
    D* lastRow = dst + static_cast<size_t>(dh - 1) * dstride;
    for (int32_t x = 0; x < dw; ++x)
        for (int32_t c = 0; c < nc; ++c) lastRow[static_cast<size_t>(x) * spp + c] = prev[static_cast<size_t>(x) * spp + c];
}

// RGBE rows out; Fetch(x, y, rgb) decodes one source pixel to float.
template <typename Fetch>
void resize_to_rgbe(int32_t sw, int32_t sh, int32_t dw, int32_t dh, uint8_t* dst, Fetch fetch) {
    const float sx = static_cast<float>(sw) / static_cast<float>(dw);
    const float sy = static_cast<float>(sh) / static_cast<float>(dh);
    const size_t rowBytes = 4 * static_cast<size_t>(dw);
    for (int32_t y = 0; y < dh - 1; ++y) {
        const Axis ay = axis_at(sy, y, sh);
        uint8_t* R = dst + static_cast<size_t>(y) * rowBytes;
        uint8_t* G = R + dw;
        uint8_t* B = G + dw;
        uint8_t* E = B + dw;
        for (int32_t x = 0; x < dw - 1; ++x) {
            const Axis ax = axis_at(sx, x, sw);
            const float w00 = (1.0f - ax.d) * (1.0f - ay.d);
            const float w10 = ax.d * (1.0f - ay.d);
            const float w01 = (1.0f - ax.d) * ay.d;
            const float w11 = ax.d * ay.d;
            float p00[3], p10[3], p01[3], p11[3];
            fetch(ax.i0, ay.i0, p00);
            fetch(ax.i1, ay.i0, p10);
            fetch(ax.i0, ay.i1, p01);
            fetch(ax.i1, ay.i1, p11);
            float v[3];
            for (int c = 0; c < 3; ++c) v[c] = w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c];
            tonemap_detail::encode_rgbe(v[0], v[1], v[2], R + x, G + x, B + x, E + x);
        }
        R[dw - 1] = R[dw - 2];
        G[dw - 1] = G[dw - 2];
        B[dw - 1] = B[dw - 2];
        E[dw - 1] = E[dw - 2];
    }
    std::memcpy(dst + static_cast<size_t>(dh - 1) * rowBytes, dst + static_cast<size_t>(dh - 2) * rowBytes,
                rowBytes);
}

template <typename S, typename D, typename Load, typename Store>
void resize_interleaved(int32_t sw, int32_t sh, int32_t sstride, int32_t dw, int32_t dh, int32_t dstride,
                        int32_t spp, const S* src, D* dst, Load load, Store store) {
    if (spp >= 3)
        resize_channels<3>(sw, sh, sstride, dw, dh, dstride, spp, src, dst, load, store);
    else if (spp == 2)
        resize_channels<2>(sw, sh, sstride, dw, dh, dstride, spp, src, dst, load, store);
    else
        resize_channels<1>(sw, sh, sstride, dw, dh, dstride, spp, src, dst, load, store);
}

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
        resize_interleaved(sw, sh, srcStride, dw, dh, dstStride, spp, static_cast<const uint8_t*>(src),
                           static_cast<uint8_t*>(dst), [](uint8_t s) { return static_cast<float>(s); }, byte_of);
        break;
    case kFormat16:
        if (*static_cast<const uint8_t*>(dst) == kResize16To8Marker)
            resize_interleaved(sw, sh, srcStride, dw, dh, dstStride, spp, static_cast<const uint16_t*>(src),
                               static_cast<uint8_t*>(dst),
                               [](uint16_t s) { return static_cast<float>(s >> 8); }, byte_of);
        else
            resize_interleaved(sw, sh, srcStride, dw, dh, dstStride, spp, static_cast<const uint16_t*>(src),
                               static_cast<uint16_t*>(dst), [](uint16_t s) { return static_cast<float>(s); },
                               [](float v) { return static_cast<uint16_t>(v); });
        break;
    case kFormatFloat:
        resize_interleaved(sw, sh, srcStride, dw, dh, dstStride, spp, static_cast<const float*>(src),
                           static_cast<float*>(dst), [](float s) { return s; }, [](float v) { return v; });
        break;
    case kFormatRgbe: {
        // The decoding table lives on the stack: the call shares nothing and cannot run out of memory.
        float table[256];
        rgbe_exponent_table(table, -8);
        const float* t = table;
        const uint8_t* s = static_cast<const uint8_t*>(src);
        const uint64_t w = static_cast<uint64_t>(sw);
        resize_to_rgbe(sw, sh, dw, dh, static_cast<uint8_t*>(dst), [=](int32_t x, int32_t y, float* p) {
            rgbe_to_float(s, t, w, 2 * w, 3 * w, 4 * w * static_cast<uint64_t>(y) + static_cast<uint64_t>(x), &p[0],
                          &p[1], &p[2]);
        });
        break;
    }
    case kFormatFloatRgbe: {
        const float* s = static_cast<const float*>(src);
        resize_to_rgbe(sw, sh, dw, dh, static_cast<uint8_t*>(dst), [=](int32_t x, int32_t y, float* p) {
            const float* q = s + static_cast<size_t>(y) * srcStride + static_cast<size_t>(x) * spp;
            p[0] = q[0];
            p[1] = q[1];
            p[2] = q[2];
        });
        break;
    }
    }
    return dh - 1;
}
