// Recognises a tap: a touch that ends inside its view with the required tap count. Tests may also
// call simulateTap().
//
//   auto tap = UITapGestureRecognizer::initWithTarget(this, [this](UIGestureRecognizer& g) { dismiss(); });
//   view->addGestureRecognizer(tap);
//   tap->simulateTap();
#pragma once

#include <UIKit/UIGestureRecognizer.h>

#include <memory>

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    static std::shared_ptr<UITapGestureRecognizer> initWithTarget(const NSObject* target, Action action);
    NSUInteger numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(NSUInteger n) { taps_ = n; }
    NSUInteger numberOfTouchesRequired() const { return touches_; }
    void setNumberOfTouchesRequired(NSUInteger n) { touches_ = n; }
    // Recognises a tap at point (view coordinates; the view's centre by default) when enabled.
    void simulateTap();
    void simulateTapAt(CGPoint point);
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    NSUInteger taps_ = 1, touches_ = 1;
};
