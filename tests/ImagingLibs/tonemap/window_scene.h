// Synthetic HDR scene for tone-mapping tests: a dim textured room with a bright textured window
// (about 10 stops apart), as planar RGBE rows, and a local-contrast measure for its two regions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tonemap/records.h"

namespace scene {

// Descriptor of planar RGBE input of w x h pixels with packed 8-bit RGB output.
inline imageInfo rgbe_info(int w, int h) {
    imageInfo info;
    init_image_info(&info);
    info.width = w;
    info.height = h;
    info.bitsPerSample = 32;
    info.rowStrideIn = info.rowStrideOut = 3 * w;
    return info;
}

inline bool in_window(int x, int y, int w, int h) {
    return x > w * 0.55 && x < w * 0.85 && y > h * 0.2 && y < h * 0.6;
}

inline std::vector<uint8_t> window_rgbe(int w, int h) {
    std::vector<uint8_t> rows(4ull * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool win = in_window(x, y, w, h);
            const double tex = 1.0 + 0.3 * std::sin(x * 0.2) * std::sin(y * 0.15) + 0.2 * ((x / 8 + y / 8) % 2);
            const double base = win ? 40.0 * tex : 0.03 * tex * (1.0 + 2.0 * x / w);
            const double c[3] = {base * (win ? 0.8 : 1.1), base, base * (win ? 1.3 : 0.8)};
            int e;
            std::frexp(std::max({c[0], c[1], c[2]}), &e);
            uint8_t* row = rows.data() + 4ull * w * y;
            for (int k = 0; k < 3; ++k) row[k * w + x] = static_cast<uint8_t>(c[k] * std::ldexp(1.0, 8 - e));
            row[3 * w + x] = static_cast<uint8_t>(e + 128);
        }
    return rows;
}

struct RegionStats {
    double mean;
    double localContrast;  // mean absolute difference of 8-bit luma between horizontal neighbours 4 px apart
};

// Statistics of packed 8-bit RGB output inside (window) or well outside (room) the window.
inline RegionStats region(const uint8_t* rgb, int w, int h, bool window) {
    double sum = 0, diff = 0;
    long n = 0;
    auto luma = [&](int x, int y) {
        const uint8_t* p = rgb + 3ull * (static_cast<uint64_t>(y) * w + x);
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    };
    for (int y = h / 10; y < h - h / 10; ++y)
        for (int x = w / 20; x + 4 < w - w / 20; ++x) {
            const bool a = in_window(x, y, w, h) && in_window(x + 4, y, w, h);
            const bool inside = in_window(x - 8, y - 8, w, h) && in_window(x + 12, y + 8, w, h);
            const bool farOut = x < w * 0.45;
            if (window ? !(a && inside) : !farOut) continue;
            const double l = luma(x, y);
            sum += l;
            diff += std::fabs(l - luma(x + 4, y));
            ++n;
        }
    return {n ? sum / n : 0.0, n ? diff / n : 0.0};
}

}  // namespace scene
