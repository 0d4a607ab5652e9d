/*
 * Paints the layer's linear gradient. Each colour is expanded to RGBA components, and the gradient
 * runs between the unit start and end points mapped onto the bounds. It is clipped to the bounds
 * and extended past both ends.
 */
#include "QuartzCore/CAGradientLayer.h"

#include <algorithm>

namespace {

// RGBA of a colour of one or three components plus alpha.
void rgba(const CGColorRef& c, CGFloat out[4]) {
    // Two components count as grey plus alpha, four or more are taken as RGBA, and any other count
    // gives opaque black.
    const size_t n = CGColorGetNumberOfComponents(c);
    const CGFloat* v = CGColorGetComponents(c);
    if (n >= 4) {
        std::copy(v, v + 4, out);
    } else if (n == 2) {
        out[0] = out[1] = out[2] = v[0];
        out[3] = v[1];
    } else {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
    }
}

}  // namespace

void CAGradientLayer::drawContents(const CGContextRef& ctx) {
    if (colors_.empty()) return;
    std::vector<CGFloat> components(colors_.size() * 4);
    for (size_t i = 0; i < colors_.size(); ++i) rgba(colors_[i], &components[i * 4]);
    // Locations are used only when there is exactly one per colour; otherwise null is passed and
    // the colours are spaced evenly.
    const bool given = locations_.size() == colors_.size();
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components.data(), given ? locations_.data() : nullptr,
                                                        colors_.size());
    if (!gradient) return;
    const CGRect b = bounds();
    // Start and end are unit coordinates over the bounds; start (0.5, 0) in bounds 0,0,100,40
    // lands at (50, 0).
    const CGPoint start = CGPointMake(b.origin.x + start_.x * b.size.width, b.origin.y + start_.y * b.size.height);
    const CGPoint end = CGPointMake(b.origin.x + end_.x * b.size.width, b.origin.y + end_.y * b.size.height);
    // The saved state keeps the clip from leaking into whatever the caller draws next.
    CGContextSaveGState(ctx);
    CGContextClipToRect(ctx, b);
    CGContextDrawLinearGradient(ctx, gradient, start, end, kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    CGContextRestoreGState(ctx);
}
