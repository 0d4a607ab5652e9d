// The exposure brightness key of a photo, from the histogram of its 8-bit luma: the one rule by which HDR
// generation estimates exposures and fusion orders its shots.
//
//   uint64_t hist[256] = {};  for (each pixel) ++hist[luma_bin(r, g, b)];
//   int32_t key = brightness_key(hist, width * height);
#pragma once

#include <cstdint>

namespace imaging_core {

// The luma bin (0..255) of 8-bit samples: (54 R + 183 G + 19 B) >> 8.
constexpr int32_t luma_bin(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<int32_t>((54 * r + 183 * g + 19 * b) >> 8);
}

// The first bin at which the running count exceeds `limit` (255 when none does).
inline int32_t first_bin_over(const uint64_t hist[256], uint64_t limit) {
    uint64_t run = 0;
    for (int32_t b = 0; b < 256; ++b) {
        run += hist[b];
        if (run > limit) return b;
    }
    return 255;
}

// The median bin x 256; a dark photo (median below 5) keys on its 95% bin (0..255), a very bright one (key
// 64513 and above) on 65536 + its 17% bin.
inline int32_t brightness_key(const uint64_t hist[256], uint64_t pixels) {
    const double area = static_cast<double>(pixels);
    const int32_t median = first_bin_over(hist, static_cast<uint64_t>(area * 0.5));
    if (median < 5) return first_bin_over(hist, static_cast<uint64_t>(area * 0.95));
    const int32_t key = median * 256;
    if (key >= 64513) return 65536 + first_bin_over(hist, static_cast<uint64_t>(area * 0.17));
    return key;
}

}  // namespace imaging_core
