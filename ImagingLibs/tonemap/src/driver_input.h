// Input side of the method-1 driver: the Radiance reader and the bilinear resample of the pre-pass.
#pragma once

#include <cstdint>

#include "tonemap/records.h"

namespace tonemap_detail {

// Reads the Radiance file at `path`, which must be width x height, into planar RGBE rows at `out`.
// Returns the height or the reader's negative code.
int32_t read_radiance(const char* path, int32_t width, int32_t height, uint8_t* out);

// Resamples the input described by `info` to dstWidth x dstHeight packed rows in `format`
// (8, 16, 32 RGBE, 323 float to RGBE). Returns a positive value on success.
int32_t resample(const imageInfo& info, int32_t dstWidth, int32_t dstHeight, int32_t format, const uint8_t* src,
                 uint8_t* dst);

}  // namespace tonemap_detail
