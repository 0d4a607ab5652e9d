/*
 * Decodes image data into UIImage objects: it sniffs the format from the first bytes, routes GIF
 * data to a frame-by-frame animated decoder, and reapplies EXIF orientation to other images.
 * Animated images are resized by redrawing each frame into one shared context, and still images
 * can be forced into a bitmap so later drawing works from ready pixels. Forced decoding first
 * tries a byte-reordering fast path for a few 8-bit layouts, and otherwise draws through Core
 * Graphics. A last helper sets the image scale from an "@2x." marker in a cache key, handling
 * animated images one frame at a time.
 */
#include "browser/WCImageDecoding.h"

#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/NSBundle.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIScreen.h>

#include <cstring>
#include <vector>

namespace {

// The decoder refuses images above this many pixels (512 MiB of RGBA); redrawing one would allocate as much.
constexpr uint64_t kMaxDecodedPixels = uint64_t(1) << 27;

// Drawing a whole 8-bit image at its own size into a bitmap only reorders bytes, so the common target layouts
// (RGBX, ARGB, XRGB in memory order) are filled directly instead of going through the drawing engine.
// Null when the layout is not one of those.
CGImageRef redrawAtIdentity(const CGImageRef& cg, CGBitmapInfo info) {
    // Only 8-bit sources qualify, and info may carry alpha bits only; any byte-order or other flag
    // sends the caller to the general drawing path.
    if (CGImageGetBitsPerComponent(cg) != 8 || (info & ~kCGBitmapAlphaInfoMask) != 0) return nullptr;
    const uint32_t alpha = info & kCGBitmapAlphaInfoMask;
    // The stride from CGImageRGBAStride sizes both the copied buffer and the created image, so
    // they agree on row length; rows may be padded past 4*width, and the loops below touch only
    // the first 4*width bytes of each row.
    const size_t width = CGImageGetWidth(cg), height = CGImageGetHeight(cg), stride = CGImageRGBAStride(width);
    // RGBX target: the copied bytes are already in R,G,B order, so only the fourth byte of each
    // pixel is forced to 255 to make the skipped byte read as opaque.
    if (alpha == kCGImageAlphaNoneSkipLast) {
        auto pixels = CGImageCopyRGBA(cg, stride);
        for (size_t y = 0; y < height; ++y)
            for (uint8_t *p = pixels.data() + y * stride, *end = p + 4 * width; p < end; p += 4) p[3] = 255;
        return CGImageCreateRGBA(width, height, stride, std::move(pixels), true);
    }
    // Every other alpha layout, including last-position alpha with premultiplication, falls back
    // to drawing.
    if (alpha != kCGImageAlphaPremultipliedFirst && alpha != kCGImageAlphaNoneSkipFirst) return nullptr;
    auto pixels = CGImageCopyRGBA(cg, stride);
    const bool opaque = alpha == kCGImageAlphaNoneSkipFirst;
    for (size_t y = 0; y < height; ++y)
        for (uint8_t *p = pixels.data() + y * stride, *end = p + 4 * width; p < end; p += 4) {
            // The whole pixel is read before any write so that rotating R,G,B,A into A,R,G,B never
            // overwrites a byte it still needs; for example bytes 10,20,30,200 become
            // 200,10,20,30, or 255,10,20,30 when the target skips alpha.
            const uint8_t r = p[0], g = p[1], b = p[2], a = p[3];
            p[0] = opaque ? 255 : a;
            p[1] = r;
            p[2] = g;
            p[3] = b;
        }
    // The new image keeps the caller's info, so its declared alpha layout matches the bytes just
    // written, and the buffer moves into the data provider.
    return CGImageCreate(width, height, 8, 32, stride, CGColorSpaceCreateDeviceRGB(), info,
                         CGDataProviderCreateWithBytes(std::move(pixels)), nullptr, false, kCGRenderingIntentDefault);
}

}  // namespace

// Only the leading bytes are inspected, so the answer says nothing about whether the rest decodes;
// null or empty data, and any first byte not listed, give an empty string.
std::string wc_contentTypeForImageData(const std::shared_ptr<NSData>& data) {
    if (!data || data->length() == 0) return "";
    const uint8_t* b = data->bytes();
    switch (b[0]) {
    case 0xFF: return "image/jpeg";
    case 0x89: return "image/png";
    case 0x47: return "image/gif";
    // Both of these first bytes map to the same TIFF type.
    case 0x49:
    case 0x4D: return "image/tiff";
    // A matching first byte alone is not enough here: WebP needs at least 12 bytes with both
    // four-byte tags in place, otherwise the result is empty.
    case 0x52:
        // Compared as bytes: the RIFF length in between is binary and often above 0x7F.
        if (data->length() >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0)
            return "image/webp";
        return "";
    default: return "";
    }
}

// Unprefixed name kept for callers; it gives exactly the wc_ result.
std::string contentTypeForImageData(const std::shared_ptr<NSData>& data) { return wc_contentTypeForImageData(data); }

UIImageOrientation wc_exifOrientationToiOSOrientation(int exifOrientation) {
    return UIImageOrientationFromEXIF(exifOrientation);
}

// Orientation comes from the properties of the first image in the data; a source that cannot be
// created, missing properties or a missing orientation key all give Up.
UIImageOrientation wc_imageOrientationFromImageData(const std::shared_ptr<NSData>& data) {
    const CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    if (!source) return UIImageOrientationUp;
    const auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    if (!props || !props->containsKey(kCGImagePropertyOrientation)) return UIImageOrientationUp;
    return wc_exifOrientationToiOSOrientation((*props)[kCGImagePropertyOrientation].intValue());
}

// GIF data bypasses the generic decode so its frames survive; for other data the EXIF orientation
// is reapplied to the same CGImage at the same scale, and Up returns the decoded image unchanged.
std::shared_ptr<UIImage> wc_imageWithData(const std::shared_ptr<NSData>& data) {
    if (wc_contentTypeForImageData(data) == "image/gif") return wc_animatedGIFWithData(data);
    const auto image = UIImage::imageWithData(data);
    if (!image) return nullptr;
    const UIImageOrientation orientation = wc_imageOrientationFromImageData(data);
    if (orientation == UIImageOrientationUp) return image;
    return UIImage::imageWithCGImage(image->CGImage(), image->scale(), orientation);
}

// The unclamped delay wins over the clamped one when both are present; with no properties, no GIF
// dictionary or neither key, the frame lasts the 0.1 s default.
float wc_frameDurationAtIndex(size_t index, const CGImageSourceRef& source) {
    float duration = 0.1f;
    const auto props = CGImageSourceCopyPropertiesAtIndex(source, index, nullptr);
    const auto gif = props ? (*props)[kCGImagePropertyGIFDictionary].dictionary() : nullptr;
    if (gif) {
        if (gif->containsKey(kCGImagePropertyGIFUnclampedDelayTime))
            duration = (*gif)[kCGImagePropertyGIFUnclampedDelayTime].floatValue();
        else if (gif->containsKey(kCGImagePropertyGIFDelayTime))
            duration = (*gif)[kCGImagePropertyGIFDelayTime].floatValue();
    }
    // Browsers play shorter delays at 0.1 s; so do we.
    if (duration < 0.011f) duration = 0.1f;
    return duration;
}

std::shared_ptr<UIImage> wc_animatedGIFWithData(const std::shared_ptr<NSData>& data) {
    if (!data) return nullptr;
    const CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    // A source that cannot be created counts as zero frames, so it falls into the single-image
    // path below together with one-frame GIFs.
    const size_t count = source ? CGImageSourceGetCount(source) : 0;
    if (count <= 1) return UIImage::imageWithData(data);

    // Frames take the main screen's scale, not a scale read from the data.
    const CGFloat scale = UIScreen::mainScreen()->scale();
    std::vector<std::shared_ptr<UIImage>> frames;
    frames.reserve(count);
    double duration = 0;
    for (size_t i = 0; i < count; ++i) {
        const CGImageRef frame = CGImageSourceCreateImageAtIndex(source, i, nullptr);
        // A frame that cannot be decoded (logged by the source) is left out rather than shown as a hole.
        if (!frame) continue;
        // Only frames that were kept add their delay, so the total duration matches the frames
        // actually shown.
        duration += wc_frameDurationAtIndex(i, source);
        frames.push_back(UIImage::imageWithCGImage(frame, scale, UIImageOrientationUp));
    }
    return UIImage::animatedImageWithImages(frames, duration);
}

std::shared_ptr<UIImage> wc_animatedGIFNamed(const std::string& name) {
    const auto bundle = NSBundle::mainBundle();
    const auto fromResource = [&](const std::string& resource) -> std::shared_ptr<UIImage> {
        const std::string path = bundle->pathForResource(resource, "gif");
        if (path.empty()) return nullptr;
        const auto data = NSData::dataWithContentsOfFile(path);
        return data ? wc_animatedGIFWithData(data) : nullptr;
    };
    if (UIScreen::mainScreen()->scale() > 1.0) {
        if (auto image = fromResource(name + "@2x")) return image;
    }
    if (auto image = fromResource(name)) return image;
    return UIImage::imageNamed(name);
}

// Aspect-fills the target size and centers the overflow, so the drawn frame covers the whole
// target and the excess is cropped off. Null input gives null; an equal size, a 0×0 target or an
// image with no positive width or height is returned unchanged.
std::shared_ptr<UIImage> wc_animatedImageByScalingAndCroppingToSize(const std::shared_ptr<UIImage>& image,
                                                                    CGSize size) {
    if (!image) return nullptr;
    const CGSize own = image->size();
    if ((own.width == size.width && own.height == size.height) || (size.width == 0 && size.height == 0))
        return image;
    if (own.width <= 0 || own.height <= 0) return image;

    // Taking the larger of the two ratios makes the scaled image cover the target in both
    // directions.
    const CGFloat fw = size.width / own.width, fh = size.height / own.height;
    const CGFloat f = fw > fh ? fw : fh;
    const CGSize scaled{own.width * f, own.height * f};
    CGPoint origin{0, 0};
    // The overflowing axis gets a negative half-overflow offset: a 100×50 image into 50×50 gives
    // fw 0.5 and fh 1, so f is 1, scaled stays 100×50 and origin.x is (50 − 100) × 0.5 = −25.
    if (fw > fh)
        origin.y = (size.height - scaled.height) * 0.5;
    else if (fw < fh)
        origin.x = (size.width - scaled.width) * 0.5;

    // A still image is treated as its own single frame.
    const std::vector<std::shared_ptr<UIImage>> frames =
        image->images().empty() ? std::vector<std::shared_ptr<UIImage>>{image} : image->images();
    std::vector<std::shared_ptr<UIImage>> out;
    out.reserve(frames.size());
    // One non-opaque context is reused for every frame; a scale of 0 lets UIKit use the screen's
    // scale.
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    const CGContextRef context = UIGraphicsGetCurrentContext();
    for (const auto& frame : frames) {
        // Cleared per frame: otherwise transparent parts show every earlier frame.
        CGContextClearRect(context, CGRectMake(0, 0, size.width, size.height));
        vb::drawImageInRect(context, *frame, CGRectMake(origin.x, origin.y, scaled.width, scaled.height));
        // A frame that yields no image is dropped, so the output may hold fewer frames than the
        // input.
        if (auto drawn = UIGraphicsGetImageFromCurrentImageContext()) out.push_back(std::move(drawn));
    }
    UIGraphicsEndImageContext();
    // Still input comes back still: its first drawn frame, or the original when drawing produced
    // nothing; animated output keeps the original total duration.
    if (image->images().empty()) return out.empty() ? image : out.front();
    return UIImage::animatedImageWithImages(out, image->duration());
}

// Forces a still image into a decoded bitmap by redrawing it. Animated images, images without a
// CGImage, zero-sized ones and those above kMaxDecodedPixels are returned untouched, and so are
// failures to create a context or an image.
std::shared_ptr<UIImage> decodedImageWithImage(const std::shared_ptr<UIImage>& image) {
    if (!image || !image->images().empty()) return image;
    const CGImageRef cg = image->CGImage();
    if (!cg) return image;
    const size_t width = CGImageGetWidth(cg), height = CGImageGetHeight(cg);
    if (width == 0 || height == 0 || uint64_t(width) * uint64_t(height) > kMaxDecodedPixels) return image;

    const CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Device RGB reports 3 components here, and that count drives the layout choice below.
    const size_t components = CGColorSpaceGetNumberOfComponents(space);
    CGBitmapInfo info = CGImageGetBitmapInfo(cg);
    const uint32_t alpha = info & kCGBitmapAlphaInfoMask;
    const bool anyNonAlpha = alpha == kCGImageAlphaNone || alpha == kCGImageAlphaNoneSkipLast ||
                             alpha == kCGImageAlphaNoneSkipFirst;
    // With no alpha and more than one component, the target skips a leading byte; sources that
    // carry alpha go to premultiplied-first. The byte-order bits of the source are kept in both
    // cases.
    if (alpha == kCGImageAlphaNone && components > 1) {
        info = (info & ~kCGBitmapAlphaInfoMask) | kCGImageAlphaNoneSkipFirst;
    } else if (!anyNonAlpha && components == 3) {
        info = (info & ~kCGBitmapAlphaInfoMask) | kCGImageAlphaPremultipliedFirst;
    }
    // The fast path keeps the original scale and orientation exactly as the drawing path does.
    if (auto fast = redrawAtIdentity(cg, info)) return UIImage::imageWithCGImage(fast, image->scale(), image->imageOrientation());
    const CGContextRef context =
        CGBitmapContextCreate(nullptr, width, height, CGImageGetBitsPerComponent(cg), 0, space, info);
    if (!context) return image;
    CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(width), CGFloat(height)), cg);
    const CGImageRef decoded = CGBitmapContextCreateImage(context);
    if (!decoded) return image;
    return UIImage::imageWithCGImage(decoded, image->scale(), image->imageOrientation());
}

// Frames of an animated image are rescaled one by one through this same function, and the
// animation keeps its duration.
std::shared_ptr<UIImage> WCImageScaledForCacheKey(const std::string& key, const std::shared_ptr<UIImage>& image) {
    if (!image) return nullptr;
    if (!image->images().empty()) {
        std::vector<std::shared_ptr<UIImage>> frames;
        frames.reserve(image->images().size());
        for (const auto& frame : image->images()) frames.push_back(WCImageScaledForCacheKey(key, frame));
        return UIImage::animatedImageWithImages(frames, image->duration());
    }
    // Without a screen scale the image is returned unchanged.
    if (!UIScreen::mainScreen()->respondsToSelector("scale")) return image;
    CGFloat scale = 1.0;
    if (key.size() >= 8 && key.substr(key.size() - 8, 5).find("@2x.") != std::string::npos) scale = 2.0;
    return UIImage::imageWithCGImage(image->CGImage(), scale, image->imageOrientation());
}
