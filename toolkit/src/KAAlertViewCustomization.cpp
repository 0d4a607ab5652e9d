// Recolouring and refonting an alert, including the light look.
#include "toolkit/KAAlertView.h"

namespace {

// Scales 0–255 channel values to the 0–1 range that colorWithRed takes, always fully opaque; for
// example (0, 122, 255) becomes (0, about 0.478, 1).
std::shared_ptr<UIColor> rgb255(int r, int g, int b) { return UIColor::colorWithRed(r / 255.0, g / 255.0, b / 255.0, 1); }

// The same colour goes on the normal and the highlighted state, so a title keeps its colour while
// pressed. A null button is skipped, so the cancel and other setters do nothing when that button
// is absent.
void setTitleColors(const std::shared_ptr<UIButton>& button, const std::shared_ptr<UIColor>& color) {
    if (!button) return;
    button->setTitleColor(color, UIControlStateNormal);
    button->setTitleColor(color, UIControlStateHighlighted);
}

}  // namespace

// Turns tap-to-dismiss off and then recolours only the buttons in buttons_ at the moment of the
// call.
void KAAlertView::useDefaultIOS7Style() {
    setTapToDismissEnabled(false);
    setAllButtonsTextColor(rgb255(0, 122, 255));
    titleLabel_->setTextColor(UIColor::blackColor());
    messageLabel_->setTextColor(UIColor::blackColor());
    // 217/255 is about 0.851 white, fully opaque.
    for (const auto& button : buttons_) button->setBackgroundColor(UIColor::colorWithWhite(217 / 255.0, 1));
    alertView_->setBackgroundColor(UIColor::whiteColor());
}

// The window tint goes on backgroundView_, while setBackgroundColor below colours alertView_; the
// two are separate views.
void KAAlertView::setWindowTintColor(const std::shared_ptr<UIColor>& color) { backgroundView_->setBackgroundColor(color); }
void KAAlertView::setBackgroundColor(const std::shared_ptr<UIColor>& color) { alertView_->setBackgroundColor(color); }
void KAAlertView::setTitleColor(const std::shared_ptr<UIColor>& color) { titleLabel_->setTextColor(color); }
void KAAlertView::setTitleFont(const std::shared_ptr<UIFont>& font) { titleLabel_->setFont(font); }
void KAAlertView::setMessageColor(const std::shared_ptr<UIColor>& color) { messageLabel_->setTextColor(color); }
void KAAlertView::setMessageFont(const std::shared_ptr<UIFont>& font) { messageLabel_->setFont(font); }

// The custom colour goes on after the default blue, so it is the one that shows.
void KAAlertView::addCustomBackground(const std::shared_ptr<UIButton>& button) {
    if (!button) return;
    // The handler keeps only a weak reference, so it does not hold the alert alive. If the alert
    // is gone, or the sender is not a UIButton, the press does nothing.
    std::weak_ptr<KAAlertView> weak = self<KAAlertView>();
    // Firing on drag-enter as well as touch-down restores the custom colour when a finger slides
    // back onto the button.
    button->addTarget(this, [weak](UIControl& sender) {
        auto alert = weak.lock();
        auto* pressed = dynamic_cast<UIButton*>(&sender);
        if (alert && pressed) alert->setCustomBackgroundColorForButton(*pressed);
    }, UIControlEventTouchDown | UIControlEventTouchDragEnter);
}

void KAAlertView::setCancelButtonBackgroundColor(const std::shared_ptr<UIColor>& color) {
    // Only the colour is stored here. The handler reads it at each touch, so a later change takes
    // effect without registering again.
    cancelBackground_ = color;
    addCustomBackground(cancelButton_);
}

void KAAlertView::setOtherButtonBackgroundColor(const std::shared_ptr<UIColor>& color) {
    otherBackground_ = color;
    addCustomBackground(otherButton_);
}

void KAAlertView::setAllButtonsBackgroundColor(const std::shared_ptr<UIColor>& color) {
    // After setAllButtonsBackgroundColor(green) and then setCancelButtonBackgroundColor(red), the
    // cancel button shows red and every other button shows green.
    cancelBackground_ = otherBackground_ = allBackground_ = color;
    for (const auto& button : buttons_) addCustomBackground(button);
}

// The colour is chosen in this order: the cancel colour if this is cancelButton_ and one is set,
// then the other colour under the same test, then allBackground_, and last the fixed RGB (94, 196,
// 221)/255.
void KAAlertView::setCustomBackgroundColorForButton(UIButton& sender) {
    if (&sender == cancelButton_.get() && cancelBackground_) {
        sender.setBackgroundColor(cancelBackground_);
    } else if (&sender == otherButton_.get() && otherBackground_) {
        sender.setBackgroundColor(otherBackground_);
    } else {
        sender.setBackgroundColor(allBackground_ ? allBackground_
                                                 : UIColor::colorWithRed(94 / 255.0, 196 / 255.0, 221 / 255.0, 1));
    }
}

void KAAlertView::setCancelButtonTextColor(const std::shared_ptr<UIColor>& color) { setTitleColors(cancelButton_, color); }
void KAAlertView::setOtherButtonTextColor(const std::shared_ptr<UIColor>& color) { setTitleColors(otherButton_, color); }

void KAAlertView::setAllButtonsTextColor(const std::shared_ptr<UIColor>& color) {
    for (const auto& button : buttons_) setTitleColors(button, color);
}
