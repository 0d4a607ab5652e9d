/*
 * Checks a dispatch library on the main-loop fixture: serial and concurrent queues, barriers, sync
 * calls that would deadlock, hops between global workers and the main queue, groups, semaphores,
 * apply and once. Blocks sent to the main queue run only while the test pumps it with runUntilIdle
 * or runUntil, and advance moves the fixture's clock. Occupancy records how many blocks were
 * running at the same time. A second suite limits how many worker threads may start, and checks
 * that queued work waits, starvation is reported, and dispatch_apply finishes without helper
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "Foundation/Foundation.h"
#include "Foundation/NSThread.h"
#include "Foundation/Work.h"
#include "dispatch/dispatch.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

using Queues = vb::test::MainLoopTest;

// Raises the high-water mark of concurrently running blocks.
struct Occupancy {
    // now counts the blocks currently inside; peak is the highest count seen.
    std::atomic<int> now{0}, peak{0};
    void enter() {
        int n = ++now;
        // compare_exchange_weak reloads p when it fails, so the loop ends once peak is at least n
        // or the store succeeds. For example, if now reaches 3 while peak is 2, peak becomes 3
        // unless another thread has already raised it.
        for (int p = peak; n > p && !peak.compare_exchange_weak(p, n);) {
        }
    }
    void leave() { --now; }
};

TEST_F(Queues, SerialQueueKeepsEachProducersOrderAndRunsOneAtATime) {
    auto queue = dispatch_queue_create("videoQueue", DISPATCH_QUEUE_SERIAL);
    constexpr int kProducers = 8, kEach = 400;
    std::vector<std::pair<int, int>> seen;  // unguarded: the queue itself must serialise access
    Occupancy occupancy;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                dispatch_async(queue, [&, p, i] {
                    occupancy.enter();
                    seen.emplace_back(p, i);
                    occupancy.leave();
                });
        });
    for (auto& t : producers) t.join();
    // An empty sync block on a serial queue returns only after everything queued before it has
    // run.
    dispatch_sync(queue, [] {});
    ASSERT_EQ(seen.size(), size_t(kProducers * kEach));
    std::vector<int> last(kProducers, -1);
    // Indices must run consecutively within each producer, while producers may interleave with
    // each other.
    for (auto [p, i] : seen) {
        EXPECT_EQ(i, last[p] + 1) << "producer " << p;
        last[p] = i;
    }
    // A peak of 1 means no two blocks ever overlapped.
    EXPECT_EQ(occupancy.peak, 1);
}

TEST_F(Queues, BarrierRunsAloneBetweenTheWorkQueuedAroundIt) {
    auto queue = dispatch_queue_create("com.velmorant.WCWebImageCache", DISPATCH_QUEUE_CONCURRENT);
    // readers counts reads in progress, and writing is set while a barrier runs.
    std::atomic<int> readers{0}, version{0}, violations{0}, staleReads{0};
    std::atomic<bool> writing{false};
    Occupancy readOccupancy;
    // Ordering: every read queued after barrier k and before barrier k+1 sees exactly version k.
    for (int i = 0; i < 600; ++i) {
        // Barriers sit at i = 0, 50, …, 550, which makes 12 of them, and each one raises version
        // by 1.
        if (i % 50 == 0) {
            dispatch_barrier_async(queue, [&] {
                // exchange returns the previous value, so an overlapping barrier is counted as a
                // violation too.
                if (readers != 0 || writing.exchange(true)) ++violations;
                // The sleep keeps the barrier running long enough for an overlap to show.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++version;
                writing = false;
            });
        } else {
            // Reads expect the number of barriers queued before them; for example, i = 73 follows
            // the barriers at 0 and 50, so it expects 2.
            const int expected = i / 50 + 1;
            dispatch_async(queue, [&, expected] {
                ++readers;
                readOccupancy.enter();
                if (writing) ++violations;
                if (version != expected) ++staleReads;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                readOccupancy.leave();
                --readers;
            });
        }
    }
    // Load from many threads at once: exclusivity must still hold.
    std::vector<std::thread> producers;
    // Six threads each run 100 iterations, with a sync barrier on every tenth; these barriers
    // leave version unchanged.
    for (int p = 0; p < 6; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                if (i % 10 == 0)
                    dispatch_barrier_sync(queue, [&] {
                        if (readers != 0 || writing.exchange(true)) ++violations;
                        writing = false;
                    });
                else
                    dispatch_sync(queue, [&] {
                        ++readers;
                        if (writing) ++violations;
                        --readers;
                    });
            }
        });
    for (auto& t : producers) t.join();
    // The barrier runs only after all earlier work, including the async reads, has finished.
    dispatch_barrier_sync(queue, [] {});
    EXPECT_EQ(violations, 0);
    EXPECT_EQ(staleReads, 0);
    EXPECT_EQ(version, 12);
    EXPECT_GT(readOccupancy.peak, 1) << "plain blocks of a concurrent queue overlap";
}

TEST_F(Queues, SyncRunsOnTheCallerAndRefusesToDeadlock) {
    // A null attribute makes a serial queue.
    auto queue = dispatch_queue_create("Data Cache queue", nullptr);
    int value = 0;
    // The label of the current queue is read inside the block.
    dispatch_sync(queue, [&] {
        value = 42;
        EXPECT_STREQ(dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL), "Data Cache queue");
    });
    EXPECT_EQ(value, 42);
    // After the sync returns, the current queue is the main queue again.
    EXPECT_STREQ(dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL), "com.apple.main-thread");

    auto expectInconsistency = [](auto fn) {
        try {
            fn();
            ADD_FAILURE() << "no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), NSInternalInconsistencyException);
        }
    };
    // A sync onto the main queue from the main thread would deadlock, so it must raise
    // NSInternalInconsistencyException instead.
    expectInconsistency([&] { dispatch_sync(dispatch_get_main_queue(), [] {}); });
    // A nested sync onto the same serial queue is refused in the same way.
    expectInconsistency([&] { dispatch_sync(queue, [&] { dispatch_sync(queue, [] {}); }); });
    // An exception thrown by the block comes back out of dispatch_sync.
    EXPECT_THROW(dispatch_sync(queue, [] { throw NSException("CorvantineException", "boom"); }), NSException);
    dispatch_sync(queue, [] {});  // the queue still works after the failure
    // A null queue and a null block are both rejected with an NSException.
    EXPECT_THROW(dispatch_async(nullptr, [] {}), NSException);
    EXPECT_THROW(dispatch_async(queue, nullptr), NSException);
}

TEST_F(Queues, BackgroundBlockHopsToMainWhileTheTestPumps) {
    std::atomic<bool> ranOnWorker{false};
    bool ranOnMain = false;
    int result = 0;
    // The worker computes a value and posts it to main, where it runs only when the test pumps the
    // main loop.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [&] {
        ranOnWorker = !NSThread::isMainThread();
        int computed = 6 * 7;
        dispatch_async(dispatch_get_main_queue(), [&, computed] {
            ranOnMain = NSThread::isMainThread();
            result = computed;
        });
    });
    // runUntilIdle returns true once no work is left pending.
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(ranOnWorker);
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(result, 42);

    // A worker waiting on main (dispatch_sync) finishes once main is pumped.
    std::atomic<int> fromMain{0};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        // The worker stays blocked in dispatch_sync until main runs the block, so the pump must
        // also wait for that worker.
        dispatch_sync(dispatch_get_main_queue(), [&] { fromMain = NSThread::isMainThread() ? 1 : -1; });
    });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(fromMain, 1);
}

TEST_F(Queues, GroupNotifiesAfterEveryMemberAndWaitsWithTimeout) {
    auto group = dispatch_group_create();
    std::atomic<int> done{0};
    int seenAtNotify = -1;
    auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    // Twenty members sleep between 0 and 400 µs.
    for (int i = 0; i < 20; ++i)
        dispatch_group_async(group, global, [&, i] {
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 5)));
            ++done;
        });
    dispatch_group_enter(group);  // a member that leaves by hand, last
    // The notify block is queued on main once the group's count reaches zero, and it runs when
    // main is pumped.
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] { seenAtNotify = done; });
    dispatch_async(global, [&] {
        while (done < 20) std::this_thread::yield();
        ++done;
        dispatch_group_leave(group);
    });
    ASSERT_TRUE(runUntil([&] { return seenAtNotify != -1; }));
    EXPECT_EQ(seenAtNotify, 21);

    auto gate = dispatch_semaphore_create(0);
    auto blocked = dispatch_group_create();
    // This member blocks until the gate is signalled.
    dispatch_group_async(blocked, global, [&] { dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER); });
    // A nonzero result means the wait ended at its 20 ms deadline.
    EXPECT_NE(dispatch_group_wait(blocked, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC)), 0) << "times out";
    EXPECT_EQ(dispatch_semaphore_signal(gate), 1) << "a waiter was woken";
    EXPECT_EQ(dispatch_group_wait(blocked, DISPATCH_TIME_FOREVER), 0);
    // A group with no members counts as done at once.
    EXPECT_EQ(dispatch_group_wait(dispatch_group_create(), DISPATCH_TIME_NOW), 0) << "an empty group is done";
    // A leave without a matching enter raises.
    EXPECT_THROW(dispatch_group_leave(dispatch_group_create()), NSException) << "leave without enter";
}

TEST_F(Queues, SemaphoreCountsAndTimesOut) {
    // A negative initial count yields no semaphore.
    EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
    auto s = dispatch_semaphore_create(2);
    // A count of 2 lets two immediate waits succeed, and the third fails.
    EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
    EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
    EXPECT_NE(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
    // This signal raises the count to 1, which the next wait takes at once.
    EXPECT_EQ(dispatch_semaphore_signal(s), 0) << "nobody waiting";
    EXPECT_EQ(dispatch_semaphore_wait(s, dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC)), 0);
    // A virtual clock moved past the deadline ends the wait at once.
    std::atomic<long> result{-1};
    const dispatch_time_t inAnHour = dispatch_time(DISPATCH_TIME_NOW, 3600 * NSEC_PER_SEC);
    // The deadline is an hour ahead on the fixture's clock.
    std::thread waiter([&] { result = dispatch_semaphore_wait(s, inAnHour); });
    // The real sleep lets the waiter begin blocking before the clock moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Moving the clock 3601 s passes the deadline, so the wait must end with a timeout.
    advance(3601);
    waiter.join();
    EXPECT_NE(result, 0);
}

TEST_F(Queues, ApplyVisitsEveryIndexOnceAndOnceRunsOnce) {
    // Counters are atomic because the indices run on several workers.
    std::vector<std::atomic<int>> hits(1000);
    dispatch_apply(hits.size(), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t i) { ++hits[i]; });
    for (auto& h : hits) ASSERT_EQ(h, 1);

    // dispatch_once needs a token with static storage, which starts zeroed.
    static dispatch_once_t token;
    std::atomic<int> made{0};
    dispatch_apply(64, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&](size_t) { dispatch_once(&token, [&] { ++made; }); });
    EXPECT_EQ(made, 1);

    std::vector<size_t> order;
    // On a serial queue, apply visits the indices in order.
    dispatch_apply(5, dispatch_queue_create("serial", nullptr), [&](size_t i) { order.push_back(i); });
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

}  // namespace

namespace {

// Thread starts fail after GetParam() more, for one test.
class RefusedThreads : public vb::test::MainLoopTest, public ::testing::WithParamInterface<int> {
protected:
    // The parameter is the number of worker starts still allowed; -1 in TearDown removes the
    // limit.
    void SetUp() override { vb::setThreadStartFailureAfter(GetParam()); }
    void TearDown() override { vb::setThreadStartFailureAfter(-1); }
};

// A block that waits for its gate, then runs a dispatch_apply of its own.
struct Blocker {
    // The gate starts at 0, so the block waits until it is signalled.
    dispatch_semaphore_t gate = dispatch_semaphore_create(0);
    std::atomic<bool> started{false}, finished{false};
    std::vector<std::atomic<int>> hits = std::vector<std::atomic<int>>(48);
};

// Polls in real time every 1 ms and gives up after 10 s, returning false.
bool waitUntil(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); !done();) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// However many workers the pool has, none can be added: with every worker blocked, a queued block starves (and
// says so), dispatch_apply on a worker does its helpers' share itself instead of waiting for helpers that have
// no thread, and everything runs once the workers are free. A pool without any worker refuses work at once.
TEST_P(RefusedThreads, WorkWaitsForTheWorkersThereAreAndApplyNeverWaitsForHelpersWithoutAThread) {
    const auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    // A deque keeps earlier elements in place on emplace_back, and the queued blocks hold
    // references to them.
    std::deque<Blocker> blockers;
    auto submit = [&] {
        Blocker& b = blockers.emplace_back();
        dispatch_async(global, [&b, global] {
            b.started = true;
            dispatch_semaphore_wait(b.gate, DISPATCH_TIME_FOREVER);
            dispatch_apply(b.hits.size(), global, [&b](size_t i) { ++b.hits[i]; });
            b.finished = true;
        });
    };
    // With no worker starts left, the very first submit throws.
    try {
        submit();
    } catch (const std::system_error& e) {
        // Only a pool that never had a worker gets here.
        EXPECT_STREQ(e.what(), "cannot start a thread: Resource temporarily unavailable");
        // The refused block is not counted as work in flight.
        EXPECT_EQ(vb::dispatchWorkInFlight(), 0u);
        std::vector<std::atomic<int>> hits(48);
        // apply still visits every index once.
        dispatch_apply(hits.size(), global, [&](size_t i) { ++hits[i]; });  // on the caller alone
        for (auto& h : hits) EXPECT_EQ(h, 1);
        return;
    }
    // Block every worker, plus one block queued behind them.
    for (;;) {
        ASSERT_TRUE(waitUntil([&] { return blockers.back().started || vb::dispatchStarvation(0); }));
        if (!blockers.back().started) break;
        ASSERT_LT(blockers.size(), 100u);
        submit();
    }
    // The argument is a grace time in seconds: a report is returned only for work that has waited
    // longer than that.
    const auto starved = vb::dispatchStarvation(0);
    ASSERT_TRUE(starved);
    EXPECT_STREQ(starved->what(), "cannot start a thread: Resource temporarily unavailable");
    EXPECT_FALSE(vb::dispatchStarvation(60)) << "within its grace time the work may still get a thread";

    // The first blocker's dispatch_apply finds no free worker for its helpers.
    dispatch_semaphore_signal(blockers.front().gate);
    EXPECT_TRUE(waitUntil([&] { return blockers.front().finished.load(); }));
    // Releasing every gate lets the queued blocker start once a worker is free.
    for (Blocker& b : blockers) dispatch_semaphore_signal(b.gate);
    EXPECT_TRUE(runUntilIdle());
    for (Blocker& b : blockers) {
        EXPECT_TRUE(b.finished);
        for (auto& h : b.hits) EXPECT_EQ(h, 1);
    }
    // After all work has run, no starvation is reported.
    EXPECT_FALSE(vb::dispatchStarvation(0));
}

// Runs with 0, 1 and 2 worker starts allowed, and names each case WorkerStartsLeft plus the count.
INSTANTIATE_TEST_SUITE_P(Queues, RefusedThreads, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "WorkerStartsLeft" + std::to_string(info.param); });

}  // namespace
