// Cells: content, background and selected-background views, and the selected and highlighted looks.
#include "toolkit/RCCollectionReusableView.h"

#include <Foundation/NSLog.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

namespace {

// Both flexible bits together let a subview stretch in width and height along with the cell.
constexpr NSUInteger kFlexibleSize = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;  // 18

// The new view starts at the cell's bounds and keeps the flexible mask, so it covers the cell
// after later resizes too. It is returned without a superview, and callers add it themselves.
std::shared_ptr<UIView> plainViewFilling(const UIView& cell) {
    auto view = UIView::initWithFrame(cell.bounds());
    view->setAutoresizingMask(kFlexibleSize);
    return view;
}

// Whether the view answers setHighlighted:, and the call itself.
bool answersSetHighlighted(const UIView& view) {
    // Lists the same four types that sendSetHighlighted dispatches on. A type added to one
    // function but not the other would either pass this test and get no call, or never be reached.
    return dynamic_cast<const UILabel*>(&view) || dynamic_cast<const UIImageView*>(&view) ||
           dynamic_cast<const RCHighlightableView*>(&view) || dynamic_cast<const RCCollectionViewCell*>(&view);
}

void sendSetHighlighted(UIView& view, bool highlighted) {
    // The casts are tried in order, so a view that matches more than one type gets only the first
    // matching setHighlighted.
    if (auto* label = dynamic_cast<UILabel*>(&view)) label->setHighlighted(highlighted);
    else if (auto* image = dynamic_cast<UIImageView*>(&view)) image->setHighlighted(highlighted);
    else if (auto* custom = dynamic_cast<RCHighlightableView*>(&view)) custom->setHighlighted(highlighted);
    else if (auto* cell = dynamic_cast<RCCollectionViewCell*>(&view)) cell->setHighlighted(highlighted);
}

}  // namespace

Class RCCollectionViewCell::objcClass() {
    // The function-local static registers the class once, on the first call. Every later call
    // returns the same Class.
    static Class cls = RCRegisterViewClass<RCCollectionViewCell>("RCCollectionViewCell", RCCollectionReusableView::objcClass());
    return cls;
}

void RCCollectionViewCell::didInitWithFrame() {
    RCCollectionReusableView::didInitWithFrame();
    // Makes sure the class is registered before the cell is used, even when it is built through
    // this path.
    objcClass();
    backgroundView_ = plainViewFilling(*this);
    // The background view is added before the content view, so it sits behind it in the subview
    // order.
    addSubview(backgroundView_);
    contentView_ = plainViewFilling(*this);
    addSubview(contentView_);
    makeMenuGesture();
}

// Created as the platform does, never attached: item menus are not offered.
void RCCollectionViewCell::makeMenuGesture() {
    // The lambda captures this without owning it, so the recognizer must not be invoked after the
    // cell is gone.
    menuGesture_ = UILongPressGestureRecognizer::initWithTarget(this, [this](UIGestureRecognizer& g) { menuGesture(g); });
}

void RCCollectionViewCell::didInitWithCoder(const NSCoder& coder) {
    RCCollectionReusableView::didInitWithCoder(coder);
    objcClass();
    // A decoded cell takes its first existing subview as the content view. Only an empty cell gets
    // a fresh one.
    if (!subviews().empty()) {
        contentView_ = subviews().front();
    } else {
        contentView_ = plainViewFilling(*this);
        addSubview(contentView_);
    }
    backgroundView_ = plainViewFilling(*this);
    // Inserted below the content view rather than at a fixed index, so it stays behind the content
    // wherever the decoded content view sits.
    insertSubviewBelowSubview(backgroundView_, contentView_);
    makeMenuGesture();
}

void RCCollectionViewCell::prepareForReuse() {
    setLayoutAttributes(nullptr);
    // Selection is cleared before highlight. Each call sets the selected background's alpha to 0
    // and un-highlights the content subviews, leaving a reused cell in its plain look.
    setSelected(false);
    setHighlighted(false);
    setAccessibilityTraits(UIAccessibilityTraitNone);
}

void RCCollectionViewCell::setSelected(bool selected) {
    flags_ = selected ? (flags_ | kSelected) : (flags_ & ~kSelected);
    setAccessibilityTraits(selected ? UIAccessibilityTraitSelected : UIAccessibilityTraitNone);
    // Selection passes its own state as the highlight flag, so selecting shows the selected
    // background and highlights the content subviews.
    updateBackgroundView(selected);
}

void RCCollectionViewCell::setHighlighted(bool highlighted) {
    flags_ = highlighted ? (flags_ | kHighlighted) : (flags_ & ~kHighlighted);
    // Selection and highlight share updateBackgroundView, so the latest call decides the look. For
    // example, setSelected(true) and then setHighlighted(false) hides the selected background
    // while kSelected stays set.
    updateBackgroundView(highlighted);
}

void RCCollectionViewCell::updateBackgroundView(bool highlight) {
    // Alpha is switched between 1 and 0, so the view stays in the hierarchy either way.
    if (selectedBackgroundView_) selectedBackgroundView_->setAlpha(highlight ? 1.0 : 0.0);
    if (contentView_) setHighlightedForViews(highlight, contentView_->subviews());
}

void RCCollectionViewCell::setHighlightedForViews(bool highlight, const std::vector<std::shared_ptr<UIView>>& views) {
    // A copy: a view's setHighlighted: may change its own subviews.
    const std::vector<std::shared_ptr<UIView>> list = views;
    for (const auto& view : list) {
        // Skips null views, views that take user interaction, views of types without
        // setHighlighted, and every UIControl. A skipped view's subviews are not visited either,
        // because the recursion below is never reached.
        if (!view || view->isUserInteractionEnabled() || !answersSetHighlighted(*view) ||
            dynamic_cast<UIControl*>(view.get())) {
            continue;
        }
        sendSetHighlighted(*view, highlight);
        // Recurses into the subviews of each view it highlighted, so the walk goes as deep as the
        // view nesting.
        setHighlightedForViews(highlight, view->subviews());
    }
}

void RCCollectionViewCell::setBackgroundView(const std::shared_ptr<UIView>& view) {
    // Setting the current view again does nothing. Passing null removes the old view and leaves
    // the cell without a background.
    if (view == backgroundView_) return;
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    if (!view) return;
    view->setFrame(bounds());
    view->setAutoresizingMask(kFlexibleSize);
    // Index 0 puts the new background behind every other subview, including the selected
    // background and the content view.
    insertSubviewAtIndex(view, 0);
}

void RCCollectionViewCell::setSelectedBackgroundView(const std::shared_ptr<UIView>& view) {
    if (view == selectedBackgroundView_) return;
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = view;
    if (!view) return;
    view->setFrame(bounds());
    view->setAutoresizingMask(kFlexibleSize);
    // The starting alpha follows the selected flag only, not highlight.
    view->setAlpha(isSelected() ? 1.0 : 0.0);
    // The view goes directly above the background view when that view is a subview of this cell.
    // Otherwise it goes to the very back.
    if (backgroundView_ && backgroundView_->superview().get() == this) insertSubviewAboveSubview(view, backgroundView_);
    else insertSubviewAtIndex(view, 0);
}

void RCCollectionViewCell::menuGesture(UIGestureRecognizer&) { NSLog("Not yet implemented: %@", "menuGesture:"); }

void RCCollectionViewCell::performSelectionSegue() {
    // Does nothing when no template is set. Otherwise the template receives this cell.
    if (selectionSegueTemplate_) selectionSegueTemplate_(*this);
}
