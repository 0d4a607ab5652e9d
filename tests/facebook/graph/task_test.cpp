/*
 * Exercises FBTask and FBTaskCompletionSource: the rule that a task completes only once,
 * continuations and the queues they run on, following a returned task, exceptions thrown by
 * blocks, dependent tasks, delays, and the blocking waits. Tasks are made through a completion
 * source or the taskWith factories, continuations are attached with dependentTaskWithBlock or
 * completionTaskWithBlock, and runUntilIdle drains queued work before outcomes are checked.
 * outcome turns a task's state into one line of text so that tables can compare expected outcomes.
 * Several tests use real threads to check that completing and waiting work correctly when they
 * race.
 */
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/NSLog.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"
#include "facebook/FBTask.h"
#include "facebook_fixture.h"

namespace {

using vb::test::FacebookTest;

// Builds an error whose code the tests read back through outcome; code 5, for example, gives
// "error 5".
std::shared_ptr<NSError> makeError(NSInteger code) { return NSError::errorWithDomain("com.facebook.sdk", code, nullptr); }

// The outcome of a completed task in one line, so tables can compare outcomes as text.
std::string outcome(const std::shared_ptr<FBTask>& task) {
    // The checks run in this order, so a cancelled task reports only cancelled, and a result is
    // printed through description, so a null result reads "(null)".
    if (!task->isCompleted()) return "pending";
    if (task->isCancelled()) return "cancelled";
    if (auto e = task->exception()) return "exception " + e->reason();
    if (auto e = task->error()) return "error " + std::to_string(e->code());
    return "result " + task->result().description();
}

class TaskTest : public FacebookTest {};

// One way to complete a task: trySet reports whether it completed the task, set raises with
// secondSetReason if the task is already complete, and outcome is the text the task shows when
// this completion came first.
struct Completion {
    const char* name;
    std::function<bool(FBTask&)> trySet;
    std::function<void(FBTask&)> set;
    const char* secondSetReason;
    const char* outcome;
};

TEST_F(TaskTest, CompletesOnceAndRefusesEveryLaterCompletion) {
    const Completion completions[] = {
        {"result", [](FBTask& t) { return t.trySetResult("first"); }, [](FBTask& t) { t.setResult("first"); },
         "Cannot set the result on a completed task.", "result first"},
        {"error", [](FBTask& t) { return t.trySetError(makeError(5)); }, [](FBTask& t) { t.setError(makeError(5)); },
         "Cannot set the error on a completed task.", "error 5"},
        {"exception", [](FBTask& t) { return t.trySetException(NSException("E", "boom")); },
         [](FBTask& t) { t.setException(NSException("E", "boom")); }, "Cannot set the exception on a completed task.",
         "exception boom"},
        {"cancel", [](FBTask& t) { return t.trySetCancelled(); }, [](FBTask& t) { t.cancel(); },
         "Cannot cancel a completed task.", "cancelled"},
    };
    // Every ordered pair of the four completions is tried, 16 in all, including each kind followed
    // by itself: the first always wins, the try form returns false, and the raising form throws
    // NSInternalInconsistencyException without changing the outcome.
    for (const auto& first : completions) {
        for (const auto& second : completions) {
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            auto source = FBTaskCompletionSource::taskCompletionSource();
            first.set(*source->task());
            EXPECT_FALSE(second.trySet(*source->task()));
            try {
                second.set(*source->task());
                ADD_FAILURE() << "completing twice did not raise";
            } catch (const NSException& e) {
                EXPECT_EQ(e.name(), NSInternalInconsistencyException);
                EXPECT_EQ(e.reason(), second.secondSetReason);
            }
            EXPECT_EQ(outcome(source->task()), first.outcome);
        }
    }
}

TEST_F(TaskTest, ContinuationAddedAfterCompletionRunsOnceOnItsQueue) {
    auto task = FBTask::taskWithResult(7);
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};
    // The block still runs although the task was already complete when the block was attached.
    auto next = task->dependentTaskWithBlock([&](const std::shared_ptr<FBTask>& t) -> Value {
        ++calls;
        onMain = NSThread::isMainThread();
        return t->result().intValue() + 1;
    });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(onMain) << "the default queue is a global one";
    EXPECT_EQ(outcome(next), "result 8");

    // A second continuation on the main queue runs on the main thread and leaves the first block's
    // call count at 1; its true result prints as "1".
    auto onMainQueue = task->dependentTaskWithBlock(
        [&](const std::shared_ptr<FBTask>&) -> Value { return NSThread::isMainThread(); }, dispatch_get_main_queue());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(outcome(onMainQueue), "result 1");
    EXPECT_EQ(calls, 1);
}

TEST_F(TaskTest, ContinuationsRunInRegistrationOrderAfterCompletion) {
    auto source = FBTaskCompletionSource::taskCompletionSource();
    std::vector<int> order;
    // A serial queue runs the blocks one at a time in order, so the vector is never pushed from
    // two threads at once; nothing runs until setResult.
    auto serial = dispatch_queue_create("order", DISPATCH_QUEUE_SERIAL);
    for (int i = 0; i < 5; ++i) {
        source->task()->dependentTaskWithBlock([&order, i](const std::shared_ptr<FBTask>&) -> Value {
            order.push_back(i);
            return nullptr;
        }, serial);
    }
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(order.empty());
    source->setResult(nullptr);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// When a block returns a task, the outer task takes that task's outcome, of any kind, rather than
// holding the task as its result value.
TEST_F(TaskTest, ReturnedTaskIsFollowedToItsOutcome) {
    const std::pair<std::function<void(FBTaskCompletionSource&)>, const char*> cases[] = {
        {[](FBTaskCompletionSource& s) { s.setResult("late"); }, "result late"},
        {[](FBTaskCompletionSource& s) { s.setError(makeError(3)); }, "error 3"},
        {[](FBTaskCompletionSource& s) { s.setException(NSException("E", "inner")); }, "exception inner"},
        {[](FBTaskCompletionSource& s) { s.cancel(); }, "cancelled"},
    };
    for (const auto& [complete, expected] : cases) {
        SCOPED_TRACE(expected);
        auto inner = FBTaskCompletionSource::taskCompletionSource();
        auto outer = FBTask::taskWithResult(1)->dependentTaskWithBlock(
            [inner](const std::shared_ptr<FBTask>&) -> Value { return inner->task(); });
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(outcome(outer), "pending") << "completes only with the task it returned";
        complete(*inner);
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(outcome(outer), expected);
    }
}

// Both an NSException and a std::runtime_error thrown from a block become the task's exception,
// the runtime_error's message serving as the reason.
TEST_F(TaskTest, ThrowingBlockCompletesWithTheException) {
    auto fromNSException = FBTask::taskWithResult(1)->dependentTaskWithBlock(
        [](const std::shared_ptr<FBTask>&) -> Value { NSException::raise("E", "bad %d", 1); });
    auto fromStdException = FBTask::taskWithResult(1)->dependentTaskWithBlock(
        [](const std::shared_ptr<FBTask>&) -> Value { throw std::runtime_error("plain"); });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(outcome(fromNSException), "exception bad 1");
    EXPECT_EQ(outcome(fromStdException), "exception plain");
}

// completionTaskWithBlock calls its block only after a successful result; an error, an exception
// or a cancellation passes to the next task without calling it.
TEST_F(TaskTest, CompletionTaskPassesFailuresOnWithoutCallingTheBlock) {
    const std::pair<std::shared_ptr<FBTask>, const char*> cases[] = {
        {FBTask::taskWithError(makeError(9)), "error 9"},
        {FBTask::taskWithException(NSException("E", "raised")), "exception raised"},
        {FBTask::cancelledTask(), "cancelled"},
        {FBTask::taskWithResult(2), "result called"},
    };
    for (const auto& [task, expected] : cases) {
        SCOPED_TRACE(expected);
        std::atomic<int> calls{0};
        auto next = task->completionTaskWithBlock([&calls](const std::shared_ptr<FBTask>&) -> Value {
            ++calls;
            return "called";
        });
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(outcome(next), expected);
        EXPECT_EQ(calls, std::string(expected) == "result called" ? 1 : 0);
    }
}

TEST_F(TaskTest, DependentTaskWaitsForEveryTaskWhateverItsOutcome) {
    // An empty list completes at once with a null result.
    EXPECT_EQ(outcome(FBTask::taskDependentOnTasks({})), "result (null)");

    std::vector<std::shared_ptr<FBTaskCompletionSource>> sources(50);
    std::vector<std::shared_ptr<FBTask>> tasks;
    for (auto& s : sources) {
        s = FBTaskCompletionSource::taskCompletionSource();
        tasks.push_back(s->task());
    }
    auto all = FBTask::taskDependentOnTasks(tasks);
    // Complete all but one from several threads at once, with mixed outcomes.
    std::vector<std::thread> threads;
    // Seven threads split indices 1 to 49 with a stride of 7, thread t taking 1+t, 8+t and so on;
    // divisibility by 3 is checked first, so index 15 gets an error rather than a cancel. Index 0
    // stays pending, so the dependent task must still be waiting afterwards.
    for (size_t t = 0; t < 7; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = 1 + t; i < sources.size(); i += 7) {
                if (i % 3 == 0) sources[i]->setError(makeError(static_cast<NSInteger>(i)));
                else if (i % 5 == 0) sources[i]->cancel();
                else sources[i]->setResult(static_cast<int>(i));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(outcome(all), "pending");
    // Completing the last task with an error still gives the dependent task a null result.
    sources[0]->setError(makeError(1));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(outcome(all), "result (null)") << "failures of the tasks do not fail the dependent task";
}

TEST_F(TaskTest, DelayedTaskCompletesWhenTheClockReachesItsTime) {
    // The task is due 2 seconds after it is created: at 1.9 seconds it is still pending, and the
    // further 0.1 completes it.
    auto task = FBTask::taskWithDelay(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC));
    advance(1.9);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_FALSE(task->isCompleted());
    advance(0.1);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(outcome(task), "result (null)");
}

TEST_F(TaskTest, WaitForResultAnswersEachOutcome) {
    vb::LogCapture log;
    auto sentinel = makeError(42);

    // waitForResult returns nil for cancelled and failed tasks; only an error is written through
    // the out-parameter, and a stored exception is raised again.
    auto error = sentinel;
    EXPECT_TRUE(FBTask::cancelledTask()->waitForResult(&error).isNil());
    EXPECT_EQ(error, sentinel) << "a cancelled task leaves the error alone";

    EXPECT_TRUE(FBTask::taskWithError(makeError(4))->waitForResult(&error).isNil());
    EXPECT_EQ(error->code(), 4);

    EXPECT_EQ(FBTask::taskWithResult("r")->waitForResult().stringValue(), "r");

    try {
        FBTask::taskWithException(NSException("E", "again"))->waitForResult();
        ADD_FAILURE() << "the stored exception was not raised";
    } catch (const NSException& e) {
        EXPECT_EQ(e.reason(), "again");
    }
}

// The warning is logged on every wait on the main thread, even for a task that is already
// complete, and never for a wait from another thread.
TEST_F(TaskTest, WaitingOnTheMainThreadWarnsOnEveryCall) {
    vb::LogCapture log;
    auto task = FBTask::taskWithResult(1);
    task->waitUntilFinished();
    task->waitUntilFinished();
    const std::string warning =
        "Warning: A long-running FBTask operation is being executed on the main thread. \n Break on "
        "logOperationOnMainThread() to debug.";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{warning, warning}));

    log.clear();
    std::thread([task] { task->waitUntilFinished(); }).join();
    EXPECT_TRUE(log.lines().empty()) << "other threads wait silently";
}

// Waiting on the main thread for a chain that still needs the main queue raises an exception
// rather than blocking that queue, both one dependent step away and through taskDependentOnTasks.
TEST_F(TaskTest, WaitingOnMainForWorkQueuedOnMainRaisesInsteadOfHanging) {
    vb::LogCapture log;
    auto source = FBTaskCompletionSource::taskCompletionSource();
    auto onMain = source->task()->dependentTaskWithBlock([](const std::shared_ptr<FBTask>&) -> Value { return 1; },
                                                         dispatch_get_main_queue());
    auto afterMain = onMain->dependentTaskWithBlock([](const std::shared_ptr<FBTask>&) -> Value { return 2; });
    auto both = FBTask::taskDependentOnTasks({afterMain, FBTask::taskWithResult(3)});
    for (const auto& task : {onMain, afterMain, both}) {
        EXPECT_THROW(task->waitUntilFinished(), NSException);
    }
    source->setResult(nullptr);
    // Once the main queue's part is done, the rest runs on the global queue: the wait is fine.
    vb::runMainLoopUntilIdle();
    EXPECT_EQ(afterMain->waitForResult().intValue(), 2);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(outcome(both), "result (null)");

    // A task completed from another thread is waited on normally.
    auto plain = FBTaskCompletionSource::taskCompletionSource();
    // The waiter here is the main thread, but the completion comes from another thread, so no
    // main-queue work is pending and the wait returns 5.
    std::thread completer([plain] { plain->setResult(5); });
    EXPECT_EQ(plain->task()->waitForResult().intValue(), 5);
    completer.join();
}

TEST_F(TaskTest, WaiterRacingACompleterAlwaysWakes) {
    // The race is repeated 500 times to give a lost wake-up many chances to show; a missed wake-up
    // would leave the waiter's join hanging.
    for (int i = 0; i < 500; ++i) {
        auto source = FBTaskCompletionSource::taskCompletionSource();
        Value seen;
        std::thread waiter([&] { seen = source->task()->waitForResult(); });
        std::thread completer([&] { source->setResult(i); });
        completer.join();
        waiter.join();
        ASSERT_EQ(seen.intValue(), i);
    }
}

}  // namespace
