// Images. An image never copies its provider's bytes; sub-images share them.
#include <CoreGraphics/CGImage.h>

#include "log.h"
#include "pixel_format.h"

#include <cmath>
#include <limits>

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo,
                         const CGDataProviderRef& provider, const CGFloat* decode, bool, CGColorRenderingIntent) {
    // Creation fails if there is a non-null decode array, a zero dimension, or no space or
    // provider.
    if (width == 0 || height == 0 || !space || !provider || decode) return nullptr;
    if (!cg::describe(bitsPerComponent, bitsPerPixel, space->numberOfComponents(), bitmapInfo)) {
        cg::log("unsupported image layout (%zu bits per component, %zu per pixel, info 0x%x)", bitsPerComponent,
                bitsPerPixel, bitmapInfo);
        return nullptr;
    }
    // Each row must fit width whole pixels of bitsPerPixel/8 bytes each, so 32-bit pixels at width
    // 10 need 40 bytes.
    if (bytesPerRow < width * (bitsPerPixel / 8)) return nullptr;
    // The division test rejects any height whose row total would overflow size_t, before the
    // provider's length is compared with that total.
    if (height > std::numeric_limits<size_t>::max() / bytesPerRow || provider->size() < bytesPerRow * height) {
        cg::log("image data of %zu bytes is too short for %zu rows of %zu bytes", provider->size(), height,
                bytesPerRow);
        return nullptr;
    }
    return std::make_shared<const CGImage>(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space,
                                           bitmapInfo, provider);
}

CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect) {
    if (!image) return nullptr;
    const CGRect bounds = CGRectMake(0, 0, double(image->width()), double(image->height()));
    // The rectangle is rounded outward, clipped, then rounded again: (1.5, 2.2, 3, 3) on a 4×4
    // image becomes (1, 2, 4, 4), then (1, 2, 3, 2).
    const CGRect r = CGRectIntegral(CGRectIntersection(CGRectIntegral(rect), bounds));
    if (CGRectIsEmpty(r)) return nullptr;
    const size_t x = size_t(r.origin.x), y = size_t(r.origin.y);
    const size_t w = size_t(r.size.width), h = size_t(r.size.height);
    const size_t bpp = image->bitsPerPixel() / 8;
    const CGDataProviderRef parent = image->dataProvider();
    // The sub-image keeps the parent's bytesPerRow, so its rows step across the parent's full
    // width.
    const uint8_t* start = parent->bytes() + y * image->bytesPerRow() + x * bpp;
    // Only the last row is short: h=2, w=3, 16-byte rows and 4-byte pixels give 16 + 12 = 28
    // bytes.
    const size_t size = (h - 1) * image->bytesPerRow() + w * bpp;
    // The sub-provider keeps the parent alive instead of copying.
    auto provider = std::make_shared<CGDataProvider>(start, size, [parent] {});
    // The image is constructed directly, so CGImageCreate's checks do not run again; the layout is
    // the parent's.
    return std::make_shared<const CGImage>(w, h, image->bitsPerComponent(), image->bitsPerPixel(),
                                           image->bytesPerRow(), image->colorSpace(), image->bitmapInfo(), provider);
}

// Each getter returns 0 or null for a null image.
size_t CGImageGetWidth(const CGImageRef& i) { return i ? i->width() : 0; }
size_t CGImageGetHeight(const CGImageRef& i) { return i ? i->height() : 0; }
size_t CGImageGetBitsPerComponent(const CGImageRef& i) { return i ? i->bitsPerComponent() : 0; }
size_t CGImageGetBitsPerPixel(const CGImageRef& i) { return i ? i->bitsPerPixel() : 0; }
size_t CGImageGetBytesPerRow(const CGImageRef& i) { return i ? i->bytesPerRow() : 0; }
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& i) { return i ? i->bitmapInfo() : 0; }
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& i) {
    // Only the alpha field is kept; the byte-order and float flags are masked away.
    return static_cast<CGImageAlphaInfo>(i ? (i->bitmapInfo() & kCGBitmapAlphaInfoMask) : 0);
}
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& i) { return i ? i->colorSpace() : nullptr; }
CGDataProviderRef CGImageGetDataProvider(const CGImageRef& i) { return i ? i->dataProvider() : nullptr; }

// Four bytes per pixel, rounded up to a multiple of 16: width 5 needs 20 bytes and gets 32.
size_t CGImageRGBAStride(size_t width) { return (4 * width + 15) / 16 * 16; }

std::vector<uint8_t> CGImageCopyRGBA(const CGImageRef& image, size_t stride) {
    if (!image) return {};
    if (stride == 0) stride = CGImageRGBAStride(image->width());
    // The description is dereferenced on the basis that the layout was accepted when this image or
    // its parent was created.
    const auto from = cg::describe(image->bitsPerComponent(), image->bitsPerPixel(),
                                   image->colorSpace()->numberOfComponents(), image->bitmapInfo());
    // The vector starts zero-filled, so any padding bytes the conversion does not write stay 0.
    std::vector<uint8_t> out(stride * image->height());
    cg::convert(image->bytes(), image->bytesPerRow(), *from, out.data(), stride, cg::kRGBA, image->width(),
                image->height());
    return out;
}

// True when the bytes already are 8-bit RGBA in memory order, with alpha or padding last and rows
// wide enough for every pixel.
bool CGImageIsInRGBALayout(const CGImageRef& image) {
    if (!image || !image->bytes() || !image->colorSpace()) return false;
    const CGBitmapInfo info = image->bitmapInfo();
    const CGBitmapInfo alpha = info & kCGBitmapAlphaInfoMask;
    return image->bitsPerComponent() == 8 && image->bitsPerPixel() == 32 &&
           image->colorSpace()->numberOfComponents() == 3 &&
           (info & (kCGBitmapByteOrderMask | kCGBitmapFloatComponents)) == 0 &&
           (alpha == kCGImageAlphaNoneSkipLast || alpha == kCGImageAlphaPremultipliedLast) &&
           image->bytesPerRow() >= 4 * image->width();
}

CGImageRef CGImageCreateRGBA(size_t width, size_t height, size_t stride, std::vector<uint8_t> pixels, bool opaque) {
    // Checks that the buffer covers stride × height bytes before the vector is moved into a byte
    // provider; opaque chooses skip-last over premultiplied-last alpha.
    if (stride < 4 * width || height == 0 || pixels.size() < stride * height) return nullptr;
    return CGImageCreate(width, height, 8, 32, stride, CGColorSpaceCreateDeviceRGB(),
                         opaque ? kCGImageAlphaNoneSkipLast : kCGImageAlphaPremultipliedLast,
                         CGDataProviderCreateWithBytes(std::move(pixels)), nullptr, false, kCGRenderingIntentDefault);
}
