// Controls: target-actions per event in registration order, and touch tracking that sends them.
//
//   control->addTarget(this, [this](UIControl&) { share(); }, UIControlEventTouchUpInside);
//   control->setEnabled(false);                                        // no touches tracked
//   control->sendActionsForControlEvents(UIControlEventTouchUpInside);   // a press, for tests
#pragma once

#include <UIKit/UIGeometry.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIView.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class UIImageView;

enum UIControlEvents : NSUInteger {
    UIControlEventTouchDown = 1 << 0,
    UIControlEventTouchDownRepeat = 1 << 1,
    UIControlEventTouchDragInside = 1 << 2,
    UIControlEventTouchDragOutside = 1 << 3,
    UIControlEventTouchDragEnter = 1 << 4,
    UIControlEventTouchDragExit = 1 << 5,
    UIControlEventTouchUpInside = 1 << 6,
    UIControlEventTouchUpOutside = 1 << 7,
    UIControlEventTouchCancel = 1 << 8,
    UIControlEventValueChanged = 1 << 12,
    UIControlEventAllTouchEvents = 0x00000FFF,
    UIControlEventAllEvents = 0xFFFFFFFF,
};

enum UIControlState : NSUInteger {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1 << 0,
    UIControlStateDisabled = 1 << 1,
    UIControlStateSelected = 1 << 2,
};

enum UIControlContentHorizontalAlignment : NSInteger {
    UIControlContentHorizontalAlignmentCenter = 0,
    UIControlContentHorizontalAlignmentLeft = 1,
    UIControlContentHorizontalAlignmentRight = 2,
};

class UIControl : public UIView {
public:
    static Class objcClass();  // "UIControl"
    using Action = std::function<void(UIControl& sender)>;
    explicit UIControl(CGRect frame = CGRectZero) : UIView(frame) {}

    // target identifies the registration for removeTarget; it is not retained.
    void addTarget(const NSObject* target, Action action, NSUInteger controlEvents);
    // Every registration of target (null: of anyone) for any of controlEvents.
    void removeTarget(const NSObject* target, NSUInteger controlEvents);
    // Calls the actions registered for any of events, in registration order.
    void sendActionsForControlEvents(NSUInteger events);
    NSUInteger allControlEvents() const;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    NSUInteger state() const;
    bool isTracking() const { return tracking_; }
    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) { hAlign_ = a; }

    // Tracking: down highlights and sends TouchDown (TouchDownRepeat for a tap count > 1); moves send
    // drag inside/outside and enter/exit on crossing the bounds (grown by 70 points, as the platform
    // does); up sends TouchUpInside or TouchUpOutside. A disabled control ignores touches.
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    virtual void stateDidChange() {}

private:
    bool inTrackingArea(const UITouchSet& touches) const;
    struct Registration {
        const NSObject* target;
        Action action;
        NSUInteger events;
    };
    std::vector<Registration> registrations_;
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, wasInside_ = false;
    UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignmentCenter;
};
