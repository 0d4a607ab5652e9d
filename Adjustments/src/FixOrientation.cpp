#include "Adjustments/FixOrientation.h"

#include <cmath>

std::shared_ptr<UIImage> fixOrientation(const std::shared_ptr<UIImage>& image) {
    if (!image || image->imageOrientation() == UIImageOrientationUp) return image;
    const CGImageRef source = image->CGImage();
    if (!source) return image;  // an animated image has no pixels of its own to turn
    const CGSize size = image->size();
    const CGFloat w = size.width, h = size.height;
    const NSInteger o = image->imageOrientation();

    // The turn first, then the mirror, each applied to what was built so far.
    CGAffineTransform t = CGAffineTransformIdentity;
    switch (o) {
    case UIImageOrientationDown:
    case UIImageOrientationDownMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, h), M_PI);
        break;
    case UIImageOrientationLeft:
    case UIImageOrientationLeftMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, 0), M_PI_2);
        break;
    case UIImageOrientationRight:
    case UIImageOrientationRightMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, 0, h), -M_PI_2);
        break;
    default:
        break;
    }
    switch (o) {
    case UIImageOrientationUpMirrored:
    case UIImageOrientationDownMirrored:
        t = CGAffineTransformScale(CGAffineTransformTranslate(t, w, 0), -1, 1);
        break;
    case UIImageOrientationLeftMirrored:
    case UIImageOrientationRightMirrored:
        t = CGAffineTransformScale(CGAffineTransformTranslate(t, h, 0), -1, 1);
        break;
    default:
        break;
    }

    const auto cw = static_cast<size_t>(w), ch = static_cast<size_t>(h);
    CGContextRef ctx = CGBitmapContextCreate(nullptr, cw, ch, CGImageGetBitsPerComponent(source), 0,
                                             CGImageGetColorSpace(source), CGImageGetBitmapInfo(source));
    // A layout a bitmap context cannot take (an opaque grey or RGB image) is redrawn as RGBA instead.
    if (!ctx)
        ctx = CGBitmapContextCreate(nullptr, cw, ch, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    if (!ctx) return nullptr;
    CGContextConcatCTM(ctx, t);
    const bool quarter = o == UIImageOrientationLeft || o == UIImageOrientationRight ||
                         o == UIImageOrientationLeftMirrored || o == UIImageOrientationRightMirrored;
    CGContextDrawImage(ctx, quarter ? CGRectMake(0, 0, h, w) : CGRectMake(0, 0, w, h), source);
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx), 1.0, UIImageOrientationUp);
}
