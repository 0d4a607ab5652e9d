// Final tone reproduction of method 1: stretch the compressed luminance between percentiles, then turn
// every input pixel into an 8- or 16-bit output pixel (log mapping, shadow clip, gamma, colour with a
// brightness-dependent saturation, white balance, smoothing toward a global curve).
//
//   calc_tm3(0, &info, &s, &stats, expTable, linTable, &optim, cb, rgbeRows, luminance, out);
#pragma once

#include <cstdint>

#include "tonemap/records.h"

// Input kinds of the reproduction.
constexpr int32_t kTm3Rgbe = 0;      // planar RGBE rows, 4 x width bytes each
constexpr int32_t kTm3Bits16 = 1;    // interleaved 16-bit samples, rows rowStrideIn samples apart
constexpr int32_t kTm3Bits8 = 2;     // interleaved 8-bit samples
constexpr int32_t kTm3Float = 10;    // interleaved float32 samples

// Stretches the width x height luminance plane in place and runs tm3 over row bands on nThreads workers
// (at most 32). With useFiles, tm3 reads the input rows from optim->pixelFile. The caller owns every
// buffer. Returns the row count of the last band, -2 when a worker cannot start, -4/-5 from the stretch,
// or tm3's negative codes.
int32_t calc_tm3(int32_t kind, const imageInfo* info, const methodSettings* settings, const lumStats* stats,
                 const float* expTable, const float* linTable, const optimParam* optim, const progressCallback& cb,
                 const void* input, float* luminance, void* output);

// Reproduces the rows that `info` describes (a band has its own height and pointers at its first row).
// Returns the rows written; out of core -1 (pixelFile not opened), -4 (row buffer), -312 (short read).
int32_t tm3(int32_t kind, const imageInfo* info, const methodSettings* settings, const lumStats* stats,
            const float* expTable, const float* linTable, const optimParam* optim, const progressCallback& cb,
            const void* input, const float* luminance, void* output);

// Clips values above 5 and maps the plane linearly so the BlackClip / 2 percentile (slot 4) becomes 0 and
// the 100 - WhiteClip percentile (slot 3) becomes 1 (no upper limit). Min and max are taken before the
// clip. Returns the height, 0 for an empty plane, -4 (histogram), -5 (black point not below white point).
int32_t clip_stretch_histogram(const imageInfo* info, const methodSettings* settings, float* plane);

// Strength mixing factor k of the logarithmic mapping for an input kind and Strength (slot 1).
float tm3_strength_factor(int32_t kind, float strength);

// Colour temperature (kelvin) of the white balance for ColorTemperature slot 12: trunc(s12 x -260 + 6500).
int32_t tm3_white_balance_kelvin(float colorTemperature);
