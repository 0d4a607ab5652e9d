// The common panel of alerts and action sheets: shown on the alert window, recorded with the device's presenter.
#include <UIKit/UIAlertPanel.h>

#include "alert_window.h"

using vb::kAlertWidth;

void UIAlertPanel::setTitle(const std::string& title) {
    title_ = title;
    // While shown, the presenter's copy of the title is kept in step; the panel's labels are not
    // rebuilt here.
    if (presentation_) device::Presenter::shared().setTitle(presentation_, title);
}

NSInteger UIAlertPanel::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    // Returns the new button's index, e.g. 0 for the first button added.
    return static_cast<NSInteger>(buttons_.size()) - 1;
}

std::string UIAlertPanel::buttonTitleAtIndex(NSInteger index) const {
    // An out-of-range index gives an empty title.
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<size_t>(index)] : "";
}

void UIAlertPanel::setCancelButtonIndex(NSInteger index) {
    // Any index outside the buttons added so far clears the cancel button to -1, so set it after
    // adding the buttons.
    cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
}

void UIAlertPanel::rebuild(const std::string& message) { vb::layOutPanel(*this, title_, message, buttons_, cancelIndex_); }

void UIAlertPanel::present(device::PresentationKind kind, const std::string& message, CGRect placement) {
    if (presentation_) return;  // already on screen
    // The width is fixed before layout: kAlertWidth when centred, otherwise the placement's width.
    // The height of 0 is replaced by rebuild.
    setFrame(CGRectMake(0, 0, CGRectIsEmpty(placement) ? kAlertWidth : placement.size.width, 0));
    rebuild(message);
    vb::placePanel(*this, placement);

    device::Presentation p;
    p.kind = kind;
    p.title = title_;
    p.message = message;
    p.buttons = buttons_;
    p.cancelButtonIndex = cancelIndex_;
    std::weak_ptr<UIAlertPanel> weak = self<UIAlertPanel>();
    presentation_ = device::Presenter::shared().show(p, [weak](const device::PresentationAnswer& a) {
        if (auto panel = weak.lock()) panel->answered(a);
    });
    vb::showPanel(self<UIView>());
}

void UIAlertPanel::answered(const device::PresentationAnswer& answer) {
    auto keep = self<UIAlertPanel>();  // the window lets go of the panel while the delegate still hears of it
    NSInteger index = static_cast<NSInteger>(answer.buttonIndex);
    // A cancel answer first asks the subclass. If the subclass handles it, the panel is hidden
    // with no click or dismiss calls; otherwise it is treated as a tap on the cancel button.
    if (answer.kind == device::PresentationAnswer::Kind::Cancel) {
        if (cancelled()) {
            takeDown();
            return;
        }
        index = cancelIndex_;
    }
    // With no cancel button (-1), a cancel answer reaches only the dismiss calls.
    if (index >= 0) clicked(index);
    if (!presentation_) return;  // the delegate dismissed it already
    willDismiss(index);
    takeDown();
    didDismiss(index);
}

void UIAlertPanel::takeDown() {
    presentation_ = 0;
    vb::hidePanel(self<UIView>());
}

void UIAlertPanel::dismissWithClickedButtonIndex(NSInteger index, bool) {
    if (!presentation_) return;
    auto keep = self<UIAlertPanel>();
    // A dismissal from the program withdraws the presenter's record first, then runs the same will
    // / take down / did order as an answer.
    device::Presenter::shared().dismiss(presentation_);
    willDismiss(index);
    takeDown();
    didDismiss(index);
}
