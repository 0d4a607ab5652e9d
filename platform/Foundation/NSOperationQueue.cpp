/*
 * Runs NSOperation objects on worker threads, or on the main run loop for the main queue, within a
 * concurrency limit. addOperation marks the operation as owned by this queue, registers the queue
 * as a watcher on each unfinished dependency, then calls pump. pump claims the highest-priority
 * ready operation, counts it in running_ and in vb::beginWork, and starts it. operationFinished
 * removes an operation, undoes both counts, wakes waiters once the list is empty and pumps again.
 * Where both locks are held, the queue's mutex_ is taken before an operation's mutex_.
 */
#include "Foundation/NSOperationQueue.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "Foundation/NSBlockOperation.h"
#include "Foundation/NSException.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/Work.h"

namespace {
// The queue whose run closure is executing on this thread; it is set only around next->start() in
// pump, so currentQueue returns null anywhere else.
thread_local std::weak_ptr<NSOperationQueue> tCurrentQueue;
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueue() {
    // Heap-allocated and never freed, so the main queue is not destroyed during static
    // destruction; maxConcurrent_ stays 1 because setMaxConcurrentOperationCount refuses to change
    // it.
    static auto* q = new std::shared_ptr<NSOperationQueue>([] {
        auto queue = std::make_shared<NSOperationQueue>();
        queue->isMain_ = true;
        queue->maxConcurrent_ = 1;
        queue->name_ = "NSOperationQueue Main Queue";
        return queue;
    }());
    return *q;
}

NSOperationQueue::~NSOperationQueue() {
    // Balances the vb::beginWork call of each operation still counted as running when the queue is
    // destroyed.
    for (NSInteger i = 0; i < running_; ++i) vb::endWork();
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::currentQueue() { return tCurrentQueue.lock(); }

void NSOperationQueue::addOperation(const std::shared_ptr<NSOperation>& op) {
    if (!op) throw NSException(NSInvalidArgumentException, "addOperation: null operation");
    auto me = self<NSOperationQueue>();
    std::vector<std::shared_ptr<NSOperation>> deps;
    {
        std::lock_guard opLock(op->mutex_);
        // An operation can join a queue only once: a started, claimed, executing or finished
        // operation, or one whose owning queue is still alive, is rejected before queue_ is set.
        if (op->finished_ || op->executing_ || op->started_ || op->claimed_ || !op->queue_.expired())
            throw NSException(NSInvalidArgumentException, "operation is finished, executing or already in a queue");
        op->queue_ = me;
        // Dependencies are copied under the operation's lock and walked after it is released, so
        // an operation's lock and a dependency's lock are never held together here.
        deps = op->dependencies_;
    }
    for (auto& d : deps) {
        std::lock_guard depLock(d->mutex_);
        if (!d->finished_) d->watchers_.push_back(me);
    }
    {
        std::lock_guard lock(mutex_);
        operations_.push_back(op);
    }
    // Tries to start it at once, under the current limit and suspension state.
    pump();
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(NSBlockOperation::blockOperationWithBlock(std::move(block)));
}

std::vector<std::shared_ptr<NSOperation>> NSOperationQueue::operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

NSUInteger NSOperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return operations_.size();
}

NSInteger NSOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return maxConcurrent_;
}

void NSOperationQueue::setMaxConcurrentOperationCount(NSInteger count) {
    {
        std::lock_guard lock(mutex_);
        if (isMain_) return;  // the main queue stays serial
        maxConcurrent_ = count;
    }
    pump();
}

bool NSOperationQueue::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

void NSOperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(mutex_);
        suspended_ = suspended;
    }
    pump();
}

void NSOperationQueue::cancelAllOperations() {
    // Works on a snapshot, so each cancel() runs without the queue lock; a cancelled operation
    // still leaves operations_ only through operationFinished.
    for (auto& op : operations()) op->cancel();
}

void NSOperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(mutex_);
    // Blocks until operationFinished has removed the last operation; with nothing queued it
    // returns at once.
    idleCv_.wait(lock, [&] { return operations_.empty(); });
}

std::string NSOperationQueue::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void NSOperationQueue::setName(const std::string& name) {
    std::lock_guard lock(mutex_);
    name_ = name;
}

// Starts ready operations while the limit allows: highest priority first, then in the order added.
void NSOperationQueue::pump(bool inlineWhenRefused) {
    auto me = self<NSOperationQueue>();
    for (;;) {
        std::shared_ptr<NSOperation> next;
        {
            std::lock_guard lock(mutex_);
            // A negative maxConcurrent_ means no limit; with a limit of 2 and running_ at 2,
            // nothing more starts until operationFinished lowers running_.
            if (suspended_ || (maxConcurrent_ >= 0 && running_ >= maxConcurrent_)) return;
            for (auto& op : operations_) {
                if (op->isExecuting() || op->isFinished()) continue;
                {
                    std::lock_guard opLock(op->mutex_);
                    if (op->claimed_ || op->started_) continue;
                }
                if (!op->isReady()) continue;
                // Only a strictly higher priority replaces the pick, so among equal priorities the
                // earliest in operations_ wins; claimed or started operations were skipped above,
                // so no operation starts twice.
                if (!next || op->queuePriority() > next->queuePriority()) next = op;
            }
            if (!next) return;
            // The slot and the work count are taken under the lock, so a concurrent pump sees the
            // claim and the raised count.
            ++running_;
            vb::beginWork();  // until operationFinished
            std::lock_guard opLock(next->mutex_);
            next->claimed_ = true;
        }
        // Holding the queue strongly keeps it alive until start() has returned.
        auto run = [me, next] {
            tCurrentQueue = me;
            next->start();
            tCurrentQueue.reset();
        };
        // The main queue posts to the main run loop and loops again; its limit of 1 then stops
        // pump until that operation finishes.
        if (isMain_) {
            NSRunLoop::mainRunLoop()->performBlock(run);
            continue;
        }
        try {
            vb::startWorkingThread(run);
        } catch (const std::system_error&) {
            // Used by operationFinished: the operation runs on this thread instead of throwing,
            // and the loop looks for the next one.
            if (inlineWhenRefused) {
                run();
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                --running_;
                vb::endWork();
                std::lock_guard opLock(next->mutex_);
                next->claimed_ = false;
            }
            throw;
        }
    }
}

void NSOperationQueue::operationFinished(NSOperation* op) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(operations_.begin(), operations_.end(), [&](const auto& o) { return o.get() == op; });
        // An operation not in this queue, or already removed, is ignored, so running_ and the work
        // count drop once per finished operation.
        if (it == operations_.end()) return;
        operations_.erase(it);
        --running_;
        vb::endWork();
        if (operations_.empty()) idleCv_.notify_all();
    }
    // Refills the freed slot; passing true keeps a refused thread from throwing into the finishing
    // operation.
    pump(true);
}
