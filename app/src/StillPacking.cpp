/*
 * Packs a UIImage still into scaled RGB bytes. storedPixelSize gives the still's pixel size as
 * stored, before its orientation is applied. packStill decodes the still from its encoded bytes
 * when it is not yet decoded. It then reads the pixels in place when they already lie as R, G, B,
 * X, or else from an RGBA copy, and scales them into dst through scaleToRgb. The returned colour
 * space is the decoded image's own.
 */
#include "app/StillPacking.h"

#include <ImageIO/ImageIO.h>

#include <stdexcept>
#include <vector>

namespace app {
namespace {

// The decoded still as the scaler reads it; a layout other than 8-bit R, G, B, X in memory is converted.
StillPixels pixelsOf(const CGImageRef& image, std::vector<uint8_t>& converted) {
    StillPixels p;
    p.width = static_cast<int32_t>(CGImageGetWidth(image));
    p.height = static_cast<int32_t>(CGImageGetHeight(image));
    // Both paths give four samples per pixel; the scaler reads only the first three.
    p.samplesPerPixel = 4;
    const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image);
    const CGBitmapInfo order = CGImageGetBitmapInfo(image) & kCGBitmapByteOrderMask;
    // Only 8-bit components in 32-bit pixels, with alpha or skip last and default or big-endian
    // order, put R, G, B, X in that byte order; 32-bit little-endian would store them reversed.
    const bool rgbx = CGImageGetBitsPerPixel(image) == 32 && CGImageGetBitsPerComponent(image) == 8 &&
                      (alpha == kCGImageAlphaNoneSkipLast || alpha == kCGImageAlphaLast ||
                       alpha == kCGImageAlphaPremultipliedLast) &&
                      (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Big);
    if (rgbx) {
        // The pixels point into the image's bytes, so they stay readable only while image is held.
        p.pixels = image->bytes();
        p.stride = static_cast<int32_t>(CGImageGetBytesPerRow(image));
    } else {
        // The copy lives in the caller's vector, so p.pixels stays valid for as long as the caller
        // keeps it.
        converted = CGImageCopyRGBA(image);
        p.pixels = converted.data();
        p.stride = static_cast<int32_t>(CGImageRGBAStride(CGImageGetWidth(image)));
    }
    return p;
}

}  // namespace

SourceSize storedPixelSize(const UIImage& still) {
    const CGSize s = still.size();
    // These four orientations are turned a quarter turn, so the displayed size has width and
    // height swapped against the stored pixels.
    const bool turned = still.imageOrientation() == UIImageOrientationLeft ||
                        still.imageOrientation() == UIImageOrientationRight ||
                        still.imageOrientation() == UIImageOrientationLeftMirrored ||
                        still.imageOrientation() == UIImageOrientationRightMirrored;
    SourceSize size;
    // Points times scale, rounded. For example, a Right-oriented still with size 2000 x 1500 at
    // scale 1 is stored 1500 wide and 2000 high.
    size.width = static_cast<int32_t>((turned ? s.height : s.width) * still.scale() + 0.5);
    size.height = static_cast<int32_t>((turned ? s.width : s.height) * still.scale() + 0.5);
    return size;
}

CGColorSpaceRef packStill(const UIImage& still, SourceSize size, uint8_t* dst, int32_t threadCount) {
    CGImageRef image;
    // Encoded bytes that have not been decoded are decoded from their first frame with ImageIO;
    // otherwise the still's own CGImage is used.
    if (const auto encoded = still.encodedData(); encoded && !still.isDecoded())
        image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(encoded, nullptr), 0, nullptr);
    else
        image = still.CGImage();
    if (!image) throw std::invalid_argument("a photo of the bracket could not be decoded");
    // The conversion buffer outlives scaleToRgb's reads, since it is held until the function
    // returns.
    std::vector<uint8_t> converted;
    scaleToRgb(pixelsOf(image, converted), size.width, size.height, dst, threadCount);
    return CGImageGetColorSpace(image);
}

}  // namespace app
