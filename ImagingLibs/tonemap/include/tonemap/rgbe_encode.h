// RGBE encoding shared by the resamplers and the fusion's RGBE output: the largest channel sets the exponent.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tonemap_detail {

inline uint8_t mantissa_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// Writes R, G, B mantissas and the exponent byte; all four are 0 when the largest channel is at most 1e-32.
inline void encode_rgbe(float r, float g, float b, uint8_t* R, uint8_t* G, uint8_t* B, uint8_t* E) {
    float m = r > g ? r : g;
    if (b > m) m = b;
    if (!(m > 1e-32f)) {
        *R = *G = *B = *E = 0;
        return;
    }
    // frexp by the exponent bits: m > 1e-32 is a normal float, so f and e are exactly frexp's.
    uint32_t bits;
    std::memcpy(&bits, &m, sizeof bits);
    const int e = static_cast<int>((bits >> 23) & 0xffu) - 126;
    uint32_t fbits = (bits & 0x807fffffu) | (126u << 23);
    float ff;
    std::memcpy(&ff, &fbits, sizeof ff);
    const double f = ff;
    const float scale = static_cast<float>(f * 256.0 / static_cast<double>(m));
    *R = mantissa_byte(r * scale);
    *G = mantissa_byte(g * scale);
    *B = mantissa_byte(b * scale);
    const int biased = e + 128;
    *E = static_cast<uint8_t>(biased < 0 ? 0 : (biased > 255 ? 255 : biased));
}

}  // namespace tonemap_detail

namespace tonemap_detail {

// The input resample's variant: each mantissa is trunc(channel x f x 256 / m), formed in double.
inline void encode_rgbe_direct(float r, float g, float b, uint8_t* R, uint8_t* G, uint8_t* B, uint8_t* E) {
    float m = r > g ? r : g;
    if (b > m) m = b;
    if (!(m > 1e-32f)) {
        *R = *G = *B = *E = 0;
        return;
    }
    int e = 0;
    const double f = std::frexp(static_cast<double>(m), &e);
    const double md = m;
    auto mant = [&](float c) -> uint8_t {
        const double v = static_cast<double>(c) * f * 256.0 / md;
        return v <= 0.0 ? 0 : (v >= 255.0 ? 255 : static_cast<uint8_t>(v));
    };
    *R = mant(r);
    *G = mant(g);
    *B = mant(b);
    const int biased = e + 128;
    *E = static_cast<uint8_t>(biased < 0 ? 0 : (biased > 255 ? 255 : biased));
}

}  // namespace tonemap_detail
