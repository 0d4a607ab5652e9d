// Method-3 tone mapping: a local-Laplacian filter on the natural-log luminance with interpolation
// between precomputed knot pyramids, then a percentile stretch and RGB output with midtone, colour
// temperature and saturation.
//
//   uint64_t need;  tone_map_method3_memory_needed(&info, &need);
//   tone_map_method3(&info, &optim, cb, &settings, 0, nullptr, rgbeRows, 0, out);  // out >= 4 w h bytes
#pragma once

#include <cstdint>

#include "tonemap/records.h"

// Work bytes of one call: 8 x pyramid_size(w, h) + 4 w h. Always returns 1.
int32_t tone_map_method3_memory_needed(const imageInfo* info, uint64_t* bytes);

// Tone-maps 8/16-bit samples or planar RGBE rows (bitsPerSample 32) into `output` in the layout and channel
// order of `info`. `output` must hold at least max(4 w h, output bytes); when outputSize leaves room for
// the work areas after that, they are carved from it, else allocated. Writes slots 5, 7, 10, 11 and 18 of
// `settings`. With lumFlag and lumPlane (w h linear luminance) only the stretch and output run.
// Returns the rows written, -4 out of memory, -5 when no knot can be placed.
int32_t tone_map_method3(const imageInfo* info, const optimParam* optim, const progressCallback& cb,
                         methodSettings* settings, int32_t lumFlag, const float* lumPlane, const void* input,
                         uint64_t outputSize, void* output);

// Midtone exponent of the output from the midtone correction the operator keeps in slot 18:
// m = (Midtone + correction - 5) x 0.045 + 0.8; 1 / (2.2 m) when 0.2 < m < 1.41, else 1 / 2.2.
float method3_midtone_exponent(float midtone, float correction);
