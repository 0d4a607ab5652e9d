// The frame drawn around a popover's content when a popover names a background view class. The popover
// creates it through the class (which must be registered with a factory), sets the arrow's direction and
// offset, and asks it for the arrow's size and the content's insets. Those are class operations on the
// platform; here they are virtual on the instance the popover made, so a subclass overrides them.
//
//   class Framed : public UIPopoverBackgroundView {
//       CGFloat arrowHeight() const override { return 13; } };
//   popover->setPopoverBackgroundViewClass(objc_registerNativeClass<Framed>("Framed", NSClassFromString("UIPopoverBackgroundView")));
#pragma once

#include <UIKit/UIGeometry.h>
#include <UIKit/UIView.h>

typedef NSUInteger UIPopoverArrowDirection;
enum : UIPopoverArrowDirection {
    UIPopoverArrowDirectionUp = 1u << 0,
    UIPopoverArrowDirectionDown = 1u << 1,
    UIPopoverArrowDirectionLeft = 1u << 2,
    UIPopoverArrowDirectionRight = 1u << 3,
    UIPopoverArrowDirectionAny = 0xF,
};

class UIPopoverBackgroundView : public UIView {
public:
    explicit UIPopoverBackgroundView(CGRect frame = CGRectZero) : UIView(frame) {}
    virtual CGFloat arrowOffset() const { return arrowOffset_; }
    virtual void setArrowOffset(CGFloat offset) { arrowOffset_ = offset; }
    virtual UIPopoverArrowDirection arrowDirection() const { return arrowDirection_; }
    virtual void setArrowDirection(UIPopoverArrowDirection direction) { arrowDirection_ = direction; }
    virtual CGFloat arrowBase() const { return 0; }
    virtual CGFloat arrowHeight() const { return 0; }
    virtual UIEdgeInsets contentViewInsets() const { return UIEdgeInsetsMake(0, 0, 0, 0); }

private:
    CGFloat arrowOffset_ = 0;
    UIPopoverArrowDirection arrowDirection_ = UIPopoverArrowDirectionUp;
};
