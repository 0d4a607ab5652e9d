#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Foundation/Foundation.h"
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
    queue->setMaxConcurrentOperationCount(4);
    ASSERT_TRUE(runUntil([&] { return now == 4; }));
    release = true;
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done, 6);
    EXPECT_EQ(peak, 4);
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(Operations, DependenciesPrioritiesCancellationAndSuspension) {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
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
    last->addDependency(low);
    last->setQueuePriority(NSOperationQueuePriorityVeryHigh);
    auto cancelled = NSBlockOperation::blockOperationWithBlock([&] { note("cancelled ran"); });
    bool completionRan = false;
    cancelled->setCompletionBlock([&] { completionRan = true; });
    queue->addOperation(last);
    queue->addOperation(low);
    queue->addOperation(high);
    queue->addOperation(cancelled);
    cancelled->cancel();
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
    NSOperationQueue::mainQueue()->addOperation(follow);
    queue->addOperation(op);
    ASSERT_TRUE(runUntil([&] { return follow->isFinished(); }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
}

}  // namespace
