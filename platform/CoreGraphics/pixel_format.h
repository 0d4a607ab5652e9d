// Memory layouts of 8-bit images and the conversions between them and the working layout
// (RGBA in memory order, premultiplied). Every layout change of the framework goes through here.
#pragma once

#include <CoreGraphics/CGImage.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace cg {

struct PixelFormat {
    int bytesPerPixel = 4;  // 4 (RGB + alpha or padding) or 1 (grey)
    int r = 0, g = 1, b = 2;  // byte offsets of the colour components within a pixel
    int a = 3;                // byte offset of alpha; -1 when there is none (padding or grey)
    bool premultiplied = true;
};

// The layout of a bitmap described by its platform parameters, or nullopt when unsupported.
std::optional<PixelFormat> describe(size_t bitsPerComponent, size_t bitsPerPixel, size_t components,
                                    CGBitmapInfo info);

// The working layout: R, G, B, A bytes, premultiplied.
inline constexpr PixelFormat kRGBA{4, 0, 1, 2, 3, true};
// cairo's ARGB32 on this (little-endian) machine: B, G, R, A bytes, premultiplied.
inline constexpr PixelFormat kCairoARGB{4, 2, 1, 0, 3, true};

// Converts `height` rows of `width` pixels between layouts. Padding bytes are written as 255.
void convert(const uint8_t* src, size_t srcStride, const PixelFormat& from, uint8_t* dst, size_t dstStride,
             const PixelFormat& to, size_t width, size_t height);

}  // namespace cg
