/*
 * Checks timed work on the fixture's virtual clock: dispatch_after on the main, global and serial
 * queues, delayed performs on NSObject, NSTimer on main and on a worker run loop, and semaphore
 * waits. advance moves the clock and runs whatever falls due, and runUntil and runUntilIdle pump
 * the main loop. The tests check firing order and times while taking little real time. The last
 * two tests run without the fixture, against the real clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Foundation.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSTimer.h"
#include "dispatch/dispatch.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

using Timing = vb::test::MainLoopTest;

TEST_F(Timing, TimersPerformsAndAfterFireInTimeOrderWithoutSleeping) {
    const auto realStart = std::chrono::steady_clock::now();
    const double start = vb::Clock::now();
    std::mutex m;
    std::vector<std::string> log;
    // Each log entry carries the virtual time in tenths of a second, so "after1@10" means t = 1.0.
    auto note = [&](const std::string& what) {
        std::lock_guard lock(m);
        log.push_back(what + "@" + std::to_string(static_cast<int>((vb::Clock::now() - start) * 10)));
    };
    auto main = dispatch_get_main_queue();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 3 * NSEC_PER_SEC), main, [&] { note("after3"); });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 1 * NSEC_PER_SEC), main, [&] { note("after1"); });
    auto target = std::make_shared<NSObject>();
    target->performSelector([&] { note("perform1"); }, 1.0);  // same time as after1, scheduled later
    // Equal fire dates keep scheduling order: the tick of t=3 is rescheduled at t=1.5, after after3.
    auto ticks = NSTimer::scheduledTimerWithTimeInterval(1.5, true, [&](NSTimer&) { note("tick"); });
    // The global-queue block at t = 2 posts to main, so it is logged only after main is pumped.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), dispatch_get_global_queue(0, 0),
                   [&] { dispatch_async(main, [&] { note("bg2"); }); });

    // Moving to t = 2 fires after1, perform1 and the tick at 1.5, and starts the global block.
    advance(2.0);
    runUntilIdle();  // the background block of t=2 posts to main
    // Moving to t = 3.5 fires after3 and then the tick at 3.
    advance(1.5);
    // Invalidating at t = 3.5 removes the tick due at 4.5 and every later one.
    ticks->invalidate();
    // The clock ends at 2 + 1.5 + 10 = 13.5 with nothing left to fire.
    advance(10);
    EXPECT_EQ(log, (std::vector<std::string>{"after1@10", "perform1@10", "tick@15", "bg2@20", "after3@30", "tick@30"}));
    EXPECT_DOUBLE_EQ(vb::Clock::now() - start, 13.5);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2)) << "nothing slept";
}

TEST_F(Timing, CancelledPerformsAndInvalidatedTimersNeverFire) {
    int fired = 0;
    auto target = std::make_shared<NSObject>();
    auto other = std::make_shared<NSObject>();
    target->performSelector([&] { fired += 1; }, 0.5);
    other->performSelector([&] { fired += 10; }, 0.5);
    // Only the target's perform is cancelled, so the one on other still adds 10.
    NSObject::cancelPreviousPerformRequestsWithTarget(target.get());

    auto once = NSTimer::scheduledTimerWithTimeInterval(1, false, [&](NSTimer&) { fired += 100; });
    // The timer fires at 0.25 and invalidates itself, so it adds 1000 once.
    auto repeating = NSTimer::scheduledTimerWithTimeInterval(0.25, true, [&](NSTimer& t) {
        fired += 1000;
        t.invalidate();  // from inside its own block
    });
    once->invalidate();
    advance(2);
    // 1010 is other's 10 plus one repeating fire; the cancelled 1 and the invalidated 100 never
    // run.
    EXPECT_EQ(fired, 1010);
    EXPECT_FALSE(repeating->isValid());

    auto manual = NSTimer::scheduledTimerWithTimeInterval(5, false, [&](NSTimer&) { fired = -1; });
    // fire runs the block at once, without waiting for the clock.
    manual->fire();
    EXPECT_EQ(fired, -1);
    EXPECT_FALSE(manual->isValid()) << "a fired one-shot timer is spent";
    fired = 0;
    advance(10);
    EXPECT_EQ(fired, 0);

    auto moved = NSTimer::scheduledTimerWithTimeInterval(100, false, [&](NSTimer&) { fired = 7; });
    // Moving the fire date from 100 s to 1 s lets a 1 s advance fire the timer.
    moved->setFireDate(NSDate::dateWithTimeIntervalSinceNow(1));
    advance(1);
    EXPECT_EQ(fired, 7);
}

TEST_F(Timing, ThreadRunsItsOwnLoopAndAnswersOnMain) {
    // Set on the worker before ready, so it can be read once ready is seen true.
    std::shared_ptr<NSRunLoop> workerLoop;
    std::atomic<bool> ready{false}, stopped{false};
    NSThread::detachNewThreadWithBlock([&] {
        workerLoop = NSRunLoop::currentRunLoop();
        ready = true;
        workerLoop->run();
        stopped = true;
    });
    ASSERT_TRUE(runUntil([&] { return ready.load(); }));
    std::string answer;
    // The block runs on the worker's loop and posts its answer to main, which runUntil pumps.
    workerLoop->performBlock([&] {
        bool onWorker = !NSThread::isMainThread();
        NSRunLoop::mainRunLoop()->performBlock([&, onWorker] { answer = onWorker ? "from worker" : "wrong thread"; });
    });
    ASSERT_TRUE(runUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "from worker");
    // stop makes run return on the worker, which then sets stopped.
    workerLoop->stop();
    ASSERT_TRUE(runUntil([&] { return stopped.load(); }));
}

// Whatever kind of entry it is and whichever thread runs it, each fires at its own time in time order.
enum class On { MainAfter, GlobalAfter, SerialAfter, MainTimer, WorkerTimer };
// at is in seconds from when the entry is scheduled.
struct Scheduled {
    On on;
    double at;
};
// advanceBy is in seconds; expected lists the entries in the order they must fire.
struct ClockCase {
    const char* name;
    std::vector<Scheduled> entries;
    double advanceBy;
    std::vector<std::string> expected;  // "<entry>@<clock in hundredths>"
};

// Lets test output name a case by its name field.
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class EveryEntryOnTheClock : public vb::test::MainLoopTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(EveryEntryOnTheClock, FiresAtItsOwnTimeInTimeOrder) {
    std::mutex m;
    std::vector<std::string> log;
    // Work off main takes real time before it reads the clock, as decoding or a file write would.
    auto note = [&](const char* what) {
        // The real 20 ms sleep off main means each case holds only if the clock waits for that
        // work before firing later entries.
        if (!NSThread::isMainThread()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(m);
        // The virtual time since kVirtualStart is rounded to hundredths.
        log.push_back(std::string(what) + "@" + std::to_string(std::lround((vb::Clock::now() - vb::test::kVirtualStart) * 100)));
    };
    std::shared_ptr<NSRunLoop> workerLoop;
    std::atomic<bool> parked{false}, stopped{false};
    NSThread::detachNewThreadWithBlock([&] {
        auto loop = NSRunLoop::currentRunLoop();
        {
            // The lock pairs with the test's later use of workerLoop.
            std::lock_guard lock(m);
            workerLoop = loop;
        }
        // parked is set only once the loop is running blocks, so no timer is scheduled onto a loop
        // that has not started.
        loop->performBlock([&] { parked = true; });
        loop->run();
        stopped = true;
    });
    ASSERT_TRUE(runUntil([&] { return parked.load(); }));
    auto serial = dispatch_queue_create("clock.serial", nullptr);
    auto anchor = std::make_shared<NSObject>();
    for (const Scheduled& e : GetParam().entries) {
        const auto when = dispatch_time(DISPATCH_TIME_NOW, int64_t(e.at * NSEC_PER_SEC));
        switch (e.on) {
            case On::MainAfter: dispatch_after(when, dispatch_get_main_queue(), [&] { note("main-after"); }); break;
            case On::GlobalAfter: dispatch_after(when, dispatch_get_global_queue(0, 0), [&] { note("global-after"); }); break;
            case On::SerialAfter: dispatch_after(when, serial, [&] { note("serial-after"); }); break;
            case On::MainTimer: anchor->performSelector([&] { note("main-timer"); }, e.at); break;
            case On::WorkerTimer:
                // Scheduling from a block run on the worker attaches the timer to that loop, and
                // waiting makes it exist before the next entry.
                workerLoop->performBlockAndWait([&] {
                    NSTimer::scheduledTimerWithTimeInterval(e.at, false, [&](NSTimer&) { note("worker-timer"); });
                });
                break;
        }
    }
    // Entries due at or before advanceBy fire; later ones stay unlogged.
    advance(GetParam().advanceBy);
    {
        // Worker threads append to the log, so it is read under the lock.
        std::lock_guard lock(m);
        EXPECT_EQ(log, GetParam().expected);
    }
    workerLoop->stop();
    ASSERT_TRUE(runUntil([&] { return stopped.load(); }));
    EXPECT_TRUE(runUntilIdle());
}

// The third case shows that an entry due exactly at the end of the advance fires. In the last case
// the global entry at 0.7 lies past the 0.6 advance and never appears.
INSTANTIATE_TEST_SUITE_P(
    Timing, EveryEntryOnTheClock,
    ::testing::Values(
        ClockCase{"GlobalAfterBeforeAWorkerTimer", {{On::WorkerTimer, 0.3}, {On::GlobalAfter, 0.25}}, 0.5,
                  {"global-after@25", "worker-timer@30"}},
        ClockCase{"SerialAfterBeforeAMainTimer", {{On::MainTimer, 0.6}, {On::SerialAfter, 0.5}}, 1,
                  {"serial-after@50", "main-timer@60"}},
        ClockCase{"GlobalAfterAtTheEndOfTheAdvance", {{On::GlobalAfter, 1}}, 1, {"global-after@100"}},
        ClockCase{"AllKindsInterleaved",
                  {{On::MainAfter, 0.1}, {On::GlobalAfter, 0.2}, {On::WorkerTimer, 0.3}, {On::SerialAfter, 0.4},
                   {On::MainTimer, 0.5}, {On::GlobalAfter, 0.7}},
                  0.6, {"main-after@10", "global-after@20", "worker-timer@30", "serial-after@40", "main-timer@50"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The block starts at 0.25 and waits 1 s on a semaphore that is never signalled. The clock must
// move on to 1.25 while the block is blocked in that wait.
TEST_F(Timing, HandedOffWorkWaitingForALaterTimeLetsTheClockMove) {
    auto sem = dispatch_semaphore_create(0);
    std::atomic<long> waited{-1};
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 4), dispatch_get_global_queue(0, 0),
                   [&] { waited = dispatch_semaphore_wait(sem, dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC)); });
    const auto realStart = std::chrono::steady_clock::now();
    advance(2);
    EXPECT_TRUE(runUntilIdle());
    // A result of 1 means the wait ended by timing out on the virtual clock.
    EXPECT_EQ(waited.load(), 1) << "the wait timed out on the clock";
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5)) << "the clock was not held";
}

// Without the fixture the clock is real, so these limits are in real milliseconds.
TEST(RealClock, RunUntilDateReturnsAtItsLimitAndRunsPostedWork) {
    ASSERT_FALSE(vb::Clock::isVirtual());
    auto loop = NSRunLoop::mainRunLoop();
    bool ran = false;
    loop->performBlock([&] { ran = true; });
    auto t0 = std::chrono::steady_clock::now();
    // Runs the posted block and returns after about 30 ms.
    loop->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(0.03));
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(ran);
    EXPECT_GE(elapsed, std::chrono::milliseconds(25));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));

    int fires = 0;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_MSEC), dispatch_get_main_queue(), [&] { ++fires; });
    // Pumps in slices of 10 ms, at most 300 of them, until the block fires.
    for (int i = 0; i < 300 && fires == 0; ++i) loop->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(0.01));
    EXPECT_EQ(fires, 1) << "a real clock fires dispatch_after by itself";
}

TEST(VirtualClock, AdvanceNeedsTheVirtualClock) {
    // advanceClock raises while the clock is real.
    EXPECT_THROW(vb::advanceClock(1), NSException);
}

}  // namespace
