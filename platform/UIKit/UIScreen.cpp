/*
 * Keeps one process-wide screen, allocated once and never destroyed. Its application frame drops a
 * 20-point strip at the top unless the status bar is hidden: 320x480 bounds give 0,20,320,460.
 */
#include "UIKit/UIScreen.h"

#include "UIKit/UIApplication.h"
#include "UIKit/UIView.h"

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    UIKitRegisterClasses();  // callers ask the screen what it answers
    static auto* s = new std::shared_ptr<UIScreen>(std::make_shared<UIScreen>());
    return *s;
}

CGRect UIScreen::applicationFrame() const {
    auto app = UIApplication::sharedApplication();
    if (app->isStatusBarHidden()) return bounds_;
    return CGRectMake(bounds_.origin.x, bounds_.origin.y + 20, bounds_.size.width, bounds_.size.height - 20);
}

void UIScreen::reset() {
    bounds_ = CGRectMake(0, 0, 320, 480);
    scale_ = 1;
    answersScale_ = true;
}
