// Popovers: a panel on the alert window beside its anchor, recorded with the device's presenter.
#include <UIKit/UIPopoverController.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIScreen.h>

#include <algorithm>

#include "alert_window.h"
#include "device/Presenter.h"
#include "presentation_details.h"

using device::PresentationAnswer;
using device::Presenter;
using vb::rectDetails;

// Only stores the content; nothing is shown until presentPopoverFromRect.
std::shared_ptr<UIPopoverController> UIPopoverController::initWithContentViewController(
    const std::shared_ptr<UIViewController>& content) {
    auto p = std::make_shared<UIPopoverController>();
    p->content_ = content;
    return p;
}

// The animated flag is ignored; before presentation only the stored size changes.
void UIPopoverController::setPopoverContentSize(CGSize size, bool) {
    const CGSize old = contentSize_;
    contentSize_ = size;
    if (!panel_) return;
    // A shown popover grows or shrinks by the change, keeping its frame's insets and arrow.
    CGRect f = panel_->frame();
    // Only the difference is applied, so insets and arrow space stay: content going from 200x100
    // to 300x100 widens the panel by 100.
    f.size = CGSizeMake(f.size.width + size.width - old.width, f.size.height + size.height - old.height);
    panel_->setFrame(f);
    // The content view is resized only if it is already loaded, so this does not force a load.
    if (content_ && content_->isViewLoaded()) {
        CGRect c = content_->view()->frame();
        c.size = size;
        content_->view()->setFrame(c);
    }
}

// A zero rect when nothing is shown.
CGRect UIPopoverController::panelFrame() const { return panel_ ? panel_->frame() : CGRectZero; }

void UIPopoverController::presentPopoverFromRect(CGRect rect, const std::shared_ptr<UIView>& view,
                                                 UIPopoverArrowDirection arrows, bool) {
    // Raises NSInvalidArgumentException when the view is null or has no window.
    if (!view || !view->window())
        NSException::raise(NSInvalidArgumentException, "Popovers cannot be presented from a view which does not have a window.");
    // A popover shown again is taken down first, without telling the delegate.
    if (presentation_) dismissPopoverAnimated(false);
    // The anchor moves to window coordinates, which are then compared with the main screen's
    // bounds.
    const CGRect anchor = view->convertRectToView(rect, nullptr);
    const CGRect screen = UIScreen::mainScreen()->bounds();
    std::string backgroundName;
    std::shared_ptr<UIPopoverBackgroundView> background;
    // A background class that can't be created, or that isn't a UIPopoverBackgroundView, still
    // puts its name in the record but draws nothing.
    if (backgroundClass_) {
        backgroundName = class_getName(backgroundClass_);
        if (backgroundClass_->create) background = std::dynamic_pointer_cast<UIPopoverBackgroundView>(backgroundClass_->create());
    }
    // The frame adds the background's insets and arrow around the content.
    const UIEdgeInsets insets = background ? background->contentViewInsets() : UIEdgeInsetsMake(0, 0, 0, 0);
    const CGFloat arrow = background ? background->arrowHeight() : 0;
    const CGSize size = CGSizeMake(contentSize_.width + insets.left + insets.right,
                                   contentSize_.height + insets.top + insets.bottom + arrow);
    // Below the anchor (arrow up) when it fits, else above (arrow down); kept on the screen.
    CGRect frame = CGRectMake(anchor.origin.x + anchor.size.width / 2 - size.width / 2, CGRectGetMaxY(anchor), size.width,
                              size.height);
    UIPopoverArrowDirection direction = UIPopoverArrowDirectionUp;
    // Only the bottom is checked before flipping; the clamp below still moves the panel if it
    // doesn't fit above either.
    if (CGRectGetMaxY(frame) > screen.size.height) {
        frame.origin.y = anchor.origin.y - size.height;
        direction = UIPopoverArrowDirectionDown;
    }
    // The max with 0 keeps the clamp's upper bound from falling below its lower one when the panel
    // is wider than the screen. On a 320-wide screen, a 200-wide panel under an anchor centred at
    // 290 starts at 190 and clamps to 120.
    frame.origin.x = std::clamp<CGFloat>(frame.origin.x, 0, std::max<CGFloat>(0, screen.size.width - frame.size.width));
    frame.origin.y = std::clamp<CGFloat>(frame.origin.y, 0, std::max<CGFloat>(0, screen.size.height - frame.size.height));

    panel_ = UIView::initWithFrame(frame);
    CGRect contentFrame = CGRectMake(insets.left, insets.top, contentSize_.width, contentSize_.height);
    if (background) {
        background->setArrowDirection(direction);
        // The arrow offset is the anchor's centre relative to the panel's: 290 - 220 = 70 in the
        // example above.
        background->setArrowOffset(CGRectGetMidX(anchor) - CGRectGetMidX(frame));
        background->setFrame(panel_->bounds());
        panel_->addSubview(background);
        background->layoutIfNeeded();
        // With the arrow on top the content moves down past it; with the arrow below, the arrow
        // space stays at the bottom.
        if (direction == UIPopoverArrowDirectionUp) contentFrame.origin.y += arrow;
    } else {
        // Without a background the panel gets a plain rounded, bordered look.
        panel_->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
        panel_->layer()->setCornerRadius(8);
        panel_->layer()->setBorderWidth(1);
        panel_->layer()->setBorderColor(UIColor::colorWithWhite(0.6, 1)->CGColor());
        panel_->setClipsToBounds(true);
    }
    if (content_) {
        auto v = content_->view();
        v->setFrame(contentFrame);
        // Appearance begins before the view joins the panel and ends only after the panel is
        // shown.
        content_->beginAppearanceTransition(true, false);
        panel_->addSubview(v);
    }
    device::Presentation p;
    p.kind = device::PresentationKind::Popover;
    p.title = content_ ? content_->title() : "";
    // The record carries both the requested arrow directions and the one chosen.
    p.details = NSDictionary::with({{"rect", rectDetails(anchor)},
                                    {"frame", rectDetails(frame)},
                                    {"arrowDirections", static_cast<NSInteger>(arrows)},
                                    {"arrowDirection", static_cast<NSInteger>(direction)},
                                    {"backgroundViewClass", backgroundName}});
    // The callback holds the controller weakly, so a pending presentation doesn't keep it alive.
    std::weak_ptr<UIPopoverController> weak = self<UIPopoverController>();
    presentation_ = Presenter::shared().show(p, [weak](const PresentationAnswer& a) {
        auto me = weak.lock();
        // Only outside taps act. The delegate may veto; otherwise the presentation and panel go
        // before the delegate hears of the dismissal.
        if (!me || a.kind != PresentationAnswer::Kind::OutsideTap) return;
        auto d = me->delegate();
        const bool go = d ? d->popoverControllerShouldDismissPopover(*me).value_or(true) : true;
        if (!go) return;
        Presenter::shared().dismiss(me->presentation_);
        me->takeDown();
        if (d) d->popoverControllerDidDismissPopover(*me);
    });
    vb::showPanel(panel_);
    if (content_) content_->endAppearanceTransition();
}

void UIPopoverController::takeDown() {
    // Zero means no presentation; the panel is moved out, so panel_ is empty before hiding.
    presentation_ = 0;
    if (!panel_) return;
    auto panel = std::move(panel_);
    // The content view is removed only while it still sits in this panel, with appearance calls
    // around the removal.
    if (content_ && content_->isViewLoaded() && content_->view()->superview() == panel) {
        content_->beginAppearanceTransition(false, false);
        content_->view()->removeFromSuperview();
        content_->endAppearanceTransition();
    }
    vb::hidePanel(panel);
}

void UIPopoverController::dismissPopoverAnimated(bool) {
    if (!presentation_) return;
    // A strong reference kept until return, so the controller outlives the dismissal even if that
    // drops its last other owner.
    auto keep = self<UIPopoverController>();
    Presenter::shared().dismiss(presentation_);
    takeDown();  // dismissed by the program: the delegate is not told
}
