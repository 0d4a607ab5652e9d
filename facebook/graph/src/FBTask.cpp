/*
 * Implements a one-shot task that completes at most once, with a result, an error, an exception or
 * cancellation, and then runs the continuations queued on it. A dependent task runs a block on a
 * dispatch queue after its parent completes. A block that returns another task makes the dependent
 * task follow that task and copy its outcome. Each task records what it waits for, so
 * waitUntilFinished can refuse to block the main thread on work only the main queue could finish.
 * Task state is guarded by lock_, and a separate condition mutex serves blocking waiters.
 */
#include "facebook/FBTask.h"

#include <atomic>

#include "Foundation/NSLog.h"
#include "Foundation/NSThread.h"

namespace {

dispatch_queue_t defaultQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0); }

// Must be called inside a catch handler: throw; rethrows the exception in flight, which is turned
// into an NSException, and standard exceptions keep their message.
NSException exceptionFromCurrent() {
    try {
        throw;
    } catch (const NSException& e) {
        return e;
    } catch (const std::exception& e) {
        return NSException(NSGenericException, e.what());
    } catch (...) {
        return NSException(NSGenericException, "A task continuation threw an unknown exception.");
    }
}

// Copies source's outcome into target; a target completed meanwhile (a caller cancelled it) keeps its own.
void copyOutcome(const std::shared_ptr<FBTask>& source, FBTask& target) {
    // Checked in the order cancelled, exception, error; otherwise the result is copied, even when
    // it is empty.
    if (source->isCancelled()) {
        target.trySetCancelled();
    } else if (auto exception = source->exception()) {
        target.trySetException(*exception);
    } else if (auto error = source->error()) {
        target.trySetError(error);
    } else {
        target.trySetResult(source->result());
    }
}

}  // namespace

void logOperationOnMainThread() {
    NSLog("Warning: A long-running FBTask operation is being executed on the main thread. \n"
          " Break on logOperationOnMainThread() to debug.");
}

std::shared_ptr<FBTaskCompletionSource> FBTaskCompletionSource::taskCompletionSource() {
    return std::make_shared<FBTaskCompletionSource>();
}

std::shared_ptr<FBTask> FBTask::taskWithResult(Value result) {
    auto source = FBTaskCompletionSource::taskCompletionSource();
    source->setResult(std::move(result));
    return source->task();
}

std::shared_ptr<FBTask> FBTask::taskWithError(std::shared_ptr<NSError> error) {
    auto source = FBTaskCompletionSource::taskCompletionSource();
    source->setError(std::move(error));
    return source->task();
}

std::shared_ptr<FBTask> FBTask::taskWithException(NSException exception) {
    auto source = FBTaskCompletionSource::taskCompletionSource();
    source->setException(std::move(exception));
    return source->task();
}

std::shared_ptr<FBTask> FBTask::cancelledTask() {
    auto source = FBTaskCompletionSource::taskCompletionSource();
    source->cancel();
    return source->task();
}

std::shared_ptr<FBTask> FBTask::taskDependentOnTasks(const std::vector<std::shared_ptr<FBTask>>& tasks) {
    auto source = FBTaskCompletionSource::taskCompletionSource();
    // With no tasks, the result is set at once to null.
    if (tasks.empty()) {
        source->setResult(nullptr);
        return source->task();
    }
    // Counts the tasks not yet done; the continuation that takes it from 1 to 0 completes the
    // combined task. With three tasks, fetch_sub returns 3, 2 and 1, and only the last sets the
    // result. The continuations run whatever the outcome, so the combined task completes with a
    // null result even if a dependency failed or was cancelled.
    auto remaining = std::make_shared<std::atomic<size_t>>(tasks.size());
    for (const auto& task : tasks) {
        // Recording each dependency lets needsMainQueue look through the combined task.
        source->task()->waitFor(task);
        task->dependentTaskWithBlock([source, remaining](const std::shared_ptr<FBTask>&) -> Value {
            if (remaining->fetch_sub(1, std::memory_order_acq_rel) == 1) source->trySetResult(nullptr);
            return nullptr;
        });
    }
    return source->task();
}

std::shared_ptr<FBTask> FBTask::taskWithDelay(dispatch_time_t when) {
    auto source = FBTaskCompletionSource::taskCompletionSource();
    // Completes with a null result on the global default queue at the given time.
    dispatch_after(when, defaultQueue(), [source] { source->trySetResult(nullptr); });
    return source->task();
}

Value FBTask::result() const {
    std::lock_guard guard(lock_);
    return result_;
}

std::shared_ptr<NSError> FBTask::error() const {
    std::lock_guard guard(lock_);
    return error_;
}

std::shared_ptr<NSException> FBTask::exception() const {
    std::lock_guard guard(lock_);
    return exception_;
}

bool FBTask::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

bool FBTask::isCompleted() const {
    std::lock_guard guard(lock_);
    return completed_;
}

template <class Store>
bool FBTask::tryComplete(Store store) {
    std::lock_guard guard(lock_);
    // Only the first completion takes effect; later calls return false and change nothing.
    if (completed_) return false;
    completed_ = true;
    // The outcome is stored and the continuations run while lock_ is held, so no reader sees
    // completed_ set before the outcome is in place.
    store();
    runContinuationsLocked();
    return true;
}

bool FBTask::trySetResult(Value result) {
    return tryComplete([&] { result_ = std::move(result); });
}

bool FBTask::trySetError(std::shared_ptr<NSError> error) {
    return tryComplete([&] { error_ = std::move(error); });
}

bool FBTask::trySetException(NSException exception) {
    return tryComplete([&] { exception_ = std::make_shared<NSException>(std::move(exception)); });
}

bool FBTask::trySetCancelled() {
    return tryComplete([&] { cancelled_ = true; });
}

void FBTask::setResult(Value result) {
    if (!trySetResult(std::move(result)))
        NSException::raise(NSInternalInconsistencyException, "Cannot set the result on a completed task.");
}

void FBTask::setError(std::shared_ptr<NSError> error) {
    if (!trySetError(std::move(error)))
        NSException::raise(NSInternalInconsistencyException, "Cannot set the error on a completed task.");
}

void FBTask::setException(NSException exception) {
    if (!trySetException(std::move(exception)))
        NSException::raise(NSInternalInconsistencyException, "Cannot set the exception on a completed task.");
}

void FBTask::cancel() {
    std::lock_guard guard(lock_);
    if (!trySetCancelled()) NSException::raise(NSInternalInconsistencyException, "Cannot cancel a completed task.");
}

void FBTask::runContinuationsLocked() {
    {
        std::lock_guard guard(conditionMutex_);
        // signalled_ is set under the condition mutex, which waitUntilFinished holds from its
        // completion check until it waits, so a waiter cannot miss the signal.
        signalled_ = true;
        condition_.notify_all();
    }
    // Each continuation only queues its block, so running them under the lock keeps registration order
    // without running caller code here.
    auto callbacks = std::move(callbacks_);
    // clear puts the moved-from vector into a known empty state.
    callbacks_.clear();
    for (auto& callback : callbacks) callback();
}

void FBTask::addContinuation(Continuation continuation) {
    {
        std::lock_guard guard(lock_);
        // Before completion, the continuation is queued; after it, the continuation runs at once
        // on the calling thread, outside the lock.
        if (!completed_) {
            callbacks_.push_back(std::move(continuation));
            return;
        }
    }
    continuation();
}

void FBTask::waitForMainQueueWork() {
    std::lock_guard guard(lock_);
    ownWorkOnMainQueue_ = true;
}

void FBTask::waitFor(const std::shared_ptr<FBTask>& upstream) {
    std::lock_guard guard(lock_);
    upstream_.push_back(upstream);
}

bool FBTask::needsMainQueue() const {
    // Walks the tasks this one waits for without recursion (chains may be long), one lock at a time.
    std::vector<std::shared_ptr<const FBTask>> pending{std::static_pointer_cast<const FBTask>(shared_from_this())};
    // Completed tasks are skipped along with everything they wait for, and upstream tasks already
    // destroyed are dropped. Any task left on the chain that must do work on the main queue makes
    // the answer true.
    while (!pending.empty()) {
        auto task = std::move(pending.back());
        pending.pop_back();
        std::lock_guard guard(task->lock_);
        if (task->completed_) continue;
        if (task->ownWorkOnMainQueue_) return true;
        for (const auto& weak : task->upstream_)
            if (auto upstream = weak.lock()) pending.push_back(std::move(upstream));
    }
    return false;
}

std::shared_ptr<FBTask> FBTask::dependentTaskWithBlock(Block block, dispatch_queue_t queue) {
    // A null queue means the global default queue.
    if (!queue) queue = defaultQueue();
    auto source = FBTaskCompletionSource::taskCompletionSource();
    auto self = std::static_pointer_cast<FBTask>(shared_from_this());
    // A block bound for the main queue marks its task as needing the main queue; otherwise the
    // task records the parent it waits for.
    if (queue == dispatch_get_main_queue()) source->task()->waitForMainQueueWork();
    else source->task()->waitFor(self);
    addContinuation([self, block = std::move(block), queue, source] {
        dispatch_async(queue, [self, block, queue, source] {
            Value answer;
            try {
                // Anything the block throws becomes the task's exception.
                answer = block(self);
            } catch (...) {
                source->trySetException(exceptionFromCurrent());
                return;
            }
            // A returned task is followed: the dependent task waits on it and, once it completes,
            // copies its outcome on the same queue. Any other value becomes the result.
            auto followed = answer.objectAs<FBTask>();
            if (!followed) {
                source->trySetResult(std::move(answer));
                return;
            }
            source->task()->waitFor(followed);
            followed->addContinuation([followed, queue, source] {
                dispatch_async(queue, [followed, source] { copyOutcome(followed, *source->task()); });
            });
        });
    });
    return source->task();
}

std::shared_ptr<FBTask> FBTask::completionTaskWithQueue(dispatch_queue_t queue, Block block) {
    return dependentTaskWithBlock(
        [block = std::move(block)](const std::shared_ptr<FBTask>& task) -> Value {
            // A parent that failed or was cancelled skips block. Returning a finished task of the
            // same kind makes the dependent task follow it, so the same outcome is passed along.
            if (task->isCancelled()) return FBTask::cancelledTask();
            if (auto exception = task->exception()) return FBTask::taskWithException(*exception);
            if (auto error = task->error()) return FBTask::taskWithError(error);
            return block(task);
        },
        std::move(queue));
}

std::shared_ptr<FBTask> FBTask::completionTaskWithBlock(Block block) {
    return completionTaskWithQueue(nullptr, std::move(block));
}

void FBTask::warnOperationOnMainThread() { logOperationOnMainThread(); }

void FBTask::waitUntilFinished() {
    // Any wait on the main thread logs a warning, even when it would not block.
    if (NSThread::isMainThread()) warnOperationOnMainThread();
    if (NSThread::isMainThread() && needsMainQueue()) {
        NSException::raise(NSInternalInconsistencyException,
                           "Waiting on the main thread for a task that only the main queue can complete "
                           "would never return.");
    }
    std::unique_lock taskLock(lock_);
    // An already completed task returns without touching the condition.
    if (completed_) return;
    // Take the condition's mutex before letting go of the task's lock: a completer needs both, in that
    // order, so it cannot signal between the check above and the wait below.
    std::unique_lock conditionLock(conditionMutex_);
    taskLock.unlock();
    condition_.wait(conditionLock, [this] { return signalled_; });
}

Value FBTask::waitForResult(std::shared_ptr<NSError>* error) {
    waitUntilFinished();
    std::lock_guard guard(lock_);
    // Cancellation returns null and a stored exception is rethrown as a copy. An error is written
    // to the out-parameter only when one is given, and the result, possibly empty, is returned
    // alongside it.
    if (cancelled_) return nullptr;
    if (exception_) throw *exception_;
    if (error && error_) *error = error_;
    return result_;
}
