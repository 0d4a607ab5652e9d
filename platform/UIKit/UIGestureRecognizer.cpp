/*
 * Keeps target-action pairs and calls every one each time the state is set to began, changed or
 * ended while the recognizer is enabled. The touch location is held in the attached view's
 * coordinates and converted when a caller asks for it in another view.
 */
#include "UIKit/UIGestureRecognizer.h"

#include <algorithm>

#include "UIKit/UIView.h"

void UIGestureRecognizer::addTarget(const NSObject* target, Action action) {
    if (!action) throw NSException(NSInvalidArgumentException, "addTarget: empty action");
    targets_.push_back({target, std::move(action)});
}

void UIGestureRecognizer::removeTarget(const NSObject* target) {
    // A null target removes every pair, not only the pairs registered with a null target.
    std::erase_if(targets_, [&](const Target& t) { return !target || t.target == target; });
}

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    state_ = state;
    if (enabled_ && (state == UIGestureRecognizerStateBegan || state == UIGestureRecognizerStateChanged ||
                     state == UIGestureRecognizerStateEnded))
        sendActions();
}

CGPoint UIGestureRecognizer::locationInView(const std::shared_ptr<UIView>& view) const {
    auto own = view_.lock();
    // With no live attached view, no target view or the same view, the stored location is returned
    // unconverted.
    if (!own || !view || view == own) return location_;
    return own->convertPointToView(location_, view);
}

void UIGestureRecognizer::sendActions() {
    auto keep = self<UIGestureRecognizer>();
    // Holding a shared reference to itself keeps the recognizer alive if an action drops its last
    // owner. Iterating a copy lets actions add or remove targets mid-dispatch.
    for (const Target& t : std::vector<Target>(targets_)) t.action(*this);
}
