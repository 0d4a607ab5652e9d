// HDR generation: merges an aligned bracket of 8- or 16-bit photos into planar RGBE rows, with luminance
// statistics; and the helpers that order photos by exposure and estimate exposures from histograms.
//
//   float curve[256], stats[3];
//   generate_hdr(cb, 0, 3, w, h, 3, 8, 0, curve, exposures, sourceSet, stats, rgbe, -1.0f);
#pragma once

#include <cstdint>

#include "tonemap/records.h"

// Merges n images (one after another, rows packed, spp samples of bitsPerSample 8 or 16) into `rgbe`
// (4 x width x height bytes, caller's). `curve` (2^bitsPerSample floats, caller's) is filled with the
// response (i / N)^2.2, or ^curve[0] when curveMode is 1. `exposures` (n, relative, larger = brighter) are
// read, or estimated first when n >= 2 and ratioStart > -0.5. stats = {min positive, max, mean} luminance
// x 256. keepMarkers 2 leaves black (0,0,0,0) and saturated (255 x 4) markers; otherwise they become greys.
// Returns height; -1 for bad arguments (n < 1, sizes, sample width, exposures not finite and positive);
// -4 when scratch memory cannot be had (nothing written).
int32_t generate_hdr(const progressCallback& progress, int32_t keepMarkers, int32_t n, int32_t width, int32_t height,
                     int32_t samplesPerPixel, int32_t bitsPerSample, int32_t curveMode, float* curve,
                     float* exposures, const void* images, float stats[3], uint8_t* rgbe, float ratioStart);

// generate_hdr with its rows merged over nThreads (1..32) workers. The RGBE bytes are those of one thread; the
// mean luminance in stats[2] may differ from one thread's in its last bits (partial sums).
int32_t generate_hdr_threaded(int32_t nThreads, const progressCallback& progress, int32_t keepMarkers, int32_t n,
                              int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample,
                              int32_t curveMode, float* curve, float* exposures, const void* images, float stats[3],
                              uint8_t* rgbe, float ratioStart);

// Image indices in ascending order of value (equal values highest index first). Returns n (0 if n < 1).
int32_t sort_exposure_order(int32_t n, const float* values, int32_t* order);

// One brightness key per image from its luma histogram: median bin x 256; the 95 % bin for very dark
// images; 65536 + the 17 % bin for very bright ones. Returns trunc(width x height x 0.5).
int32_t exposure_histogram(int32_t n, int32_t width, int32_t height, int32_t rowLength, int32_t samplesPerPixel,
                           int32_t bitsPerSample, const void* images, int32_t* keys);

// Relative exposures from the keys (or ratioStart stops apart when ratioStart > 0); the middle image of
// the key order gets 1. With logOutput the log2 values are written in rank order. Unless logOutput is set
// with ratioStart <= 0, `keys` is overwritten with the image order, brightest first. Returns n (0 if n < 1).
int32_t estimate_exposure_ratios(int32_t logOutput, int32_t n, int32_t* keys, float* exposures, float ratioStart);
