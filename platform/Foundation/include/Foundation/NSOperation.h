// One unit of work: dependencies, priorities, cancellation and a completion block. NSOperationQueue runs
// operations; NSBlockOperation wraps blocks.
//
//   auto queue = std::make_shared<NSOperationQueue>();  queue->setMaxConcurrentOperationCount(2);
//   auto op = NSBlockOperation::blockOperationWithBlock([] { download(); });
//   op->setCompletionBlock([] { ... });  queue->addOperation(op);
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"

class NSOperationQueue;

enum NSOperationQueuePriority : NSInteger {
    NSOperationQueuePriorityVeryLow = -8,
    NSOperationQueuePriorityLow = -4,
    NSOperationQueuePriorityNormal = 0,
    NSOperationQueuePriorityHigh = 4,
    NSOperationQueuePriorityVeryHigh = 8,
};
inline constexpr NSInteger NSOperationQueueDefaultMaxConcurrentOperationCount = -1;

class NSOperation : public NSObject {
public:
    // Plain operations override main(). Asynchronous ones override isAsynchronous() to answer true and
    // start() to begin their work, and call finish() (from any thread) when it is done.
    virtual void main() {}
    // Runs main() unless cancelled, then finishes. Starting an operation that is not ready, executing or
    // finished raises NSInvalidArgumentException.
    virtual void start();
    virtual bool isAsynchronous() const { return false; }
    bool isConcurrent() const { return isAsynchronous(); }

    // Marks the operation cancelled; its work checks isCancelled(). A queued one finishes without running.
    virtual void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    // All dependencies finished (or the operation is cancelled).
    bool isReady() const;

    // A dependency on itself or on an operation that (transitively) depends on it raises
    // NSInvalidArgumentException.
    void addDependency(const std::shared_ptr<NSOperation>& op);
    void removeDependency(const std::shared_ptr<NSOperation>& op);
    std::vector<std::shared_ptr<NSOperation>> dependencies() const;
    NSOperationQueuePriority queuePriority() const;
    void setQueuePriority(NSOperationQueuePriority p);
    // Runs on the thread that finishes the operation, once.
    void setCompletionBlock(std::function<void()> block);
    // Blocks until finished (never call it on the operation's own thread).
    void waitUntilFinished();

protected:
    void setExecuting(bool executing);
    // Ends the operation: finished, not executing, completion block, queue and dependents told.
    void finish();

private:
    friend class NSOperationQueue;
    bool dependsOn(const NSOperation* other) const;
    void notifyWatchers();

    mutable std::mutex mutex_;
    std::condition_variable finishedCv_;
    bool cancelled_ = false, executing_ = false, finished_ = false, started_ = false;
    bool claimed_ = false;  // taken by a queue to run
    NSOperationQueuePriority priority_ = NSOperationQueuePriorityNormal;
    std::vector<std::shared_ptr<NSOperation>> dependencies_;
    std::vector<std::weak_ptr<NSOperationQueue>> watchers_;  // queues waiting on this operation
    std::function<void()> completion_;
    std::weak_ptr<NSOperationQueue> queue_;
};
