// Controls: target-actions and touch tracking.
#include "UIKit/UIControl.h"

#include <algorithm>

#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"

void UIControl::addTarget(const NSObject* target, Action action, NSUInteger controlEvents) {
    // An empty action is refused with an exception; a null target is allowed.
    if (!action) throw NSException(NSInvalidArgumentException, "addTarget: empty action");
    // Registrations are not merged, so adding the same target and events twice makes the action
    // run twice.
    registrations_.push_back({target, std::move(action), controlEvents});
}

void UIControl::removeTarget(const NSObject* target, NSUInteger controlEvents) {
    for (auto& r : registrations_)
        if (!target || r.target == target) r.events &= ~controlEvents;
    std::erase_if(registrations_, [](const Registration& r) { return r.events == 0; });
}

void UIControl::sendActionsForControlEvents(NSUInteger events) {
    auto keep = self<UIControl>();  // an action may drop the last other reference
    // Iterates over a copy, so actions that add or remove targets take effect from the next send.
    for (const Registration& r : std::vector<Registration>(registrations_))
        if (r.events & events) r.action(*this);
}

NSUInteger UIControl::allControlEvents() const {
    NSUInteger all = 0;
    for (const auto& r : registrations_) all |= r.events;
    return all;
}

void UIControl::setEnabled(bool e) {
    enabled_ = e;
    stateDidChange();
}

void UIControl::setSelected(bool s) {
    selected_ = s;
    stateDidChange();
}

void UIControl::setHighlighted(bool h) {
    highlighted_ = h;
    stateDidChange();
}

NSUInteger UIControl::state() const {
    // Normal is the zero mask, so the result is the OR of whichever of Highlighted, Disabled and
    // Selected hold.
    NSUInteger s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

bool UIControl::inTrackingArea(const UITouchSet& touches) const {
    if (touches.empty()) return false;
    CGPoint p = touches.front()->locationInView(std::const_pointer_cast<UIView>(self<UIView>()));
    // Only the first touch counts. The area is the bounds grown by 70 points on every side, so a
    // finger may drift past the edge and still end inside.
    return CGRectContainsPoint(CGRectInset(bounds(), -70, -70), p);
}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent*) {
    if (!enabled_) return;
    tracking_ = true;
    wasInside_ = true;
    setHighlighted(true);
    // A touch with a tapCount above 1 sends TouchDownRepeat instead of TouchDown, not both.
    const bool repeat = !touches.empty() && touches.front()->tapCount() > 1;
    sendActionsForControlEvents(repeat ? UIControlEventTouchDownRepeat : UIControlEventTouchDown);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent*) {
    if (!enabled_ || !tracking_) return;
    const bool inside = inTrackingArea(touches);
    setHighlighted(inside);
    // Enter and exit fire only when the touch changes side, while DragInside or DragOutside fires
    // on every move.
    if (inside != wasInside_) sendActionsForControlEvents(inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit);
    sendActionsForControlEvents(inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside);
    wasInside_ = inside;
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent*) {
    if (!enabled_ || !tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(inTrackingArea(touches) ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside);
}

void UIControl::touchesCancelled(const UITouchSet&, UIEvent*) {
    // Does not check enabled_, so a control disabled during a touch still stops tracking and drops
    // its highlight.
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(UIControlEventTouchCancel);
}
