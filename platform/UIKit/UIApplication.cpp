// The application: windows, status bar, URL hand-offs and the program's entry.
#include "UIKit/UIApplication.h"

#include <algorithm>
#include <atomic>

#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "device/ApplicationLifeCycle.h"

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
    // Created once on first call, after registering the UIKit classes; the heap holder is never
    // freed. followDevice runs before any caller sees the application.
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
    // Windows that have been released or are hidden are skipped.
    for (const auto& w : windows_)
        if (auto s = w.lock(); s && !s->isHidden()) out.push_back(s);
    // stable_sort keeps the order in which windows became visible among windows at the same level,
    // so the last one shown stays last within its level.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

void UIApplication::windowBecameVisible(const std::shared_ptr<UIWindow>& window, bool makeKey) {
    // Drops expired entries and any earlier entry for this window, so showing it again moves it to
    // the end without creating a duplicate.
    std::erase_if(windows_, [&](const auto& w) { return w.expired() || w.lock() == window; });
    windows_.push_back(window);
    if (makeKey) keyWindow_ = window;
}

void UIApplication::setStatusBarHidden(bool hidden, bool) { statusBarHidden_ = hidden; }

void UIApplication::setStatusBarStyle(UIStatusBarStyle style, bool) { statusBarStyle_ = style; }

CGRect UIApplication::statusBarFrame() const {
    if (statusBarHidden_) return CGRectZero;
    CGRect screen = UIScreen::mainScreen()->bounds();
    // In landscape the bar spans the screen's longer side: a 320 by 480 screen gives a 480 by 20
    // bar in landscape and 320 by 20 in portrait.
    bool landscape = statusBarOrientation_ == UIInterfaceOrientationLandscapeLeft ||
                     statusBarOrientation_ == UIInterfaceOrientationLandscapeRight;
    CGFloat longSide = std::max(screen.size.width, screen.size.height);
    return CGRectMake(0, 0, landscape ? longSide : screen.size.width, 20);
}

bool UIApplication::openURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return false;
    // Every non-null URL is recorded, even one that cannot be opened.
    openedURLs_.push_back(url);
    if (!canOpenURL(url)) return false;
    // Only an openable URL tells the life cycle that another application has opened.
    device::ApplicationLifeCycle::shared().anotherApplicationOpened();
    return true;
}

bool UIApplication::canOpenURL(const std::shared_ptr<NSURL>& url) const {
    // The scheme is lowercased before lookup, so "HTTP" matches an entry of "http".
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
// Ends UIApplicationMain's loop once set; it is cleared at each entry to UIApplicationMain.
std::atomic<bool> applicationStopped{false};
}

std::shared_ptr<UIApplicationDelegate> vb::launchApplication(const std::string& delegateClassName,
                                                             const std::shared_ptr<NSDictionary>& options) {
    auto app = UIApplication::sharedApplication();
    Class cls = NSClassFromString(delegateClassName);
    // The class must exist and its instance must be a UIApplicationDelegate; otherwise the launch
    // logs a message and returns null.
    auto delegate = cls ? std::dynamic_pointer_cast<UIApplicationDelegate>(class_createInstance(cls)) : nullptr;
    if (!delegate) {
        NSLog("Unable to instantiate the UIApplication delegate of class %@", delegateClassName.c_str());
        return nullptr;
    }
    app->setDelegate(delegate);
    // A delegate that gives no answer counts as having launched.
    const bool launched = delegate->applicationDidFinishLaunchingWithOptions(*app, options).value_or(true);
    // The launch notification is posted even when the delegate declined, before null is returned.
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidFinishLaunchingNotification, app, options);
    if (!launched) return nullptr;
    device::ApplicationLifeCycle::shared().launched();
    return delegate;
}

void vb::stopApplicationMain() {
    // The flag is set before the run loop is stopped, so the loop in UIApplicationMain exits
    // instead of running again.
    applicationStopped = true;
    NSRunLoop::mainRunLoop()->stop();
}

int UIApplicationMain(int, char*[], const std::string&, const std::string& delegateClassName) {
    applicationStopped = false;
    // Returns 1 when no delegate could be made or the delegate declined to launch; argc, argv and
    // the principal class name are ignored.
    if (!vb::launchApplication(delegateClassName)) return 1;
    while (!applicationStopped) NSRunLoop::mainRunLoop()->run();
    return 0;
}
