// Controllers, appearance, containment, presentation and the navigation stack.
#include "UIKit/UIViewController.h"

#include <algorithm>

#include "UIKit/UINib.h"
#include "UIKit/UIScreen.h"

namespace {

// After the transition of an animated change, at once otherwise.
void afterTransition(bool animated, std::function<void()> block) {
    if (animated)
        NSRunLoop::mainRunLoop()->performAfterDelay(nullptr, std::move(block), UINavigationControllerTransitionDuration);
    else
        block();
}

}  // namespace

UIViewController::UIViewController(const NSCoder& coder)
    : nibName_(coder.decodeStringForKey("UINibName").value_or(std::string())) {
    UIKitRegisterClasses();
}

std::shared_ptr<UIView> UIViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) throw NSException(NSInternalInconsistencyException, "loadView did not set a view");
        view_->setViewController(self<UIViewController>());
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(const std::shared_ptr<UIView>& view) {
    if (view_ && view_->viewController().get() == this) view_->setViewController(nullptr);
    view_ = view;
    if (view_) view_->setViewController(self<UIViewController>());
}

void UIViewController::loadView() {
    if (!nibName_.empty()) {
        if (auto nib = UINib::nibWithNibName(nibName_, nullptr)) {
            auto objects = nib->instantiateWithOwner(self<UIViewController>(), nullptr);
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
    child->removeFromParentViewController();
    child->willMoveToParentViewController(self<UIViewController>());
    children_.push_back(child);
    child->parent_ = self<UIViewController>();
}

void UIViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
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
    if (presented_) throw NSException(NSInternalInconsistencyException, "already presenting a controller");
    auto me = self<UIViewController>();
    presented_ = controller;
    controller->presenting_ = me;
    auto window = view()->window();
    if (!window) window = UIApplication::sharedApplication()->keyWindow();
    auto v = controller->view();
    if (window) {
        v->setFrame(window->bounds());
        window->addSubview(v);
    }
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
    auto presenter = presented_ ? self<UIViewController>() : presenting_.lock();
    if (!presenter || !presenter->presented_) {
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
    if (view_ && view_->superview()) return view_->superview();
    return parentViewController();
}

// ---- UINavigationController ----

std::shared_ptr<UINavigationController> UINavigationController::initWithRootViewController(
    const std::shared_ptr<UIViewController>& root) {
    auto nav = std::make_shared<UINavigationController>();
    if (root) {
        nav->addChildViewController(root);
        root->didMoveToParentViewController(nav);
    }
    return nav;
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    return childViewControllers().empty() ? nullptr : childViewControllers().back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    auto top = topViewController();
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::appearanceChildren() const {
    auto top = topViewController();
    if (!top) return {};
    return {top};
}

CGRect UINavigationController::contentFrame() { return view()->bounds(); }

void UINavigationController::viewDidLoad() {
    if (auto top = topViewController()) {
        auto v = top->view();
        v->setFrame(contentFrame());
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        view()->addSubview(v);
    }
    updateBars();
}

void UINavigationController::viewDidLayoutSubviews() {
    if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
    updateBars();
}

void UINavigationController::transition(const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to,
                                        bool animated) {
    lastAnimated_ = animated;
    if (from == to) {
        updateBars();
        return;
    }
    const bool shown = isVisible();
    if (isViewLoaded() && to) {
        auto v = to->view();
        v->setFrame(contentFrame());
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        view()->addSubview(v);
    }
    updateBars();
    if (shown) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    auto finish = [from, to, shown] {
        if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
        if (!shown) return;
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    };
    afterTransition(animated && shown, finish);
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated) {
    if (!controller) throw NSException(NSInvalidArgumentException, "pushViewController: null controller");
    const auto& stack = childViewControllers();
    if (std::find(stack.begin(), stack.end(), controller) != stack.end())
        throw NSException(NSInvalidArgumentException, "Pushing the same view controller instance more than once is not supported");
    auto from = topViewController();
    addChildViewController(controller);
    transition(from, controller, animated);
    controller->didMoveToParentViewController(self<UIViewController>());
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    if (childViewControllers().size() <= 1) return nullptr;
    auto top = topViewController();
    top->willMoveToParentViewController(nullptr);
    top->removeFromParentViewController();
    transition(top, topViewController(), animated);
    return top;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
    const auto& stack = childViewControllers();
    auto it = std::find(stack.begin(), stack.end(), controller);
    if (it == stack.end()) throw NSException(NSInvalidArgumentException, "the controller is not on the navigation stack");
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack.end());
    if (popped.empty()) return popped;
    auto from = topViewController();
    for (const auto& c : popped) {
        c->willMoveToParentViewController(nullptr);
        c->removeFromParentViewController();
    }
    transition(from, controller, animated);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (childViewControllers().empty()) return {};
    return popToViewController(childViewControllers().front(), animated);
}

void UINavigationController::setViewControllers(const std::vector<std::shared_ptr<UIViewController>>& controllers, bool animated) {
    auto from = topViewController();
    for (const auto& c : std::vector<std::shared_ptr<UIViewController>>(childViewControllers()))
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            c->willMoveToParentViewController(nullptr);
            c->removeFromParentViewController();
        }
    for (const auto& c : controllers) {
        if (c->parentViewController().get() == this) c->removeFromParentViewController();
        addChildViewController(c);
        c->didMoveToParentViewController(self<UIViewController>());
    }
    transition(from, topViewController(), animated);
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    updateBars();
}
