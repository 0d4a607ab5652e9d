// Bilinear resampling shared by resize_image and resample_input: the last destination column and row are
// copies of their neighbours, and reads past the source's last column or row are clamped to it.
#pragma once

#include <cstdint>
#include <cstring>

#include "tonemap/pixel_ops.h"
#include "tonemap/records.h"

namespace tonemap_detail {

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

// Weights of the four neighbours (i0, i0), (i1, i0), (i0, i1), (i1, i1) as (x, y).
struct Weights {
    float w00, w10, w01, w11;
};

inline Weights weights_at(const Axis& ax, const Axis& ay) {
    return {(1.0f - ax.d) * (1.0f - ay.d), ax.d * (1.0f - ay.d), (1.0f - ax.d) * ay.d, ax.d * ay.d};
}

// Interleaved samples in and out; NC channels at sample offsets off[0..NC). Load maps a source sample to
// float, Store a float to a destination sample. Other samples of the destination are never written.
template <int NC, typename S, typename D, typename Load, typename Store>
void resample_channels(int32_t sw, int32_t sh, int32_t sstride, int32_t dw, int32_t dh, int32_t dstride, int32_t spp,
                       const int32_t (&off)[3], const S* src, D* dst, Load load, Store store) {
    const float sx = static_cast<float>(sw) / static_cast<float>(dw);
    const float sy = static_cast<float>(sh) / static_cast<float>(dh);
    for (int32_t y = 0; y < dh - 1; ++y) {
        const Axis ay = axis_at(sy, y, sh);
        const S* r0 = src + static_cast<size_t>(ay.i0) * sstride;
        const S* r1 = src + static_cast<size_t>(ay.i1) * sstride;
        D* out = dst + static_cast<size_t>(y) * dstride;
        for (int32_t x = 0; x < dw - 1; ++x) {
            const Axis ax = axis_at(sx, x, sw);
            const Weights k = weights_at(ax, ay);
            const size_t o0 = static_cast<size_t>(ax.i0) * spp;
            const size_t o1 = static_cast<size_t>(ax.i1) * spp;
            D* o = out + static_cast<size_t>(x) * spp;
            for (int c = 0; c < NC; ++c) {
                const int32_t s = off[c];
                o[s] = store(k.w00 * load(r0[o0 + s]) + k.w10 * load(r0[o1 + s]) + k.w01 * load(r1[o0 + s]) +
                             k.w11 * load(r1[o1 + s]));
            }
        }
        D* last = out + static_cast<size_t>(dw - 1) * spp;
        for (int c = 0; c < NC; ++c) last[off[c]] = last[off[c] - spp];
    }
    const D* prev = dst + static_cast<size_t>(dh - 2) * dstride;
    D* lastRow = dst + static_cast<size_t>(dh - 1) * dstride;
    for (int32_t x = 0; x < dw; ++x)
        for (int c = 0; c < NC; ++c) {
            const size_t k = static_cast<size_t>(x) * spp + off[c];
            lastRow[k] = prev[k];
        }
}

// Channels 0, 1, 2 (resize_image) or 0, (spp - 1) / 2, spp - 1 (resample_input); one channel for grey.
template <typename S, typename D, typename Load, typename Store>
void resample_interleaved(int32_t sw, int32_t sh, int32_t sstride, int32_t dw, int32_t dh, int32_t dstride,
                          int32_t spp, bool spreadChannels, const S* src, D* dst, Load load, Store store) {
    if (spp >= 3) {
        const int32_t off[3] = {0, spreadChannels ? (spp - 1) / 2 : 1, spreadChannels ? spp - 1 : 2};
        resample_channels<3>(sw, sh, sstride, dw, dh, dstride, spp, off, src, dst, load, store);
    } else if (spp == 2) {
        const int32_t off[3] = {0, 1, 0};
        resample_channels<2>(sw, sh, sstride, dw, dh, dstride, spp, off, src, dst, load, store);
    } else {
        const int32_t off[3] = {0, 0, 0};
        resample_channels<1>(sw, sh, sstride, dw, dh, dstride, 1, off, src, dst, load, store);
    }
}

// Writes one RGBE pixel from float R, G, B; resize_image and resample_input round differently.
using RgbeEncoder = void (*)(float r, float g, float b, uint8_t* R, uint8_t* G, uint8_t* B, uint8_t* E);

// Planar RGBE rows out (4 x dw bytes per row); Fetch(x, y, rgb) decodes one source pixel to float and
// Encode writes one destination pixel.
template <RgbeEncoder Encode, typename Fetch>
void resample_to_rgbe(int32_t sw, int32_t sh, int32_t dw, int32_t dh, uint8_t* dst, Fetch fetch) {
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
            const Weights k = weights_at(ax, ay);
            float p00[3], p10[3], p01[3], p11[3];
            fetch(ax.i0, ay.i0, p00);
            fetch(ax.i1, ay.i0, p10);
            fetch(ax.i0, ay.i1, p01);
            fetch(ax.i1, ay.i1, p11);
            float v[3];
            for (int c = 0; c < 3; ++c) v[c] = k.w00 * p00[c] + k.w10 * p10[c] + k.w01 * p01[c] + k.w11 * p11[c];
            Encode(v[0], v[1], v[2], R + x, G + x, B + x, E + x);
        }
        R[dw - 1] = R[dw - 2];
        G[dw - 1] = G[dw - 2];
        B[dw - 1] = B[dw - 2];
        E[dw - 1] = E[dw - 2];
    }
    std::memcpy(dst + static_cast<size_t>(dh - 1) * rowBytes, dst + static_cast<size_t>(dh - 2) * rowBytes, rowBytes);
}

inline bool is_resample_format(int32_t format) {
    return format == kFormat8 || format == kFormat16 || format == kFormatRgbe || format == kFormatFloatRgbe ||
           format == kFormatFloat;
}

// The five sample formats of resize_image and resample_input (strides in samples, unused for RGBE rows).
// spreadChannels reads and writes colour at samples 0, (spp - 1) / 2 and spp - 1 rather than 0, 1, 2. The
// caller has checked the format and that the source is at least 1 x 1 and the destination at least 2 x 2.
template <RgbeEncoder Encode>
void resample_format(int32_t format, bool spreadChannels, int32_t sw, int32_t sh, int32_t sstride, int32_t dw,
                     int32_t dh, int32_t dstride, int32_t spp, const void* src, void* dst) {
    auto byte_of = [](float v) { return static_cast<uint8_t>(v); };
    switch (format) {
    case kFormat8:
        resample_interleaved(sw, sh, sstride, dw, dh, dstride, spp, spreadChannels, static_cast<const uint8_t*>(src),
                             static_cast<uint8_t*>(dst), [](uint8_t s) { return static_cast<float>(s); }, byte_of);
        break;
    case kFormat16:
        if (*static_cast<const uint8_t*>(dst) == kResize16To8Marker)
            resample_interleaved(sw, sh, sstride, dw, dh, dstride, spp, spreadChannels,
                                 static_cast<const uint16_t*>(src), static_cast<uint8_t*>(dst),
                                 [](uint16_t s) { return static_cast<float>(s >> 8); }, byte_of);
        else
            resample_interleaved(sw, sh, sstride, dw, dh, dstride, spp, spreadChannels,
                                 static_cast<const uint16_t*>(src), static_cast<uint16_t*>(dst),
                                 [](uint16_t s) { return static_cast<float>(s); },
                                 [](float v) { return static_cast<uint16_t>(v); });
        break;
    case kFormatFloat:
        resample_interleaved(sw, sh, sstride, dw, dh, dstride, spp, spreadChannels, static_cast<const float*>(src),
                             static_cast<float*>(dst), [](float s) { return s; }, [](float v) { return v; });
        break;
    case kFormatRgbe: {
        // The decoding table lives on the stack: the call shares nothing and cannot run out of memory.
        float table[256];
        rgbe_exponent_table(table, -8);
        const float* t = table;
        const uint8_t* s = static_cast<const uint8_t*>(src);
        const uint64_t w = static_cast<uint64_t>(sw);
        resample_to_rgbe<Encode>(sw, sh, dw, dh, static_cast<uint8_t*>(dst), [=](int32_t x, int32_t y, float* p) {
            rgbe_to_float(s, t, w, 2 * w, 3 * w, 4 * w * static_cast<uint64_t>(y) + static_cast<uint64_t>(x), &p[0],
                          &p[1], &p[2]);
        });
        break;
    }
    case kFormatFloatRgbe: {
        const float* s = static_cast<const float*>(src);
        const int32_t gi = spreadChannels ? (spp - 1) / 2 : 1, bi = spreadChannels ? spp - 1 : 2;
        resample_to_rgbe<Encode>(sw, sh, dw, dh, static_cast<uint8_t*>(dst), [=](int32_t x, int32_t y, float* p) {
            const float* q = s + static_cast<size_t>(y) * sstride + static_cast<size_t>(x) * spp;
            p[0] = q[0];
            p[1] = q[gi];
            p[2] = q[bi];
        });
        break;
    }
    }
}

}  // namespace tonemap_detail
