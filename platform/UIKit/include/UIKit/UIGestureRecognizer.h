// Gesture recognizers with target-actions. Tap recognizers fire on a touch that ends inside their view
// with the required tap count; tests may also call simulateTap(). Pan and swipe are driven by setting
// their state and location; long press is created and kept only.
//
//   auto tap = UITapGestureRecognizer::initWithTarget(this, [this](UIGestureRecognizer& g) { dismiss(); });
//   view->addGestureRecognizer(tap);
//   tap->simulateTap();
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.h>
#include <UIKit/UIResponder.h>

#include <functional>
#include <memory>
#include <vector>

class UIView;

enum UIGestureRecognizerState : NSInteger {
    UIGestureRecognizerStatePossible = 0,
    UIGestureRecognizerStateBegan = 1,
    UIGestureRecognizerStateChanged = 2,
    UIGestureRecognizerStateEnded = 3,
    UIGestureRecognizerStateRecognized = 3,
    UIGestureRecognizerStateCancelled = 4,
    UIGestureRecognizerStateFailed = 5,
};

enum UISwipeGestureRecognizerDirection : NSUInteger {
    UISwipeGestureRecognizerDirectionRight = 1,
    UISwipeGestureRecognizerDirectionLeft = 2,
    UISwipeGestureRecognizerDirectionUp = 4,
    UISwipeGestureRecognizerDirectionDown = 8,
};

class UIGestureRecognizer : public NSObject {
public:
    using Action = std::function<void(UIGestureRecognizer& recognizer)>;
    // target identifies the action for removeTarget; it is not retained.
    void addTarget(const NSObject* target, Action action);
    void removeTarget(const NSObject* target);

    std::shared_ptr<UIView> view() const { return view_.lock(); }
    void setView(const std::shared_ptr<UIView>& view) { view_ = view; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    UIGestureRecognizerState state() const { return state_; }
    // Setting a recognized state (Began, Changed, Ended) calls the actions, as recognition does.
    void setState(UIGestureRecognizerState state);
    // The location in view's coordinates (the recognizer's view when null).
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const;
    // Stand-in: where the gesture is, in the recognizer's view's coordinates.
    void setLocation(CGPoint point) { location_ = point; }

    // Touches the window routes to recognizers of the touched view and its ancestors.
    virtual void touchesBegan(const UITouchSet&, UIEvent*) {}
    virtual void touchesEnded(const UITouchSet&, UIEvent*) {}

protected:
    void sendActions();

private:
    struct Target {
        const NSObject* target;
        Action action;
    };
    std::vector<Target> targets_;
    std::weak_ptr<UIView> view_;
    bool enabled_ = true, cancelsTouchesInView_ = true;
    UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
    CGPoint location_ = CGPointZero;
};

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

class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    static std::shared_ptr<UISwipeGestureRecognizer> initWithTarget(const NSObject* target, Action action);
    NSUInteger direction() const { return direction_; }
    void setDirection(NSUInteger d) { direction_ = d; }

private:
    NSUInteger direction_ = UISwipeGestureRecognizerDirectionRight;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    static std::shared_ptr<UILongPressGestureRecognizer> initWithTarget(const NSObject* target, Action action);
    NSTimeInterval minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(NSTimeInterval d) { minimumPressDuration_ = d; }

private:
    NSTimeInterval minimumPressDuration_ = 0.5;
};
