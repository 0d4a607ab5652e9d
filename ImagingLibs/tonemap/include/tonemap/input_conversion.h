// Input side of method 1: the Radiance .hdr reader, the bilinear resample of the reduced pre-pass and the
// rearrangement of interleaved output into planes.
//
//   std::vector<uint8_t> hdr(4 * w * h);
//   if (qv_io_read_rgbe(w, h, "scene.hdr", hdr.data()) == h) ...   // planar RGBE rows
#pragma once

#include <cstdint>

#include "tonemap/records.h"

// Reads a Radiance file of exactly width x height pixels (new-style run-length or flat scanlines) into
// planar RGBE rows in `out` (4 x width x height bytes, caller's). Returns height, or: -1 file not opened
// (with a message on stderr), header or data ended early; -4 a scanline announces another width; -200 the
// resolution differs from width x height or is missing (message on stderr); -201 a scanline prefix with a
// third byte of 128 or more; -202 a literal count of 0 or a run past the row's end.
int32_t qv_io_read_rgbe(int32_t width, int32_t height, const char* path, uint8_t* out);

// Bilinear resize in the formats of resize_image (8, 16 with the 168 marker, 32, 323, 3232); row lengths in
// samples. The three channels lie at sample offsets 0, (spp - 1) / 2 and spp - 1; reads beyond the source
// clamp to its last column and row. Returns dstHeight - 1, 0 for an unknown format, -1 for a destination
// smaller than 2 x 2 or an empty source (nothing written).
int32_t resample_input(int32_t srcWidth, int32_t srcHeight, int32_t srcRowLength, int32_t dstWidth,
                       int32_t dstHeight, int32_t dstRowLength, int32_t samplesPerPixel, int32_t format,
                       const void* src, void* dst);

// Rearranges width x height interleaved pixels (bitsPerSampleOut 8 or 16) into three planes in place, R
// first (B first when channelOrder is not 0); `scratch` holds a copy of the pixels. Returns height, or 0
// for other sample widths (nothing changed).
int32_t interleaved_to_planar(const imageInfo* info, void* scratch, void* pixels);
