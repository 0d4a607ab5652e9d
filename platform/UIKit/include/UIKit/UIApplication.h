// The application: its delegate, visible windows and key window, the status bar, recorded URL hand-offs,
// the life cycle the simulated device drives, and the program's entry.
//
//   auto app = UIApplication::sharedApplication();
//   app->setStatusBarHidden(true);  app->openURL(NSURL::URLWithString("http://example.com"));
//   auto task = app->beginBackgroundTaskWithExpirationHandler([&] { app->endBackgroundTask(task); });
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UIResponder.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class UIApplication;
class UIWindow;

enum UIStatusBarStyle : NSInteger { UIStatusBarStyleDefault = 0, UIStatusBarStyleLightContent = 1 };
enum UIInterfaceOrientation : NSInteger {
    UIInterfaceOrientationUnknown = 0,
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeLeft = 4,
    UIInterfaceOrientationLandscapeRight = 3,
};
enum UIInterfaceOrientationMask : NSUInteger {
    UIInterfaceOrientationMaskPortrait = 1 << 1,
    UIInterfaceOrientationMaskLandscapeLeft = 1 << 4,
    UIInterfaceOrientationMaskLandscapeRight = 1 << 3,
    UIInterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
    UIInterfaceOrientationMaskLandscape = (1 << 4) | (1 << 3),
    UIInterfaceOrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
    UIInterfaceOrientationMaskAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};

inline constexpr const char* UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* UIApplicationLaunchOptionsSourceApplicationKey = "UIApplicationLaunchOptionsSourceApplicationKey";

typedef NSUInteger UIBackgroundTaskIdentifier;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;
enum UIApplicationState : NSInteger { UIApplicationStateActive = 0, UIApplicationStateInactive = 1, UIApplicationStateBackground = 2 };

// The application delegate; optional operations answer "not implemented" by default.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual std::optional<bool> applicationDidFinishLaunchingWithOptions(UIApplication&, const std::shared_ptr<NSDictionary>&) {
        return std::nullopt;
    }
    virtual std::optional<bool> applicationOpenURL(UIApplication&, const std::shared_ptr<NSURL>&, const std::string& /*sourceApplication*/,
                                                   const Value& /*annotation*/) {
        return std::nullopt;
    }
    virtual bool applicationDidBecomeActive(UIApplication&) { return false; }
    virtual bool applicationWillResignActive(UIApplication&) { return false; }
    virtual bool applicationDidEnterBackground(UIApplication&) { return false; }
    virtual bool applicationWillEnterForeground(UIApplication&) { return false; }
    virtual bool applicationWillTerminate(UIApplication&) { return false; }
    virtual bool applicationDidReceiveMemoryWarning(UIApplication&) { return false; }
    virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
};

inline const bool kUIApplicationDelegateOperations =
    objc_declareOptionalOperation<&UIApplicationDelegate::applicationDidFinishLaunchingWithOptions>(
        "application:didFinishLaunchingWithOptions:") &&
    objc_declareOptionalOperation<&UIApplicationDelegate::applicationOpenURL>("application:openURL:sourceApplication:annotation:") &&
    objc_declareOptionalOperation<&UIApplicationDelegate::applicationDidBecomeActive>("applicationDidBecomeActive:") &&
    objc_declareOptionalOperation<&UIApplicationDelegate::applicationWillResignActive>("applicationWillResignActive:") &&
    objc_declareOptionalOperation<&UIApplicationDelegate::applicationWillTerminate>("applicationWillTerminate:") &&
    objc_declareOptionalOperation<&UIApplicationDelegate::applicationDidEnterBackground>("applicationDidEnterBackground:") &&
    objc_declareOptionalOperation<&UIApplicationDelegate::applicationWillEnterForeground>("applicationWillEnterForeground:") &&
    objc_declareOptionalOperation<&UIApplicationDelegate::applicationDidReceiveMemoryWarning>("applicationDidReceiveMemoryWarning:") &&
    objc_declareOptionalOperation<&UIApplicationDelegate::window>("window");

class UIApplication : public UIResponder {
public:
    static Class objcClass();  // "UIApplication"
    static std::shared_ptr<UIApplication> sharedApplication();

    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> d) { delegate_ = std::move(d); }
    // Visible windows, ordered by level then by the order they became visible.
    std::vector<std::shared_ptr<UIWindow>> windows() const;
    std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }

    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(UIStatusBarStyle style, bool animated = false);
    UIInterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
    void setStatusBarOrientation(UIInterfaceOrientation o) { statusBarOrientation_ = o; }
    // 20 points high across the top (the long side in landscape); zero when hidden.
    CGRect statusBarFrame() const;
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
    bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkActivityIndicatorVisible_ = v; }

    // Hand-offs to other applications are recorded; canOpenURL answers for the schemes a test allows.
    bool openURL(const std::shared_ptr<NSURL>& url);
    bool canOpenURL(const std::shared_ptr<NSURL>& url) const;
    void setOpenableSchemes(std::set<std::string> schemes) { openableSchemes_ = std::move(schemes); }
    const std::vector<std::shared_ptr<NSURL>>& openedURLs() const { return openedURLs_; }

    // The life cycle follows the simulated device (device::ApplicationLifeCycle), which sends each event:
    // the delegate is told first, then the notification is posted with the application as object; a
    // memory warning also reaches every view controller under the windows (didReceiveMemoryWarning).
    UIApplicationState applicationState() const;
    // The background allowance left (DBL_MAX while not in the background).
    NSTimeInterval backgroundTimeRemaining() const;
    // A task keeps work going in the background; when the allowance runs out first, its handler runs on
    // the main thread (it should end the task). Safe from any thread; ending an unknown or ended task
    // does nothing.
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    // Tasks begun and not ended yet, oldest first.
    std::vector<UIBackgroundTaskIdentifier> backgroundTasks() const;

    // Stand-in: forgets windows, delegate, recorded URLs, status-bar settings and background tasks, and
    // makes the device's application active again (between tests).
    void reset();

private:
    friend class UIWindow;
    void windowBecameVisible(const std::shared_ptr<UIWindow>& window, bool makeKey);
    // Installs this application's side of the device's life cycle.
    void followDevice();
    void expireBackgroundTasks();

    std::shared_ptr<UIApplicationDelegate> delegate_;
    std::vector<std::weak_ptr<UIWindow>> windows_;
    std::weak_ptr<UIWindow> keyWindow_;
    bool statusBarHidden_ = false, idleTimerDisabled_ = false, networkActivityIndicatorVisible_ = false;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyleDefault;
    UIInterfaceOrientation statusBarOrientation_ = UIInterfaceOrientationPortrait;
    std::set<std::string> openableSchemes_;
    std::vector<std::shared_ptr<NSURL>> openedURLs_;
    mutable std::mutex tasksMutex_;  // tasks begin and end on any thread
    UIBackgroundTaskIdentifier nextTask_ = 1;
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> backgroundTasks_;
};

// The program's entry: makes the application delegate by its class name (the application itself is always
// UIApplication, whatever the principal class), launches it, and serves the main run loop until
// vb::stopApplicationMain(). Returns 0, or 1 when the delegate class is unknown or the launch answered NO.
// Main thread only.
int UIApplicationMain(int argc, char* argv[], const std::string& principalClassName, const std::string& delegateClassName);

namespace vb {
// The launch half of UIApplicationMain, for drivers that pump the main loop themselves: the delegate made by
// name and set on the shared application, application:didFinishLaunchingWithOptions: asked, the launch
// notification posted. Null when the class is unknown or not an application delegate.
std::shared_ptr<UIApplicationDelegate> launchApplication(const std::string& delegateClassName,
                                                         const std::shared_ptr<NSDictionary>& options = nullptr);
// Makes UIApplicationMain return once the work running now ends; safe from any thread.
void stopApplicationMain();
}  // namespace vb
