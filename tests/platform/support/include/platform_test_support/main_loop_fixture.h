// Tests own the main thread: this fixture makes the clock virtual, starts the main run loop clean, and
// pumps it while the test waits. Nothing sleeps; timed behaviour runs as fast as the code allows.
//
//   class PhotoTest : public vb::test::MainLoopTest {};
//   TEST_F(PhotoTest, Hides) { hud->hide(0.3); advance(0.3); EXPECT_TRUE(hud->hidden()); }
//   TEST_F(PhotoTest, Loads) { photo->load(); runUntilIdle(); EXPECT_TRUE(photo->image()); }
#pragma once

#include <functional>

#include <gtest/gtest.h>

namespace vb::test {

// Unix time the virtual clock starts at: 2026-01-01 00:00:00 UTC.
inline constexpr double kVirtualStart = 1767225600.0;
// How long a wait may take in real time before the test fails. The waits end as soon as their condition
// holds, so this only stops a hung test; a sanitized build on a busy machine needs far more than seconds.
inline constexpr double kRealTimeLimit = 120;

// The same as an object, for fixtures that already derive from something else.
class VirtualMainLoop {
public:
    explicit VirtualMainLoop(double start = kVirtualStart);
    ~VirtualMainLoop();
    VirtualMainLoop(const VirtualMainLoop&) = delete;
    VirtualMainLoop& operator=(const VirtualMainLoop&) = delete;

    // Runs main-loop work and waits (in real time, at most realTimeout seconds) until no dispatch work
    // runs on any non-main queue, no URL load is in flight, no operation of an operation queue is
    // running, no thread started through NSThread is at work (one waiting in its run loop with nothing
    // ready is not), nothing else holds a vb::WorkToken, and the main loop has nothing ready. Timers not
    // yet due stay pending.
    // Returns false (and records a test failure) when the work did not settle in time.
    bool runUntilIdle(double realTimeout = kRealTimeLimit);
    // Moves the virtual clock forward, firing every timer, delayed perform and dispatch_after that falls
    // due in time order and draining the main loop after each (a dispatch_after onto another queue has
    // run by then). Work those start on other queues runs on: follow with runUntilIdle() to wait for it.
    void advance(double seconds);
    // Pumps the main loop until pred() holds; false when realTimeout seconds pass first.
    bool runUntil(const std::function<bool()>& pred, double realTimeout = kRealTimeLimit);
};

class MainLoopTest : public ::testing::Test {
protected:
    bool runUntilIdle(double realTimeout = kRealTimeLimit) { return loop_.runUntilIdle(realTimeout); }
    void advance(double seconds) { loop_.advance(seconds); }
    bool runUntil(const std::function<bool()>& pred, double realTimeout = kRealTimeLimit) { return loop_.runUntil(pred, realTimeout); }

private:
    VirtualMainLoop loop_;
};

}  // namespace vb::test
