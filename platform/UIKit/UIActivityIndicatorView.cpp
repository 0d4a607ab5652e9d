/*
 * Draws a spinner view sized by its style: 37 points square for white-large, 20 otherwise. It
 * starts hidden and is shown while animating. Stopping hides it only when hidesWhenStopped is set.
 * Drawing renders twelve spokes around the centre, each more opaque than the one before.
 */
#include "UIKit/UIActivityIndicatorView.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIGraphics.h"

namespace {
CGFloat sideFor(UIActivityIndicatorViewStyle style) { return style == UIActivityIndicatorViewStyleWhiteLarge ? 37 : 20; }
}  // namespace

std::shared_ptr<UIActivityIndicatorView> UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle style) {
    return std::make_shared<UIActivityIndicatorView>(style);
}

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : UIView(CGRectMake(0, 0, sideFor(style), sideFor(style))), style_(style) {
    // The gray style draws in gray; any other style draws in white.
    color_ = style == UIActivityIndicatorViewStyleGray ? UIColor::grayColor() : UIColor::whiteColor();
    setUserInteractionEnabled(false);
    setOpaque(false);
    // Hidden at creation because it is not animating yet.
    setHidden(true);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    color_ = style == UIActivityIndicatorViewStyleGray ? UIColor::grayColor() : UIColor::whiteColor();
    CGRect f = frame();
    // Keeps the origin and resizes to the new style's side, e.g. from 20 to 37 for white-large.
    setFrame(CGRectMake(f.origin.x, f.origin.y, sideFor(style), sideFor(style)));
}

void UIActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Turning hiding on while stopped hides the view at once; turning it off shows the view even
    // when it is stopped.
    setHidden(h && !animating_);
}

CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const { return CGSizeMake(sideFor(style_), sideFor(style_)); }

void UIActivityIndicatorView::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx || !color_) return;
    const CGRect b = bounds();
    // r is half the shorter side; for the 20-point default r = 10 and the line width is max(1,
    // 10/6), about 1.67.
    const CGFloat cx = CGRectGetMidX(b), cy = CGRectGetMidY(b), r = std::min(b.size.width, b.size.height) / 2;
    CGContextSetLineWidth(ctx, std::max<CGFloat>(1, r / 6));
    CGContextSetLineCap(ctx, kCGLineCapRound);
    for (int i = 0; i < 12; ++i) {
        const CGFloat angle = i * M_PI / 6;
        // Spokes sit 30 degrees apart, with alpha rising from 0.3 times the colour's alpha at
        // spoke 0 to the full alpha at spoke 11.
        CGContextSetRGBStrokeColor(ctx, color_->red(), color_->green(), color_->blue(), color_->alpha() * (0.3 + 0.7 * i / 11.0));
        CGContextBeginPath(ctx);
        // Each spoke runs from half the radius out to nine tenths of it.
        CGContextMoveToPoint(ctx, cx + std::cos(angle) * r * 0.5, cy + std::sin(angle) * r * 0.5);
        CGContextAddLineToPoint(ctx, cx + std::cos(angle) * r * 0.9, cy + std::sin(angle) * r * 0.9);
        CGContextStrokePath(ctx);
    }
}
