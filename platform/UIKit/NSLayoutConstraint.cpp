// Recorded layout constraints: made, changed and switched on through the view that holds them.
#include "UIKit/NSLayoutConstraint.h"

#include <algorithm>

#include "UIKit/UIView.h"

// Builds a constraint that is not installed; the first view is kept only weakly (setActive locks
// it), and nothing holds the constraint until setActive(true).
std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::constraintWithItem(const std::shared_ptr<UIView>& view1, NSLayoutAttribute attr1,
                                                                           NSLayoutRelation relation, const std::shared_ptr<UIView>& view2,
                                                                           NSLayoutAttribute attr2, CGFloat multiplier, CGFloat constant) {
    if (!view1) throw NSException(NSInvalidArgumentException, "a constraint needs a first item");
    // A null second view is accepted only with NSLayoutAttributeNotAnAttribute, so a constant-only
    // constraint such as a fixed width passes.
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
    // Only an installed constraint has a live holder to relayout; on an inactive one the new
    // constant is just stored.
    if (auto holder = holder_.lock()) holder->setNeedsLayout();
}

void NSLayoutConstraint::setActive(bool active) {
    // Asking for the current state is a no-op, so a holder never receives the same constraint
    // twice.
    if (active == isActive()) return;
    if (!active) {
        holder_.lock()->removeConstraint(std::static_pointer_cast<NSLayoutConstraint>(shared_from_this()));
        return;
    }
    auto first = first_.lock();
    if (!first) return;
    // Installed on the first view's superview when it has one, otherwise on the first view itself;
    // if the first view is already gone, the constraint stays inactive.
    auto holder = first->superview() ? first->superview() : first;
    holder->addConstraint(std::static_pointer_cast<NSLayoutConstraint>(shared_from_this()));
}
