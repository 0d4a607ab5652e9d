// Recorded layout constraints and the views that hold them.
#include "UIKit/NSLayoutConstraint.h"

#include <algorithm>

#include "UIKit/UIViewController.h"

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::constraintWithItem(const std::shared_ptr<UIView>& view1, NSLayoutAttribute attr1,
                                                                           NSLayoutRelation relation, const std::shared_ptr<UIView>& view2,
                                                                           NSLayoutAttribute attr2, CGFloat multiplier, CGFloat constant) {
    if (!view1) throw NSException(NSInvalidArgumentException, "a constraint needs a first item");
    if (!view2 && attr2 != NSLayoutAttributeNotAnAttribute)
        throw NSException(NSInvalidArgumentException, "a constraint with a second attribute needs a second item");
    auto c = std::make_shared<NSLayoutConstraint>();
    c->first_ = view1;
    c->firstAttr_ = attr1;
    c->relation_ = relation;
    c->second_ = view2;
    c->secondAttr_ = attr2;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

void NSLayoutConstraint::setConstant(CGFloat c) {
    constant_ = c;
    if (auto holder = holder_.lock()) holder->setNeedsLayout();
}

void NSLayoutConstraint::setActive(bool active) {
    if (active == isActive()) return;
    if (!active) {
        holder_.lock()->removeConstraint(std::static_pointer_cast<NSLayoutConstraint>(shared_from_this()));
        return;
    }
    auto first = first_.lock();
    if (!first) return;
    auto holder = first->superview() ? first->superview() : first;
    holder->addConstraint(std::static_pointer_cast<NSLayoutConstraint>(shared_from_this()));
}

void UIView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    if (!constraint) throw NSException(NSInvalidArgumentException, "addConstraint: null constraint");
    if (auto old = constraint->holder_.lock(); old && old.get() != this) old->removeConstraint(constraint);
    if (std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end()) constraints_.push_back(constraint);
    constraint->holder_ = self<UIView>();
    setNeedsLayout();
}

void UIView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints) addConstraint(c);
}

void UIView::removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    constraint->holder_.reset();
    setNeedsLayout();
}

void UIView::removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    // A copy: callers pass constraints() itself, which each removal changes.
    const auto doomed = constraints;
    for (const auto& c : doomed) removeConstraint(c);
}

void UIView::updateConstraintsIfNeeded() {
    if (!needsUpdateConstraints_) return;
    needsUpdateConstraints_ = false;
    if (auto controller = viewController(); controller && controller->isViewLoaded() && controller->view().get() == this)
        controller->updateViewConstraints();
    else
        updateConstraints();
}
