// Run loops: one per thread, serving posted blocks, timers and delayed performs in order.
// The main thread's loop also serves the main dispatch queue; tests own the main thread and pump it.
//
//   NSRunLoop::mainRunLoop()->performBlock([] { label->setText("done"); });   // from any thread
//   NSRunLoop::currentRunLoop()->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(0.5));
//   vb::advanceClock(0.3);   // virtual clock: fires everything due in time order, draining main between
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

class NSTimer;

inline constexpr const char* NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline constexpr const char* NSRunLoopCommonModes = "kCFRunLoopCommonModes";

class NSRunLoop : public NSObject {
public:
    // The calling thread's loop, made on first use.
    static std::shared_ptr<NSRunLoop> currentRunLoop();
    static std::shared_ptr<NSRunLoop> mainRunLoop();

    // Queues block to run on this loop's thread, after blocks posted before it. Safe from any thread.
    void performBlock(std::function<void()> block);
    // Queues block like performBlock and blocks the caller until it has run on the loop's thread; an exception
    // it throws is rethrown to the caller. Never call it for the caller's own loop (it would wait for ever).
    void performBlockAndWait(const std::function<void()>& block);
    // Adds a timer (the loop keeps it until it is invalidated). Modes are accepted and all treated as one.
    void addTimer(std::shared_ptr<NSTimer> timer, const std::string& mode = NSDefaultRunLoopMode);
    // Runs block after delay seconds of the clock, tagged with target for cancelPerforms.
    void performAfterDelay(const NSObject* target, std::function<void()> block, NSTimeInterval delay);
    // Drops every pending delayed perform of target.
    void cancelPerforms(const NSObject* target);

    // Waits (up to limitDate) for work, runs what is ready, and returns; false when the limit passed
    // or stop() was called. Must be called on the loop's own thread.
    bool runModeBeforeDate(const std::string& mode, NSDate limitDate);
    // Runs until limitDate passes or stop() is called.
    void runUntilDate(NSDate limitDate);
    // Runs until stop().
    void run();
    // Makes the loop's current (or next) run, runUntilDate or runModeBeforeDate return; safe from any thread.
    void stop();

    // Runs posted blocks and timers due now, without waiting, until none are ready; returns how many ran.
    size_t runPending();
    // (fire date, order) of the earliest timer; nullopt when there is none.
    std::optional<std::pair<double, uint64_t>> nextTimer() const;
    // Fires the earliest timer if it is due at the current clock time; false when none is.
    bool fireNextDueTimer();
    // Drops every posted block and timer (tests start from a clean main loop).
    void reset();
    // True while some thread is inside a run of this loop (runUntilDate, runModeBeforeDate, run).
    bool isRunning() const { return runners_.load() > 0; }
    // True while the timer scheduled under key has not fired yet or is firing now.
    bool isTimerPending(std::pair<double, uint64_t> key) const;

    NSRunLoop();
    ~NSRunLoop() override;

private:
    friend class NSTimer;
    void reschedule(NSTimer* timer);
    void remove(NSTimer* timer);
    bool hasReadyWorkLocked(double now) const;
    enum class Pass { Ran, TimedOut, Stopped };
    // Waits up to limit (seconds since 1970) for ready work, then runs what is ready.
    Pass runOnce(double limit);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
    std::map<std::pair<double, uint64_t>, std::shared_ptr<NSTimer>> timers_;  // by (fire date, order)
    std::optional<std::pair<double, uint64_t>> firing_;                    // the timer firing now
    int stopRequests_ = 0;
    uint64_t wakeupId_ = 0;
    std::atomic<int> runners_{0};
};

namespace vb {

// A global order for everything scheduled on the clock, so equal fire dates keep scheduling order.
uint64_t nextScheduleOrder();

// Timers that live outside any run loop (dispatch_after) and fire from whichever thread moves time.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual std::optional<std::pair<double, uint64_t>> nextTimer() = 0;
    // Fires the earliest entry if it is due at the current clock time; false when none is.
    virtual bool fireNextDueTimer() = 0;
    // False while work it fired on the virtual clock runs on another thread (see ClockHandoff).
    virtual bool firedWorkSettled() { return true; }
};
void addTimerSource(TimerSource* source);  // sources live for the whole run

// Main thread only. Runs the main loop's posted blocks and due timers (and due timer sources) until
// nothing is ready; returns how many ran.
size_t runMainLoopUntilIdle();
// Main thread only, virtual clock only. Moves the clock forward by seconds, stopping at each timer,
// delayed perform or dispatch_after that falls due, firing them in time order and draining the main loop
// after each; a dispatch_after onto another queue has run (or waits for a later time) before the clock
// moves on. Timers of other threads' loops take their turn too: while their thread runs its loop, the
// clock waits at the timer's date until that thread has fired it. Throws NSInternalInconsistencyException
// when the clock is real.
void advanceClock(double seconds);

// Called on the main thread each time the main loop has run out of ready work (the place for a display
// cycle to lay out and redraw); returns how much it did, so that work it caused is drained in turn.
// Handlers live for the whole run.
void addMainLoopIdleHandler(std::function<size_t()> handler);

}  // namespace vb
