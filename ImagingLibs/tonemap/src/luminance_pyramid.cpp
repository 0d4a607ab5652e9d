// Gaussian pyramid of the log-luminance (reduce) and the coarse-to-fine product of attenuation factors
// (expand and multiply).
#include <algorithm>

#include "luminance_internal.h"
#include "tonemap/luminance_pass.h"

namespace tonemap_detail {

// Each output pixel (i, j) is centred on source (2i, 2j). Interior weights are 1/4 for the centre,
// 1/8 for each edge neighbour and 1/16 for each corner, summing to 1. Every border case below
// drops the missing taps and rescales so its weights still sum to 1: 1/3, 1/6 and 1/12 on an edge,
// 1/2 and 1/4 at a corner.
void reduce_level(const float* src, int32_t w, int32_t h, bool pano, float* dst) {
    // Example: w = 10 gives dw = 5 and lastX = 8, so outside pano column 9 is never read; w = 11
    // gives dw = 6 and lastX = 10, the true last column.
    const int32_t dw = (w + 1) / 2, dh = (h + 1) / 2;
    // The last sampled column (row) is the right (bottom) border, even when one more exists beyond it.
    const int32_t lastX = 2 * (dw - 1), lastY = 2 * (dh - 1);
    auto at = [&](int32_t x, int32_t y) { return src[static_cast<uint64_t>(y) * w + x]; };
    // Every pano top-row output uses src[0] as its upper neighbour and src[0] plus src[w / 2] as
    // its upper corners, so the full interior weights still total 1.
    const float pole = src[0], poleMid = src[w / 2];

    for (int32_t j = 0; j < dh; ++j) {
        const int32_t y = 2 * j;
        const bool top = y == 0, bottom = y == lastY;
        float* out = dst + static_cast<uint64_t>(j) * dw;
        for (int32_t i = 0; i < dw; ++i) {
            const int32_t x = 2 * i;
            const bool left = x == 0, right = x == lastX;
            const float c = at(x, y);
            if (!top && !bottom && !left && !right) {
                const float edges = at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1);
                const float corners = at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
                out[i] = 0.25f * c + 0.125f * edges + 0.0625f * corners;
                continue;
            }
            // Order matters here: in pano the bottom-left and bottom-right corners land in this
            // branch and wrap, while the top corners skip it and take the plain two-neighbour
            // corner kernel below.
            if (pano && !top && (left || right)) {
                // Rows below the first wrap left and right; the bottom row keeps its cut kernel vertically.
                const int32_t xl = left ? w - 1 : x - 1;
                const int32_t xr = right ? 0 : x + 1;
                if (!bottom) {
                    const float edges = at(xl, y) + at(xr, y) + at(x, y - 1) + at(x, y + 1);
                    const float corners = at(xl, y - 1) + at(xr, y - 1) + at(xl, y + 1) + at(xr, y + 1);
                    out[i] = 0.25f * c + 0.125f * edges + 0.0625f * corners;
                } else {
                    const float edges = at(xl, y) + at(xr, y) + at(x, y - 1);
                    const float corners = at(xl, y - 1) + at(xr, y - 1);
                    out[i] = c / 3.0f + edges / 6.0f + corners / 12.0f;
                }
                continue;
            }
            if (pano && top && !left && !right) {
                // The top row looks "over the pole": the level's first pixel and its top-middle pixel.
                const float edges = at(x - 1, y) + at(x + 1, y) + pole + at(x, y + 1);
                const float corners = pole + poleMid + at(x - 1, y + 1) + at(x + 1, y + 1);
                out[i] = 0.25f * c + 0.125f * edges + 0.0625f * corners;
                continue;
            }
            if ((top || bottom) && (left || right)) {
                const int32_t xn = left ? x + 1 : x - 1;
                const int32_t yn = top ? y + 1 : y - 1;
                out[i] = 0.5f * c + 0.25f * (at(xn, y) + at(x, yn));
                continue;
            }
            if (top || bottom) {
                const int32_t yn = top ? y + 1 : y - 1;
                const float edges = at(x - 1, y) + at(x + 1, y) + at(x, yn);
                const float corners = at(x - 1, yn) + at(x + 1, yn);
                out[i] = c / 3.0f + edges / 6.0f + corners / 12.0f;
                continue;
            }
            // Only the left and right sides of non-pano rows reach this point: a three-column
            // kernel with the missing column dropped.
            const int32_t xn = left ? x + 1 : x - 1;
            const float edges = at(x, y - 1) + at(x, y + 1) + at(xn, y);
            const float corners = at(xn, y - 1) + at(xn, y + 1);
            out[i] = c / 3.0f + edges / 6.0f + corners / 12.0f;
        }
    }
}

// Even fine coordinates sit on coarse sample x / 2, odd ones halfway to the next, giving a
// bilinear upsample scaled by factors[x, y]. Each o[x] is written only after its own f[x] is read,
// so factors may alias fine.
void multiply_expanded(const float* coarse, int32_t cw, int32_t ch, const float* factors, float* fine, int32_t fw,
                       int32_t fh, bool pano) {
    auto q = [&](int32_t x, int32_t y) { return coarse[static_cast<uint64_t>(y) * cw + x]; };
    for (int32_t y = 0; y < fh; ++y) {
        const int32_t y0 = y / 2;
        // The lower coarse neighbour of an odd row; absent past the coarse level's last row.
        const bool oddY = (y & 1) != 0;
        // Example: fh = 12 and ch = 6. Row 11 has y0 = 5 and no coarse row 6, so it copies coarse
        // row 5.
        const bool hasY1 = oddY && y0 + 1 < ch;
        const float* f = factors + static_cast<uint64_t>(y) * fw;
        float* o = fine + static_cast<uint64_t>(y) * fw;
        for (int32_t x = 0; x < fw; ++x) {
            const int32_t x0 = x / 2;
            const bool oddX = (x & 1) != 0;
            int32_t x1 = x0 + 1;
            bool hasX1 = oddX;
            // Example: fw = 12 and cw = 6. Column 11 has x0 = 5 and x1 = 6, past the edge, so it
            // averages with column 0 in pano and copies column 5 otherwise.
            if (oddX && x1 >= cw) {
                if (pano)
                    x1 = 0;
                else
                    hasX1 = false;
            }
            float v;
            if (!oddX && !oddY) {
                v = q(x0, y0);
            } else if (oddX && !oddY) {
                v = hasX1 ? (q(x0, y0) + q(x1, y0)) * 0.5f : q(x0, y0);
            } else if (!oddX) {
                v = hasY1 ? (q(x0, y0) + q(x0, y0 + 1)) * 0.5f : q(x0, y0);
            } else if (hasX1 && hasY1) {
                v = (q(x0, y0) + q(x1, y0) + q(x0, y0 + 1) + q(x1, y0 + 1)) * 0.25f;
            } else if (hasX1) {
                v = (q(x0, y0) + q(x1, y0)) * 0.5f;
            } else if (hasY1) {
                v = (q(x0, y0) + q(x0, y0 + 1)) * 0.5f;
            } else {
                v = q(x0, y0);
            }
            o[x] = f[x] * v;
        }
    }
}

}  // namespace tonemap_detail

// Offsets are running sums of w x h, so each level starts right after the previous one in one
// packed plane; returns the level count.
int32_t luminance_pyramid_levels(int32_t width, int32_t height, int32_t maxReductions, int32_t* widths,
                                 int32_t* heights, uint64_t* offsets) {
    int32_t w = width, h = height;
    uint64_t offset = 0;
    int32_t n = 0;
    // The loop stores one level more than it reduces, so the clamp keeps the count at most
    // kMaxLuminanceLevels.
    const int32_t reductions = std::clamp(maxReductions, 0, kMaxLuminanceLevels - 1);
    for (;;) {
        widths[n] = w;
        heights[n] = h;
        offsets[n] = offset;
        ++n;
        // A level narrower or shorter than 6 is still stored but not reduced. Example: 100 x 60
        // with 4 reductions gives 100x60 at 0, 50x30 at 6000, 25x15 at 7500, 13x8 at 7875 and 7x4
        // at 7979.
        if (n > reductions || w < 6 || h < 6) break;
        offset += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return n;
}
