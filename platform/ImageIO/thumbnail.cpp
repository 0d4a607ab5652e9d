// Thumbnails: the decoded image drawn smaller, and turned upright on request.
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/CGImageSource.h>

#include <algorithm>
#include <cmath>

namespace {

// The transform that draws stored pixels (w x h) upright into a y-up box of the display size,
// for EXIF orientations 1-8 (turns for 5-8 swap the box's sides).
CGAffineTransform uprightTransform(int exif, double w, double h) {
    CGAffineTransform t = CGAffineTransformIdentity;
    switch (exif) {
    case 3:
    case 4: t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, h), M_PI); break;
    case 5:
    case 8: t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, 0), M_PI / 2); break;
    case 6:
    case 7: t = CGAffineTransformRotate(CGAffineTransformTranslate(t, 0, h), -M_PI / 2); break;
    default: break;
    }
    switch (exif) {
    case 2:
    case 4: t = CGAffineTransformScale(CGAffineTransformTranslate(t, w, 0), -1, 1); break;
    case 5:
    case 7: t = CGAffineTransformScale(CGAffineTransformTranslate(t, h, 0), -1, 1); break;
    default: break;
    }
    return t;
}

}  // namespace

CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef& source, size_t index,
                                               const std::shared_ptr<NSDictionary>& options) {
    const CGImageRef image = CGImageSourceCreateImageAtIndex(source, index, nullptr);
    if (!image) return nullptr;
    const auto props = CGImageSourceCopyPropertiesAtIndex(source, index, nullptr);
    const bool transform = options && (*options)[kCGImageSourceCreateThumbnailWithTransform].boolValue();
    const int exif = transform && props ? (*props)[kCGImagePropertyOrientation].intValue() : 1;
    const bool turned = exif >= 5 && exif <= 8;

    const double iw = double(image->width()), ih = double(image->height());
    const Value limit = options ? (*options)[kCGImageSourceThumbnailMaxPixelSize] : Value();
    const double longest = std::max(iw, ih);
    const double scale = limit.number() && limit.doubleValue() >= 1 ? std::min(1.0, limit.doubleValue() / longest) : 1.0;
    // Size of the stored pixels once scaled, and of the (possibly turned) result.
    const double w = std::max(1.0, std::round(iw * scale)), h = std::max(1.0, std::round(ih * scale));
    const double outW = turned ? h : w, outH = turned ? w : h;
    if (scale == 1.0 && exif <= 1) return image;

    const CGContextRef c = CGBitmapContextCreate(nullptr, size_t(outW), size_t(outH), 8, 0,
                                                 CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    if (!c) return nullptr;
    CGContextSetInterpolationQuality(c, kCGInterpolationHigh);
    CGContextConcatCTM(c, uprightTransform(exif, outW, outH));
    CGContextDrawImage(c, CGRectMake(0, 0, w, h), image);
    return CGBitmapContextCreateImage(c);
}
