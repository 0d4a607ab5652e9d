// Layer painting: self-drawn contents and the layer tree into a UIKit-style context.
#include <algorithm>
#include <cmath>

#include "QuartzCore/CALayer.h"

namespace {

void addRoundedBounds(const CGContextRef& ctx, CGRect b, CGFloat radius) {
    // The radius is clamped to half the shorter side, so 30 on a 40x100 rect becomes 20; zero or
    // less adds a plain rectangle.
    radius = std::min({radius, b.size.width / 2, b.size.height / 2});
    if (radius <= 0) {
        CGContextAddRect(ctx, b);
        return;
    }
    CGContextAddPath(ctx, CGPathCreateWithRoundedRect(b, radius, radius, nullptr));
}

// Draws an image upright into rect of a y-down context.
void drawUpright(const CGContextRef& ctx, const CGImageRef& image, CGRect rect) {
    CGContextSaveGState(ctx);
    // The image's y-up drawing is flipped so it lands top-up inside rect.
    CGContextTranslateCTM(ctx, rect.origin.x, rect.origin.y + rect.size.height);
    CGContextScaleCTM(ctx, 1, -1);
    CGContextDrawImage(ctx, CGRectMake(0, 0, rect.size.width, rect.size.height), image);
    CGContextRestoreGState(ctx);
}

// True when no pixel of a bitmap context was painted.
bool isBlank(const CGContextRef& ctx) {
    const auto* p = static_cast<const uint8_t*>(CGBitmapContextGetData(ctx));
    // Only width * 4 bytes of each row are scanned, skipping row padding; alpha counts too, so any
    // non-zero byte means painted.
    const size_t rowBytes = CGBitmapContextGetBytesPerRow(ctx), used = CGBitmapContextGetWidth(ctx) * 4;
    for (size_t y = 0, h = CGBitmapContextGetHeight(ctx); y < h; ++y, p += rowBytes)
        if (std::any_of(p, p + used, [](uint8_t v) { return v != 0; })) return false;
    return true;
}

}  // namespace

void CALayer::display(CGPoint phase) {
    needsDisplay_ = false;
    const CGRect b = bounds();
    // A contentsScale of zero or less counts as 1.
    const CGFloat scale = contentsScale_ > 0 ? contentsScale_ : 1;
    phase = CGPointMake(std::clamp<CGFloat>(phase.x, 0, 1), std::clamp<CGFloat>(phase.y, 0, 1));
    // The bitmap covers the bounds times the scale, plus a sub-pixel phase clamped to 0..1,
    // rounded up; width 10.3 at scale 2 with phase 0.5 gives ceil(21.1) = 22 pixels.
    const auto w = static_cast<size_t>(std::ceil(b.size.width * scale + phase.x));
    const auto h = static_cast<size_t>(std::ceil(b.size.height * scale + phase.y));
    // Old contents are dropped before any early return, so empty bounds or a failed context leave
    // no stale bitmap.
    contents_ = nullptr;
    drawnRect_ = CGRectNull;
    if (b.size.width <= 0 || b.size.height <= 0 || !w || !h) return;
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    if (!ctx) return;
    // Flips to y-down user space in points, then shifts so the bounds origin lands at the phase
    // offset in pixels.
    CGContextTranslateCTM(ctx, 0, static_cast<CGFloat>(h));
    CGContextScaleCTM(ctx, scale, -scale);
    CGContextTranslateCTM(ctx, phase.x / scale - b.origin.x, phase.y / scale - b.origin.y);
    drawInContext(ctx);
    // Most views paint nothing of their own; they keep no bitmap.
    if (isBlank(ctx)) return;
    contents_ = CGBitmapContextCreateImage(ctx);
    // drawnRect_ is in bounds-relative points and starts phase/scale before the bounds origin;
    // phase 0.5 at scale 2 gives x = -0.25 and width 22 / 2 = 11.
    drawnRect_ = CGRectMake(-phase.x / scale, -phase.y / scale, static_cast<CGFloat>(w) / scale, static_cast<CGFloat>(h) / scale);
}

void CALayer::drawInContext(const CGContextRef& ctx) {
    if (delegate_) delegate_->drawLayer(*this, ctx);
}

void CALayer::setValue(const Value& value, const std::string& key) {
    values_[key] = value;
    // Any key is stored; a redraw is requested only for keys that needsDisplayForKey names.
    if (needsDisplayForKey(key)) setNeedsDisplay();
}

Value CALayer::valueForKey(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

void CALayer::drawContents(const CGContextRef& ctx) {
    // Redraws lazily when flagged; the bitmap is placed at drawnRect_ offset by the bounds origin,
    // or over the whole bounds when nothing recorded it.
    if (needsDisplay_) display();
    if (!contents_) return;
    const CGRect b = bounds();
    drawUpright(ctx, contents_, CGRectIsNull(drawnRect_) ? b : CGRectOffset(drawnRect_, b.origin.x, b.origin.y));
}

void CALayer::renderInContext(const CGContextRef& ctx) { renderWithAlpha(ctx, 1); }

void CALayer::renderWithAlpha(const CGContextRef& ctx, CGFloat inheritedAlpha) {
    // Opacity multiplies down the tree, so a hidden or fully transparent layer skips its sublayers
    // as well.
    const CGFloat alpha = inheritedAlpha * opacity_;
    if (!ctx || hidden_ || alpha <= 0) return;
    CGContextSaveGState(ctx);
    CGContextSetAlpha(ctx, alpha);
    // The clip comes first so the background, contents, sublayers and border are all cut to the
    // rounded bounds; the border is drawn last, over the sublayers.
    if (masksToBounds_) clipToBoundsInContext(ctx);
    renderBackgroundInContext(ctx);
    drawContents(ctx);
    renderSublayersInContext(ctx, alpha);
    renderBorderInContext(ctx);
    CGContextRestoreGState(ctx);
}

void CALayer::clipToBoundsInContext(const CGContextRef& ctx) const {
    CGContextBeginPath(ctx);
    addRoundedBounds(ctx, bounds_, cornerRadius_);
    CGContextClip(ctx);
}

void CALayer::renderBackgroundInContext(const CGContextRef& ctx) const {
    if (!backgroundColor_ || CGColorGetAlpha(backgroundColor_) <= 0) return;
    CGContextSetFillColorWithColor(ctx, backgroundColor_);
    CGContextBeginPath(ctx);
    addRoundedBounds(ctx, bounds_, cornerRadius_);
    CGContextFillPath(ctx);
}

void CALayer::renderBorderInContext(const CGContextRef& ctx) const {
    if (borderWidth_ <= 0 || !borderColor_) return;
    CGContextSetStrokeColorWithColor(ctx, borderColor_);
    CGContextSetLineWidth(ctx, borderWidth_);
    CGContextBeginPath(ctx);
    // The stroke is inset by half its width so it stays inside the bounds, and the radius shrinks
    // by the same amount; width 4 with radius 10 gives inset 2 and radius 8.
    addRoundedBounds(ctx, CGRectInset(bounds_, borderWidth_ / 2, borderWidth_ / 2), std::max<CGFloat>(0, cornerRadius_ - borderWidth_ / 2));
    CGContextStrokePath(ctx);
}

void CALayer::renderSublayersInContext(const CGContextRef& ctx, CGFloat alpha) {
    if (!ctx) return;
    // Sorting a copy leaves sublayers_ in insertion order, and stable_sort keeps that order among
    // equal zPosition values.
    auto layers = sublayers_;
    std::stable_sort(layers.begin(), layers.end(), [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    for (const auto& sub : layers) {
        CGContextSaveGState(ctx);
        // Each sublayer draws in its own coordinates through transformToSuperlayer, and the saved
        // state keeps one sublayer's transform and alpha from reaching the next.
        CGContextConcatCTM(ctx, sub->transformToSuperlayer());
        sub->renderWithAlpha(ctx, alpha);
        CGContextRestoreGState(ctx);
    }
}
