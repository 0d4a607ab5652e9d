// The navigation stack: pushes and pops with the appearance sequence, a navigation bar showing the stack's
// items and a toolbar showing the top controller's.
//
//   auto nav = UINavigationController::initWithRootViewController(std::make_shared<EntryScreen>());
//   nav->pushViewController(editor, true);   // willDisappear/willAppear, then did... after the transition
//   nav->popViewControllerAnimated(true);
#pragma once

#include <UIKit/UIViewController.h>

#include <memory>
#include <vector>

class UINavigationBar;
class UIToolbar;

class UINavigationController : public UIViewController {
public:
    static Class objcClass();  // "UINavigationController"
    static std::shared_ptr<UINavigationController> initWithRootViewController(const std::shared_ptr<UIViewController>& root);

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return childViewControllers(); }
    std::shared_ptr<UIViewController> topViewController() const;
    std::shared_ptr<UIViewController> visibleViewController() const;
    // Pushing a controller already on the stack raises NSInvalidArgumentException.
    void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    // Null when only the root is left (the root is never popped).
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    void setViewControllers(const std::vector<std::shared_ptr<UIViewController>>& controllers, bool animated);
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    // The bar shows the navigation items of the stack; the toolbar (hidden by default) shows the top
    // controller's toolbar items, and hides while a controller that hides the bottom bar is pushed.
    std::shared_ptr<UINavigationBar> navigationBar() const;
    std::shared_ptr<UIToolbar> toolbar() const;
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    // Brings the bars in line with the stack and lays them out (every stack change calls it).
    void updateBars();
    // The animated flag of the last push or pop (tests check it).
    bool lastTransitionAnimated() const { return lastAnimated_; }
    // Height of the bar when shown.
    static constexpr CGFloat kNavigationBarHeight = 44;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

protected:
    std::vector<std::shared_ptr<UIViewController>> appearanceChildren() const override;

private:
    // Swaps the shown controller, running the appearance sequence when this controller is visible.
    void transition(const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to, bool animated);
    CGRect contentFrame();
    bool barHidden_ = false, lastAnimated_ = false, toolbarHidden_ = true;
    mutable std::shared_ptr<UINavigationBar> bar_;
    mutable std::shared_ptr<UIToolbar> toolbar_;
};
