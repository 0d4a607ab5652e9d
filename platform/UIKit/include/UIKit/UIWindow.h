// Windows: ordered by level, one of them key, with touch injection.
//
//   auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
//   window->setRootViewController(nav);  window->makeKeyAndVisible();
//   window->sendTouch(UITouchPhaseBegan, p); window->sendTouch(UITouchPhaseEnded, p);   // a tap
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIView.h>

#include <memory>

class UIViewController;
class UIApplication;

typedef CGFloat UIWindowLevel;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;

class UIWindow : public UIView {
public:
    static Class objcClass();  // "UIWindow"
    static std::shared_ptr<UIWindow> initWithFrame(CGRect frame);
    explicit UIWindow(CGRect frame = CGRectZero) : UIView(frame) {}

    UIWindowLevel windowLevel() const { return level_; }
    void setWindowLevel(UIWindowLevel l) { level_ = l; }
    std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    // Puts the controller's view into the window, filling it; a visible window makes it appear.
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);
    // Shows the window, makes it key and lists it with the application.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    std::shared_ptr<UIResponder> nextResponder() const override;

    // Touch injection: Began hit-tests point (window coordinates) and binds the touch to the view found;
    // Moved, Ended and Cancelled go to that view. Gesture recognizers of the view and its ancestors see
    // the touch too. Returns the view that received it (null when nothing was hit).
    std::shared_ptr<UIView> sendTouch(UITouchPhase phase, CGPoint point, NSUInteger tapCount = 1);
    // Began then Ended at point.
    std::shared_ptr<UIView> tap(CGPoint point);

private:
    UIWindowLevel level_ = UIWindowLevelNormal;
    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<UITouch> touch_;
};
