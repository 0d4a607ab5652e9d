// Images as the toolkit sees them: a CGImage with a scale and an orientation that is recorded, not applied.
//
//   auto photo = UIImage::imageWithData(NSData::dataWithContentsOfFile(path));   // null with a logged reason
//   CGSize points = photo->size();                        // pixels / scale, swapped for left/right orientations
//   auto jpeg = UIImageJPEGRepresentation(photo, 0.9);    // EXIF orientation written, pixels as stored
#pragma once

#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>
#include <UIKit/UIGeometry.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum UIImageOrientation : NSInteger {
    UIImageOrientationUp = 0,
    UIImageOrientationDown = 1,
    UIImageOrientationLeft = 2,
    UIImageOrientationRight = 3,
    UIImageOrientationUpMirrored = 4,
    UIImageOrientationDownMirrored = 5,
    UIImageOrientationLeftMirrored = 6,
    UIImageOrientationRightMirrored = 7,
};

enum UIImageRenderingMode : NSInteger {
    UIImageRenderingModeAutomatic = 0,
    UIImageRenderingModeAlwaysOriginal = 1,
    UIImageRenderingModeAlwaysTemplate = 2,
};

enum UIImageResizingMode : NSInteger { UIImageResizingModeTile = 0, UIImageResizingModeStretch = 1 };

class UIImage : public NSObject {
public:
    // Decodes JPEG, PNG, the first frame of a GIF, or WebP. The EXIF orientation becomes imageOrientation;
    // the pixels stay as stored. Null (logged) for missing, empty or undecodable data.
    static std::shared_ptr<UIImage> imageWithData(const std::shared_ptr<NSData>& data, CGFloat scale = 1.0);
    static std::shared_ptr<UIImage> initWithData(const std::shared_ptr<NSData>& data) { return imageWithData(data); }
    // As imageWithData for a large photo that may never be drawn (a camera still): the header is read now
    // (null, logged, when it cannot be), the encoded bytes are kept, and the pixels are decoded on the first
    // CGImage() and kept from then on.
    static std::shared_ptr<UIImage> imageWithDataDecodedOnUse(const std::shared_ptr<NSData>& data, CGFloat scale = 1.0);
    // Reads and decodes a file; a name ending in "@2x" or "@3x" before its extension gives that scale.
    // Null (logged) when it cannot be read or decoded.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
    static std::shared_ptr<UIImage> initWithContentsOfFile(const std::string& path) {
        return imageWithContentsOfFile(path);
    }
    // Wraps an existing CGImage (shared, not copied). Null for a null image.
    static std::shared_ptr<UIImage> imageWithCGImage(const CGImageRef& image, CGFloat scale = 1.0,
                                                     UIImageOrientation orientation = UIImageOrientationUp);
    static std::shared_ptr<UIImage> initWithCGImage(const CGImageRef& image, CGFloat scale,
                                                    UIImageOrientation orientation) {
        return imageWithCGImage(image, scale, orientation);
    }
    // Asks the resolver installed with setNamedImageResolver (the application bundle's images); none by
    // default, so the answer is null.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);
    using NamedImageResolver = std::function<std::shared_ptr<UIImage>(const std::string& name)>;
    static void setNamedImageResolver(NamedImageResolver resolver);
    // An animated image over the frames, played in `duration` seconds. Its size and scale are the first
    // frame's; it has no CGImage of its own. Null for no frames.
    static std::shared_ptr<UIImage> animatedImageWithImages(const std::vector<std::shared_ptr<UIImage>>& images,
                                                            NSTimeInterval duration);

    // Size in points, in display orientation: pixels / scale, width and height swapped for the left and
    // right orientations.
    CGSize size() const;
    CGFloat scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    // The pixels as stored; null for animated images (and for deferred bytes that turn out undecodable).
    CGImageRef CGImage() const;
    // The encoded bytes an image decoded on use was made from; null for other images.
    std::shared_ptr<NSData> encodedData() const;
    // False while an image made by imageWithDataDecodedOnUse has not been decoded; true otherwise.
    bool isDecoded() const;
    // Frames of an animated image; empty for a still one.
    const std::vector<std::shared_ptr<UIImage>>& images() const { return images_; }
    NSTimeInterval duration() const { return duration_; }

    UIImageRenderingMode renderingMode() const { return renderingMode_; }
    // The same pixels with another rendering mode (template images are tinted by their views).
    std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;
    UIEdgeInsets capInsets() const { return capInsets_; }
    UIImageResizingMode resizingMode() const { return resizingMode_; }
    // The same pixels with cap insets kept for the views that stretch the image.
    std::shared_ptr<UIImage> resizableImageWithCapInsets(UIEdgeInsets insets,
                                                         UIImageResizingMode mode = UIImageResizingModeTile) const;

    std::string description() const override;

private:
    struct Deferred;
    std::shared_ptr<UIImage> copy() const;

    CGImageRef image_;
    std::shared_ptr<Deferred> deferred_;  // shared by copies, so the bytes are decoded once
    CGFloat scale_ = 1;
    UIImageOrientation orientation_ = UIImageOrientationUp;
    std::vector<std::shared_ptr<UIImage>> images_;
    NSTimeInterval duration_ = 0;
    UIImageRenderingMode renderingMode_ = UIImageRenderingModeAutomatic;
    UIEdgeInsets capInsets_;
    UIImageResizingMode resizingMode_ = UIImageResizingModeTile;
};

// PNG of the pixels as stored (orientation not applied, not recorded); null for a null or animated image.
std::shared_ptr<NSData> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);
// JPEG at `quality` (0..1) of the pixels as stored, with the orientation recorded as EXIF "Orientation";
// null for a null or animated image.
std::shared_ptr<NSData> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat quality);

namespace vb {
// Draws the image upright into `rect` of a context in UIKit coordinates (y down, as drawRect: and image
// contexts have them): the orientation is applied and the stored pixels scaled into the rectangle.
// The body of UIImage's drawInRect:, for the code that owns the current context.
void drawImageInRect(const CGContextRef& context, const UIImage& image, CGRect rect,
                     CGBlendMode mode = kCGBlendModeNormal, CGFloat alpha = 1.0);
// True for the quarter turns, whose stored pixels are h x w for a w x h display size.
bool orientationSwapsAxes(UIImageOrientation orientation);
// Turns and mirrors stored pixels into display orientation within a y-up (0, 0, w, h) box, w x h being
// the display size; the stored pixels are then drawn at (0, 0) in their own (possibly swapped) size.
CGAffineTransform orientationTransform(UIImageOrientation orientation, CGFloat w, CGFloat h);
}  // namespace vb

// EXIF orientation (1-8) to UIImageOrientation and back; values outside 1-8 read as up.
UIImageOrientation UIImageOrientationFromEXIF(int exif);
int UIImageOrientationToEXIF(UIImageOrientation orientation);
