// A drag, driven by setting its state, translation and velocity (the stand-in has no moving touches).
//
//   auto pan = UIPanGestureRecognizer::initWithTarget(this, [this](UIGestureRecognizer& g) { follow(g); });
//   pan->setTranslation(CGPointMake(40, 0), view);
//   pan->setState(UIGestureRecognizerStateChanged);
#pragma once

#include <UIKit/UIGestureRecognizer.h>

#include <memory>

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    static std::shared_ptr<UIPanGestureRecognizer> initWithTarget(const NSObject* target, Action action);
    CGPoint translationInView(const std::shared_ptr<UIView>&) const { return translation_; }
    void setTranslation(CGPoint t, const std::shared_ptr<UIView>&) { translation_ = t; }
    CGPoint velocityInView(const std::shared_ptr<UIView>&) const { return velocity_; }
    void setVelocity(CGPoint v) { velocity_ = v; }

private:
    CGPoint translation_ = CGPointZero, velocity_ = CGPointZero;
};
