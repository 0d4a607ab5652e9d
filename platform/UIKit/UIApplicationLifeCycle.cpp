// The application's side of the device's life cycle: delegate calls, notifications, background tasks.
#include <vector>

#include "UIKit/UIApplication.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "device/ApplicationLifeCycle.h"

namespace {

using device::LifeCycleEvent;

// Sends the memory warning depth-first: the controller itself, then each child, then whatever it
// presents, and a null controller ends a branch. The children are copied into a vector first, so a
// callback that adds or removes children cannot disturb the loop.
void warnControllers(const std::shared_ptr<UIViewController>& controller) {
    if (!controller) return;
    controller->didReceiveMemoryWarning();
    for (const auto& child : std::vector(controller->childViewControllers())) warnControllers(child);
    warnControllers(controller->presentedViewController());
}

// What each event tells the delegate and posts.
struct Announcement {
    // The life-cycle event this row answers; announce matches rows against it.
    LifeCycleEvent event;
    // The delegate method to call for the event; announce ignores its bool result.
    bool (UIApplicationDelegate::*tell)(UIApplication&);
    // The name posted to the default notification center after the delegate has been told.
    const char* notification;
};
constexpr Announcement kAnnouncements[] = {
    {LifeCycleEvent::DidBecomeActive, &UIApplicationDelegate::applicationDidBecomeActive, UIApplicationDidBecomeActiveNotification},
    {LifeCycleEvent::WillResignActive, &UIApplicationDelegate::applicationWillResignActive, UIApplicationWillResignActiveNotification},
    {LifeCycleEvent::DidEnterBackground, &UIApplicationDelegate::applicationDidEnterBackground,
     UIApplicationDidEnterBackgroundNotification},
    {LifeCycleEvent::WillEnterForeground, &UIApplicationDelegate::applicationWillEnterForeground,
     UIApplicationWillEnterForegroundNotification},
    {LifeCycleEvent::WillTerminate, &UIApplicationDelegate::applicationWillTerminate, UIApplicationWillTerminateNotification},
    {LifeCycleEvent::MemoryWarning, &UIApplicationDelegate::applicationDidReceiveMemoryWarning,
     UIApplicationDidReceiveMemoryWarningNotification},
};

// Tells the delegate, then posts the notification, as the platform orders them.
void announce(UIApplication& app, LifeCycleEvent event) {
    // Scans every row, so an event with no row in the table announces nothing at all.
    for (const Announcement& a : kAnnouncements) {
        if (a.event != event) continue;
        // Without a delegate this step is skipped, but the notification is still posted.
        if (auto delegate = app.delegate()) ((*delegate).*a.tell)(app);
        // Memory warnings also reach every window's controller tree, after the delegate and before
        // the notification.
        if (event == LifeCycleEvent::MemoryWarning)
            for (const auto& window : app.windows()) warnControllers(window->rootViewController());
        NSNotificationCenter::defaultCenter()->postNotificationName(a.notification, app.self<UIApplication>());
    }
}

}  // namespace

void UIApplication::followDevice() {
    // Captured weakly so the shared life cycle does not keep the application alive; once the
    // application is gone, events are dropped and URL opens report false.
    std::weak_ptr<UIApplication> weak = self<UIApplication>();
    device::ApplicationLifeCycle::Application side;
    side.event = [weak](LifeCycleEvent event) {
        auto app = weak.lock();
        if (!app) return;
        // Background expiry is not announced to the delegate; instead it runs the expiration
        // handlers of the held tasks.
        if (event == LifeCycleEvent::BackgroundTimeExpired) app->expireBackgroundTasks();
        else announce(*app, event);
    };
    side.openURL = [weak](const std::string& url, const std::string& sourceApplication, const Value& annotation) {
        auto app = weak.lock();
        // No application, no delegate, or a URL that URLWithString cannot form all yield false
        // before the delegate is asked.
        auto delegate = app ? app->delegate() : nullptr;
        auto nsurl = NSURL::URLWithString(url);
        if (!delegate || !nsurl) return false;
        // A delegate that gives no answer counts as declining the URL.
        return delegate->applicationOpenURL(*app, nsurl, sourceApplication, annotation).value_or(false);
    };
    // From here on the device's life cycle calls into this application through the two callbacks.
    device::ApplicationLifeCycle::shared().setApplication(std::move(side));
}

UIApplicationState UIApplication::applicationState() const {
    switch (device::ApplicationLifeCycle::shared().state()) {
        case device::ApplicationState::Active: return UIApplicationStateActive;
        case device::ApplicationState::Background: return UIApplicationStateBackground;
        // Any device state other than Active and Background reads as Inactive.
        default: return UIApplicationStateInactive;
    }
}

NSTimeInterval UIApplication::backgroundTimeRemaining() const { return device::ApplicationLifeCycle::shared().backgroundTimeRemaining(); }

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    std::lock_guard lock(tasksMutex_);
    const UIBackgroundTaskIdentifier id = nextTask_++;
    // The handler stays stored under its identifier until endBackgroundTask removes it; expiry
    // alone does not remove it.
    backgroundTasks_.emplace(id, std::move(handler));
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    // Declared before the guard, so it is destroyed after the guard releases the mutex. An unknown
    // identifier leaves it empty and changes nothing.
    std::function<void()> dropped;  // released after the lock: it may own anything
    std::lock_guard lock(tasksMutex_);
    if (auto it = backgroundTasks_.find(identifier); it != backgroundTasks_.end()) {
        dropped = std::move(it->second);
        backgroundTasks_.erase(it);
    }
}

std::vector<UIBackgroundTaskIdentifier> UIApplication::backgroundTasks() const {
    std::lock_guard lock(tasksMutex_);
    std::vector<UIBackgroundTaskIdentifier> out;
    // Copies just the identifiers, so callers can walk them without holding the mutex.
    for (const auto& [id, handler] : backgroundTasks_) out.push_back(id);
    return out;
}

// Each task still held gets its handler once, oldest first; a handler may end its own task or others.
void UIApplication::expireBackgroundTasks() {
    // Walks a snapshot of the identifiers, so a task ended by an earlier handler is no longer
    // found and is skipped, and tasks begun during the walk are not expired.
    for (UIBackgroundTaskIdentifier id : backgroundTasks()) {
        std::function<void()> handler;
        {
            std::lock_guard lock(tasksMutex_);
            auto it = backgroundTasks_.find(id);
            // An empty handler means this task has already expired once, so a second expiry does
            // not call it again.
            if (it == backgroundTasks_.end() || !it->second) continue;
            handler = std::move(it->second);
            // The entry stays in the map with an empty handler, so the task is still listed until
            // it is ended.
            it->second = nullptr;
        }
        // Called outside the lock, so the handler can call endBackgroundTask or begin new tasks
        // without deadlocking on tasksMutex_.
        handler();
    }
}
