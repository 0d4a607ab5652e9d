// The editor's adjustment pass and its tables (contrast, forward/inverse gamma), plus the tone mapper's
// input gamma table.
#include <bit>
#include <cmath>
#include <cstring>

#include "hue.h"
#include "tonemap/pixel_ops.h"

namespace {

// Truncates rather than rounds, so 127.9 becomes 127. Values at or above 255 give 255, and
// anything not above zero gives 0.
inline uint8_t clamp_byte(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

inline int32_t clamp_index(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<int32_t>(v);
}

// The pass without brightness, saturation or temperature: each sample through the contrast table alone. With
// the neutral table only alpha changes, so a pixel is one 32-bit OR instead of three lookups.
void contrast_only(const uint8_t* src, uint8_t* dst, int64_t count, const uint16_t contrast[256]) {
    // The table counts as neutral only if every entry maps its index to itself. The scan stops at
    // the first mismatch.
    bool identity = true;
    for (int i = 0; i < 256 && identity; ++i) identity = contrast[i] == i;
    if (identity) {
        // Alpha is the fourth byte in memory. On little-endian machines that is the high byte of
        // the loaded word, on big-endian ones the low byte, so the OR makes each pixel opaque and
        // leaves its colour untouched.
        constexpr uint32_t alpha = std::endian::native == std::endian::little ? 0xff000000u : 0xffu;
        for (int64_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, src + 4 * i, 4);
            v |= alpha;
            std::memcpy(dst + 4 * i, &v, 4);
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* s = src + 4 * i;
        uint8_t* d = dst + 4 * i;
        // The table type allows entries above 255, so each is capped before narrowing to a byte.
        const uint16_t cr = contrast[s[0]], cg = contrast[s[1]], cb = contrast[s[2]];
        d[0] = static_cast<uint8_t>(cr > 255 ? 255 : cr);
        d[1] = static_cast<uint8_t>(cg > 255 ? 255 : cg);
        d[2] = static_cast<uint8_t>(cb > 255 ? 255 : cb);
        d[3] = 255;
    }
}

}  // namespace

void contrast_lut(uint16_t table[256], float contrast) {
    const float c = contrast;
    // This is the slope around the midpoint 127. Contrast 0 is special-cased to exactly 1 because
    // the formula would give 1.0063 there, and only a slope of exactly 1 yields the identity table
    // that contrast_only detects. Contrast 50 gives 0.16 + 0.15 + 1.0063 = 1.3163, so entry 200
    // becomes trunc(1.3163 x 73 + 127) = 223.
    const float f = c == 0.0f ? 1.0f : c * 0.0032f + (c * 0.00006f) * c + 1.0063f;
    for (int i = 0; i < 256; ++i) {
        const float v = f * static_cast<float>(i - 127) + 127.0f;
        table[i] = v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<uint16_t>(v));
    }
}

// Builds n-entry decode (exponent 2.2) and encode (exponent 1/2.2) tables scaled to n. With n =
// 256, entry 128 is about 55.7 forward and 186.8 inverse. Nothing is written when n < 2.
void gamma_tables(float* forward, float* inverse, int32_t n) {
    if (n < 2) return;
    const float N = static_cast<float>(n);
    const float invN = 1.0f / N;
    for (int32_t i = 1; i < n; ++i) {
        const float fi = static_cast<float>(i);
        forward[i] = N * powf(fi * invN, 2.2f);
        float v = N * powf(fi / N, 0.45454544f);
        if (v < 0.0f) v = 0.0f;
        if (v > N) v = N;
        inverse[i] = v;
    }
    forward[0] = forward[1];
    inverse[0] = forward[1];
}

// Fills an n-entry ramp scaled to n - 1: exponent 2.2 when linear is zero or negative, a straight
// line otherwise. Each entry is computed in double and rounded once, and entry 0 copies entry 1.
// Returns n, or 1 without writing when n < 2.
int32_t gamma_lut(int32_t linear, int32_t n, float* table) {
    if (n < 2) return 1;
    const float M = static_cast<float>(n - 1);
    const float invM = 1.0f / M;
    const double g = linear <= 0 ? 2.2 : 1.0;
    for (int32_t i = 1; i < n; ++i)
        table[i] = static_cast<float>(static_cast<double>(M) *
                                      std::pow(static_cast<double>(i) * static_cast<double>(invM), g));
    table[0] = table[1];
    return n;
}

// Only the first three bytes of each 4-byte pixel are read. HSL lightness and saturation come
// first, then the white-point shift through linear XYZ, then the contrast table, and alpha is
// always written as 255. Both gamma tables are indexed by byte values, so each needs at least 256
// entries.
void adjust_pixels(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, const float* forwardGamma,
                   const float* inverseGamma, const uint16_t contrast[256], float brightness, float saturation,
                   float temperature) {
    const int64_t count = static_cast<int64_t>(width) * height;
    if (width <= 0 || height <= 0 || count * 4 < 1) return;
    // The HSL pass is skipped only when both saturation and the brightness lift are zero.
    const bool hslStep = !(saturation == 0.0f && 0.75f * brightness == 0.0f);
    if (!hslStep && temperature == 0.0f) return contrast_only(src, dst, count, contrast);

    // Temperature 0 maps to 6500 K, and each unit lowers it by 26 K, so 50 gives 5200 K.
    const int32_t kelvin = static_cast<int32_t>(6500.0f - 26.0f * temperature);
    // If the daylight formula cannot produce a white point it leaves these defaults, and kx and kz
    // become 1.
    float white[3] = {0.950456f, 1.0f, 1.088754f};
    temperature_to_white_point(kelvin, white);
    const float kx = white[0] / 0.950456f;
    const float kz = white[2] / 1.088754f;

    const float lift = 0.75f * brightness;
    // Saturation -100 gives 0 (grey), 0 gives 1, and 100 doubles it.
    const float satScale = (saturation + 100.0f) / 100.0f;
    const float third = 1.0f / 3.0f;

    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* s = src + 4 * i;
        uint8_t* d = dst + 4 * i;
        float r = s[0], g = s[1], b = s[2];
        uint8_t R, G, B;
        if (hslStep) {
            // Lightness and saturation are formed on the 0..255 scale as they stand.
            float mx = r > g ? r : g;
            if (b > mx) mx = b;
            float mn = r < g ? r : g;
            if (b < mn) mn = b;
            const float l = (mx + mn) / 2.0f;
            const float dd = mx - mn;
            float h = 0.0f, sat = 0.0f;
            // Grey pixels keep saturation 0 and take the grey branch below. For example, (100,
            // 100, 100) with brightness 20 has lift 15 and becomes (115, 115, 115).
            if (std::fabs(dd) >= 1e-5f) {
                sat = l < 0.5f ? dd / (mx + mn) : dd / (2.0f - mx - mn);
                if (r == mx)
                    h = (g - b) / dd;
                else if (g == mx)
                    h = (b - r) / dd + 2.0f;
                else
                    h = (r - g) / dd + 4.0f;
                h /= 6.0f;
                if (h < 0.0f) h += 1.0f;
                if (h > 1.0f) h -= 1.0f;
            }
            float l2 = l + lift;
            if (l2 < 0.0f) l2 = 0.0f;
            const float s2 = satScale * sat;
            if (s2 == 0.0f) {
                R = G = B = clamp_byte(l2);
            } else {
                const float q = l2 <= 0.5f ? l2 * (s2 + 1.0f) : l2 + s2 - l2 * s2;
                const float p = 2.0f * l2 - q;
                R = clamp_byte(tonemap_detail::hue_channel(p, q, h + third));
                G = clamp_byte(tonemap_detail::hue_channel(p, q, h));
                B = clamp_byte(tonemap_detail::hue_channel(p, q, h - third));
            }
        } else {
            R = s[0];
            G = s[1];
            B = s[2];
        }
        // Converts through the linear sRGB to XYZ matrix, scales X and Z by the white-point
        // ratios, converts back, and re-encodes through the inverse table.
        if (temperature != 0.0f) {
            const float lr = forwardGamma[R], lg = forwardGamma[G], lb = forwardGamma[B];
            const float X = kx * (0.4124f * lr + 0.3576f * lg + 0.1805f * lb);
            const float Y = 0.2126f * lr + 0.7152f * lg + 0.0722f * lb;
            const float Z = kz * (0.0193f * lr + 0.1192f * lg + 0.9505f * lb);
            // Indices are clamped to 0..255, so inverseGamma is read only within its first 256
            // entries.
            const int32_t ir = clamp_index(3.2406f * X - 1.5372f * Y - 0.4986f * Z);
            const int32_t ig = clamp_index(-0.9689f * X + 1.8758f * Y + 0.0415f * Z);
            const int32_t ib = clamp_index(0.0557f * X - 0.2040f * Y + 1.0570f * Z);
            R = clamp_byte(inverseGamma[ir]);
            G = clamp_byte(inverseGamma[ig]);
            B = clamp_byte(inverseGamma[ib]);
        }
        const uint16_t cr = contrast[R], cg = contrast[G], cb = contrast[B];
        d[0] = static_cast<uint8_t>(cr > 255 ? 255 : cr);
        d[1] = static_cast<uint8_t>(cg > 255 ? 255 : cg);
        d[2] = static_cast<uint8_t>(cb > 255 ? 255 : cb);
        d[3] = 255;
    }
}
