// Luminance pass of method 1: input pixels -> natural-log luminance with its statistics, a Gaussian
// pyramid, gradient attenuation factors and the divergence of the attenuated field that the solvers
// (local_contrast_operator, run_tm20_levels) integrate back.
//
//   luminance_pass_tm20(0, &info, &s, nLevels, &stats, expTable, gammaTable, &optim, cb, input, work);
//
// Input kinds: 0 planar RGBE rows (expTable = rgbe_exponent_table(k = -8)); 1 16-bit and 2 8-bit
// interleaved samples, rows info->rowStrideOut samples apart, linearised through gammaTable (65536 / 256
// entries); negative: work already holds the level-0 log-luminance and stats 0..2 are filled.
#pragma once

#include <cstdint>

#include "tonemap/records.h"

// Largest number of pyramid levels either pass builds for any nLevels the driver can ask for.
constexpr int32_t kMaxLuminanceLevels = 40;

// Level sizes and float offsets of the packed log-luminance pyramid: each level is ceil(w/2) x ceil(h/2)
// of the previous one, reduced only while both sides are at least 6, at most maxReductions times.
// The arrays need maxReductions + 1 entries. Returns the number of levels (1 or more).
int32_t luminance_pyramid_levels(int32_t width, int32_t height, int32_t maxReductions, int32_t* widths,
                                 int32_t* heights, uint64_t* offsets);

// Converts the width x height input into the log-luminance plane `out` and fills stats 0..2.
// `reserved` is 0; the region (regionWidth x regionHeight) and plane sizes are the same in both passes.
// Returns height; 1 for a negative kind and 0 for a kind above 2 (nothing done); -1 when width or height
// is below 10 (nothing done).
int32_t luminance_rows(int32_t kind, int32_t samplesPerPixel, int32_t width, int32_t reserved, int32_t rowStride,
                       int32_t regionWidth, int32_t regionHeight, int32_t planeWidth, int32_t planeHeight,
                       lumStats* stats, const float* expTable, const float* gammaTable, const void* input,
                       float* out);

// Pass for the multigrid route (SmoothingMode 0): at most 5 levels; leaves the full-size divergence,
// limited to +-100, in work[0 .. w*h). `work` holds the whole pyramid. In memory the log pyramid is copied
// into `input` (which must hold pyramid_size(w, h) floats); with useFiles it goes to optim->tempPath2.
// Negative: -1 useFiles with a kind other than 0, or the temp file cannot be opened; -2 short temp-file
// write or read; -3 image narrower or lower than 10 pixels; -4 scratch allocation failed.
int32_t luminance_pass_local(int32_t kind, const imageInfo* info, const methodSettings* settings, lumStats* stats,
                             const float* expTable, const float* gammaTable, const optimParam* optim,
                             const progressCallback& cb, void* input, float* work);

// Pass for the tm20 route (SmoothingMode not 0): at most nLevels + 3 reductions; for each level L from 0 to
// max(nLevels - 2, 0) the level's place in the work pyramid holds its divergence (not limited). Buffers,
// temp file and codes as luminance_pass_local (-1 also when the temp file cannot be positioned).
int32_t luminance_pass_tm20(int32_t kind, const imageInfo* info, const methodSettings* settings, int32_t nLevels,
                            lumStats* stats, const float* expTable, const float* gammaTable,
                            const optimParam* optim, const progressCallback& cb, void* input, float* work);
