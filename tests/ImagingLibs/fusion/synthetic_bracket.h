// A deterministic synthetic bracket: one textured scene with a bright window and a dark corner, rendered at
// several exposures with 8-bit clipping, packed as a source set.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vb::fusiontest {

inline std::vector<uint8_t> synthetic_bracket(int32_t w, int32_t h, const std::vector<double>& exposures) {
    std::vector<uint8_t> set(static_cast<size_t>(w) * h * 3 * exposures.size());
    size_t i = 0;
    for (double e : exposures)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Scene radiance: a left-to-right ramp over three decades with texture on top.
                const double base = std::pow(10.0, 3.0 * x / std::max(1, w - 1) - 2.0);
                const double texture = 1.0 + 0.3 * std::sin(x * 0.7) * std::cos(y * 0.5);
                for (int32_t c = 0; c < 3; ++c) {
                    const double v = 255.0 * e * base * texture * (0.8 + 0.1 * c);
                    set[i++] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
                }
            }
    return set;
}

}  // namespace vb::fusiontest
