// Stages of the luminance pass, shared by its two variants.
#pragma once

#include <cstdint>

#include "settings_views.h"
#include "tonemap/records.h"

namespace tonemap_detail {

// luminance_rows over a whole width x height plane with its logarithms computed in up to `threads` row
// bands; the plane and the statistics are bit for bit those of luminance_rows. Same results and codes.
int32_t luminance_rows_banded(int32_t kind, int32_t samplesPerPixel, int32_t rowStride, int32_t width,
                              int32_t height, int32_t threads, lumStats* stats, const float* expTable,
                              const float* gammaTable, const void* input, float* out);

// One level of the packed log-luminance pyramid.
struct LumLevel {
    int32_t w, h;
    uint64_t offset;  // in floats from the start of the pyramid
};

// Reduces `src` (w x h) to ceil(w/2) x ceil(h/2) with the 3 x 3 binomial kernel renormalised at the borders;
// with pano the left and right borders wrap and the top row borrows the level's "pole" pixels.
void reduce_level(const float* src, int32_t w, int32_t h, bool pano, float* dst);

// Replaces a level's log-luminance by s x |gradient|; components beyond +-100 count as 0.
// Returns -4 when its three-row window cannot be allocated.
int32_t gradient_level(float* level, int32_t w, int32_t h, float scale, bool pano);

// Level-wide attenuation parameters from methodSettings and the level's mean gradient.
struct Attenuation {
    float alpha, exponent, offset;
};
Attenuation attenuation_for(const float* gradients, int32_t w, int32_t h, const methodSettings& s);

// Band record of one attenuation worker.
struct AttenuationBand {
    int32_t width, height;
    uint64_t levelOffset;  // floats
    float* pyramid;
    float alpha, exponent, offset;
    int32_t band, bands;
    int32_t rowsDone;  // written by the worker
};

// Turns the gradients of one band of rows into attenuation factors in place.
void attenuation_band(AttenuationBand* b);

// Converts a whole level, on `threads` workers over row bands when threads >= 2 and the level is large.
void attenuate_level(float* pyramid, const LumLevel& level, const Attenuation& a, int32_t threads);

// fine[x, y] *= expansion of coarse to the fine size (pano: the missing right column is column 0).
// `factors` and `fine` may be the same plane.
void multiply_expanded(const float* coarse, int32_t cw, int32_t ch, const float* factors, float* fine, int32_t fw,
                       int32_t fh, bool pano);

// Source of log-luminance rows of one level for the divergence stage: memory or a temp file read in order.
class RowSource {
public:
    virtual ~RowSource() = default;
    // Row y of the level into dst (w floats); rows are asked for in increasing order. Negative on failure.
    virtual int32_t row(int32_t y, float* dst) = 0;
};

// Writes the divergence of Phi x grad H over the level in place of Phi (no flux through the border).
// With limit, values beyond +-100 become 0. Returns 0, -4 (window), or the row source's negative code.
int32_t divergence_level(float* phi, int32_t w, int32_t h, RowSource& H, bool limit);

}  // namespace tonemap_detail
