// Operations and their queues.
#include "Foundation/NSOperation.h"

#include <algorithm>
#include <thread>

#include "Foundation/Work.h"

#include "Foundation/NSException.h"
#include "Foundation/NSRunLoop.h"

namespace {
thread_local std::weak_ptr<NSOperationQueue> tCurrentQueue;
}

// ---- NSOperation ----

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
    return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

void NSOperation::cancel() {
    {
        std::lock_guard lock(mutex_);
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
    if (!op || op.get() == this || op->dependsOn(this))
        throw NSException(NSInvalidArgumentException, "an operation cannot depend on itself, directly or through others");
    {
        std::lock_guard lock(mutex_);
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
        if (started_ || finished_) throw NSException(NSInvalidArgumentException, "operation started twice");
        started_ = true;
        cancelled = cancelled_;
    }
    if (!cancelled && !isReady()) throw NSException(NSInvalidArgumentException, "operation started before its dependencies finished");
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
        if (finished_) return;
        finished_ = true;
        executing_ = false;
        completion = std::move(completion_);
        completion_ = nullptr;
    }
    finishedCv_.notify_all();
    if (completion) completion();
    if (auto q = queue_.lock()) q->operationFinished(this);
    notifyWatchers();
}

void NSOperation::notifyWatchers() {
    std::vector<std::weak_ptr<NSOperationQueue>> watchers;
    {
        std::lock_guard lock(mutex_);
        watchers.swap(watchers_);
    }
    for (auto& w : watchers)
        if (auto q = w.lock()) q->pump();
}

std::shared_ptr<NSBlockOperation> NSBlockOperation::blockOperationWithBlock(std::function<void()> block) {
    auto op = std::make_shared<NSBlockOperation>();
    op->addExecutionBlock(std::move(block));
    return op;
}

void NSBlockOperation::addExecutionBlock(std::function<void()> block) {
    if (!block) throw NSException(NSInvalidArgumentException, "empty execution block");
    blocks_.push_back(std::move(block));
}

void NSBlockOperation::main() {
    for (auto& b : blocks_) b();
}

// ---- NSOperationQueue ----

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueue() {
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
    for (NSInteger i = 0; i < running_; ++i) vb::endWork();
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::currentQueue() { return tCurrentQueue.lock(); }

void NSOperationQueue::addOperation(const std::shared_ptr<NSOperation>& op) {
    if (!op) throw NSException(NSInvalidArgumentException, "addOperation: null operation");
    auto me = self<NSOperationQueue>();
    std::vector<std::shared_ptr<NSOperation>> deps;
    {
        std::lock_guard opLock(op->mutex_);
        if (op->finished_ || op->executing_ || op->started_ || op->claimed_ || !op->queue_.expired())
            throw NSException(NSInvalidArgumentException, "operation is finished, executing or already in a queue");
        op->queue_ = me;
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
    for (auto& op : operations()) op->cancel();
}

void NSOperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(mutex_);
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
void NSOperationQueue::pump() {
    auto me = self<NSOperationQueue>();
    for (;;) {
        std::shared_ptr<NSOperation> next;
        {
            std::lock_guard lock(mutex_);
            if (suspended_ || (maxConcurrent_ >= 0 && running_ >= maxConcurrent_)) return;
            for (auto& op : operations_) {
                if (op->isExecuting() || op->isFinished()) continue;
                {
                    std::lock_guard opLock(op->mutex_);
                    if (op->claimed_ || op->started_) continue;
                }
                if (!op->isReady()) continue;
                if (!next || op->queuePriority() > next->queuePriority()) next = op;
            }
            if (!next) return;
            ++running_;
            vb::beginWork();  // until operationFinished
            std::lock_guard opLock(next->mutex_);
            next->claimed_ = true;
        }
        auto run = [me, next] {
            tCurrentQueue = me;
            next->start();
            tCurrentQueue.reset();
        };
        if (isMain_)
            NSRunLoop::mainRunLoop()->performBlock(run);
        else
            vb::startWorkingThread(run);
    }
}

void NSOperationQueue::operationFinished(NSOperation* op) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(operations_.begin(), operations_.end(), [&](const auto& o) { return o.get() == op; });
        if (it == operations_.end()) return;
        operations_.erase(it);
        --running_;
        vb::endWork();
        if (operations_.empty()) idleCv_.notify_all();
    }
    pump();
}
