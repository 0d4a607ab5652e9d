// Responders and touches. A touch is delivered to the deepest interactive view under it; a view that
// does not handle a phase passes it to its next responder (superview, then its controller, ...).
//
//   void touchesEnded(const UITouchSet& touches, UIEvent* event) override {
//       CGPoint p = touches.front()->locationInView(self<UIView>()); ... UIView::touchesEnded(touches, event); }
//   window->sendTouch(UITouchPhaseBegan, CGPointMake(10, 10));   // hit test + delivery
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

class UIEvent : public NSObject {
public:
    explicit UIEvent(UITouchSet touches) : touches_(std::move(touches)) {}
    const UITouchSet& allTouches() const { return touches_; }

private:
    UITouchSet touches_;
};

class UIResponder : public NSObject {
public:
    static Class objcClass();  // "UIResponder"
    // The next object up the chain; null at its end.
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }
    // Default: pass the touches to the next responder.
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
    virtual bool canBecomeFirstResponder() const { return false; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
};
