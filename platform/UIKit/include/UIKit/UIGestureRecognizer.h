// The base of the gesture recognizers: target-actions called as its state is recognised, and the
// location of the gesture. The window routes touches to the recognizers of the touched view and its
// ancestors; each kind (tap, pan, swipe, long press) has its own header.
//
//   auto pan = UIPanGestureRecognizer::initWithTarget(this, [this](UIGestureRecognizer& g) { follow(g); });
//   view->addGestureRecognizer(pan);
//   pan->setState(UIGestureRecognizerStateBegan);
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
    // What each kind's initWithTarget returns: a new recognizer with action as its first target.
    template <class Recognizer>
    static std::shared_ptr<Recognizer> makeWithTarget(const NSObject* target, Action action) {
        auto r = std::make_shared<Recognizer>();
        if (action) r->addTarget(target, std::move(action));
        return r;
    }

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
