// A swipe in the directions it is set to, driven by setting its state.
//
//   auto swipe = UISwipeGestureRecognizer::initWithTarget(this, [this](UIGestureRecognizer&) { next(); });
//   swipe->setDirection(UISwipeGestureRecognizerDirectionLeft);
//   swipe->setState(UIGestureRecognizerStateEnded);
#pragma once

#include <UIKit/UIGestureRecognizer.h>

#include <memory>

enum UISwipeGestureRecognizerDirection : NSUInteger {
    UISwipeGestureRecognizerDirectionRight = 1,
    UISwipeGestureRecognizerDirectionLeft = 2,
    UISwipeGestureRecognizerDirectionUp = 4,
    UISwipeGestureRecognizerDirectionDown = 8,
};

class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    static std::shared_ptr<UISwipeGestureRecognizer> initWithTarget(const NSObject* target, Action action);
    NSUInteger direction() const { return direction_; }
    void setDirection(NSUInteger d) { direction_ = d; }

private:
    NSUInteger direction_ = UISwipeGestureRecognizerDirectionRight;
};
