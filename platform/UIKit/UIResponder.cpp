// The responder chain and touches.
#include "UIKit/UIResponder.h"

#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

namespace {
std::weak_ptr<UIResponder> gFirstResponder;  // main thread only, as all of UIKit
}

void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesBegan(touches, event);
}
void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesMoved(touches, event);
}
void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}
void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

bool UIResponder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    gFirstResponder = self<UIResponder>();
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (isFirstResponder()) gFirstResponder.reset();
    return true;
}

bool UIResponder::isFirstResponder() const { return gFirstResponder.lock().get() == this; }

CGPoint UITouch::locationInView(const std::shared_ptr<UIView>& view) const {
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

CGPoint UITouch::previousLocationInView(const std::shared_ptr<UIView>& view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

void UITouch::setWindowLocation(CGPoint point) {
    previous_ = location_;
    location_ = point;
    timestamp_ = NSDate::date().timeIntervalSinceReferenceDate();
}

std::shared_ptr<UITouch> UITouch::touchInView(const std::shared_ptr<UIView>& view, CGPoint point, NSUInteger tapCount) {
    auto t = std::make_shared<UITouch>();
    t->view_ = view;
    if (view) t->window_ = view->window();
    CGPoint inWindow = view ? view->convertPointToView(point, nullptr) : point;
    t->location_ = t->previous_ = inWindow;
    t->tapCount_ = tapCount;
    t->timestamp_ = NSDate::date().timeIntervalSinceReferenceDate();
    return t;
}
