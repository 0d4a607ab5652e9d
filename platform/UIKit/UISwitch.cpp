/*
 * Draws a fixed 51 by 31 point switch as a pill with a round thumb, and flips its state on a
 * completed tap. A touch that ends inside the bounds while tracking toggles the value and sends
 * ValueChanged before the control's own end handling. Calling setOn directly never sends an
 * action.
 */
#include "UIKit/UISwitch.h"

#include <cmath>

#include "UIKit/UIGraphics.h"

// Only the frame's origin is kept; its size is ignored.
UISwitch::UISwitch(CGRect frame) : UIControl(CGRectMake(frame.origin.x, frame.origin.y, 51, 31)) { setOpaque(false); }

void UISwitch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void UISwitch::setOnTintColor(const std::shared_ptr<UIColor>& c) {
    onTint_ = c;
    setNeedsDisplay();
}

void UISwitch::setThumbTintColor(const std::shared_ptr<UIColor>& c) {
    thumbTint_ = c;
    setNeedsDisplay();
}

void UISwitch::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (isEnabled() && isTracking() && !touches.empty() && pointInside(touches.front()->locationInView(self<UIView>()), event)) {
        setOn(!on_, true);
        sendActionsForControlEvents(UIControlEventValueChanged);
    }
    UIControl::touchesEnded(touches, event);
}

CGSize UISwitch::sizeThatFits(CGSize) const { return CGSizeMake(51, 31); }

void UISwitch::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // The pill sits half a point in so that 1-point strokes land on whole pixels, and its end
    // radius is half the height, 15.
    const CGRect b = CGRectMake(0.5, 0.5, 50, 30);
    const CGFloat r = b.size.height / 2;
    auto pill = [&] {
        CGContextBeginPath(ctx);
        CGContextAddArc(ctx, b.origin.x + r, b.origin.y + r, r, M_PI / 2, 3 * M_PI / 2, 0);
        CGContextAddArc(ctx, CGRectGetMaxX(b) - r, b.origin.y + r, r, -M_PI / 2, M_PI / 2, 0);
        CGContextClosePath(ctx);
    };
    pill();
    (on_ ? (onTint_ ? onTint_ : UIColor::colorWithRed(0.3, 0.85, 0.39, 1)) : UIColor::whiteColor())->setFill();
    CGContextFillPath(ctx);
    if (!on_) {
        pill();
        UIColor::colorWithWhite(0.9, 1)->setStroke();
        CGContextSetLineWidth(ctx, 1);
        CGContextStrokePath(ctx);
    }
    // The thumb is inset 1 point inside the pill and sits at the right end when on.
    const CGRect thumb = CGRectMake(on_ ? CGRectGetMaxX(b) - 2 * r + 1 : b.origin.x + 1, b.origin.y + 1, 2 * r - 2, 2 * r - 2);
    (thumbTint_ ? thumbTint_ : UIColor::whiteColor())->setFill();
    CGContextFillEllipseInRect(ctx, thumb);
    UIColor::colorWithWhite(0.8, 1)->setStroke();
    CGContextStrokeEllipseInRect(ctx, thumb);
}
