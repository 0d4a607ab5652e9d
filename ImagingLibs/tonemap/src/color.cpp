// Colour temperature to white point (CIE daylight locus) and the HSL conversions on the unit scale.
#include "hue.h"
#include "tonemap/pixel_ops.h"

// Approximates the daylight chromaticity x by a cubic in 1/T, with one fit up to 7000 K and
// another above. It derives y from x and writes XYZ normalised to Y = 1. When y is zero, out is
// left unchanged.
void temperature_to_white_point(int32_t kelvin, float out[3]) {
    const float T = static_cast<float>(kelvin);
    const float T2 = T * T;  // squares and cubes in single precision, the rest in double
    const float T3 = T2 * T;
    double xd;
    if (kelvin < 7001)
        xd = -4.607e9 / T3 + 2.9678e6 / T2 + 0.09911 * 1000.0 / T + 0.244063;
    else
        xd = -2.0064e9 / T3 + 1.9018e6 / T2 + 0.24748 * 1000.0 / T + 0.23704;
    const float x = static_cast<float>(xd);
    const float x2 = x * x;
    const float y = static_cast<float>(2.87 * x - 3.0 * x2 + (-0.275));
    if (y == 0.0f) return;
    out[0] = x / y;
    out[1] = 1.0f;
    out[2] = (1.0f - x - y) / y;
}

float hue_to_rgb(float p, float q, float t) { return tonemap_detail::hue_channel(p, q, t); }

// Works on any input scale but returns hue in 0..1. Equal channels give hue and saturation 0.
// Always returns 1.
int32_t rgb_to_hsl(const float rgb[3], float hsl[3]) {
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    float mx = r > g ? r : g;
    if (b > mx) mx = b;
    float mn = r < g ? r : g;
    if (b < mn) mn = b;
    const float l = (mx + mn) / 2.0f;
    float h = 0.0f, s = 0.0f;
    if (mx != mn) {
        const float d = mx - mn;
        if (l < 0.5f)
            s = d / (mx + mn);
        else
            s = static_cast<float>(d / (2.0 - mx - mn + static_cast<double>(1e-5f)));
        if (r == mx)
            h = (g - b) / d;
        else if (g == mx)
            h = (b - r) / d + 2.0f;
        else
            h = (r - g) / d + 4.0f;
        h /= 6.0f;
        if (h < 0.0f) h += 1.0f;
        if (h > 1.0f) h -= 1.0f;
    }
    hsl[0] = h;
    hsl[1] = s;
    hsl[2] = l;
    return 1;
}

int32_t hsl_to_rgb(const float hsl[3], float rgb[3]) {
    const float h = hsl[0], s = hsl[1], l = hsl[2];
    // Zero saturation is grey: every channel equals the lightness.
    if (s == 0.0f) {
        rgb[0] = rgb[1] = rgb[2] = l;
        return 1;
    }
    // q and p bound the channel range, and the three channels read the hue a third apart.
    const float q = l <= 0.5f ? static_cast<float>(l * (static_cast<double>(s) + 1.0)) : l + s - l * s;
    const float p = 2.0f * l - q;
    // Both offsets are added in double and rounded, so each lands on the single-precision third.
    rgb[0] = hue_to_rgb(p, q, static_cast<float>(h + 0.333333333333));
    rgb[1] = hue_to_rgb(p, q, h);
    rgb[2] = hue_to_rgb(p, q, static_cast<float>(h - 0.3333333333333));
    return 1;
}
