// View controllers: a lazily loaded view, the appearance sequence, containment and presentation. Nib
// files do not exist here: a controller builds its outlets in loadView.
//
//   class EntryScreen : public UIViewController { void viewDidLoad() override { view()->addSubview(button_); } };
//   controller->presentViewController(picker, true, nullptr);   // appears after the transition
//   controller->dismissViewControllerAnimated(true, nullptr);
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIView.h>
#include <UIKit/UIWindow.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UINavigationController;
class UINavigationItem;
class UINavigationBar;
class UIToolbar;
class UIBarButtonItem;

enum UIModalPresentationStyle : NSInteger {
    UIModalPresentationFullScreen = 0,
    UIModalPresentationPageSheet = 1,
    UIModalPresentationFormSheet = 2,
    UIModalPresentationCurrentContext = 3,
};

// Seconds a navigation push or pop, or an animated presentation, takes on the clock.
inline constexpr NSTimeInterval UINavigationControllerTransitionDuration = 0.35;

class UIViewController : public UIResponder {
public:
    static Class objcClass();  // "UIViewController"
    UIViewController() { UIKitRegisterClasses(); }
    // initWithNibName:bundle: — the name is kept; there are no nibs, loadView builds the view.
    explicit UIViewController(std::string nibName) : nibName_(std::move(nibName)) { UIKitRegisterClasses(); }
    // initWithCoder: the nib name archived under "UINibName", if any (a damaged one fails the coder).
    explicit UIViewController(const NSCoder& coder);

    // Loads the view on first use: loadView, then viewDidLoad.
    std::shared_ptr<UIView> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Replaces the view (null unloads it; the next view() loads again).
    void setView(const std::shared_ptr<UIView>& view);
    const std::string& nibName() const { return nibName_; }

    // Overridable steps. loadView's default instantiates the nib registered under nibName (the owner's
    // view is the factory's "view" outlet, else its first top-level view), else makes a plain view the
    // size of the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    virtual void willMoveToParentViewController(const std::shared_ptr<UIViewController>&) {}
    virtual void didMoveToParentViewController(const std::shared_ptr<UIViewController>&) {}

    // Appearance: calls viewWillAppear/Disappear now and the did... callbacks at endAppearanceTransition.
    // Repeated calls for the state the controller is already in do nothing; children that are visible
    // follow their parent.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    bool isVisible() const { return appearance_ == Appearance::Appeared; }

    // ---- Containment. addChild calls willMoveToParent; removeFromParent calls didMoveToParent(null).
    void addChildViewController(const std::shared_ptr<UIViewController>& child);
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
    // The nearest navigation controller among this controller and its parents.
    std::shared_ptr<UINavigationController> navigationController() const;

    // ---- Presentation: the presented controller's view covers the window; completion after the
    // transition (at the next drain when not animated).
    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion = nullptr);
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }
    UIModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle s) { modalStyle_ = s; }

    // ---- Properties.
    const std::string& title() const { return title_; }
    // Also the navigation item's title.
    virtual void setTitle(const std::string& title);
    CGSize preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(CGSize s) { preferredContentSize_ = s; }
    UIInterfaceOrientation interfaceOrientation() const;
    virtual bool shouldAutorotate() const { return true; }
    virtual NSUInteger supportedInterfaceOrientations() const { return UIInterfaceOrientationMaskAllButUpsideDown; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyleDefault; }
    virtual void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, NSTimeInterval) {}
    // Rotation (vb::rotateInterface): will, then willAnimate after the new bounds, then did after layout.
    virtual void willRotateToInterfaceOrientation(UIInterfaceOrientation, NSTimeInterval) {}
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation) {}
    // Called when the view's constraints are marked for update, before the layout pass.
    virtual void updateViewConstraints() {}
    // Asks prefersStatusBarHidden and preferredStatusBarStyle again and applies them to the status bar.
    void setNeedsStatusBarAppearanceUpdate();

    // ---- Bars. The navigation item is made on first use, titled with the controller's title.
    std::shared_ptr<UINavigationItem> navigationItem();
    const std::vector<std::shared_ptr<UIBarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    // Shown in the navigation controller's toolbar while this controller is on top.
    void setToolbarItems(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, bool animated = false);
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
    // Recorded only: no inset is applied for the bars.
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool a) { adjustsInsets_ = a; }

    std::shared_ptr<UIResponder> nextResponder() const override;

protected:
    // Which children follow this controller's appearance (all by default; the navigation controller: its top).
    virtual std::vector<std::shared_ptr<UIViewController>> appearanceChildren() const { return children_; }

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    std::shared_ptr<UIView> view_;
    std::string nibName_, title_;
    std::weak_ptr<UIViewController> parent_;
    std::vector<std::shared_ptr<UIViewController>> children_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    UIModalPresentationStyle modalStyle_ = UIModalPresentationFullScreen;
    CGSize preferredContentSize_ = CGSizeZero;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    std::shared_ptr<UINavigationItem> navigationItem_;
    std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems_;
    bool hidesBottomBar_ = false, adjustsInsets_ = true;
};
