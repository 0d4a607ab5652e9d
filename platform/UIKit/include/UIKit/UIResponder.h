// Responders. A touch is delivered to the deepest interactive view under it; a view that
// does not handle a phase passes it to its next responder (superview, then its controller, ...).
//
//   void touchesEnded(const UITouchSet& touches, UIEvent* event) override {
//       CGPoint p = touches.front()->locationInView(self<UIView>()); ... UIView::touchesEnded(touches, event); }
//   window->sendTouch(UITouchPhaseBegan, CGPointMake(10, 10));   // hit test + delivery
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.h>
#include <UIKit/UIEvent.h>

#include <memory>
#include <vector>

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
