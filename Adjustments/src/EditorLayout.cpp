// The editor's layout passes (portrait and landscape placement of the switch buttons and the preview), the
// full-screen preview, the help overlay, and the share and save buttons with their menus' bookkeeping.
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <optional>

#include "Adjustments/AdjustmentsViewController.h"
#include "app/HelpOverlayViewController.h"

#include "EditorIdiom.h"

namespace adjustments {
namespace {

using editor::effectsPanelHeight;
using editor::isPad;
using editor::kCropTool;

// A changed constant marks its view for layout again; the same one must not, or every pass asks for another.
void setConstant(const std::shared_ptr<NSLayoutConstraint>& constraint, CGFloat value) {
    if (constraint && constraint->constant() != value) constraint->setConstant(value);
}

}  // namespace

void AdjustmentsViewController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    const AdjustmentsOutlets& o = outlets_;
    if (saveSetMode_ || !o.navigationView) return;
    const UIDeviceOrientation orientation = UIDevice::currentDevice()->orientation();
    if (orientation == UIDeviceOrientationPortrait || orientation == UIDeviceOrientationPortraitUpsideDown) {
        layoutPreviewAndButtons();
    } else {
        // Landscape, lying flat, or not known: the buttons centred on the panel's row.
        setConstant(o.previewConstraintDistFromNav, 0);
        const auto& panel = o.effectsView->superview();
        const CGPoint origin =
            panel ? panel->convertPointToView(o.effectsView->frame().origin, o.navigationView) : o.effectsView->frame().origin;
        const auto y = int32_t(origin.y - o.navigationView->frame().size.height);
        setConstant(o.chooseAdjustConstraintDistFromNav,
                    y + (o.fxAndAdjustmentsView->frame().size.height - o.adjustEffectButton->frame().size.height) / 2);
    }
    updateViewConstraints();
}

void AdjustmentsViewController::layoutPreviewAndButtons() {
    const AdjustmentsOutlets& o = outlets_;
    CGSize preview;
    try {
        preview = imaging_.PreviewImageSize();
    } catch (const std::exception&) {
        return;  // nothing to place yet
    }
    const auto shownHeight = int32_t(imaging_.portrait() ? preview.width : preview.height);
    const CGFloat free = o.imageView->frame().size.height - shownHeight;
    const CGFloat buttons = o.adjustEffectButton->frame().size.height;
    // The switch buttons centred in the upper half of the room above the picture, if it has room for them.
    const auto y = int32_t(free / 4 - buttons / 2);
    if (y >= 4) {
        setConstant(o.previewConstraintDistFromNav, 0);
        setConstant(o.chooseAdjustConstraintDistFromNav, y);
    } else {
        setConstant(o.chooseAdjustConstraintDistFromNav, 3);
        setConstant(o.previewConstraintDistFromNav, buttons - free / 2 + 6);
    }
}

void AdjustmentsViewController::updateViewConstraints() {
    UIViewController::updateViewConstraints();
    const AdjustmentsOutlets& o = outlets_;
    if (!o.regularView || !o.navigationView || !o.fxAndAdjustmentsViewConstraintHeight) return;
    auto moveTo = [](const std::shared_ptr<UIView>& view, CGFloat y, std::optional<CGFloat> height = std::nullopt) {
        CGRect f = view->frame();
        f.origin.y = y;
        if (height) f.size.height = std::max<CGFloat>(0, *height);
        if (!CGRectEqualToRect(f, view->frame())) view->setFrame(f);
    };
    const CGRect screen = o.regularView->bounds();
    const CGFloat navBottom = CGRectGetMaxY(o.navigationView->frame()), bottom = CGRectGetMaxY(screen);
    const CGFloat panel = o.fxAndAdjustmentsViewConstraintHeight->constant();
    moveTo(o.fxAndAdjustmentsView, bottom - panel, panel);
    // An effect strip taller than the panel rises above the panel's top. The picture keeps clear of the
    // effects panel and its strip; the taller panel of a tool covers the picture's foot while it is open.
    const CGFloat strip = o.effectsView->frame().size.height;
    moveTo(o.effectsView, std::min<CGFloat>(0, panel - strip));
    const CGFloat reserved = std::max(effectsPanelHeight(), strip);

    const CGFloat row = navBottom + (o.chooseAdjustConstraintDistFromNav ? o.chooseAdjustConstraintDistFromNav->constant() : 0);
    for (const auto& b : {o.chooseEffectButton, o.chooseAdjustButton, o.adjustEffectButton, o.showSliderButton}) moveTo(b, row);
    const CGFloat rowBottom = row + o.adjustEffectButton->frame().size.height;
    for (const auto& b : {o.cancelButton, o.compareButton}) moveTo(b, rowBottom + 4);

    const CGFloat top = navBottom + (o.previewConstraintDistFromNav ? o.previewConstraintDistFromNav->constant() : 0);
    moveTo(o.imageView, top, bottom - reserved - top);
    const CGFloat choice = CGRectGetMaxY(o.imageView->frame()) - o.adjustPhotoButton->frame().size.height - 8;
    for (const auto& b : {o.adjustPhotoButton, o.saveCaptureButton}) moveTo(b, choice);
}

void AdjustmentsViewController::previewImageTapped(const std::shared_ptr<NSObject>&) {
    if (tools_.croppingMode()) return;  // taps belong to the crop tool
    outlets_.adjustmentPickerView->setHidden(true);
    ShowPreviewFullScreen(true);
}

void AdjustmentsViewController::fullScreenImageTapped(const std::shared_ptr<NSObject>&) { ShowPreviewFullScreen(false); }

void AdjustmentsViewController::ShowPreviewFullScreen(bool fullScreen) {
    const AdjustmentsOutlets& o = outlets_;
    if (fullScreen) o.fullScreenImageView->setImage(o.imageView->image());
    const auto& next = fullScreen ? o.fullScreenView : o.regularView;
    const auto current = view();
    if (!next || current == next) return;
    // The new view takes the old one's place on screen.
    next->setFrame(current->frame());
    if (auto parent = current->superview()) {
        parent->insertSubviewAboveSubview(next, current);
        current->removeFromSuperview();
    }
    setView(next);
}

void AdjustmentsViewController::helpClicked() { HelpOverlayViewController::showOver(self<UIViewController>()); }

void AdjustmentsViewController::shareClicked(const std::shared_ptr<UIView>& sender) { continueSharing(sender); }

void AdjustmentsViewController::continueSharing(const std::shared_ptr<UIView>& sender) {
    if (!sharePhotoController_) {
        sharePhotoController_ = std::make_shared<SharePhotoTableViewController>(UITableViewStylePlain);
        sharePhotoController_->setDelegate(self<AdjustmentsViewController>());
    }
    if (isPad()) {
        // The button toggles the menu.
        if (sharePopoverController_) {
            sharePopoverController_->dismissPopoverAnimated(true);
            sharePopoverController_ = nullptr;
            return;
        }
        if (!sender) return;
        sharePopoverController_ = UIPopoverController::initWithContentViewController(sharePhotoController_);
        sharePopoverController_->setDelegate(self<AdjustmentsViewController>());
        sharePopoverController_->presentPopoverFromRect(sender->bounds(), sender, UIPopoverArrowDirectionAny, true);
        return;
    }
    if (auto nav = navigationController()) nav->pushViewController(sharePhotoController_, true);
}

void AdjustmentsViewController::SaveShareImage(const std::shared_ptr<UIView>& sender) {
    if (imaging_.curAdjustmentIdx() == kCropTool && tools_.croppingMode()) {
        tools_.applyCrop(true);
        refreshHistoryButtons();
    }
    continueSaveShare(sender);
}

void AdjustmentsViewController::continueSaveShare(const std::shared_ptr<UIView>& sender) { saving_->SaveImage(sender); }

bool AdjustmentsViewController::popoverControllerDidDismissPopover(UIPopoverController& popover) {
    if (&popover == sharePopoverController_.get()) {
        sharePopoverController_ = nullptr;
        sharePhotoController_ = nullptr;
        return true;
    }
    return saving_->popoverControllerDidDismissPopover(popover);
}

}  // namespace adjustments
