// The navigation stack and the bars that show it.
#include "UIKit/UINavigationController.h"

#include <algorithm>

#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UIToolbar.h"
#include "UIKit/UIWindow.h"
#include "after_transition.h"

using vb::afterTransition;

std::shared_ptr<UINavigationController> UINavigationController::initWithRootViewController(
    const std::shared_ptr<UIViewController>& root) {
    // The root becomes the only child. Its view is not inserted until the navigation view loads.
    auto nav = std::make_shared<UINavigationController>();
    if (root) {
        nav->addChildViewController(root);
        root->didMoveToParentViewController(nav);
    }
    return nav;
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    // The stack is the child list, bottom first, so the top is the last child.
    return childViewControllers().empty() ? nullptr : childViewControllers().back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    auto top = topViewController();
    // Only one level of presentation is followed.
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

// Only the top controller is returned, or none for an empty stack.
std::vector<std::shared_ptr<UIViewController>> UINavigationController::appearanceChildren() const {
    auto top = topViewController();
    if (!top) return {};
    return {top};
}

CGRect UINavigationController::contentFrame() { return view()->bounds(); }

void UINavigationController::viewDidLoad() {
    // On load only the top controller's view is inserted, filling the content frame and resizing
    // with it.
    if (auto top = topViewController()) {
        auto v = top->view();
        v->setFrame(contentFrame());
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        view()->addSubview(v);
    }
    updateBars();
}

void UINavigationController::viewDidLayoutSubviews() {
    // After each layout the top view is reset to the content frame and the bars are laid out
    // again.
    if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
    updateBars();
}

void UINavigationController::transition(const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to,
                                        bool animated) {
    // The flag is remembered so that updateBars passes it to the bar's setItems.
    lastAnimated_ = animated;
    // The same controller on both sides only refreshes the bars, with no appearance callbacks.
    if (from == to) {
        updateBars();
        return;
    }
    // Visibility is read before anything changes; appearance callbacks are sent only when the
    // navigation view was visible.
    const bool shown = isVisible();
    // The incoming view is added on top before the bars update, so updateBars then brings the bars
    // over it.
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
    // The outgoing view stays in place until finish runs. Capturing both controllers keeps them
    // alive after they leave the stack.
    auto finish = [from, to, shown] {
        if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
        if (!shown) return;
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    };
    // afterTransition is told whether the change is both animated and visible.
    afterTransition(animated && shown, finish);
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated) {
    // A null controller, or one already on the stack, throws.
    if (!controller) throw NSException(NSInvalidArgumentException, "pushViewController: null controller");
    const auto& stack = childViewControllers();
    if (std::find(stack.begin(), stack.end(), controller) != stack.end())
        throw NSException(NSInvalidArgumentException, "Pushing the same view controller instance more than once is not supported");
    auto from = topViewController();
    // The controller is added before the transition, so it is the top when the bars update;
    // didMove follows the transition call.
    addChildViewController(controller);
    transition(from, controller, animated);
    controller->didMoveToParentViewController(self<UIViewController>());
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped: with one controller or none, nothing happens and null is returned.
    if (childViewControllers().size() <= 1) return nullptr;
    auto top = topViewController();
    top->willMoveToParentViewController(nullptr);
    top->removeFromParentViewController();
    // After removal, topViewController is the controller that was below the popped one.
    transition(top, topViewController(), animated);
    return top;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
    const auto& stack = childViewControllers();
    auto it = std::find(stack.begin(), stack.end(), controller);
    if (it == stack.end()) throw NSException(NSInvalidArgumentException, "the controller is not on the navigation stack");
    // The controllers above the target are copied before removal, because stack refers to the live
    // child list.
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack.end());
    // Popping to the controller already on top does nothing.
    if (popped.empty()) return popped;
    auto from = topViewController();
    for (const auto& c : popped) {
        c->willMoveToParentViewController(nullptr);
        c->removeFromParentViewController();
    }
    transition(from, controller, animated);
    return popped;
}

// An empty stack returns an empty list rather than throwing.
std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (childViewControllers().empty()) return {};
    return popToViewController(childViewControllers().front(), animated);
}

void UINavigationController::setViewControllers(const std::vector<std::shared_ptr<UIViewController>>& controllers, bool animated) {
    auto from = topViewController();
    // A copy is iterated because removal changes the child list.
    for (const auto& c : std::vector<std::shared_ptr<UIViewController>>(childViewControllers()))
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            c->willMoveToParentViewController(nullptr);
            c->removeFromParentViewController();
        }
    for (const auto& c : controllers) {
        // Controllers already on the stack are removed and added again, so the child order follows
        // the given list.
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

std::shared_ptr<UINavigationBar> UINavigationController::navigationBar() const {
    // Made lazily on first request, const callers included.
    if (!bar_) bar_ = std::make_shared<UINavigationBar>();
    return bar_;
}

std::shared_ptr<UIToolbar> UINavigationController::toolbar() const {
    if (!toolbar_) toolbar_ = std::make_shared<UIToolbar>();
    return toolbar_;
}

void UINavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    updateBars();
}

void UINavigationController::updateBars() {
    // Before any frame work, the bar receives one item per controller, bottom first, and the
    // toolbar receives the top controller's items.
    auto bar = navigationBar();
    auto tools = toolbar();
    bar->setNavigationController(self<UINavigationController>());
    std::vector<std::shared_ptr<UINavigationItem>> items;
    for (const auto& c : viewControllers()) items.push_back(c->navigationItem());
    bar->setItems(items, lastAnimated_);
    auto top = topViewController();
    tools->setItems(top ? top->toolbarItems() : std::vector<std::shared_ptr<UIBarButtonItem>>{}, false);
    // Without a loaded view, only the items are updated.
    if (!isViewLoaded()) return;

    auto v = view();
    const CGRect b = v->bounds();
    const CGFloat h = vb::barHeightForCurrentOrientation();
    // The bar sits under the status bar when this view reaches the top of the screen.
    const CGRect status = UIApplication::sharedApplication()->statusBarFrame();
    // The smaller side of the status bar frame is its thickness in either orientation.
    const CGFloat statusHeight = std::min(status.size.width, status.size.height);
    const CGFloat topInWindow = v->window() ? v->convertPointToView(CGPointZero, nullptr).y : 0;
    // The bar moves down by the part of the status bar that overlaps this view. With a 20-point
    // status bar, a view at window y 0 gets its bar at 20, and one at y 64 gets it at 0.
    bar->setFrame(CGRectMake(b.origin.x, b.origin.y + std::max<CGFloat>(0, statusHeight - topInWindow), b.size.width, h));
    bar->setHidden(barHidden_);
    tools->setFrame(CGRectMake(b.origin.x, CGRectGetMaxY(b) - h, b.size.width, h));
    // A pushed top controller that hides bottom bars hides the toolbar; the root controller does
    // not.
    const bool pushedHidesBar = top && top->hidesBottomBarWhenPushed() && viewControllers().size() > 1;
    tools->setHidden(toolbarHidden_ || pushedHidesBar);
    // Both bars are added or brought to the front, so they stay above the content view, and are
    // laid out immediately.
    for (const auto& barView : {std::static_pointer_cast<UIView>(bar), std::static_pointer_cast<UIView>(tools)}) {
        if (barView->superview() != v)
            v->addSubview(barView);
        else
            v->bringSubviewToFront(barView);
        barView->layoutIfNeeded();
    }
}
