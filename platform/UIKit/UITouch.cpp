// Touches.
#include "UIKit/UITouch.h"

#include "UIKit/UIView.h"

// The stored location is in window coordinates; a non-null view converts it into that view's
// bounds coordinates, and a null view returns the window point as stored.
CGPoint UITouch::locationInView(const std::shared_ptr<UIView>& view) const {
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

CGPoint UITouch::previousLocationInView(const std::shared_ptr<UIView>& view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

void UITouch::setWindowLocation(CGPoint point) {
    // The old location becomes previous_, so previousLocationInView always reports the position
    // one move earlier.
    previous_ = location_;
    location_ = point;
    timestamp_ = NSDate::date().timeIntervalSinceReferenceDate();
}

std::shared_ptr<UITouch> UITouch::touchInView(const std::shared_ptr<UIView>& view, CGPoint point, NSUInteger tapCount) {
    auto t = std::make_shared<UITouch>();
    t->view_ = view;
    if (view) t->window_ = view->window();
    CGPoint inWindow = view ? view->convertPointToView(point, nullptr) : point;
    // The point arrives in the view's coordinates and is stored in window coordinates; previous_
    // equals location_, so a new touch starts with no movement.
    t->location_ = t->previous_ = inWindow;
    t->tapCount_ = tapCount;
    t->timestamp_ = NSDate::date().timeIntervalSinceReferenceDate();
    return t;
}
