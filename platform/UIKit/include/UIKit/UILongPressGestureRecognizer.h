// A long press; it is created and kept with its minimum duration, and fires only when its state is set.
//
//   auto press = UILongPressGestureRecognizer::initWithTarget(this, [this](UIGestureRecognizer&) { edit(); });
//   press->setMinimumPressDuration(0.8);
#pragma once

#include <UIKit/UIGestureRecognizer.h>

#include <memory>

class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    static std::shared_ptr<UILongPressGestureRecognizer> initWithTarget(const NSObject* target, Action action);
    NSTimeInterval minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(NSTimeInterval d) { minimumPressDuration_ = d; }

private:
    NSTimeInterval minimumPressDuration_ = 0.5;
};
