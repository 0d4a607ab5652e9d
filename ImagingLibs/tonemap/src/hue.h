// The HSL hue-to-channel rule, inline so that the per-pixel adjustment loop does not call out for it.
#pragma once

namespace tonemap_detail {

inline float hue_channel(float p, float q, float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    const float t6 = 6.0f * t;
    if (t6 < 1.0f) return p + (q - p) * t6;
    if (2.0f * t < 1.0f) return q;
    if (3.0f * t < 2.0f) return static_cast<float>(p + static_cast<double>(q - p) * (4.0 - 6.0 * static_cast<double>(t)));
    return p;
}

}  // namespace tonemap_detail
