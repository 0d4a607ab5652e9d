// A touch: its phase, tap count, time and where it is, in any view's coordinates. UIEvent carries the
// touches of one delivery.
//
//   CGPoint p = touches.front()->locationInView(self<UIView>());
//   auto t = UITouch::touchInView(button, CGPointMake(5, 5));   // a test's own touch, phase Began
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <vector>

class UIView;
class UIWindow;

enum UITouchPhase : NSInteger {
    UITouchPhaseBegan = 0,
    UITouchPhaseMoved = 1,
    UITouchPhaseStationary = 2,
    UITouchPhaseEnded = 3,
    UITouchPhaseCancelled = 4,
};

class UITouch : public NSObject {
public:
    UITouchPhase phase() const { return phase_; }
    NSUInteger tapCount() const { return tapCount_; }
    NSTimeInterval timestamp() const { return timestamp_; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    std::shared_ptr<UIWindow> window() const { return window_.lock(); }
    // The touch's position in view's coordinates (window coordinates for a null view).
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const;
    CGPoint previousLocationInView(const std::shared_ptr<UIView>& view) const;

    // Stand-in: set by the window (or a test that builds touches by hand).
    void setPhase(UITouchPhase phase) { phase_ = phase; }
    void setTapCount(NSUInteger count) { tapCount_ = count; }
    void setView(const std::shared_ptr<UIView>& view) { view_ = view; }
    void setWindow(const std::shared_ptr<UIWindow>& window) { window_ = window; }
    // Moves the touch to a point in window coordinates (the old one becomes the previous location).
    void setWindowLocation(CGPoint point);
    // A touch at point in view's coordinates, bound to view, phase Began.
    static std::shared_ptr<UITouch> touchInView(const std::shared_ptr<UIView>& view, CGPoint point, NSUInteger tapCount = 1);

private:
    UITouchPhase phase_ = UITouchPhaseBegan;
    NSUInteger tapCount_ = 1;
    NSTimeInterval timestamp_ = 0;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIWindow> window_;
    CGPoint location_, previous_;  // window coordinates
};

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;
