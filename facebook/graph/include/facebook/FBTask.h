// A result that becomes known later, exactly once: a value, an error, an exception or a cancellation.
// Continuations run on a dispatch queue (the default global queue unless one is given).
//
//   auto source = FBTaskCompletionSource::taskCompletionSource();
//   source->task()->dependentTaskWithBlock([](const std::shared_ptr<FBTask>& t) { return use(t->result()); });
//   worker([source] { source->setResult(answer); });                  // any thread, once
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSException.h"
#include "Foundation/Value.h"
#include "dispatch/dispatch.h"

class FBTask : public NSObject {
public:
    // A continuation block: gets the completed task, answers the next result. Answering a task (a Value
    // holding an FBTask) makes the dependent task follow it; throwing completes it with the exception.
    using Block = std::function<Value(const std::shared_ptr<FBTask>& task)>;

    static std::shared_ptr<FBTask> taskWithResult(Value result);
    static std::shared_ptr<FBTask> taskWithError(std::shared_ptr<NSError> error);
    static std::shared_ptr<FBTask> taskWithException(NSException exception);
    static std::shared_ptr<FBTask> cancelledTask();
    // Completes with nil once every task has completed, whatever their outcomes (at once when empty).
    static std::shared_ptr<FBTask> taskDependentOnTasks(const std::vector<std::shared_ptr<FBTask>>& tasks);
    // Completes with nil on the default global queue when the clock reaches when (a time, not a duration).
    static std::shared_ptr<FBTask> taskWithDelay(dispatch_time_t when);

    // Readers; each takes the task's lock.
    Value result() const;
    std::shared_ptr<NSError> error() const;
    std::shared_ptr<NSException> exception() const;
    bool isCancelled() const;
    bool isCompleted() const;

    // Completion: the try forms answer NO and change nothing when the task has completed already; the
    // others raise NSInternalInconsistencyException then ("Cannot set the result on a completed task.").
    bool trySetResult(Value result);
    bool trySetError(std::shared_ptr<NSError> error);
    bool trySetException(NSException exception);
    bool trySetCancelled();
    void setResult(Value result);
    void setError(std::shared_ptr<NSError> error);
    void setException(NSException exception);
    void cancel();

    // A new task completed by block, which runs on queue (null: the default global queue) once this task
    // has completed.
    std::shared_ptr<FBTask> dependentTaskWithBlock(Block block, dispatch_queue_t queue = nullptr);
    // As dependentTaskWithBlock, but a failed, raised or cancelled task passes its outcome on without
    // calling block.
    std::shared_ptr<FBTask> completionTaskWithBlock(Block block);
    std::shared_ptr<FBTask> completionTaskWithQueue(dispatch_queue_t queue, Block block);

    // Blocks until completion. On the main thread it logs a warning first, and it raises
    // NSInternalInconsistencyException instead of waiting for a task that only work queued on the main
    // queue can complete (the main thread would never get to run it).
    void waitUntilFinished();
    // waitUntilFinished, then: nil for a cancelled task, the stored exception raised again, the error
    // stored into *error when asked, else the result.
    Value waitForResult(std::shared_ptr<NSError>* error = nullptr);
    void warnOperationOnMainThread();
    void warnOperationOnMainThreadNoOp() {}

    FBTask() = default;

private:
    using Continuation = std::function<void()>;
    void addContinuation(Continuation continuation);
    // Runs under lock_: wakes the waiters, then runs and forgets the continuations.
    void runContinuationsLocked();
    template <class Store>
    bool tryComplete(Store store);
    // This task's completion waits on a block queued on the main queue (its own, or one of a task it
    // waits for); false once it has completed.
    bool needsMainQueue() const;
    void waitForMainQueueWork();
    void waitFor(const std::shared_ptr<FBTask>& upstream);

    mutable std::recursive_mutex lock_;
    Value result_;
    std::shared_ptr<NSError> error_;
    std::shared_ptr<NSException> exception_;
    bool cancelled_ = false;
    bool completed_ = false;
    bool ownWorkOnMainQueue_ = false;
    std::vector<std::weak_ptr<FBTask>> upstream_;  // tasks whose completion leads to this one's
    std::vector<Continuation> callbacks_;
    // Waiters sleep on condition_; signalled_ mirrors completed_ under conditionMutex_ so that a waiter
    // that checked completed_ under lock_ cannot miss the wake-up.
    std::mutex conditionMutex_;
    std::condition_variable condition_;
    bool signalled_ = false;
};

// The producer's side of a task: it owns the task and completes it.
class FBTaskCompletionSource : public NSObject {
public:
    static std::shared_ptr<FBTaskCompletionSource> taskCompletionSource();
    FBTaskCompletionSource() : task_(std::make_shared<FBTask>()) {}

    const std::shared_ptr<FBTask>& task() const { return task_; }
    void setResult(Value result) { task_->setResult(std::move(result)); }
    void setError(std::shared_ptr<NSError> error) { task_->setError(std::move(error)); }
    void setException(NSException exception) { task_->setException(std::move(exception)); }
    void cancel() { task_->cancel(); }
    bool trySetResult(Value result) { return task_->trySetResult(std::move(result)); }
    bool trySetError(std::shared_ptr<NSError> error) { return task_->trySetError(std::move(error)); }
    bool trySetException(NSException exception) { return task_->trySetException(std::move(exception)); }
    bool trySetCancelled() { return task_->trySetCancelled(); }

private:
    std::shared_ptr<FBTask> task_;
};

// Writes the main-thread warning to the system log; a place to break in a debugger.
void logOperationOnMainThread();
