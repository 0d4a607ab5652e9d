/*
 * Turns a real or simulated tap into an ended gesture, then resets it to possible so the same
 * recognizer can fire again.
 */
#include "UIKit/UITapGestureRecognizer.h"

#include "UIKit/UIView.h"

std::shared_ptr<UITapGestureRecognizer> UITapGestureRecognizer::initWithTarget(const NSObject* target, Action action) {
    return makeWithTarget<UITapGestureRecognizer>(target, std::move(action));
}

void UITapGestureRecognizer::simulateTap() {
    auto v = view();
    simulateTapAt(v ? CGPointMake(CGRectGetMidX(v->bounds()), CGRectGetMidY(v->bounds())) : CGPointZero);
}

void UITapGestureRecognizer::simulateTapAt(CGPoint point) {
    if (!isEnabled()) return;
    setLocation(point);
    setState(UIGestureRecognizerStateEnded);
    setState(UIGestureRecognizerStatePossible);
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent*) {
    auto v = view();
    // Needs at least touches_ touches and the set tap count, but checks only the first touch's
    // count and location.
    if (!v || touches.empty() || touches.size() < touches_) return;
    const auto& t = touches.front();
    if (t->tapCount() != taps_) return;
    CGPoint p = t->locationInView(v);
    if (!v->pointInside(p, nullptr)) return;
    simulateTapAt(p);
}
