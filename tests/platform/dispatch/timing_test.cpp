#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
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
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), dispatch_get_global_queue(0, 0),
                   [&] { dispatch_async(main, [&] { note("bg2"); }); });

    advance(2.0);
    runUntilIdle();  // the background block of t=2 posts to main
    advance(1.5);
    ticks->invalidate();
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
    NSObject::cancelPreviousPerformRequestsWithTarget(target.get());

    auto once = NSTimer::scheduledTimerWithTimeInterval(1, false, [&](NSTimer&) { fired += 100; });
    auto repeating = NSTimer::scheduledTimerWithTimeInterval(0.25, true, [&](NSTimer& t) {
        fired += 1000;
        t.invalidate();  // from inside its own block
    });
    once->invalidate();
    advance(2);
    EXPECT_EQ(fired, 1010);
    EXPECT_FALSE(repeating->isValid());

    auto manual = NSTimer::scheduledTimerWithTimeInterval(5, false, [&](NSTimer&) { fired = -1; });
    manual->fire();
    EXPECT_EQ(fired, -1);
    EXPECT_FALSE(manual->isValid()) << "a fired one-shot timer is spent";
    fired = 0;
    advance(10);
    EXPECT_EQ(fired, 0);

    auto moved = NSTimer::scheduledTimerWithTimeInterval(100, false, [&](NSTimer&) { fired = 7; });
    moved->setFireDate(NSDate::dateWithTimeIntervalSinceNow(1));
    advance(1);
    EXPECT_EQ(fired, 7);
}

TEST_F(Timing, ThreadRunsItsOwnLoopAndAnswersOnMain) {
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
    workerLoop->performBlock([&] {
        bool onWorker = !NSThread::isMainThread();
        NSRunLoop::mainRunLoop()->performBlock([&, onWorker] { answer = onWorker ? "from worker" : "wrong thread"; });
    });
    ASSERT_TRUE(runUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "from worker");
    workerLoop->stop();
    ASSERT_TRUE(runUntil([&] { return stopped.load(); }));
}

TEST(RealClock, RunUntilDateReturnsAtItsLimitAndRunsPostedWork) {
    ASSERT_FALSE(vb::Clock::isVirtual());
    auto loop = NSRunLoop::mainRunLoop();
    bool ran = false;
    loop->performBlock([&] { ran = true; });
    auto t0 = std::chrono::steady_clock::now();
    loop->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(0.03));
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(ran);
    EXPECT_GE(elapsed, std::chrono::milliseconds(25));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));

    int fires = 0;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_MSEC), dispatch_get_main_queue(), [&] { ++fires; });
    for (int i = 0; i < 300 && fires == 0; ++i) loop->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(0.01));
    EXPECT_EQ(fires, 1) << "a real clock fires dispatch_after by itself";
}

TEST(VirtualClock, AdvanceNeedsTheVirtualClock) {
    EXPECT_THROW(vb::advanceClock(1), NSException);
}

}  // namespace
