/*
 * Times a progress box: show() waits out a grace time before asking the host to present the box,
 * and hide() keeps a shown box up until a minimum show time has passed, then dismisses it,
 * animated or not. After the dismissal the host is told once that hiding has ended. Timers, the
 * delayed hide and the dismissal callback capture only a weak pointer to the machine, and the host
 * is held weakly too, so neither side keeps the other alive. Each show() starts a new cycle, and
 * done() ignores a dismissal from an earlier cycle. mutex_ guards showStarted_, both timers,
 * cycle_ and hidingEnded_.
 */
#include "toolkit/OVProgressHUDStateMachine.h"

#include <Foundation/NSRunLoop.h>

// The machine is built inside a shared_ptr, which the weak captures taken in schedule,
// hideAfterDelay and hideUsingAnimation depend on.
std::shared_ptr<OVProgressHUDStateMachine> OVProgressHUDStateMachine::make(const std::shared_ptr<Host>& host) {
    std::shared_ptr<OVProgressHUDStateMachine> machine(new OVProgressHUDStateMachine());
    machine->host_ = host;
    return machine;
}

// Stops both timers and drops any pending hideAfterDelay aimed at this object, so no callback
// finds it later.
OVProgressHUDStateMachine::~OVProgressHUDStateMachine() {
    invalidateTimers();
    NSRunLoop::mainRunLoop()->cancelPerforms(this);
}

std::optional<NSDate> OVProgressHUDStateMachine::showStarted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return showStarted_;
}

std::shared_ptr<NSTimer> OVProgressHUDStateMachine::graceTimer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return graceTimer_;
}

std::shared_ptr<NSTimer> OVProgressHUDStateMachine::minShowTimer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return minShowTimer_;
}

// One-shot timer (repeat false) that calls the member handler only while the machine still exists.
std::shared_ptr<NSTimer> OVProgressHUDStateMachine::schedule(NSTimeInterval seconds,
                                                             void (OVProgressHUDStateMachine::*handler)()) {
    std::weak_ptr<OVProgressHUDStateMachine> weak = self<OVProgressHUDStateMachine>();
    return NSTimer::scheduledTimerWithTimeInterval(seconds, false, [weak, handler](NSTimer&) {
        if (auto machine = weak.lock()) ((*machine).*handler)();
    });
}

// Timers are taken out under the lock but invalidated after it is released, so invalidate() never
// runs with mutex_ held. Both fields are empty afterwards.
void OVProgressHUDStateMachine::invalidateTimers() {
    std::shared_ptr<NSTimer> grace, minShow;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        grace = std::move(graceTimer_);
        minShow = std::move(minShowTimer_);
    }
    if (grace) grace->invalidate();
    if (minShow) minShow->invalidate();
}

// Cancels every pending grace wait, minimum-show wait and delayed hide before starting a new
// cycle. The new cycle makes an animated dismissal still running from the last hide end without
// calling hidingEnded.
void OVProgressHUDStateMachine::show(bool animated) {
    useAnimation_ = animated;
    invalidateTimers();
    NSRunLoop::mainRunLoop()->cancelPerforms(this);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++cycle_;
        hidingEnded_ = false;
    }
    const float grace = graceTime_;
    // With a grace time, presentation is left to handleGraceTimer; a zero or negative grace
    // presents at once.
    if (grace > 0) {
        auto timer = schedule(grace, &OVProgressHUDStateMachine::handleGraceTimer);
        std::lock_guard<std::mutex> lock(mutex_);
        graceTimer_ = std::move(timer);
        return;
    }
    showUsingAnimation(animated);
}

void OVProgressHUDStateMachine::handleGraceTimer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        graceTimer_.reset();
    }
    // Work that ended within the grace time never shows the box.
    if (taskInProgress_) showUsingAnimation(useAnimation_);
}

// The recorded start time is what hide() measures the minimum show time from, and what
// hideUsingAnimation checks to tell whether the box was ever presented.
void OVProgressHUDStateMachine::showUsingAnimation(bool animated) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        showStarted_ = NSDate::date();
    }
    if (auto host = host_.lock()) host->presentBox(animated);
}

void OVProgressHUDStateMachine::hide(bool animated) {
    useAnimation_ = animated;
    // A box still waiting for its grace time must not appear after this hide; a second hide replaces
    // the first one's minimum-show wait instead of ending the hiding twice.
    invalidateTimers();
    // No start time means the box was never presented, for example when the grace timer had not
    // fired, so no minimum wait applies.
    std::optional<NSDate> started = showStarted();
    const float minShow = minShowTime_;
    if (minShow > 0 && started) {
        const NSTimeInterval elapsed = NSDate::date().timeIntervalSinceDate(*started);
        // For example, minShow 1.0 and elapsed 0.3 schedule handleMinShowTimer 0.7 s from now.
        if (elapsed < minShow) {
            auto timer = schedule(minShow - elapsed, &OVProgressHUDStateMachine::handleMinShowTimer);
            std::lock_guard<std::mutex> lock(mutex_);
            minShowTimer_ = std::move(timer);
            return;
        }
    }
    hideUsingAnimation(animated);
}

// The perform is registered with this object as target, so a later show() or the destructor
// cancels it through cancelPerforms.
void OVProgressHUDStateMachine::hideAfterDelay(bool animated, NSTimeInterval delay) {
    std::weak_ptr<OVProgressHUDStateMachine> weak = self<OVProgressHUDStateMachine>();
    NSRunLoop::mainRunLoop()->performAfterDelay(
        this,
        [weak, animated] {
            if (auto machine = weak.lock()) machine->hide(animated);
        },
        delay);
}

void OVProgressHUDStateMachine::handleMinShowTimer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        minShowTimer_.reset();
    }
    hideUsingAnimation(useAnimation_);
}

// The cycle is captured before the host is called, so the animated completion reports against the
// show it belongs to. An animated dismissal is used only for a box that was presented; otherwise
// the box goes at once and done runs synchronously. Without a host, done is never called.
void OVProgressHUDStateMachine::hideUsingAnimation(bool animated) {
    bool wasShown;
    uint64_t cycle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasShown = showStarted_.has_value();
        showStarted_.reset();
        cycle = cycle_;
    }
    auto host = host_.lock();
    if (!host) return;
    if (animated && wasShown) {
        std::weak_ptr<OVProgressHUDStateMachine> weak = self<OVProgressHUDStateMachine>();
        host->dismissBoxAnimated([weak, cycle] {
            if (auto machine = weak.lock()) machine->done(cycle);
        });
        return;
    }
    host->dismissBoxNow();
    done(cycle);
}

void OVProgressHUDStateMachine::done(uint64_t cycle) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An animated hide that ends after the box was shown again, or after a second hide already
        // ended this one, changes nothing.
        if (cycle != cycle_ || hidingEnded_) return;
        // Cleared again by the next show(), so each cycle reports its end at most once.
        hidingEnded_ = true;
    }
    if (auto host = host_.lock()) host->hidingEnded();
}
