// UIKit contexts and the view-tree renderer.
#include "UIKit/UIGraphics.h"

#include <cmath>
#include <vector>

#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIView.h"

namespace {

// Per-thread stack of current drawing contexts. UIGraphicsGetCurrentContext reads its top, and
// callers must balance pushes and pops.
std::vector<CGContextRef>& contextStack() {
    static thread_local std::vector<CGContextRef> stack;
    return stack;
}

struct ImageContext {
    CGContextRef context;
    CGFloat scale;
};
// Image contexts stack separately, each with the scale its image is made at. Every begin pushes
// onto both stacks, and every end pops both.
std::vector<ImageContext>& imageStack() {
    static thread_local std::vector<ImageContext> stack;
    return stack;
}

// A premultiplied RGBA bitmap with UIKit's top-left origin at points x scale.
CGContextRef makeBitmap(CGSize size, CGFloat scale) {
    // Pixel sizes round up: 10.2 points at scale 2 is 20.4, so 21 pixels.
    const size_t w = static_cast<size_t>(std::ceil(size.width * scale));
    const size_t h = static_cast<size_t>(std::ceil(size.height * scale));
    // Zero pixels on either axis gives no context.
    if (!w || !h) return nullptr;
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    if (!ctx) return nullptr;
    // Bitmap space is y-up with its origin at the bottom. Moving the origin to row h and scaling y
    // by -scale puts point (0,0) at the top-left pixel.
    CGContextTranslateCTM(ctx, 0, static_cast<CGFloat>(h));
    CGContextScaleCTM(ctx, scale, -scale);
    return ctx;
}

// The current user space of a bitmap context to its pixels, rows top down.
CGAffineTransform contextToPixels(const CGContextRef& ctx) {
    const auto height = static_cast<CGFloat>(CGBitmapContextGetHeight(ctx));
    // The CTM maps into the bitmap's y-up device space. Concatenating a flip by the height turns
    // that into rows counted from the top, which is what displayViewIfNeeded receives.
    return CGAffineTransformConcat(CGContextGetCTM(ctx), CGAffineTransformMake(1, 0, 0, -1, 0, height));
}

// Composes a view tree from what each view last drew: its layer's background, contents, sublayers, the
// subviews, then the border. A view marked since is drawn first, at the picture's scale.
void drawTree(const std::shared_ptr<UIView>& view, const CGContextRef& ctx, CGFloat inheritedAlpha, CGFloat scale) {
    // Alpha multiplies down the tree: a 0.5 view under a 0.5 parent draws at 0.25. A hidden view,
    // or one at zero alpha, skips its whole subtree.
    const CGFloat alpha = inheritedAlpha * view->alpha();
    if (view->isHidden() || alpha <= 0) return;
    const auto& layer = view->layer();
    CGContextSaveGState(ctx);
    CGContextSetAlpha(ctx, alpha);
    if (view->clipsToBounds()) layer->clipToBoundsInContext(ctx);
    layer->renderBackgroundInContext(ctx);
    // A dirty view's contents are redrawn before compositing, so the picture shows its current
    // drawing.
    if (view->needsDisplay()) vb::displayViewIfNeeded(*view, scale, contextToPixels(ctx));
    layer->renderContentsInContext(ctx);
    layer->renderSublayersInContext(ctx, alpha);
    for (const auto& sub : vb::subviewsBackToFront(*view)) {
        CGContextSaveGState(ctx);
        // The per-subview save and restore keeps each subview's layer transform, clip and alpha
        // from reaching its siblings.
        CGContextConcatCTM(ctx, sub->layer()->transformToSuperlayer());
        drawTree(sub, ctx, alpha, scale);
        CGContextRestoreGState(ctx);
    }
    // The border is drawn after the subviews, so it lies on top of them.
    layer->renderBorderInContext(ctx);
    CGContextRestoreGState(ctx);
}

// Pixels per point of a context: the scale of its current transform.
CGFloat pixelScale(const CGContextRef& ctx) {
    const CGAffineTransform m = CGContextGetCTM(ctx);
    // Uses the square root of the absolute determinant: a CTM scaling by (2, -2) gives sqrt(4) =
    // 2. A degenerate transform falls back to 1.
    const CGFloat s = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    return s > 0 ? s : 1;
}

}  // namespace

CGContextRef UIGraphicsGetCurrentContext() { return contextStack().empty() ? nullptr : contextStack().back(); }

void UIGraphicsPushContext(const CGContextRef& context) { contextStack().push_back(context); }

void UIGraphicsPopContext() {
    // Popping an empty stack does nothing.
    if (!contextStack().empty()) contextStack().pop_back();
}

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool, CGFloat scale) {
    // A scale of zero or less means the main screen's scale.
    if (scale <= 0) scale = UIScreen::mainScreen()->scale();
    auto ctx = makeBitmap(size, scale);
    // The entry is pushed even when the bitmap could not be made, so the matching end still pops
    // both stacks in step.
    imageStack().push_back({ctx, scale});
    UIGraphicsPushContext(ctx);
}

// Uses scale 1, not the screen's scale.
void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1); }

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    // Gives nullptr when no image context is open or its bitmap could not be made.
    if (imageStack().empty() || !imageStack().back().context) return nullptr;
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(imageStack().back().context), imageStack().back().scale);
}

void UIGraphicsEndImageContext() {
    if (imageStack().empty()) return;
    // Pops the top of the context stack, so any contexts pushed since the begin must already have
    // been popped.
    imageStack().pop_back();
    UIGraphicsPopContext();
}

namespace vb {

void drawViewHierarchy(const std::shared_ptr<UIView>& view, const CGContextRef& context) {
    // The picture's scale is read from the context's own transform.
    if (view && context) drawTree(view, context, 1, pixelScale(context));
}

CGContextRef renderView(const std::shared_ptr<UIView>& view, CGFloat scale) {
    if (!view || scale <= 0) return nullptr;
    const CGRect b = view->bounds();
    auto ctx = makeBitmap(b.size, scale);
    if (!ctx) return nullptr;
    // Shifts the drawing so the bounds origin lands on the bitmap's top-left pixel.
    CGContextTranslateCTM(ctx, -b.origin.x, -b.origin.y);
    drawTree(view, ctx, 1, scale);
    return ctx;
}

bool writeViewPNG(const std::shared_ptr<UIView>& view, const std::string& path, CGFloat scale) {
    auto ctx = renderView(view, scale);
    if (!ctx) {
        NSLog("writeViewPNG: nothing to render for %@", path);
        return false;
    }
    return CGContextWritePNGSnapshot(ctx, path);
}

RGBA pixelAt(const CGContextRef& bitmap, size_t x, size_t y) {
    if (!bitmap || x >= CGBitmapContextGetWidth(bitmap) || y >= CGBitmapContextGetHeight(bitmap)) return {};
    // Reads 4 bytes per pixel in R, G, B, A order, premultiplied, as makeBitmap lays them out. A
    // null bitmap or an out-of-range point gives a default value.
    auto* p = static_cast<const uint8_t*>(CGBitmapContextGetData(bitmap)) + y * CGBitmapContextGetBytesPerRow(bitmap) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace vb
