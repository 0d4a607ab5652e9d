// Controllers: the view, appearance, containment, presentation, and the controller's side of the bars.
#include "UIKit/UIViewController.h"

#include <algorithm>

#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINib.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIToolbar.h"
#include "UIKit/UIWindow.h"
#include "after_transition.h"

using vb::afterTransition;

UIViewController::UIViewController(const NSCoder& coder)
    : nibName_(coder.decodeStringForKey("UINibName").value_or(std::string())) {
    UIKitRegisterClasses();
}

std::shared_ptr<UIView> UIViewController::view() {
    // The view is loaded lazily on first access; viewDidLoad runs once per load, after the view is
    // linked back to this controller.
    if (!view_) {
        loadView();
        if (!view_) throw NSException(NSInternalInconsistencyException, "loadView did not set a view");
        view_->setViewController(self<UIViewController>());
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(const std::shared_ptr<UIView>& view) {
    // The old view is unlinked only if it still names this controller, so a view that another
    // controller has taken over keeps its link.
    if (view_ && view_->viewController().get() == this) view_->setViewController(nullptr);
    view_ = view;
    if (view_) view_->setViewController(self<UIViewController>());
}

void UIViewController::loadView() {
    if (!nibName_.empty()) {
        if (auto nib = UINib::nibWithNibName(nibName_, nullptr)) {
            auto objects = nib->instantiateWithOwner(self<UIViewController>(), nullptr);
            // The first top-level UIView in the nib becomes the view. Every top-level UIView then
            // gets awakeFromNib. With no nib, or no view in it, a plain screen-sized view is used.
            for (const auto& o : objects)
                if (auto v = std::dynamic_pointer_cast<UIView>(o); v && !view_) setView(v);
            for (const auto& o : objects)
                if (auto v = std::dynamic_pointer_cast<UIView>(o)) v->awakeFromNib();
            if (view_) return;
        }
    }
    setView(UIView::initWithFrame(UIScreen::mainScreen()->bounds()));
}

void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    if (isAppearing) {
        // A repeated begin in the same direction is ignored. Appearing forces the view to load
        // before viewWillAppear. The children follow after this controller's own callback.
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        view();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (const auto& child : appearanceChildren()) child->beginAppearanceTransition(isAppearing, animated);
}

void UIViewController::endAppearanceTransition() {
    // End completes only a transition in progress, reusing the animated flag saved at begin;
    // otherwise it does nothing, and the children are not touched either.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    for (const auto& child : appearanceChildren()) child->endAppearanceTransition();
}

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    if (!child || child.get() == this) throw NSException(NSInvalidArgumentException, "cannot add a null controller or itself as a child");
    if (child->parentViewController().get() == this) return;
    // Re-parenting first detaches the child from its old parent, which sends it
    // didMoveToParentViewController(nullptr). No didMove call for the new parent is made here.
    child->removeFromParentViewController();
    child->willMoveToParentViewController(self<UIViewController>());
    children_.push_back(child);
    child->parent_ = self<UIViewController>();
}

void UIViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The strong reference keeps this controller alive after the parent's list drops it.
    auto keep = self<UIViewController>();
    std::erase_if(parent->children_, [&](const auto& c) { return c.get() == this; });
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    for (auto c = std::const_pointer_cast<UIViewController>(self<UIViewController>()); c; c = c->parentViewController())
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(c)) return nav;
    return nullptr;
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             std::function<void()> completion) {
    if (!controller) throw NSException(NSInvalidArgumentException, "presentViewController: null controller");
    // Only one controller can be presented at a time. Presenting again before a dismissal has
    // finished also throws, because presented_ is cleared only in the dismissal's finish step.
    if (presented_) throw NSException(NSInternalInconsistencyException, "already presenting a controller");
    auto me = self<UIViewController>();
    presented_ = controller;
    controller->presenting_ = me;
    auto window = view()->window();
    if (!window) window = UIApplication::sharedApplication()->keyWindow();
    auto v = controller->view();
    // With no window the view is not installed, but the appearance callbacks still run.
    if (window) {
        v->setFrame(window->bounds());
        window->addSubview(v);
    }
    // The presented controller begins appearing before the presenter begins disappearing, and
    // finish ends them in the same order.
    controller->beginAppearanceTransition(true, animated);
    beginAppearanceTransition(false, animated);
    auto finish = [me, controller, completion] {
        controller->endAppearanceTransition();
        me->endAppearanceTransition();
        if (completion) completion();
    };
    if (animated)
        afterTransition(true, finish);
    else
        NSRunLoop::mainRunLoop()->performAfterDelay(nullptr, finish, 0);
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    // Dismissal works whether it is called on the presenter or on the presented controller.
    auto presenter = presented_ ? self<UIViewController>() : presenting_.lock();
    if (!presenter || !presenter->presented_) {
        // Even with nothing to dismiss, the completion still runs on a later run-loop turn.
        if (completion) NSRunLoop::mainRunLoop()->performAfterDelay(nullptr, completion, 0);
        return;
    }
    auto presented = presenter->presented_;
    presented->beginAppearanceTransition(false, animated);
    presenter->beginAppearanceTransition(true, animated);
    auto finish = [presenter, presented, completion] {
        if (presented->isViewLoaded()) presented->view()->removeFromSuperview();
        presented->endAppearanceTransition();
        presenter->endAppearanceTransition();
        presenter->presented_.reset();
        presented->presenting_.reset();
        if (completion) completion();
    };
    if (animated)
        afterTransition(true, finish);
    else
        NSRunLoop::mainRunLoop()->performAfterDelay(nullptr, finish, 0);
}

UIInterfaceOrientation UIViewController::interfaceOrientation() const {
    return UIApplication::sharedApplication()->statusBarOrientation();
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
    // An installed view's superview comes first; otherwise events go to the parent controller.
    if (view_ && view_->superview()) return view_->superview();
    return parentViewController();
}

// ---- The controller's side of the bars ----

void UIViewController::setTitle(const std::string& title) {
    title_ = title;
    if (navigationItem_) navigationItem_->setTitle(title);
}

std::shared_ptr<UINavigationItem> UIViewController::navigationItem() {
    // The item is created lazily with the current title; after that, setTitle keeps it up to date.
    if (!navigationItem_) navigationItem_ = UINavigationItem::initWithTitle(title_);
    return navigationItem_;
}

void UIViewController::setToolbarItems(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, bool) {
    toolbarItems_ = items;
    // The bars refresh only when this controller is at the top of its navigation stack.
    if (auto nav = navigationController(); nav && nav->topViewController().get() == this) nav->updateBars();
}

void UIViewController::setNeedsStatusBarAppearanceUpdate() {
    const Value based = NSBundle::mainBundle()->objectForInfoDictionaryKey("UIViewControllerBasedStatusBarAppearance");
    // An absent Info key means controller-based appearance; only an explicit false skips the
    // update.
    if (based && !based.boolValue()) return;
    auto app = UIApplication::sharedApplication();
    app->setStatusBarHidden(prefersStatusBarHidden());
    app->setStatusBarStyle(preferredStatusBarStyle());
}
