// Pixel operations over caller-owned buffers: resizing, colour temperature, HSL, the editor's adjustment
// pass with its tables, the tone mapper's input gamma table, crops and RGB <-> RGBA rows.
// None allocates its output, keeps state or reports progress; all run on the caller's thread.
#pragma once

#include <cstdint>

// resize_image format codes.
constexpr int32_t kFormat8 = 8;          // 8-bit samples in and out
constexpr int32_t kFormat16 = 16;        // 16-bit samples in; 8-bit out when dst[0] == 168 at the call
constexpr int32_t kFormatRgbe = 32;      // planar RGBE rows in and out (4 x width bytes per row)
constexpr int32_t kFormatFloatRgbe = 323;    // float samples in, planar RGBE rows out
constexpr int32_t kFormatFloat = 3232;   // float samples in and out
constexpr uint8_t kResize16To8Marker = 168;

// Bilinear resize; strides in samples (floats for float input), unused for RGBE rows. The last destination
// column and row are copies of their neighbours; a fourth sample is never written. The destination must be
// at least 2 x 2. Returns dstHeight - 1, or 0 for an unknown format or a degenerate size (nothing written).
int32_t resize_image(int32_t srcWidth, int32_t srcHeight, int32_t srcStride, int32_t dstWidth,
                     int32_t dstHeight, int32_t dstStride, int32_t samplesPerPixel, int32_t format,
                     const void* src, void* dst);

// White point (X, Y = 1, Z) of the CIE daylight locus at `kelvin`; out is left unchanged when the locus
// gives y = 0.
void temperature_to_white_point(int32_t kelvin, float out[3]);

// HSL helpers on the unit scale; hue 0..1 is one full turn. Triples are (R, G, B) and (H, S, L).
float hue_to_rgb(float p, float q, float t);
int32_t rgb_to_hsl(const float rgb[3], float hsl[3]);   // always 1
int32_t hsl_to_rgb(const float hsl[3], float rgb[3]);   // always 1

// The editor's adjustment pass over width x height RGBA pixels (src may equal dst): brightness and
// saturation, colour temperature through the 256-entry gamma tables (skipped at 0), then the contrast
// table. Alpha becomes 255.
void adjust_pixels(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, const float* forwardGamma,
                   const float* inverseGamma, const uint16_t contrast[256], float brightness, float saturation,
                   float temperature);

// 256-entry contrast table (entries 0..255) for the editor's "Contrast" value; 0 gives the identity.
void contrast_lut(uint16_t table[256], float contrast);

// Forward (^2.2) and inverse (^1/2.2) tables of n entries on the 0..n scale; nothing when n < 2.
void gamma_tables(float* forward, float* inverse, int32_t n);

// Input table of the tone mapper: (n - 1) (i / (n - 1))^g with g = 2.2 (linear <= 0) or 1 (linear >= 1).
// Returns n, or 1 without computing anything when n < 2.
int32_t gamma_lut(int32_t linear, int32_t n, float* table);

// Copies a width x height rectangle at (x, y) of src (negative x, y taken as 0) to the top left of dst.
// Strides in bytes; the rectangle must lie inside src. Returns height (0 for an empty rectangle).
int32_t crop_copy(int32_t bitsPerSample, int32_t srcStride, int32_t width, int32_t height, int32_t dstStride,
                  int32_t samplesPerPixel, int32_t x, int32_t y, const uint8_t* src, uint8_t* dst);

// Packed RGB (3 x width bytes per row) to RGBA rows with alpha 255, back to front so that dst may be the
// same buffer as src. Bytes between 4 x width and dstStride are left untouched.
void rgb_to_rgba(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstStride);

// RGBA rows to packed RGB, alpha dropped. src and dst must be separate buffers.
void rgba_to_rgb(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t srcStride);
