// Method-1 tone mapping: luminance pass, local operator (tm20 levels or multigrid, by SmoothingMode),
// final reproduction; optionally warm-started from a reduced pre-pass.
//
//   uint64_t work = 0;  tone_map_memory_needed(0, &info, &s, nullptr, &work);
//   std::vector<uint8_t> buf(work);
//   tone_map_image(0, &info, &optim, &s, &stats, expTable, gammaTable, cb, rgbeRows, buf.data());
#pragma once

#include <cstdint>

#include "tonemap/records.h"

// Work size of a method-1 run. kind: 0 RGBE rows, 1 16-bit, 2 8-bit samples. Optionally writes
// regionPyramid[0] = regionSize (bytes before the stages' area) and regionPyramid[1] = pyramid samples, and
// *workSize. Returns nLevels (at least 1).
int32_t tone_map_memory_needed(int32_t kind, const imageInfo* info, const methodSettings* settings,
                               uint64_t* regionPyramid, uint64_t* workSize);

// Tone-maps `input` (or the Radiance file optim->sourceFile when input is null) into the first output bytes
// of `work` (rowStrideOut samples per row). `work` must hold the workSize above; it is trusted. May set
// optim->mode to 0. Returns the reproduction's rows, nSizes for a mode-9 size query, or a negative code:
// -3 image under 10 px, -10/-11 bad source, -12 work too small for a file pre-pass, c-100 reader code c,
// -13 useFiles without a pixelFile, -150/-151 divergence temp file, -304/-4 memory, -400 null work,
// or a stage's own code.
int32_t tone_map_image(int32_t kind, const imageInfo* info, optimParam* optim, const methodSettings* settings,
                       lumStats* stats, const float* expTable, const float* gammaTable, const progressCallback& cb,
                       const void* input, void* work);
