// Switches: an on/off control that a tap flips, sending a value change.
//
//   auto toggle = std::make_shared<UISwitch>();   // 51 x 31
//   toggle->setOn(true, false);
//   toggle->addTarget(this, [this](UIControl& s) { changed(static_cast<UISwitch&>(s).isOn()); }, UIControlEventValueChanged);
#pragma once

#include <UIKit/UIControl.h>

#include <memory>

class UISwitch : public UIControl {
public:
    static std::shared_ptr<UISwitch> initWithFrame(CGRect frame) { return std::make_shared<UISwitch>(frame); }
    // Always 51 x 31 at the frame's origin.
    explicit UISwitch(CGRect frame = CGRectZero);

    bool isOn() const { return on_; }
    // Sends no action.
    void setOn(bool on, bool animated = false);
    std::shared_ptr<UIColor> onTintColor() const { return onTint_; }
    void setOnTintColor(const std::shared_ptr<UIColor>& c);
    std::shared_ptr<UIColor> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(const std::shared_ptr<UIColor>& c);

    // A tap that ends inside flips the switch and sends ValueChanged before TouchUpInside.
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;

private:
    bool on_ = false;
    std::shared_ptr<UIColor> onTint_, thumbTint_;
};
