// Neighbour rules of one grid cell, shared by the relaxation, the residual and the Laplacian.
//
// Four edge neighbours inside the grid; along an edge or in a corner only those inside. With `pano` the
// left and right edges are neighbours of each other, and the top row takes the top-row cell in column
// w/2 as its upper neighbour (the pole); the bottom row gets nothing extra. Neighbours are summed in the
// order left, right, up, down, so every caller sees the same float rounding.
#pragma once

#include <cstdint>

namespace tonemap_detail {

inline float neighbour_sum(const float* u, int32_t w, int32_t h, int32_t x, int32_t y, bool pano, int32_t& n) {
    const float* row = u + static_cast<uint64_t>(y) * w;
    float s = 0.0f;
    n = 0;
    if (x > 0) {
        s += row[x - 1];
        ++n;
    } else if (pano && w > 1) {
        s += row[w - 1];
        ++n;
    }
    if (x < w - 1) {
        s += row[x + 1];
        ++n;
    } else if (pano && w > 1) {
        s += row[0];
        ++n;
    }
    if (y > 0) {
        s += row[x - w];
        ++n;
    } else if (pano) {
        s += u[w / 2];
        ++n;
    }
    if (y < h - 1) {
        s += row[x + w];
        ++n;
    }
    return s;
}

}  // namespace tonemap_detail
