// Windows, the screen, the device and the application.
#include "UIKit/UIWindow.h"

#include <algorithm>
#include <atomic>

#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIViewController.h"
#include "device/ApplicationLifeCycle.h"

// ---- UIScreen, UIDevice ----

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

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
    UIKitRegisterClasses();
    static auto* d = new std::shared_ptr<UIDevice>(std::make_shared<UIDevice>());
    return *d;
}

std::string UIDevice::systemVersion() const { return NSProcessInfo::processInfo()->systemVersionString(); }

void UIDevice::setOrientation(UIDeviceOrientation o) {
    orientation_ = o;
    NSNotificationCenter::defaultCenter()->postNotificationName(UIDeviceOrientationDidChangeNotification, self<UIDevice>());
}

void UIDevice::reset() {
    idiom_ = UIUserInterfaceIdiomPhone;
    orientation_ = UIDeviceOrientationPortrait;
    multitasking_ = true;
}

// ---- UIWindow ----

std::shared_ptr<UIWindow> UIWindow::initWithFrame(CGRect frame) { return std::make_shared<UIWindow>(frame); }

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    if (root_ == controller) return;
    const auto shown = UIApplication::sharedApplication()->windows();
    const bool visible = std::find(shown.begin(), shown.end(), self<UIWindow>()) != shown.end();
    auto old = root_;
    if (old) {
        if (visible) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    root_ = controller;
    if (!controller) return;
    auto v = controller->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (visible) controller->beginAppearanceTransition(true, false);
    addSubview(v);
    if (visible) controller->endAppearanceTransition();
}

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    UIApplication::sharedApplication()->windowBecameVisible(self<UIWindow>(), true);
    if (root_ && !root_->isVisible()) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void UIWindow::makeKeyWindow() { UIApplication::sharedApplication()->windowBecameVisible(self<UIWindow>(), true); }

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication()->keyWindow().get() == this; }

std::shared_ptr<UIResponder> UIWindow::nextResponder() const { return UIApplication::sharedApplication(); }

std::shared_ptr<UIView> UIWindow::sendTouch(UITouchPhase phase, CGPoint point, NSUInteger tapCount) {
    std::shared_ptr<UIView> target;
    if (phase == UITouchPhaseBegan || !touch_) {
        target = hitTest(point, nullptr);
        if (!target) return nullptr;
        touch_ = std::make_shared<UITouch>();
        touch_->setView(target);
        touch_->setWindow(self<UIWindow>());
        touch_->setWindowLocation(point);
    } else {
        target = touch_->view();
        if (!target) return nullptr;
    }
    touch_->setWindowLocation(point);
    touch_->setPhase(phase);
    touch_->setTapCount(tapCount);
    UITouchSet touches{touch_};
    UIEvent event(touches);
    // Recognizers of the touched view and its ancestors see the touch first, as on the platform.
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers;
    for (auto v = target; v; v = v->superview())
        for (const auto& r : v->gestureRecognizers())
            if (r->isEnabled()) recognizers.push_back(r);
    switch (phase) {
        case UITouchPhaseBegan:
            for (auto& r : recognizers) r->touchesBegan(touches, &event);
            target->touchesBegan(touches, &event);
            break;
        case UITouchPhaseMoved:
        case UITouchPhaseStationary: target->touchesMoved(touches, &event); break;
        case UITouchPhaseEnded:
            target->touchesEnded(touches, &event);
            for (auto& r : recognizers) r->touchesEnded(touches, &event);
            touch_.reset();
            break;
        case UITouchPhaseCancelled:
            target->touchesCancelled(touches, &event);
            touch_.reset();
            break;
    }
    return target;
}

std::shared_ptr<UIView> UIWindow::tap(CGPoint point) {
    auto v = sendTouch(UITouchPhaseBegan, point);
    if (v) sendTouch(UITouchPhaseEnded, point);
    return v;
}

// ---- UIApplication ----

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
    static auto* a = new std::shared_ptr<UIApplication>([] {
        UIKitRegisterClasses();
        auto app = std::make_shared<UIApplication>();
        app->followDevice();
        return app;
    }());
    return *a;
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
    std::vector<std::shared_ptr<UIWindow>> out;
    for (const auto& w : windows_)
        if (auto s = w.lock(); s && !s->isHidden()) out.push_back(s);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

void UIApplication::windowBecameVisible(const std::shared_ptr<UIWindow>& window, bool makeKey) {
    std::erase_if(windows_, [&](const auto& w) { return w.expired() || w.lock() == window; });
    windows_.push_back(window);
    if (makeKey) keyWindow_ = window;
}

void UIApplication::setStatusBarHidden(bool hidden, bool) { statusBarHidden_ = hidden; }

void UIApplication::setStatusBarStyle(UIStatusBarStyle style, bool) { statusBarStyle_ = style; }

CGRect UIApplication::statusBarFrame() const {
    if (statusBarHidden_) return CGRectZero;
    CGRect screen = UIScreen::mainScreen()->bounds();
    bool landscape = statusBarOrientation_ == UIInterfaceOrientationLandscapeLeft ||
                     statusBarOrientation_ == UIInterfaceOrientationLandscapeRight;
    CGFloat longSide = std::max(screen.size.width, screen.size.height);
    return CGRectMake(0, 0, landscape ? longSide : screen.size.width, 20);
}

bool UIApplication::openURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return false;
    openedURLs_.push_back(url);
    if (!canOpenURL(url)) return false;
    device::ApplicationLifeCycle::shared().anotherApplicationOpened();
    return true;
}

bool UIApplication::canOpenURL(const std::shared_ptr<NSURL>& url) const {
    return url && openableSchemes_.count(NSString::lowercaseString(url->scheme())) != 0;
}

void UIApplication::reset() {
    delegate_.reset();
    windows_.clear();
    keyWindow_.reset();
    statusBarHidden_ = idleTimerDisabled_ = networkActivityIndicatorVisible_ = false;
    statusBarStyle_ = UIStatusBarStyleDefault;
    statusBarOrientation_ = UIInterfaceOrientationPortrait;
    openableSchemes_.clear();
    openedURLs_.clear();
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> tasks;  // released after the lock
    {
        std::lock_guard lock(tasksMutex_);
        tasks.swap(backgroundTasks_);
    }
    device::ApplicationLifeCycle::shared().reset();
}

// ---- The application's entry ----

namespace {
std::atomic<bool> applicationStopped{false};
}

std::shared_ptr<UIApplicationDelegate> vb::launchApplication(const std::string& delegateClassName,
                                                             const std::shared_ptr<NSDictionary>& options) {
    auto app = UIApplication::sharedApplication();
    Class cls = NSClassFromString(delegateClassName);
    auto delegate = cls ? std::dynamic_pointer_cast<UIApplicationDelegate>(class_createInstance(cls)) : nullptr;
    if (!delegate) {
        NSLog("Unable to instantiate the UIApplication delegate of class %@", delegateClassName.c_str());
        return nullptr;
    }
    app->setDelegate(delegate);
    const bool launched = delegate->applicationDidFinishLaunchingWithOptions(*app, options).value_or(true);
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidFinishLaunchingNotification, app, options);
    if (!launched) return nullptr;
    device::ApplicationLifeCycle::shared().launched();
    return delegate;
}

void vb::stopApplicationMain() {
    applicationStopped = true;
    NSRunLoop::mainRunLoop()->stop();
}

int UIApplicationMain(int, char*[], const std::string&, const std::string& delegateClassName) {
    applicationStopped = false;
    if (!vb::launchApplication(delegateClassName)) return 1;
    while (!applicationStopped) NSRunLoop::mainRunLoop()->run();
    return 0;
}
