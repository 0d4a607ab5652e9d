#include "platform_test_support/main_loop_fixture.h"

#include <chrono>

#include "Foundation/Clock.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/Work.h"
#include "dispatch/dispatch.h"

namespace vb::test {
namespace {

using Steady = std::chrono::steady_clock;

Steady::time_point realDeadline(double seconds) {
    return Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

// Waits a moment for work posted to the main loop, running it when it comes.
void pumpBriefly() {
    NSRunLoop::mainRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.002));
}

// Dispatch blocks, URL loads, queued operations, platform threads at work, and whatever else holds a
// work token.
bool workRemains() { return dispatchWorkInFlight() > 0 || urlLoadsInFlight() > 0 || workInFlight() > 0; }

}  // namespace

VirtualMainLoop::VirtualMainLoop(double start) {
    if (!NSThread::isMainThread()) ADD_FAILURE() << "the main-loop fixture must run on the main thread";
    Clock::useVirtual(start);
    NSRunLoop::mainRunLoop()->reset();
    dispatchCancelPendingAfter();
}

VirtualMainLoop::~VirtualMainLoop() {
    // Let background work of this test end before the next one starts with a fresh clock: what the
    // platform started is over (threads parked in their run loops excepted) when the test ends.
    auto until = realDeadline(10);
    while (workRemains() && Steady::now() < until) pumpBriefly();
    NSRunLoop::mainRunLoop()->reset();
    dispatchCancelPendingAfter();
    Clock::useReal();
}

bool VirtualMainLoop::runUntilIdle(double realTimeout) {
    auto until = realDeadline(realTimeout);
    for (;;) {
        runMainLoopUntilIdle();
        // Work (queued blocks, URL loads) posts to main before it counts itself finished, so once
        // nothing is in flight a last drain that finds nothing means idle.
        if (!workRemains() && runMainLoopUntilIdle() == 0) return true;
        if (Steady::now() >= until) {
            ADD_FAILURE() << "runUntilIdle: background work still running after " << realTimeout << " s (dispatch "
                          << dispatchWorkInFlight() << ", URL loads " << urlLoadsInFlight() << ", other "
                          << workInFlight() << ")";
            return false;
        }
        pumpBriefly();
    }
}

void VirtualMainLoop::advance(double seconds) { advanceClock(seconds); }

bool VirtualMainLoop::runUntil(const std::function<bool()>& pred, double realTimeout) {
    auto until = realDeadline(realTimeout);
    for (;;) {
        runMainLoopUntilIdle();
        if (pred()) return true;
        if (Steady::now() >= until) return false;
        pumpBriefly();
    }
}

}  // namespace vb::test
