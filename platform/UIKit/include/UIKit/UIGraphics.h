// UIKit drawing contexts (y grows downwards) and rendering a view tree into a bitmap or a PNG.
//
//   auto ctx = vb::renderView(window, 2.0);                 // RGBA, premultiplied, top row first
//   vb::writeViewPNG(window, outputDir + "/screen.png");    // for a person to look at
//   UIGraphicsBeginImageContextWithOptions(size, false, 1); ...; auto img = UIGraphicsGetImageFromCurrentImageContext();
#pragma once

#include <CoreGraphics/CGContext.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <string>

class UIView;
class UIImage;

// The context drawRect: draws into; null outside drawing.
CGContextRef UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(const CGContextRef& context);
void UIGraphicsPopContext();
// A bitmap context of size x scale pixels (scale <= 0: the main screen's), UIKit coordinates, made current.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
void UIGraphicsBeginImageContext(CGSize size);
// The image of the current image context; null when none is open.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();

namespace vb {

// A new RGBA (premultiplied, alpha last) bitmap of the view's bounds at scale, white-free: transparent
// where nothing draws. Composed from what each visible view last drew: its background colour, its
// layer's contents, its sublayers and then its subviews in order, moved by its center, transform and
// bounds origin, clipped when it clips to bounds. A view marked for display and not drawn since is drawn
// first, at this scale; no other drawRect: runs. Null for a null view or an empty size.
CGContextRef renderView(const std::shared_ptr<UIView>& view, CGFloat scale = 1.0);
// Composes view (and its subviews) into a UIKit context at its current transform, as renderView does.
void drawViewHierarchy(const std::shared_ptr<UIView>& view, const CGContextRef& context);
// renderView, then PNG; false with a logged reason on failure.
bool writeViewPNG(const std::shared_ptr<UIView>& view, const std::string& path, CGFloat scale = 1.0);
// RGBA of one pixel of a rendered bitmap (premultiplied as stored); {0,0,0,0} outside it.
struct RGBA {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const RGBA&) const = default;
};
RGBA pixelAt(const CGContextRef& bitmap, size_t x, size_t y);

}  // namespace vb
