// One relaxation step of the multigrid levels: u = (sum of the neighbours - f h^2) / n.
#pragma once

#include <cstdint>

#include "band_runner.h"

struct blurProgress;

namespace tonemap_detail {

// Three neighbours divide by 0.3333 in double precision, two by 0.5, four by 4.
inline float relaxed(float neighbourSum, float f, float h2, int32_t n) {
    const float v = neighbourSum - f * h2;
    switch (n) {
        case 4: return v / 4.0f;
        case 3: return static_cast<float>(static_cast<double>(v) * 0.3333);
        case 2: return v * 0.5f;
        case 1: return v;
        default: return n > 0 ? v / static_cast<float>(n) : 0.0f;
    }
}

// Relaxes the cells of one colour ((x + y) % 2 == colour) in row y of a level.
void relax_row(float* u, const float* fRow, int32_t w, int32_t h, int32_t y, int32_t colour, bool pano, float h2);

// The threaded sweeps of blur_threaded on an existing team (null: all rows on the calling thread). The
// interior rows run in bands only when the level has at least 80 rows per band.
void blur_team(BandTeam* team, int32_t width, int32_t height, int32_t sweeps, int32_t pano, blurProgress* progress,
               uint64_t levelOffset, float* u, const float* f, float h2);

}  // namespace tonemap_detail
