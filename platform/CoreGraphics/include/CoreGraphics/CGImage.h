// Immutable bitmap images over a data provider, and the bitmap layout constants.
//
//   auto provider = CGDataProviderCreateWithBytes(std::move(pixels));
//   CGImageRef img = CGImageCreate(w, h, 8, 32, stride, CGColorSpaceCreateDeviceRGB(),
//                                  kCGImageAlphaPremultipliedLast, provider, nullptr, false, kCGRenderingIntentDefault);
#pragma once

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSData.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

typedef uint32_t CGBitmapInfo;

enum CGImageAlphaInfo : uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};

// Plain integers, so they combine with the alpha values by `|` without enum-mixing warnings.
inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr CGBitmapInfo kCGBitmapFloatComponents = 1u << 8;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 1u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 3u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4u << 12;

enum CGColorRenderingIntent { kCGRenderingIntentDefault = 0 };

class CGImage {
public:
    CGImage(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
            CGColorSpaceRef space, CGBitmapInfo info, CGDataProviderRef provider)
        : width_(width), height_(height), bitsPerComponent_(bitsPerComponent), bitsPerPixel_(bitsPerPixel),
          bytesPerRow_(bytesPerRow), space_(std::move(space)), info_(info), provider_(std::move(provider)) {}
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bitsPerComponent() const { return bitsPerComponent_; }
    size_t bitsPerPixel() const { return bitsPerPixel_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    const CGColorSpaceRef& colorSpace() const { return space_; }
    CGBitmapInfo bitmapInfo() const { return info_; }
    const CGDataProviderRef& dataProvider() const { return provider_; }
    const uint8_t* bytes() const { return provider_->bytes(); }

private:
    size_t width_, height_, bitsPerComponent_, bitsPerPixel_, bytesPerRow_;
    CGColorSpaceRef space_;
    CGBitmapInfo info_;
    CGDataProviderRef provider_;
};
using CGImageRef = std::shared_ptr<const CGImage>;

// Null when the layout is unsupported (8 bits per component; 32 bits per pixel RGB with any alpha info and
// byte order, or 8 bits per pixel grey without alpha) or the provider holds fewer than bytesPerRow * height bytes.
// `decode` must be null; `shouldInterpolate` and `intent` are accepted and ignored.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo,
                         const CGDataProviderRef& provider, const CGFloat* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent);
// Shares the pixels of the part of `image` inside `rect` (pixel units, clipped to the image); null when empty.
CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect);

size_t CGImageGetWidth(const CGImageRef& image);
size_t CGImageGetHeight(const CGImageRef& image);
size_t CGImageGetBitsPerComponent(const CGImageRef& image);
size_t CGImageGetBitsPerPixel(const CGImageRef& image);
size_t CGImageGetBytesPerRow(const CGImageRef& image);
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& image);
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image);
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image);
CGDataProviderRef CGImageGetDataProvider(const CGImageRef& image);

// The stand-in's working layout: 8-bit RGBA in memory order, premultiplied, rows padded to 16 bytes.
// Row length in bytes of that layout for `width` pixels.
size_t CGImageRGBAStride(size_t width);
// A copy of the image's pixels in the working layout (`stride` bytes per row, 0 = CGImageRGBAStride).
// Empty for a null image.
std::vector<uint8_t> CGImageCopyRGBA(const CGImageRef& image, size_t stride = 0);
// True when the image's own rows already hold the working layout's pixels (8-bit RGB first in every four bytes,
// in memory order, the fourth unused or premultiplied alpha), so they can be read where they are instead of
// through CGImageCopyRGBA; the rows may be padded differently. False for a null image.
bool CGImageIsInRGBALayout(const CGImageRef& image);
// A new image in the working layout over `pixels` (premultiplied RGBA, `stride` bytes per row).
// `opaque` marks it kCGImageAlphaNoneSkipLast instead of kCGImageAlphaPremultipliedLast. Null on bad sizes.
CGImageRef CGImageCreateRGBA(size_t width, size_t height, size_t stride, std::vector<uint8_t> pixels,
                             bool opaque = false);
