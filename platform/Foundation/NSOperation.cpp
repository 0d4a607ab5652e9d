/*
 * Tracks one operation's cancelled, executing and finished state under mutex_, along with its
 * dependencies and completion block. start runs main and then finish. finish wakes waiters, runs
 * the completion block, then tells the owning queue and any queues watching this operation.
 * Dependency checks copy the list under the lock and examine each dependency without it.
 */
#include "Foundation/NSOperation.h"

#include <algorithm>

#include "Foundation/NSException.h"
#include "Foundation/NSOperationQueue.h"

bool NSOperation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}
bool NSOperation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return executing_;
}
bool NSOperation::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool NSOperation::isReady() const {
    std::vector<std::shared_ptr<NSOperation>> deps;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return true;
        deps = dependencies_;
    }
    // A cancelled operation skips this check. Dependencies are examined after the lock is
    // released, so no two operation mutexes are held at once.
    return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

void NSOperation::cancel() {
    {
        std::lock_guard lock(mutex_);
        // Cancelling twice, or after finishing, does nothing.
        if (finished_ || cancelled_) return;
        cancelled_ = true;
    }
    // A cancelled operation is ready at once: let its queue start (and so finish) it.
    if (auto q = queue_.lock()) q->pump();
}

bool NSOperation::dependsOn(const NSOperation* other) const {
    std::vector<std::shared_ptr<NSOperation>> deps;
    {
        std::lock_guard lock(mutex_);
        deps = dependencies_;
    }
    for (const auto& d : deps)
        if (d.get() == other || d->dependsOn(other)) return true;
    return false;
}

void NSOperation::addDependency(const std::shared_ptr<NSOperation>& op) {
    // Refusing an op that already depends on this one keeps the graph free of cycles.
    if (!op || op.get() == this || op->dependsOn(this))
        throw NSException(NSInvalidArgumentException, "an operation cannot depend on itself, directly or through others");
    {
        std::lock_guard lock(mutex_);
        // A dependency added twice is stored once.
        if (std::find(dependencies_.begin(), dependencies_.end(), op) != dependencies_.end()) return;
        dependencies_.push_back(op);
    }
    std::lock_guard lock(op->mutex_);
    // The queue of this operation must hear when op finishes.
    if (auto q = queue_.lock()) op->watchers_.push_back(q);
}

void NSOperation::removeDependency(const std::shared_ptr<NSOperation>& op) {
    {
        std::lock_guard lock(mutex_);
        std::erase(dependencies_, op);
    }
    // Losing a dependency may make this operation ready, so the queue is asked to look again.
    if (auto q = queue_.lock()) q->pump();
}

std::vector<std::shared_ptr<NSOperation>> NSOperation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

NSOperationQueuePriority NSOperation::queuePriority() const {
    std::lock_guard lock(mutex_);
    return priority_;
}

void NSOperation::setQueuePriority(NSOperationQueuePriority p) {
    std::lock_guard lock(mutex_);
    priority_ = p;
}

void NSOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(block);
}

void NSOperation::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    finishedCv_.wait(lock, [&] { return finished_; });
}

void NSOperation::setExecuting(bool executing) {
    std::lock_guard lock(mutex_);
    executing_ = executing;
}

void NSOperation::start() {
    bool cancelled;
    {
        std::lock_guard lock(mutex_);
        // An operation runs at most once; a second start throws.
        if (started_ || finished_) throw NSException(NSInvalidArgumentException, "operation started twice");
        started_ = true;
        cancelled = cancelled_;
    }
    if (!cancelled && !isReady()) throw NSException(NSInvalidArgumentException, "operation started before its dependencies finished");
    // A cancelled operation skips main but still finishes, so waiters and queues see it end.
    if (cancelled) {
        finish();
        return;
    }
    setExecuting(true);
    main();
    finish();
}

void NSOperation::finish() {
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        // Only the first call goes on. The completion block is moved out so it runs once, outside
        // the lock.
        if (finished_) return;
        finished_ = true;
        executing_ = false;
        completion = std::move(completion_);
        completion_ = nullptr;
    }
    finishedCv_.notify_all();
    if (completion) completion();
    // The operation's own queue learns first, then the queues whose operations depend on it.
    if (auto q = queue_.lock()) q->operationFinished(this);
    notifyWatchers();
}

void NSOperation::notifyWatchers() {
    std::vector<std::weak_ptr<NSOperationQueue>> watchers;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the list, so each queue is woken once per finish.
        watchers.swap(watchers_);
    }
    for (auto& w : watchers)
        if (auto q = w.lock()) q->pump(true);  // an operation that just finished: this thread is free
}
