// The one clock behind NSDate, timers, delayed performs, dispatch_after and animation completions.
// Real (the system's wall clock) by default; a test may make it virtual and move it by hand.
//
//   vb::Clock::useVirtual(1.7e9);             // seconds since 1970, frozen until moved
//   vb::Clock::setNow(vb::Clock::now() + 5);  // only moves time; the test fixture also fires due work
//   vb::Clock::useReal();
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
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

}  // namespace vb
