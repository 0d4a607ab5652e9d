// Exposure fusion: blends the aligned shots of a bracket directly into one picture by per-pixel weights
// over Laplacian pyramids, in memory or through temp files.
//
//   size_t bytes;  fusion_memory_needed(1, n, &info, 16, 16, &bytes);
//   std::vector<uint8_t> work(2 * pyramid_size(w, h) * 3 + bytes);
//   int32_t r = fuse_exposures(&opt, {}, &settings, n, &info, 16, 16, 0, 0, 0, nullptr, images, maskIndex,
//                              nullptr, bytes, work.data());   // r > 0: picture at work.data()
//
// Stages, in the order a fusion runs them: weight maps, pyramids, the fusion pass (accumulate, collapse,
// finish), and for the two-stage method the in-memory fusion of two exposures with its luma-band blend.
// Every function works on caller-owned buffers and returns an int32 code, negative on failure (-4: the
// engine's own scratch allocation failed). Packed pyramids hold level 0 followed by its reduced levels,
// each ceil(w/2) x ceil(h/2) of the one before, in a buffer of pyramid_size(w, h) x c samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tonemap/records.h"

// ---------------------------------------------------------------------------------------------------------
// Driver

// Work-buffer bytes that fuse_exposures needs after its output area (2 x P x spp bytes, P = pyramid_size)
// for fusion method 1 (one pass) or 2 (two stages). Returns 1 with *bytes set, or -1 for any other method
// (bytes untouched).
int32_t fusion_memory_needed(int32_t fusionMethod, int32_t numImages, const imageInfo* info, int32_t weightBits,
                             int32_t accumulatorBits, size_t* bytes);

// Fuses numImages shots of `images` (the source set) into the start of `work`: rows of info->rowStrideOut
// samples of bitsPerSampleOut bits. `work` is 2 x P x spp + workBytes bytes, carved for the accumulator and
// weight planes when large enough, else those are allocated. settings->slot[9] == 1 selects the two-stage
// variant, which needs 2 x w x h x spp bytes of scratch for its second pass: `backup` when given (its
// contents are then undefined and the images are never written), else the first two images, which are left
// holding that pass's two inputs. settings and info are modified in place: pass copies. File mode (options->useFiles with
// sourceFile, tempPath1 and tempPath2) keeps images and weights in temp files and overwrites `images`.
// bitsPerSampleOut 32 asks for RGBE rows of 4 x w bytes (the finished picture's 16-bit scale, 65535 at 1.0)
// from a pyramid one level shorter (from 6 levels on) and the linear weight curve; 8- and 16-bit shots get
// there through the 16-bit accumulator request, in memory or out of core, and the two-stage variant blends its
// second pass into them. RGBE shots (bitsPerSample 32: planar rows of 4 x w bytes, spp 3) need RGBE output and
// the 32-bit accumulator request: they are fused in memory as linear samples (1.0 the brightest, brighter
// values held there); the second stage is skipped.
// Returns a positive value on success: the output rows, or 1 when the second stage found no luma band and
// kept the first pass's picture. -1 bad arguments, -2 an unsupported combination of sample widths (RGBE
// shots only into RGBE rows through the 32-bit request, 8 and 16 bits into 8, 16 or RGBE through the 16-bit
// one) or a short temp-file write, -3 a temp file cannot be read back, -4 out of memory.
int32_t fuse_exposures(optimParam* options, const progressCallback& progress, methodSettings* settings,
                       int32_t numImages, imageInfo* info, int32_t weightBits, int32_t accumulatorBits, int32_t wrap,
                       float unusedFloat, int32_t unusedWord, uint8_t* backup, uint8_t* images,
                       const int32_t* maskIndex, const uint8_t* maskBits, size_t workBytes, uint8_t* work);

// The calling thread's two-stage flag: set by the two-stage variant for the duration of its call (and cleared
// before it returns); selects the second-stage band geometry of the luma-band blend. Fusions on other threads
// keep their own.
int32_t fusion_two_stage_mode();
void set_fusion_two_stage_mode(int32_t on);

// ---------------------------------------------------------------------------------------------------------
// Weight maps

// Computes one weight plane per image (w x h elements of bitsOut bits: 8, 16, or 32 = float fractions) whose
// values sum to full scale at every pixel. Reads settings slots 0 (contrast), 1 (exposure factors), 2
// (saturation shaping). With readFromFile the rows come from fpSource (single thread) through rowBuffer
// (n rows). darkestIndex receives the image with the smallest exposure key. Returns the rows weighted by the
// last band (> 0), -3 when fpSource cannot be read, -4 out of memory.
int32_t compute_fusion_weights(int32_t nThreads, const methodSettings* settings, int32_t n, int32_t w, int32_t h,
                               int32_t spp, int32_t bitsIn, int32_t bitsOut, int32_t linearCurve, int32_t unused,
                               int32_t readFromFile, FILE* fpSource, uint8_t* rowBuffer, const uint8_t* images,
                               const int32_t* maskIndex, const uint8_t* maskBits, int32_t unused2,
                               int32_t* darkestIndex, void* weights);

// Per-image luma statistics: percentages of dark (bins 0-15) and bright (233-255) pixels, count of
// saturated pixels, the exposure key and the image order by key (largest first). Returns 0, -4 out of memory.
int32_t exposure_statistics(int32_t n, int32_t w, int32_t h, int32_t spp, int32_t bitsIn, const uint8_t* images,
                            int32_t* darkPercent, int32_t* brightPercent, int32_t* saturatedCount,
                            int32_t* exposureKey, int32_t* order);

// Weights `rows` rows starting at absolute row firstRow. `images` and `weights` point at the band's first
// row / pixel; tables are n consecutive tables of 2^bitsIn floats, curve 65536 floats, factors n floats.
// Returns rows, 0 for no rows, -3 on a read failure of `stream`.
int32_t fusion_weight_rows(int32_t n, int32_t w, int32_t rows, int32_t firstRow, int32_t h, int32_t spp,
                           int32_t bitsIn, int32_t bitsOut, const float* tables, const float* curve,
                           const float* factors, int32_t readFromFile, FILE* stream, uint8_t* rowBuffer,
                           const uint8_t* images, const int32_t* maskIndex, const uint8_t* maskBits, void* weights);

// ---------------------------------------------------------------------------------------------------------
// Integer pyramid steps inside one packed buffer (levels addressed by sample offsets). c is 1 or 3; wrap
// non-zero lets left and right neighbours wrap around the row (360-degree panoramas). None allocates.

// Reduces the fine level into the coarse one (1-2-1 kernel, clamped borders). Returns the coarse rows.
int32_t pyramid_reduce(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                       size_t fineOffset, size_t coarseOffset, int16_t* buffer);
int32_t pyramid_reduce_u8(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                          size_t fineOffset, size_t coarseOffset, uint8_t* buffer);

// fine := expand(coarse), fine := fine - expand(coarse) (16-bit wrap-around), and the 8-bit form (mod 256).
// Return the fine rows processed, or -1 for a channel count other than 1 or 3 (nothing touched).
int32_t pyramid_expand(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                       const int16_t* coarse, int16_t* fine);
int32_t pyramid_subtract_expanded(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c,
                                  int32_t wrap, const int16_t* coarse, int16_t* fine);
int32_t pyramid_subtract_expanded_u8(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c,
                                     int32_t wrap, const uint8_t* coarse, uint8_t* fine);

// ---------------------------------------------------------------------------------------------------------
// Fusion pass: weight pyramid, band accumulation, collapse and finishing (unsigned 16-bit accumulator whose
// band levels hold value + 32767, the residual level a plain weighted sum).

// Reduces with the smoothing kernel of the pass for 32-bit float, 16- or 8-bit unsigned samples. Returns the
// coarse rows, 0 for other sample bits.
int32_t pyramid_reduce_any(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t bits,
                           int32_t wrap, size_t fineOffset, size_t coarseOffset, void* buffer);

// Builds the Gaussian pyramid of the weight map at the start of `buffer` (L reduce steps, c = 1). Returns L.
int32_t build_weight_pyramid(int32_t L, int32_t w, int32_t h, int32_t weightBits, int32_t wrap, void* buffer);

// acc += weight fraction x (fine - expand(coarse)) over one level, clamped to 0..65535. Weights come from
// `weights` (the level in memory) or, when it is null, one row per fine row from `fp` into rowBuffer.
// Returns the rows done, -3 on a seek or read failure.
int32_t accumulate_band_level(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c,
                              int32_t weightBits, int32_t wrap, const void* weights, FILE* fp, uint8_t* rowBuffer,
                              const uint16_t* fine, const uint16_t* coarse, uint16_t* acc);

// Turns the shot at level 0 of imagePyramid (15-bit samples) into its pyramid and adds its weighted bands and
// residual to the accumulator. Weights: weightPyramid in memory, or fpPyramPoids (level 0 read row by row
// through readBuffer, whole levels into a buffer of its own). Returns the residual samples; -1 when neither
// weights nor a stream are given; -3 on a read failure; -4 out of memory.
int32_t accumulate_image(int32_t L, int32_t w, int32_t h, int32_t c, int32_t accumulatorBits, int32_t weightBits,
                         int32_t wrap, const void* weightPyramid, FILE* fpPyramPoids, uint8_t* readBuffer,
                         uint16_t* imagePyramid, void* accumulator);

// Rebuilds one band level in place from its stored band values (boosted by settings slot 8 / 5) plus the
// expansion of the rebuilt coarser level. Returns the rows, -16 unless the accumulator is 16-bit.
int32_t collapse_level(const methodSettings* settings, int32_t fineW, int32_t fineH, int32_t coarseW,
                       int32_t coarseH, int32_t c, int32_t accumulatorBits, int32_t wrap, size_t fineOffset,
                       size_t coarseOffset, void* accumulator);

// Converts accumulator level 0 into the output picture (8 or 16 bits) with saturation, midtones and black
// and white points unless settings slot 9 is 1. Returns the rows written, 0 for other output bits.
int32_t finish_fusion(const methodSettings* settings, int32_t w, int32_t h, int32_t spp, int32_t outputBits,
                      int32_t accumulatorBits, int32_t rowStrideOut, int32_t channelOrder, const void* accumulator,
                      void* output);

// Detail-boost factor of level k out of L for Sharpness s8 (settings slot 8 on entry): 1 up to Sharpness 5,
// else rising toward level 0 and falling toward level L - 1.
float collapse_gain_factor(float s8, int32_t k, int32_t L);

// Collapses the accumulator from level L - 1 to 0 with the level-dependent detail boost (settings slot 8 is
// rewritten and keeps the level-0 value), then finishes into `output` (outputBits 32: RGBE rows of 4 x w bytes). Returns the output rows (h, > 0 for
// any non-empty picture), -16 for an accumulator that is not 16-bit, -4 out of memory.
int32_t collapse_and_finish(methodSettings* settings, int32_t L, int32_t w, int32_t h, int32_t spp,
                            int32_t outputBits, int32_t accumulatorBits, int32_t rowStrideOut, int32_t channelOrder,
                            int32_t wrap, void* accumulator, void* output);

// ---------------------------------------------------------------------------------------------------------
// Colour conversions and mask planes (Adobe RGB (1998) primaries, D65 white)

// Linear RGB (floats when floatInput, else inTable[r|g|b]) to CIELAB.
void rgb_to_lab(int32_t floatInput, const float rgb[3], const float* inTable, uint8_t r, uint8_t g, uint8_t b,
                float* L, float* a, float* bOut);
// CIELAB to linear RGB floats (floatOutput), or to out[c] = outTable[clamp(trunc(s x value + 0.5), 0, s)].
void lab_to_rgb(int32_t floatOutput, float L, float a, float b, float rgb[3], int32_t s, const int32_t* outTable,
                int32_t out[3]);

// Writes n planes (bits 8 or 16) from a 1-bit selection mask: the first selected plane full scale. Returns h.
int32_t expand_bit_mask(int32_t w, int32_t h, int32_t bits, int32_t n, const uint8_t* mask, void* planes);
// Box blur of radius r of the plane at sample planeOffset of `data`, through `scratch` (may be that plane).
// Returns r when w <= 2r, else w - r; 0 for other bit depths.
int32_t box_blur(int32_t r, int32_t w, int32_t h, int32_t bits, size_t planeOffset, void* scratch, void* data);
// Plane n - 1 := full scale minus the sum of the others (0 when they reach 2^bits). Returns w x h.
int32_t fill_remainder_plane(int32_t w, int32_t h, int32_t bits, int32_t n, void* planes);

// ---------------------------------------------------------------------------------------------------------
// Luma-band blend and in-memory fusion of two exposures (second stage of the two-stage method)

// Band statistics of two images: means[band] = {mean, changedMean} of 15-bit weights, -1 when missing;
// refOffsets[band] = {lo, hi} sample offsets of the band's reference pyramid.
struct lumaBandMeans {
    int16_t value[4][2];
};
struct lumaBandRefs {
    int64_t offset[4][2];
};

// Finds the four band thresholds T, the band means of both images over `levels` levels (weight pyramids:
// image i at i x P; 8-bit image pyramids: image i at i x P x spp) and the reference offsets. Returns the
// number of references (0..4), -4 out of memory.
int32_t analyse_luma_bands(int32_t levels, int32_t w, int32_t h, int32_t spp, uint8_t* scratch,
                           const int16_t* weightPyramids, const uint8_t* imagePyramids, int32_t markLevel,
                           int32_t T[4], lumaBandMeans* means1, lumaBandMeans* means0, lumaBandRefs* refs);

// Blends the two images (level 0 of the image pyramids) into one 15-bit reference with the band's mean
// weights (own weights far from threshold T) and turns it into a Laplacian pyramid. Returns levels.
int32_t build_band_reference(const imageInfo* info, int32_t levels, int32_t unused, int32_t wrap,
                             const int16_t* weightMaps, const uint8_t* images, int32_t T, int32_t weight1,
                             int32_t weight0, int16_t* reference);

// Rewrites rows firstRow..endRow-1 of one accumulator level by interpolating per pixel between the band
// references that bracket its luma (taken from the level copies in lumaSource: image 0's, then image 1's).
// Returns endRow.
int32_t interpolate_band_level(const imageInfo* info, int32_t levelW, int32_t levelH, int32_t firstRow,
                               int32_t endRow, const methodSettings* settings, size_t levelOffset,
                               const uint8_t* lumaSource, const int32_t T[4], const lumaBandRefs* refs,
                               const int16_t* references, int16_t* outLevel);
// The same over all rows, on worker threads when the level is tall enough.
int32_t interpolate_band_level_threaded(const optimParam* options, const imageInfo* info, int32_t levelW,
                                        int32_t levelH, const methodSettings* settings, size_t levelOffset,
                                        const uint8_t* lumaSource, const int32_t T[4], const lumaBandRefs* refs,
                                        const int16_t* references, int16_t* outLevel);

// Fuses two 8-bit images (changed in place) into `output` (8- or 16-bit RGB rows of info->rowStrideOut
// samples, or RGBE rows of 4 x w bytes for bitsPerSampleOut 32). Buffers are carved from `work` (workSize bytes) when they fit, else allocated; `accumulator`
// (P x spp samples) may be null. Returns h (>= 4) on success; 1 when no luma band could be measured (output
// then holds image 0 as it stands); -4 out of memory.
int32_t fuse_in_memory(int32_t n, const imageInfo* info, const optimParam* options, const progressCallback& progress,
                       const methodSettings* settings, int32_t wrap, uint8_t* images, int32_t unused,
                       const uint8_t* maskBits, int16_t* accumulator, size_t workSize, uint8_t* work,
                       uint8_t* output);
