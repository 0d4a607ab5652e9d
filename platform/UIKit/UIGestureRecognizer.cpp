#include "UIKit/UIGestureRecognizer.h"

#include <algorithm>

#include "UIKit/UIView.h"

void UIGestureRecognizer::addTarget(const NSObject* target, Action action) {
    if (!action) throw NSException(NSInvalidArgumentException, "addTarget: empty action");
    targets_.push_back({target, std::move(action)});
}

void UIGestureRecognizer::removeTarget(const NSObject* target) {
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
    if (!own || !view || view == own) return location_;
    return own->convertPointToView(location_, view);
}

void UIGestureRecognizer::sendActions() {
    auto keep = self<UIGestureRecognizer>();
    for (const Target& t : std::vector<Target>(targets_)) t.action(*this);
}

namespace {
template <class T>
std::shared_ptr<T> make(const NSObject* target, UIGestureRecognizer::Action action) {
    auto r = std::make_shared<T>();
    if (action) r->addTarget(target, std::move(action));
    return r;
}
}  // namespace

std::shared_ptr<UITapGestureRecognizer> UITapGestureRecognizer::initWithTarget(const NSObject* target, Action action) {
    return make<UITapGestureRecognizer>(target, std::move(action));
}
std::shared_ptr<UIPanGestureRecognizer> UIPanGestureRecognizer::initWithTarget(const NSObject* target, Action action) {
    return make<UIPanGestureRecognizer>(target, std::move(action));
}
std::shared_ptr<UISwipeGestureRecognizer> UISwipeGestureRecognizer::initWithTarget(const NSObject* target, Action action) {
    return make<UISwipeGestureRecognizer>(target, std::move(action));
}
std::shared_ptr<UILongPressGestureRecognizer> UILongPressGestureRecognizer::initWithTarget(const NSObject* target, Action action) {
    return make<UILongPressGestureRecognizer>(target, std::move(action));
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
    if (!v || touches.empty() || touches.size() < touches_) return;
    const auto& t = touches.front();
    if (t->tapCount() != taps_) return;
    CGPoint p = t->locationInView(v);
    if (!v->pointInside(p, nullptr)) return;
    simulateTapAt(p);
}
