/*
 * Drives NSOperationQueue and the thread-start paths under the main-loop fixture, whose runUntil
 * and runUntilIdle pump the main run loop until a condition holds or no work is left. The tests
 * check the concurrency limit and raising it, dependencies, priorities, cancellation and
 * suspension. They also cover an operation that finishes from another thread and dependencies that
 * cross to the main queue. The last test uses vb::setThreadStartFailureAfter to make thread
 * creation fail, and checks that each start path throws, leaves no work counted, and works again
 * once failures are off.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "Foundation/Foundation.h"
#include "Foundation/Work.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

using Operations = vb::test::MainLoopTest;

TEST_F(Operations, ConcurrencyLimitHoldsAndMayRiseWhileRunning) {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(2);
    std::atomic<int> now{0}, peak{0}, done{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 6; ++i)
        queue->addOperationWithBlock([&] {
            // now counts the running blocks. The compare-exchange loop raises peak to n unless
            // another thread has already stored a larger value.
            int n = ++now;
            for (int p = peak; n > p && !peak.compare_exchange_weak(p, n);) {
            }
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --now;
            ++done;
        });
    ASSERT_TRUE(runUntil([&] { return now == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time for a third to start, were the limit broken
    EXPECT_EQ(peak, 2);
    // Raising the limit while two blocks wait must let two more start at once.
    queue->setMaxConcurrentOperationCount(4);
    ASSERT_TRUE(runUntil([&] { return now == 4; }));
    release = true;
    // After release, all six finish. A peak of 4 shows that the raised limit was never exceeded.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done, 6);
    EXPECT_EQ(peak, 4);
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(Operations, DependenciesPrioritiesCancellationAndSuspension) {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    // Suspension keeps anything from starting while the queue is set up and the errors below are
    // checked.
    queue->setSuspended(true);
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const char* s) {
        std::lock_guard lock(m);
        order.push_back(s);
    };
    auto low = NSBlockOperation::blockOperationWithBlock([&] { note("low"); });
    low->setQueuePriority(NSOperationQueuePriorityLow);
    auto high = NSBlockOperation::blockOperationWithBlock([&] { note("high"); });
    high->setQueuePriority(NSOperationQueuePriorityVeryHigh);
    auto last = NSBlockOperation::blockOperationWithBlock([&] { note("after low"); });
    // last depends on low, so it must wait despite its very high priority. With one slot, high
    // runs first, then low, then last.
    last->addDependency(low);
    last->setQueuePriority(NSOperationQueuePriorityVeryHigh);
    auto cancelled = NSBlockOperation::blockOperationWithBlock([&] { note("cancelled ran"); });
    bool completionRan = false;
    cancelled->setCompletionBlock([&] { completionRan = true; });
    queue->addOperation(last);
    queue->addOperation(low);
    queue->addOperation(high);
    queue->addOperation(cancelled);
    // cancelled is cancelled before the queue resumes. Its block never runs, but it still finishes
    // and its completion block runs.
    cancelled->cancel();
    // Re-adding an operation that is already queued raises, and so does adding a dependency that
    // closes a cycle (last already depends on low).
    EXPECT_THROW(queue->addOperation(high), NSException) << "already queued";
    EXPECT_THROW(low->addDependency(last), NSException) << "a cycle";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(order.empty()) << "suspended";
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"high", "low", "after low"}));
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_TRUE(completionRan);
}

// start marks the operation executing and returns at once. The operation ends only when the
// detached thread, which holds a strong self, calls finish 5 ms later.
struct AsyncOp : NSOperation {
    bool isAsynchronous() const override { return true; }
    void start() override {
        setExecuting(true);
        auto self = this->self<AsyncOp>();
        std::thread([self] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            self->finish();
        }).detach();
    }
};

TEST_F(Operations, AsynchronousOperationsAndTheMainQueue) {
    auto queue = std::make_shared<NSOperationQueue>();
    auto op = std::make_shared<AsyncOp>();
    bool onMain = false;
    auto follow = NSBlockOperation::blockOperationWithBlock([&] { onMain = NSThread::isMainThread(); });
    follow->addDependency(op);
    // follow waits on the main queue for op, which runs on another queue. onMain records whether
    // it ran on the main thread, which runUntil pumps.
    NSOperationQueue::mainQueue()->addOperation(follow);
    queue->addOperation(op);
    ASSERT_TRUE(runUntil([&] { return follow->isFinished(); }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
}

// Every way the platform starts a thread, when the system refuses it: the caller hears "cannot start a thread"
// at once, nothing is left counting as work (an idle wait would wait forever), and a later start works. An
// operation the queue could not start stays queued and runs with the next one.
TEST_F(Operations, AThreadThatCannotStartIsToldAndLeavesNothingHalfStarted) {
    struct Place {
        const char* name;
        std::function<void(std::function<void()>)> start;
        int runsAfterRetry;  // the refused start's work included, where it stays queued
    };
    auto queue = std::make_shared<NSOperationQueue>();
    auto object = std::make_shared<NSObject>();
    const Place places[] = {
        {"NSThread", [](auto body) { NSThread::detachNewThreadWithBlock(body); }, 1},
        {"performSelectorInBackground", [object](auto body) { object->performSelectorInBackground(body); }, 1},
        {"NSOperationQueue", [queue](auto body) { queue->addOperationWithBlock(body); }, 2},
        {"vb::startWorkingThread", [](auto body) { vb::startWorkingThread(body); }, 1},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        std::atomic<int> runs{0};
        // With 0, the very next thread start is refused; -1 below turns refusal off again.
        vb::setThreadStartFailureAfter(0);
        try {
            place.start([&] { ++runs; });
            ADD_FAILURE() << "no refusal";
        } catch (const std::system_error& e) {
            // The refusal arrives as a std::system_error whose text ends with the system's error
            // message.
            EXPECT_STREQ(e.what(), "cannot start a thread: Resource temporarily unavailable");
        }
        vb::setThreadStartFailureAfter(-1);
        EXPECT_EQ(vb::workInFlight(), 0u);
        EXPECT_EQ(runs, 0);
        place.start([&] { ++runs; });
        // After the retried work runs, runUntilIdle must return. It would wait forever if the
        // refused start had left work counted.
        EXPECT_TRUE(runUntil([&] { return runs == place.runsAfterRetry; }));
        EXPECT_TRUE(runUntilIdle());
        EXPECT_EQ(runs, place.runsAfterRetry);
    }
}

}  // namespace
