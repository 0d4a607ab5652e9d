// The colour stage that ends both fusion paths (collapse_and_finish and fuse_in_memory): a saturation gain
// through HSL (the pixel operations' own conversions) and a midtone power on the unit scale, then truncation
// to the output's codes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "tonemap/pixel_ops.h"

namespace fusion_detail {

// Built from the Saturation and midtone settings; a step whose setting truncates to 0 is skipped.
struct ColourStage {
    ColourStage(float saturation, float midtones)
        : useSaturation(static_cast<int32_t>(saturation) != 0), useMidtones(static_cast<int32_t>(midtones) != 0),
          satGain(1.0f + 0.1f * saturation), midExponent(std::pow(2.0f, -0.05f * midtones)) {}

    // v holds R, G, B on the output scale, whose full scale is F (256 or 65536).
    void apply(float v[3], float F) const {
        if (!useSaturation && !useMidtones) return;
        for (int k = 0; k < 3; ++k) v[k] /= F;
        if (useSaturation) {
            float hsl[3];
            ::rgb_to_hsl(v, hsl);
            hsl[1] = std::fmin(1.0f, hsl[1] * satGain);
            ::hsl_to_rgb(hsl, v);
        }
        if (useMidtones)
            for (int k = 0; k < 3; ++k) v[k] = std::pow(v[k], midExponent);
        for (int k = 0; k < 3; ++k) v[k] *= F;
    }

    bool useSaturation, useMidtones;
    float satGain, midExponent;
};

// A finished sample truncated to an output code 0..top (not-a-number gives 0).
inline int32_t output_code(float v, float top) {
    return !(v > 0.0f) ? 0 : (v >= top ? static_cast<int32_t>(top) : static_cast<int32_t>(v));
}

// output_code over n samples.
void codes_of_row(const float* v, size_t n, float top, int32_t* codes);

// Output depth 32 is a row of RGBE pixels (R, G, B mantissa planes, then exponents, w bytes each), finished on
// the 16-bit scale first: 65535 becomes 1.0.
inline constexpr int32_t kRgbeOutputBits = 32;
inline int32_t finishing_bits(int32_t outputBits) { return outputBits == kRgbeOutputBits ? 16 : outputBits; }

// A row of w R, G, B codes on the 16-bit scale as one RGBE row, red and blue swapped when swapRedBlue.
void rgbe_row_of_codes(const int32_t* codes, int32_t w, bool swapRedBlue, uint8_t* row);

// A band's working row: n floats (R, G, B of each pixel) and their output codes. False when memory is short.
inline bool colour_row_buffers(size_t n, std::vector<float>& v, std::vector<int32_t>& codes) noexcept {
    try {
        v.resize(n);
        codes.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace fusion_detail
