// Windows: the root controller's view, key status and touch injection.
#include "UIKit/UIWindow.h"

#include "UIKit/UIApplication.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIViewController.h"

std::shared_ptr<UIWindow> UIWindow::initWithFrame(CGRect frame) { return std::make_shared<UIWindow>(frame); }

// Appearance transitions are sent only when this window is among the application's visible
// windows, so a controller set before makeKeyAndVisible gets none here. Each transition brackets
// its view change: begin, then remove or add, then end. Setting the current root again does
// nothing; setting null takes the old view away and leaves no root.
void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    if (root_ == controller) return;
    const auto shown = UIApplication::sharedApplication()->windows();
    // Visibility here means being listed in windows(), not the hidden flag.
    const bool visible = std::find(shown.begin(), shown.end(), self<UIWindow>()) != shown.end();
    auto old = root_;
    if (old) {
        if (visible) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    root_ = controller;
    if (!controller) return;
    auto v = controller->view();
    // The root's view fills the window and follows its size when the window's frame changes.
    v->setFrame(bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (visible) controller->beginAppearanceTransition(true, false);
    addSubview(v);
    if (visible) controller->endAppearanceTransition();
}

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    UIApplication::sharedApplication()->windowBecameVisible(self<UIWindow>(), true);
    // A root that already reports itself visible is not sent a second appear transition.
    if (root_ && !root_->isVisible()) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void UIWindow::makeKeyWindow() { UIApplication::sharedApplication()->windowBecameVisible(self<UIWindow>(), true); }

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication()->keyWindow().get() == this; }

std::shared_ptr<UIResponder> UIWindow::nextResponder() const { return UIApplication::sharedApplication(); }

// Tracks one touch at a time. A Began phase, or any phase with no touch tracked, hit-tests the
// point and starts a new touch. Later phases keep going to the view that was first hit, even when
// the point moves off it. Returns null when nothing is hit or that view is gone.
std::shared_ptr<UIView> UIWindow::sendTouch(UITouchPhase phase, CGPoint point, NSUInteger tapCount) {
    std::shared_ptr<UIView> target;
    if (phase == UITouchPhaseBegan || !touch_) {
        target = hitTest(point, nullptr);
        if (!target) return nullptr;
        touch_ = std::make_shared<UITouch>();
        touch_->setView(target);
        touch_->setWindow(self<UIWindow>());
        touch_->setWindowLocation(point);
    } else {
        target = touch_->view();
        if (!target) return nullptr;
    }
    touch_->setWindowLocation(point);
    touch_->setPhase(phase);
    touch_->setTapCount(tapCount);
    UITouchSet touches{touch_};
    UIEvent event(touches);
    // Recognizers of the touched view and its ancestors see the touch first, as on the platform.
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers;
    for (auto v = target; v; v = v->superview())
        for (const auto& r : v->gestureRecognizers())
            if (r->isEnabled()) recognizers.push_back(r);
    // Recognizers get began before the view and ended after it; moved, stationary and cancelled go
    // to the view alone. Ended and cancelled drop the touch, so the next phase hit-tests again.
    switch (phase) {
        case UITouchPhaseBegan:
            for (auto& r : recognizers) r->touchesBegan(touches, &event);
            target->touchesBegan(touches, &event);
            break;
        case UITouchPhaseMoved:
        case UITouchPhaseStationary: target->touchesMoved(touches, &event); break;
        case UITouchPhaseEnded:
            target->touchesEnded(touches, &event);
            for (auto& r : recognizers) r->touchesEnded(touches, &event);
            touch_.reset();
            break;
        case UITouchPhaseCancelled:
            target->touchesCancelled(touches, &event);
            touch_.reset();
            break;
    }
    return target;
}

// Ended is sent only when Began found a view, so a tap on empty space sends nothing further.
std::shared_ptr<UIView> UIWindow::tap(CGPoint point) {
    auto v = sendTouch(UITouchPhaseBegan, point);
    if (v) sendTouch(UITouchPhaseEnded, point);
    return v;
}
