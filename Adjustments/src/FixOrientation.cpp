#include "Adjustments/FixOrientation.h"

std::shared_ptr<UIImage> fixOrientation(const std::shared_ptr<UIImage>& image) {
    if (!image || image->imageOrientation() == UIImageOrientationUp) return image;
    const CGImageRef source = image->CGImage();
    if (!source) return image;  // an animated image has no pixels of its own to turn
    const CGSize size = image->size();
    const CGFloat w = size.width, h = size.height;
    const UIImageOrientation o = image->imageOrientation();

    const auto cw = static_cast<size_t>(w), ch = static_cast<size_t>(h);
    CGContextRef ctx = CGBitmapContextCreate(nullptr, cw, ch, CGImageGetBitsPerComponent(source), 0,
                                             CGImageGetColorSpace(source), CGImageGetBitmapInfo(source));
    // A layout a bitmap context cannot take (an opaque grey or RGB image) is redrawn as RGBA instead.
    if (!ctx)
        ctx = CGBitmapContextCreate(nullptr, cw, ch, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    if (!ctx) return nullptr;
    CGContextConcatCTM(ctx, vb::orientationTransform(o, w, h));
    CGContextDrawImage(ctx, vb::orientationSwapsAxes(o) ? CGRectMake(0, 0, h, w) : CGRectMake(0, 0, w, h), source);
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx), 1.0, UIImageOrientationUp);
}
