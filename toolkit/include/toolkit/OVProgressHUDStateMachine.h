// The overlay's show and hide sequence: the grace time before the box appears, the minimum time it stays
// up, delayed hides, and the end of hiding. The overlay owns one and supplies the visible effects.
//
//   auto machine = OVProgressHUDStateMachine::make(hud);   // hud implements OVProgressHUDStateMachine::Host
//   machine->setMinShowTime(1.0);
//   machine->show(true);  ...  machine->hide(true);         // hides once 1.0 s have passed since showing
//
// Main thread only, except the three timing properties, which may be set from any thread.
// Every new show abandons what an earlier show left pending (grace timer, minimum-show timer, delayed
// hide, an animated hide still running), so nothing left from before hides a box that was shown again;
// every hide replaces the pending minimum-show wait; and the end of hiding runs once per show.
// Timers hold the machine weakly and are invalidated with it, so none fires on a destroyed overlay.
#pragma once

#include <Foundation/NSDate.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSTimer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class OVProgressHUDStateMachine : public NSObject {
public:
    // The visible side, implemented by the overlay.
    class Host {
    public:
        virtual ~Host() = default;
        // Makes the box visible, fading or zooming in when animated.
        virtual void presentBox(bool animated) = 0;
        // Starts the animated hide; the host calls finished() once when the animation stops.
        virtual void dismissBoxAnimated(std::function<void()> finished) = 0;
        // Makes the box invisible at once.
        virtual void dismissBoxNow() = 0;
        // The end of a hiding: removal, completion callback, delegate.
        virtual void hidingEnded() = 0;
    };

    // The host is held weakly (it owns the machine).
    static std::shared_ptr<OVProgressHUDStateMachine> make(const std::shared_ptr<Host>& host);
    ~OVProgressHUDStateMachine() override;

    // Shows at once, or after graceTime seconds if the tracked work is still in progress then.
    void show(bool animated);
    // Hides at once, or when minShowTime seconds have passed since the box appeared.
    void hide(bool animated);
    // hide(animated) after `delay` seconds; a later show() cancels it.
    void hideAfterDelay(bool animated, NSTimeInterval delay);

    float graceTime() const { return graceTime_; }
    void setGraceTime(float seconds) { graceTime_ = seconds; }
    float minShowTime() const { return minShowTime_; }
    void setMinShowTime(float seconds) { minShowTime_ = seconds; }
    bool taskInProgress() const { return taskInProgress_; }
    void setTaskInProgress(bool inProgress) { taskInProgress_ = inProgress; }

    // The animated flag of the last show() or hide().
    bool useAnimation() const { return useAnimation_; }
    // When the box appeared; none while it is not up (cleared when hiding starts).
    std::optional<NSDate> showStarted() const;
    std::shared_ptr<NSTimer> graceTimer() const;
    std::shared_ptr<NSTimer> minShowTimer() const;

private:
    OVProgressHUDStateMachine() = default;
    void handleGraceTimer();
    void handleMinShowTimer();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void done(uint64_t cycle);
    std::shared_ptr<NSTimer> schedule(NSTimeInterval seconds, void (OVProgressHUDStateMachine::*handler)());
    void invalidateTimers();

    std::weak_ptr<Host> host_;
    std::atomic<float> graceTime_{0};
    std::atomic<float> minShowTime_{0};
    std::atomic<bool> taskInProgress_{false};
    std::atomic<bool> useAnimation_{false};

    mutable std::mutex mutex_;  // guards the fields below for readers on other threads
    std::optional<NSDate> showStarted_;
    std::shared_ptr<NSTimer> graceTimer_, minShowTimer_;
    uint64_t cycle_ = 0;       // counts show() calls; stale animation ends carry an older one
    bool hidingEnded_ = false; // the current cycle's hiding has ended
};
