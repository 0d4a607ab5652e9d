/*
 * Plays the application's life cycle as the system would. Each call checks the current state
 * through require, which raises NSInternalInconsistencyException naming the state when the step is
 * not allowed. It then changes the state under the mutex and sends the matching event to the
 * application's handler outside it. backgroundVisit_ numbers each stay, so a background-expiry
 * timer fires only if no later transition has happened. openURL and anotherApplicationOpened
 * together let a URL wake a backgrounded application and send it back when the URL is handed on.
 */
#include "device/ApplicationLifeCycle.h"

#include <limits>

#include "Foundation/Clock.h"
#include "Foundation/NSException.h"
#include "dispatch/dispatch.h"

namespace device {

const char* applicationStateName(ApplicationState state) {
    switch (state) {
        case ApplicationState::Active: return "active";
        case ApplicationState::Inactive: return "inactive";
        case ApplicationState::Background: return "in the background";
        case ApplicationState::NotRunning: return "not running";
    }
    return "unknown";
}

ApplicationLifeCycle& ApplicationLifeCycle::shared() {
    // Never deleted, so the timer closures in enterBackground that capture this always find a live
    // object.
    static auto* life = new ApplicationLifeCycle;
    return *life;
}

void ApplicationLifeCycle::setApplication(Application application) {
    std::lock_guard lock(mutex_);
    application_ = std::move(application);
}

ApplicationState ApplicationLifeCycle::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// The application's handlers run outside the lock: they may ask for the state or send the next event.
void ApplicationLifeCycle::send(LifeCycleEvent event) {
    std::function<void(LifeCycleEvent)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = application_.event;
    }
    if (handler) handler(event);
}

void ApplicationLifeCycle::require(bool holds, const char* event) const {
    if (!holds) NSException::raise(NSInternalInconsistencyException, "%s: the application is %s", event, applicationStateName(state()));
}

void ApplicationLifeCycle::launched() {
    {
        std::lock_guard lock(mutex_);
        state_ = ApplicationState::Active;
        ++backgroundVisit_;
    }
    send(LifeCycleEvent::DidBecomeActive);
}

void ApplicationLifeCycle::resignActive() {
    require(state() == ApplicationState::Active, "resignActive");
    {
        std::lock_guard lock(mutex_);
        state_ = ApplicationState::Inactive;
    }
    send(LifeCycleEvent::WillResignActive);
}

void ApplicationLifeCycle::becomeActive() {
    require(state() == ApplicationState::Inactive, "becomeActive");
    {
        std::lock_guard lock(mutex_);
        state_ = ApplicationState::Active;
    }
    send(LifeCycleEvent::DidBecomeActive);
}

void ApplicationLifeCycle::enterBackground() {
    uint64_t visit = 0;
    double allowance = 0;
    {
        std::lock_guard lock(mutex_);
        state_ = ApplicationState::Background;
        backgroundSince_ = vb::Clock::now();
        // The timer captures this number, and returnToApplication, terminate, openURL, launched
        // and reset all bump it. A return after 10 s of a 600 s allowance therefore turns the
        // later timer into a no-op.
        visit = ++backgroundVisit_;
        allowance = allowance_;
    }
    send(LifeCycleEvent::DidEnterBackground);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(allowance * NSEC_PER_SEC)), dispatch_get_main_queue(), [this, visit] {
        {
            std::lock_guard lock(mutex_);
            if (backgroundVisit_ != visit || state_ != ApplicationState::Background) return;
        }
        send(LifeCycleEvent::BackgroundTimeExpired);
    });
}

// From Active the application first resigns (WillResignActive) and then enters the background;
// from Inactive it goes straight to DidEnterBackground.
void ApplicationLifeCycle::pressHome() {
    const ApplicationState now = state();
    require(now == ApplicationState::Active || now == ApplicationState::Inactive, "pressHome");
    if (now == ApplicationState::Active) resignActive();
    enterBackground();
}

void ApplicationLifeCycle::returnToApplication() {
    require(state() == ApplicationState::Background, "returnToApplication");
    {
        std::lock_guard lock(mutex_);
        state_ = ApplicationState::Inactive;
        ++backgroundVisit_;
    }
    send(LifeCycleEvent::WillEnterForeground);
    // The state is Inactive here, so becomeActive's check passes and DidBecomeActive follows
    // WillEnterForeground.
    becomeActive();
}

void ApplicationLifeCycle::memoryWarning() {
    require(state() != ApplicationState::NotRunning, "memoryWarning");
    send(LifeCycleEvent::MemoryWarning);
}

void ApplicationLifeCycle::terminate() {
    const ApplicationState now = state();
    require(now != ApplicationState::NotRunning, "terminate");
    // Only an active application resigns first; from Inactive or Background, WillTerminate is the
    // only event.
    if (now == ApplicationState::Active) resignActive();
    {
        std::lock_guard lock(mutex_);
        state_ = ApplicationState::NotRunning;
        ++backgroundVisit_;
    }
    send(LifeCycleEvent::WillTerminate);
}

bool ApplicationLifeCycle::openURL(const std::string& url, const std::string& sourceApplication, const Value& annotation) {
    const ApplicationState now = state();
    require(now != ApplicationState::NotRunning, "openURL");
    // Only a backgrounded application changes state. It comes forward as Inactive for the handler,
    // then goes active, or goes back to the background with a new timer if
    // anotherApplicationOpened was called meanwhile. From Active or Inactive the state stays as it
    // is.
    const bool fromBackground = now == ApplicationState::Background;
    if (fromBackground) {
        {
            std::lock_guard lock(mutex_);
            state_ = ApplicationState::Inactive;
            ++backgroundVisit_;
            comingForURL_ = true;
            sentOnward_ = false;
        }
        send(LifeCycleEvent::WillEnterForeground);
    }
    std::function<bool(const std::string&, const std::string&, const Value&)> open;
    {
        std::lock_guard lock(mutex_);
        open = application_.openURL;
    }
    const bool handled = open && open(url, sourceApplication, annotation);
    if (fromBackground) {
        bool onward = false;
        {
            std::lock_guard lock(mutex_);
            onward = sentOnward_;
            comingForURL_ = sentOnward_ = false;
        }
        if (onward)
            enterBackground();
        else
            becomeActive();
    }
    return handled;
}

void ApplicationLifeCycle::anotherApplicationOpened() {
    std::lock_guard lock(mutex_);
    // Counts only while openURL handles a URL that woke the application from the background; at
    // any other time it has no effect.
    if (comingForURL_ && state_ == ApplicationState::Inactive) sentOnward_ = true;
}

double ApplicationLifeCycle::backgroundTimeRemaining() const {
    std::lock_guard lock(mutex_);
    // Outside the background there is no limit, reported as the largest double.
    if (state_ != ApplicationState::Background) return std::numeric_limits<double>::max();
    // For example, 100 s into the background with a 600 s allowance this gives 500; after 650 s it
    // is clamped to 0.
    const double left = backgroundSince_ + allowance_ - vb::Clock::now();
    return left > 0 ? left : 0;
}

void ApplicationLifeCycle::setBackgroundTimeAllowance(double seconds) {
    std::lock_guard lock(mutex_);
    // A timer already scheduled keeps the allowance it read when the application entered the
    // background.
    allowance_ = seconds > 0 ? seconds : 0;
}

void ApplicationLifeCycle::reset() {
    std::lock_guard lock(mutex_);
    // Clears the URL flags and cancels pending timers through the visit count, but keeps the
    // installed application.
    state_ = ApplicationState::Active;
    allowance_ = 600;
    ++backgroundVisit_;
    comingForURL_ = sentOnward_ = false;
}

}  // namespace device
