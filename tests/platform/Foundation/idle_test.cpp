// What a test's idle waits for: operations, platform threads, work tokens, and other threads' timers
// in the clock's order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Foundation.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

using namespace std::chrono_literals;
class Idle : public vb::test::MainLoopTest {
protected:
    // Starts a thread through NSThread that parks in its run loop until the loop is stopped, then sets
    // ended; answers the loop once the thread has parked.
    std::shared_ptr<NSRunLoop> parkAThread(std::atomic<bool>& ended) {
        auto parked = std::make_shared<std::atomic<bool>>(false);
        auto loop = std::make_shared<std::shared_ptr<NSRunLoop>>();  // set before parked
        NSThread::detachNewThreadWithBlock([parked, loop, &ended] {
            *loop = NSRunLoop::currentRunLoop();
            (*loop)->performBlock([parked] { *parked = true; });
            (*loop)->run();
            ended = true;
        });
        EXPECT_TRUE(runUntil([&] { return parked->load(); }));
        return parked->load() ? *loop : nullptr;
    }
};

// Starts its work on another thread and finishes from there later.
struct LateOp : NSOperation {
    std::atomic<bool> done{false};
    bool isAsynchronous() const override { return true; }
    void start() override {
        setExecuting(true);
        auto self = this->self<LateOp>();
        std::thread([self] {
            std::this_thread::sleep_for(40ms);
            self->done = true;
            self->finish();
        }).detach();
    }
};

TEST_F(Idle, WaitsForOperationsPlatformThreadsAndTokens) {
    std::atomic<bool> opRan{false}, threadRan{false}, completionRan{false}, tokenReleased{false};
    auto queue = std::make_shared<NSOperationQueue>();
    auto op = NSBlockOperation::blockOperationWithBlock([&] {
        std::this_thread::sleep_for(30ms);
        opRan = true;
    });
    op->setCompletionBlock([&] {
        std::this_thread::sleep_for(20ms);
        completionRan = true;
    });
    queue->addOperation(op);
    auto late = std::make_shared<LateOp>();
    queue->addOperation(late);
    NSThread::detachNewThreadWithBlock([&] {
        std::this_thread::sleep_for(60ms);
        threadRan = true;
    });
    // A transfer in flight holds a token until it ends.
    auto transfer = std::make_shared<vb::WorkToken>();
    std::thread([&, transfer]() mutable {
        std::this_thread::sleep_for(50ms);
        tokenReleased = true;
        transfer->end();
    }).detach();
    transfer.reset();

    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(opRan);
    EXPECT_TRUE(completionRan);
    EXPECT_TRUE(late->done);
    EXPECT_TRUE(threadRan);
    EXPECT_TRUE(tokenReleased);
    EXPECT_EQ(vb::workInFlight(), 0u);
}

TEST_F(Idle, AThreadParkedInItsRunLoopIsIdleUntilWorkReachesIt) {
    std::atomic<bool> ran{false}, ended{false};
    auto worker = parkAThread(ended);
    ASSERT_TRUE(worker);
    EXPECT_TRUE(runUntilIdle(2)) << "waiting in its loop is not work";

    worker->performBlock([&] {
        std::this_thread::sleep_for(40ms);
        ran = true;
    });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(ran);

    worker->stop();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(ended) << "the thread's body has finished";
}

// The idle check must not read a parked thread as idle while it wakes for a block posted to it: each
// round posts a block and waits for idle, which must find the block run.
TEST_F(Idle, WorkPostedToAParkedThreadCountsUntilItHasRun) {
    std::atomic<int> ran{0};
    std::atomic<bool> ended{false};
    auto worker = parkAThread(ended);
    ASSERT_TRUE(worker);
    for (int round = 1; round <= 300; ++round) {
        worker->performBlock([&] {
            std::this_thread::sleep_for(50us);
            ++ran;
        });
        ASSERT_TRUE(runUntilIdle());
        ASSERT_EQ(ran.load(), round) << "idle came before the block of round " << round << " had run";
    }
    worker->stop();
    EXPECT_TRUE(runUntilIdle());
    EXPECT_TRUE(ended);
}

TEST_F(Idle, OtherThreadsTimersFireInTheClocksOrder) {
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        std::lock_guard lock(m);
        order.push_back(what + " at " + std::to_string(static_cast<int>(vb::Clock::now() - vb::test::kVirtualStart)));
    };
    std::atomic<bool> parked{false};
    std::shared_ptr<NSRunLoop> workerLoop;
    NSThread::detachNewThreadWithBlock([&] {
        auto loop = NSRunLoop::currentRunLoop();
        {
            std::lock_guard lock(m);
            workerLoop = loop;
        }
        NSTimer::scheduledTimerWithTimeInterval(2, true, [&](NSTimer& t) {
            note("worker");
            if (vb::Clock::now() - vb::test::kVirtualStart >= 4) t.invalidate();
        });
        loop->performBlock([&] { parked = true; });
        loop->run();
    });
    ASSERT_TRUE(runUntil([&] { return parked.load(); }));
    auto anchor = std::make_shared<NSObject>();
    anchor->performSelector([&] { note("main"); }, 1);
    anchor->performSelector([&] { note("main"); }, 3);

    advance(5);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(order, (std::vector<std::string>{"main at 1", "worker at 2", "main at 3", "worker at 4"}));
    }
    std::shared_ptr<NSRunLoop> loop;
    {
        std::lock_guard lock(m);
        loop = workerLoop;
    }
    loop->stop();
    EXPECT_TRUE(runUntilIdle());
}

}  // namespace
