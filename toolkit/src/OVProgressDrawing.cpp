// Paths of the round and bar indicators and of the overlay's box. The angle constants are the float
// values of pi/2, pi and 3/2 pi, and some products are formed in float, so the paths come out exactly as
// the indicators have always drawn them.
#include "toolkit/OVProgressDrawing.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = static_cast<float>(M_PI);
constexpr float kHalfPi = static_cast<float>(M_PI_2);
constexpr float kThreeHalvesPi = static_cast<float>(3 * M_PI / 2);

// The sweep end of a progress arc that starts at the top.
float progressAngle(float progress) { return 2.0f * kPi * progress - kHalfPi; }

// A null colour leaves whatever fill colour the context already had.
void setFill(const CGContextRef& ctx, const CGColorRef& color) {
    if (color) CGContextSetFillColorWithColor(ctx, color);
}
void setStroke(const CGContextRef& ctx, const CGColorRef& color) {
    if (color) CGContextSetStrokeColorWithColor(ctx, color);
}

// The radius (w - 5)/2 keeps the 5-point stroke inside the width. For w = 37 the radius is 16, and
// the outer edge lies at 16 + 2.5 = 18.5 = w/2. The height is used only for the centre.
void drawRing(const CGContextRef& ctx, CGFloat w, CGFloat h, float progress, const CGColorRef& progressTint,
              const CGColorRef& backgroundTint) {
    const CGPoint centre = CGPointMake(w / 2, h / 2);
    const CGFloat radius = (w - 5) / 2;
    CGContextSetLineWidth(ctx, 5);
    CGContextSetLineCap(ctx, kCGLineCapRound);

    CGContextBeginPath(ctx);
    // The full background circle is stroked first so that the progress arc lands on top of it.
    CGContextAddArc(ctx, centre.x, centre.y, radius, -kHalfPi, kThreeHalvesPi, 0);
    setStroke(ctx, backgroundTint);
    CGContextStrokePath(ctx);

    CGContextBeginPath(ctx);
    // The end angle is 2πp - π/2; for progress 0.25 it is 0, a quarter turn from the top start.
    CGContextAddArc(ctx, centre.x, centre.y, radius, -kHalfPi, progressAngle(progress), 0);
    setStroke(ctx, progressTint);
    CGContextStrokePath(ctx);
}

void drawPie(const CGContextRef& ctx, CGRect bounds, float progress, const CGColorRef& progressTint,
             const CGColorRef& backgroundTint) {
    const CGFloat w = bounds.size.width, h = bounds.size.height;
    // The 2-point inset leaves room for the 2-point outline; 37-point bounds give a 33-point disc.
    const CGRect disc = CGRectInset(bounds, 2, 2);
    setStroke(ctx, progressTint);
    setFill(ctx, backgroundTint);
    CGContextSetLineWidth(ctx, 2);
    // Fill comes before stroke so the outline stays visible over the disc.
    CGContextFillEllipseInRect(ctx, disc);
    CGContextStrokeEllipseInRect(ctx, disc);

    // The wedge is white whatever the tint.
    CGContextSetRGBFillColor(ctx, 1, 1, 1, 1);
    CGContextBeginPath(ctx);
    // Starting at the centre and closing the path makes a wedge instead of a chord segment. Its
    // radius (w - 4)/2 matches the disc.
    CGContextMoveToPoint(ctx, w / 2, h / 2);
    CGContextAddArc(ctx, w / 2, h / 2, (w - 4) / 2, -kHalfPi, progressAngle(progress), 0);
    CGContextClosePath(ctx);
    CGContextFillPath(ctx);
}

// The capsule outline: straight top and bottom between two caps of radius r, 2 points inside the rect.
void addCapsule(const CGContextRef& ctx, CGFloat w, CGFloat h, float r) {
    // For h = 20, r is 8. The caps then touch y = 2 and y = 18, and the straight edges run from x
    // = 10 to w - 10.
    CGContextMoveToPoint(ctx, 2, h / 2);
    CGContextAddArcToPoint(ctx, 2, 2, r + 2, 2, r);
    CGContextAddLineToPoint(ctx, w - r - 2, 2);
    CGContextAddArcToPoint(ctx, w - 2, 2, w - 2, h / 2, r);
    CGContextAddArcToPoint(ctx, w - 2, h - 2, w - r - 2, h - 2, r);
    CGContextAddLineToPoint(ctx, r + 2, h - 2);
    CGContextAddArcToPoint(ctx, 2, h - 2, 2, h / 2, r);
}

// The upper and lower quarter of the left cap of the fill, 4 points inside the rect.
void addLeftCapTop(const CGContextRef& ctx, CGFloat h, float r2) {
    // MoveToPoint starts a new subpath. When the bottom quarter follows the top one, the fill path
    // holds two subpaths, each closed implicitly by the fill.
    CGContextMoveToPoint(ctx, 4, h / 2);
    CGContextAddArcToPoint(ctx, 4, 4, r2 + 4, 4, r2);
}
void addLeftCapBottom(const CGContextRef& ctx, CGFloat h, float r2) {
    CGContextMoveToPoint(ctx, 4, h / 2);
    CGContextAddArcToPoint(ctx, 4, h - 4, r2 + 4, h - 4, r2);
}

// The product is formed in double and then narrowed to float; w = 100 with progress 0.5 gives 50.
float barAmount(CGFloat w, float progress) { return static_cast<float>(w * static_cast<double>(progress)); }
// h = 20 gives 8. The fill's inner radius r2 is 2 less, which is 6.
float capRadius(CGFloat h) { return static_cast<float>(h) / 2 - 2; }

}  // namespace

void OVDrawRoundProgress(const CGContextRef& ctx, CGRect bounds, float progress, bool annular,
                         const CGColorRef& progressTintColor, const CGColorRef& backgroundTintColor) {
    // With a null context nothing is drawn. The save and restore keep the line width, cap and
    // colours set here from leaking to the caller.
    if (!ctx) return;
    CGContextSaveGState(ctx);
    if (annular)
        drawRing(ctx, bounds.size.width, bounds.size.height, progress, progressTintColor, backgroundTintColor);
    else
        drawPie(ctx, bounds, progress, progressTintColor, backgroundTintColor);
    CGContextRestoreGState(ctx);
}

// With w = 100 and h = 20, r2 is 6 and the thresholds are 10 and 90. Progress 0.5 gives an amount
// of 50, which is Middle. Progress 0.95 gives 95, which is RightEnd. Progress 0.05 gives 5, which
// is LeftCap. Progress 0 gives 0, which is None.
OVBarFill OVBarProgressFillCase(CGFloat width, CGFloat height, float progress) {
    const float r2 = capRadius(height) - 2;
    const float amount = barAmount(width, progress);
    if (amount >= r2 + 4 && amount <= width - r2 - 4) return OVBarFill::Middle;
    if (amount > r2 + 4 && amount > width - r2 - 4) return OVBarFill::RightEnd;
    if (amount > 0 && amount < r2 + 4) return OVBarFill::LeftCap;
    return OVBarFill::None;
}

void OVDrawBarProgress(const CGContextRef& ctx, CGRect rect, float progress, const CGColorRef& lineColor,
                       const CGColorRef& progressRemainingColor, const CGColorRef& progressColor) {
    if (!ctx) return;
    const CGFloat w = rect.size.width, h = rect.size.height;
    const float r = capRadius(h);
    CGContextSaveGState(ctx);

    CGContextSetLineWidth(ctx, 2);
    setStroke(ctx, lineColor);
    setFill(ctx, progressRemainingColor);
    CGContextBeginPath(ctx);
    addCapsule(ctx, w, h, r);
    // Filling consumes the current path, so the capsule is added again for the stroke.
    CGContextFillPath(ctx);
    CGContextBeginPath(ctx);
    addCapsule(ctx, w, h, r);
    CGContextStrokePath(ctx);

    setFill(ctx, progressColor);
    const float r2 = r - 2;
    const float amount = barAmount(w, progress);
    // The case comes from the same w, h and progress, so its thresholds agree with r and amount
    // here.
    switch (OVBarProgressFillCase(w, h, progress)) {
    case OVBarFill::Middle:
        // Two subpaths are drawn, the upper cap with a band along y = 4 and the lower cap with a
        // band along y = h - 4, each reaching to x = amount. With w = 100, h = 20 and amount 50,
        // the fill spans x 4–50 and y 4–16.
        CGContextBeginPath(ctx);
        addLeftCapTop(ctx, h, r2);
        CGContextAddLineToPoint(ctx, amount, 4);
        CGContextAddLineToPoint(ctx, amount, r2 + 4);
        addLeftCapBottom(ctx, h, r2);
        CGContextAddLineToPoint(ctx, amount, h - 4);
        CGContextAddLineToPoint(ctx, amount, r2 + 4);
        CGContextFillPath(ctx);
        break;
    case OVBarFill::RightEnd: {
        // x is how far the amount runs past the right cap's centre at w - r2 - 4, and acos gives
        // the angle where that vertical line meets the cap. With centre 90 and r2 = 6, an amount
        // of 93 gives x = 3 and a = acos(0.5), about 1.047.
        const float x = amount - static_cast<float>(w - r2 - 4);
        float a = std::acos(x / r2);
        // An amount past 96 in that example makes x/r2 greater than 1, so the result is NaN, and a
        // = 0 takes the arc to the cap's rightmost point.
        if (std::isnan(a)) a = 0;  // the amount lies beyond the cap's curve
        CGContextBeginPath(ctx);
        addLeftCapTop(ctx, h, r2);
        CGContextAddLineToPoint(ctx, w - r2 - 4, 4);
        CGContextAddArc(ctx, w - r2 - 4, h / 2, r2, kPi, -a, 0);
        CGContextAddLineToPoint(ctx, amount, h / 2);
        addLeftCapBottom(ctx, h, r2);
        CGContextAddLineToPoint(ctx, w - r2 - 4, h - 4);
        // This mirrors the upper arc below the midline: the angle is flipped and the direction
        // flag is 1.
        CGContextAddArc(ctx, w - r2 - 4, h / 2, r2, -kPi, a, 1);
        CGContextAddLineToPoint(ctx, amount, h / 2);
        CGContextFillPath(ctx);
        break;
    }
    // The whole left cap is filled up to x = r2 + 4 whatever the amount, so 5 and 9 in the example
    // draw the same shape.
    case OVBarFill::LeftCap:
        CGContextBeginPath(ctx);
        addLeftCapTop(ctx, h, r2);
        CGContextAddLineToPoint(ctx, r2 + 4, h / 2);
        addLeftCapBottom(ctx, h, r2);
        CGContextAddLineToPoint(ctx, r2 + 4, h / 2);
        CGContextFillPath(ctx);
        break;
    case OVBarFill::None:
        break;
    }
    CGContextRestoreGState(ctx);
}

// The margins are halved and truncated toward zero, then the offsets are added. Bounds of 320×480
// with a 101×101 box give (109, 189). A box 1 point wider than the bounds gives -0.5, which
// truncates to 0.
CGRect OVHUDBoxRect(CGRect bounds, CGSize boxSize, float xOffset, float yOffset) {
    const float halfX = static_cast<float>(std::trunc((bounds.size.width - boxSize.width) / 2));
    const float halfY = static_cast<float>(std::trunc((bounds.size.height - boxSize.height) / 2));
    return CGRectMake(halfX + xOffset, halfY + yOffset, boxSize.width, boxSize.height);
}

void OVDrawHUDBox(const CGContextRef& ctx, CGRect bounds, CGSize boxSize, float xOffset, float yOffset,
                  const CGColorRef& color, float opacity, bool dimBackground) {
    if (!ctx) return;
    const CGFloat w = bounds.size.width, h = bounds.size.height;
    CGContextSaveGState(ctx);
    if (dimBackground) {
        // Both stops are black, with alpha 0 at the centre and 0.75 at radius min(w, h).
        // DrawsAfterEndLocation keeps the 0.75 beyond that radius, so the corners stay dimmed.
        const CGFloat components[] = {0, 0, 0, 0, 0, 0, 0, 0.75};
        const CGFloat locations[] = {0, 1};
        const CGGradientRef gradient =
            CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, locations, 2);
        const CGPoint centre = CGPointMake(w / 2, h / 2);
        CGContextDrawRadialGradient(ctx, gradient, centre, 0, centre, std::min(w, h),
                                    kCGGradientDrawsAfterEndLocation);
    }
    // With no colour set, the box is black at the given opacity.
    if (color)
        CGContextSetFillColorWithColor(ctx, color);
    else
        CGContextSetGrayFillColor(ctx, 0, opacity);

    const CGRect box = OVHUDBoxRect(bounds, boxSize, xOffset, yOffset);
    const CGFloat minX = CGRectGetMinX(box), minY = CGRectGetMinY(box);
    const CGFloat maxX = CGRectGetMaxX(box), maxY = CGRectGetMaxY(box);
    constexpr CGFloat radius = 10;
    CGContextBeginPath(ctx);
    // The path starts on the top edge just past the top-left corner. Each AddArc joins the
    // previous point with a straight line, which gives a rectangle with corners of radius 10.
    CGContextMoveToPoint(ctx, minX + radius, minY);
    CGContextAddArc(ctx, maxX - radius, minY + radius, radius, kThreeHalvesPi, 0, 0);
    CGContextAddArc(ctx, maxX - radius, maxY - radius, radius, 0, kHalfPi, 0);
    CGContextAddArc(ctx, minX + radius, maxY - radius, radius, kHalfPi, kPi, 0);
    CGContextAddArc(ctx, minX + radius, minY + radius, radius, kPi, kThreeHalvesPi, 0);
    CGContextClosePath(ctx);
    CGContextFillPath(ctx);
    CGContextRestoreGState(ctx);
}
