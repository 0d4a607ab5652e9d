// The responder chain.
#include "UIKit/UIResponder.h"

#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

namespace {
// One weak slot shared by every responder; a destroyed responder drops out of it without
// resigning.
std::weak_ptr<UIResponder> gFirstResponder;  // main thread only, as all of UIKit
}

// Each touch handler forwards unchanged to nextResponder() if there is one; an override that skips
// the base call ends the walk up the chain.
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

// Clears the slot only if this object holds it, and reports success either way.
bool UIResponder::resignFirstResponder() {
    if (isFirstResponder()) gFirstResponder.reset();
    return true;
}

bool UIResponder::isFirstResponder() const { return gFirstResponder.lock().get() == this; }
