/*
 * Draws a circular progress indicator: the layer paints a track disc, a progress sector running
 * clockwise from the top, optional round caps at both of its ends, then clears the centre to leave
 * a ring whose width is thicknessRatio of the radius. The view keeps every setting on that layer
 * and asks for a redraw after each change. It animates progress through the layer's "progress"
 * key. Indeterminate mode is a repeating rotation of the whole layer stored under its own key, so
 * whether that animation is present is the mode.
 */
#include "browser/CPCircularProgressView.h"

#include <UIKit/UIGraphics.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* kIndeterminateAnimationKey = "indeterminateAnimation";
constexpr const char* kProgressKey = "progress";
// The largest float below 1: a full progress still draws as an (almost) closed sector.
constexpr CGFloat kMaxDrawnProgress = 0.99999988;
}  // namespace

std::shared_ptr<UIColor> CPCircularProgressLayer::trackTintColor() const {
    // dynamic_pointer_cast yields null when the stored object is not a UIColor.
    return std::dynamic_pointer_cast<UIColor>(valueForKey("trackTintColor").object());
}

void CPCircularProgressLayer::setTrackTintColor(const std::shared_ptr<UIColor>& color) { setValue(Value(color), "trackTintColor"); }

std::shared_ptr<UIColor> CPCircularProgressLayer::progressTintColor() const {
    return std::dynamic_pointer_cast<UIColor>(valueForKey("progressTintColor").object());
}

void CPCircularProgressLayer::setProgressTintColor(const std::shared_ptr<UIColor>& color) {
    setValue(Value(color), "progressTintColor");
}

bool CPCircularProgressLayer::needsDisplayForKey(const std::string& key) const {
    // Returning true for "progress" makes the layer redraw on every frame of a progress animation,
    // not only when the value is set.
    return key == kProgressKey || CALayer::needsDisplayForKey(key);
}

void CPCircularProgressLayer::drawInContext(const CGContextRef& ctx) {
    const CGRect b = bounds();
    const CGFloat w = b.size.width, h = b.size.height;
    // The middle of the bounds, so a ring that is not square stays inside them.
    const CGPoint centre = CGPointMake(w / 2, h / 2);
    const CGFloat radius = std::min(w, h) / 2;
    // Without the cap, progress 1 would give an end angle of 3π/2, the same as the start angle.
    const CGFloat p = std::min(progress(), kMaxDrawnProgress);
    const CGFloat t = thicknessRatio();
    auto fill = [&](const std::shared_ptr<UIColor>& color) {
        CGContextSetFillColorWithColor(ctx, color ? color->CGColor() : nullptr);
    };

    fill(trackTintColor());
    CGContextBeginPath(ctx);
    CGContextMoveToPoint(ctx, centre.x, centre.y);
    CGContextAddArc(ctx, centre.x, centre.y, radius, -M_PI / 2, 3 * M_PI / 2, 0);  // the whole disc from the top
    CGContextClosePath(ctx);
    CGContextFillPath(ctx);

    if (p > 0) {
        // The start angle 3π/2 is the same direction as −π/2, the top. Example: p = 0.25 gives end
        // = π/2 − π/2 = 0, the right-hand side.
        const CGFloat end = 2 * M_PI * p - M_PI / 2;
        fill(progressTintColor());
        CGContextBeginPath(ctx);
        CGContextMoveToPoint(ctx, centre.x, centre.y);
        CGContextAddArc(ctx, centre.x, centre.y, radius, 3 * M_PI / 2, end, 0);  // y down: clockwise on screen
        CGContextClosePath(ctx);
        CGContextFillPath(ctx);

        // Each cap is a disc as wide as the ring (d). The first sits at the top, inside the outer
        // edge. The second sits on the ring's middle circle at the end angle. Example: radius 50
        // and t 0.3 give d = 15 and mid = 42.5.
        if (roundedCorners() != 0) {
            const CGFloat d = radius * t;
            CGContextAddEllipseInRect(ctx, CGRectMake(centre.x - d / 2, centre.y - radius, d, d));
            CGContextFillPath(ctx);
            const CGFloat mid = radius * (1 - t / 2);
            const CGFloat x = centre.x + mid * std::cos(static_cast<float>(end));
            const CGFloat y = centre.y + mid * std::sin(static_cast<float>(end));
            CGContextAddEllipseInRect(ctx, CGRectMake(x - d / 2, y - d / 2, d, d));
            CGContextFillPath(ctx);
        }
    }

    // Clear blend mode punches out the inner disc, and normal mode is restored afterwards.
    // Example: radius 50 and t 0.3 give inner 35, a ring 15 wide; t = 1 gives inner 0 and a full
    // pie.
    const CGFloat inner = radius * (1 - t);
    CGContextSetBlendMode(ctx, kCGBlendModeClear);
    CGContextAddEllipseInRect(ctx, CGRectMake(centre.x - inner, centre.y - inner, 2 * inner, 2 * inner));
    CGContextFillPath(ctx);
    CGContextSetBlendMode(ctx, kCGBlendModeNormal);
}

void CPCircularProgressLayer::paintInContext(const CGContextRef& ctx) {
    // Renders the layer's own contents when they are stale or absent, then copies them into the
    // given context.
    if (needsDisplay() || !contents()) display();
    drawContents(ctx);
}

// ---- The view ----

std::shared_ptr<CPCircularProgressView> CPCircularProgressView::initWithFrame(CGRect frame) {
    return std::make_shared<CPCircularProgressView>(frame);
}

// The backing layer is made a CPCircularProgressLayer here, which is what lets
// circularProgressLayer use a static cast.
CPCircularProgressView::CPCircularProgressView(CGRect frame) : UIView(frame, CPCircularProgressLayer::layer()) {
    auto l = circularProgressLayer();
    l->setTrackTintColor(UIColor::colorWithWhite(1.0, 0.3));
    l->setProgressTintColor(UIColor::whiteColor());
    l->setThicknessRatio(0.3);
    l->setRoundedCorners(0);
    l->setProgress(0);
    setBackgroundColor(UIColor::clearColor());
}

std::shared_ptr<CPCircularProgressLayer> CPCircularProgressView::circularProgressLayer() const {
    return std::static_pointer_cast<CPCircularProgressLayer>(layer());
}

void CPCircularProgressView::didMoveToWindow() {
    // Matches the contents scale to the screen, but only once the view is in a window.
    if (window()) circularProgressLayer()->setContentsScale(UIScreen::mainScreen()->scale());
}

void CPCircularProgressView::redraw() {
    circularProgressLayer()->setNeedsDisplay();
    // Both layer and view are marked, since drawRect paints through the layer.
    setNeedsDisplay();
}

void CPCircularProgressView::setProgress(CGFloat progress, bool animated) {
    auto l = circularProgressLayer();
    // A new progress value stops the spin and any earlier progress animation.
    l->removeAnimationForKey(kIndeterminateAnimationKey);
    l->removeAnimationForKey(kProgressKey);
    const CGFloat pinned = std::clamp(progress, CGFloat(0), CGFloat(1));
    if (animated) {
        const float from = static_cast<float>(l->progress()), to = static_cast<float>(pinned);
        auto animation = CABasicAnimation::animationWithKeyPath(kProgressKey);
        // The duration in seconds equals the distance covered: 0.2 to 0.7 lasts 0.5 s.
        animation->setDuration(std::fabs(from - to));
        animation->setTimingFunction(kCAMediaTimingFunctionEaseInEaseOut);
        animation->fromValue = from;
        animation->toValue = to;
        l->addAnimation(animation, kProgressKey);
    } else {
        l->setNeedsDisplay();
    }
    // The model value is set after the animation is added, so the layer keeps the new value once
    // the animation ends.
    l->setProgress(pinned);
    setNeedsDisplay();
}

void CPCircularProgressView::setTrackTintColor(const std::shared_ptr<UIColor>& color) {
    circularProgressLayer()->setTrackTintColor(color);
    redraw();
}

void CPCircularProgressView::setProgressTintColor(const std::shared_ptr<UIColor>& color) {
    circularProgressLayer()->setProgressTintColor(color);
    redraw();
}

void CPCircularProgressView::setRoundedCorners(NSInteger rounded) {
    circularProgressLayer()->setRoundedCorners(rounded);
    redraw();
}

void CPCircularProgressView::setThicknessRatio(CGFloat ratio) {
    // Clamped because the drawing uses 1 − t for the inner radius.
    circularProgressLayer()->setThicknessRatio(std::clamp(ratio, CGFloat(0), CGFloat(1)));
    redraw();
}

NSInteger CPCircularProgressView::indeterminate() const {
    return layer()->animationForKey(kIndeterminateAnimationKey) ? 1 : 0;
}

void CPCircularProgressView::setIndeterminate(NSInteger indeterminate) {
    if (indeterminate != 0 && !this->indeterminate()) {
        auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation");
        // The sign of the argument picks the direction: +2π or −2π per turn.
        spin->byValue = static_cast<float>(indeterminate > 0 ? 2 * M_PI : -2 * M_PI);
        spin->setDuration(indeterminateDuration_);
        // HUGE_VALF repeats the turn without end.
        spin->setRepeatCount(HUGE_VALF);
        layer()->addAnimation(spin, kIndeterminateAnimationKey);
    } else {
        layer()->removeAnimationForKey(kIndeterminateAnimationKey);
    }
}

void CPCircularProgressView::drawRect(CGRect) { circularProgressLayer()->paintInContext(UIGraphicsGetCurrentContext()); }
