// Keypoints of 8-bit luma tiles: determinant-of-Hessian extrema from box filters on an integral image, with a
// sub-pixel fit, each described by 64 floats.
#pragma once

#include <cstdint>

// Largest keypoint count the driver asks for per tile; outputs need room for one more.
constexpr int32_t kKeypointLimit = 1309;
constexpr int32_t kKeypointCapacity = kKeypointLimit + 1;
constexpr int32_t kDescriptorLength = 64;

// Converts width x height pixels (samplesPerPixel samples of 8 or 16 bits, rows packed, starting at sample
// index `first` of `samples`) to luma (54 R + 183 G + 19 B) >> 8 in `luma` (width x height bytes, caller's).
// Returns height; 0 when bitsPerSample is neither 8 nor 16 or height < 1.
int32_t tile_luma(int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample, int64_t first,
                  const void* samples, uint8_t* luma);

// Detects at most limit + 1 keypoints in a width x height luma tile. Outputs (caller's, limit + 1 entries,
// descriptors 64 floats each): x, y in tile pixels plus the offsets, code = 100 octave + scale offset in
// hundredths (negative for a negative Hessian trace), unit-length descriptors. Returns the count or -4.
int32_t detect_keypoints(int32_t octaves, int32_t width, int32_t height, int32_t limit, int32_t xOffset,
                         int32_t yOffset, const uint8_t* luma, int32_t reserved, int32_t* xOut, int32_t* yOut,
                         int32_t* codeOut, float* descriptorOut);

// Fills the descriptors of count keypoints at (x, y) of an integral image (row stride `width`, entries
// 32-bit sums of the luma above and left, inclusive) and sets each code's sign. Returns count.
int32_t build_descriptors(int32_t count, int32_t width, const int32_t* x, const int32_t* y, int32_t* code,
                          const uint32_t* integral, float* descriptorOut);
