// The one clock behind NSDate, timers, delayed performs, dispatch_after and animation completions.
// Real (the system's wall clock) by default; a test may make it virtual and move it by hand.
//
//   vb::Clock::useVirtual(1.7e9);             // seconds since 1970, frozen until moved
//   vb::Clock::setNow(vb::Clock::now() + 5);  // only moves time; the test fixture also fires due work
//   vb::Clock::useReal();
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vb {

class Clock {
public:
    // Seconds since 1970-01-01 UTC.
    static double now();
    static bool isVirtual();
    static void useVirtual(double startSecondsSince1970);
    static void useReal();
    // Moves the virtual clock (never backwards; ignored when real) and wakes every waiter.
    static void setNow(double secondsSince1970);

    // Blocks until pred() holds or the clock reaches deadline (seconds since 1970). With a virtual clock
    // the wait also ends after the same span of real time, so a wait nobody advances cannot hang forever.
    // Returns pred(). The lock must hold the mutex whose changes cv announces.
    static bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                          const std::function<bool()>& pred);

    // Registers a wake-up called whenever the clock moves or changes mode; returns an id. It runs under
    // the clock's own lock: it may lock its owner and notify, and must not call into Clock.
    static uint64_t addWakeup(std::function<void()> wake);
    static void removeWakeup(uint64_t id);
};

// Work the virtual clock hands to another thread as it falls due (a dispatch_after onto a queue other than
// main). The clock moves on only once the work is settled: finished, or waiting on the clock for a later
// time. So a block due at 0.25 s runs, and reads the clock, at 0.25 s, before a timer due at 0.3 s.
//
//   auto handoff = std::make_shared<vb::ClockHandoff>();
//   dispatch_async(queue, [handoff, block] { handoff->run(block); });
//   ... until handoff->isSettled(), keep the clock where it is
class ClockHandoff {
public:
    // Runs body on the calling thread as this hand-off's work; settled when it returns or throws.
    void run(const std::function<void()>& body);
    bool isSettled() const;

private:
    friend class Clock;
    std::atomic<bool> finished_{false};
    std::atomic<int> clockWaits_{0};
};

}  // namespace vb
