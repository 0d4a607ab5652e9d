// Operations and operation queues: dependencies, priorities, cancellation, completion blocks, a
// concurrency limit that may change while work runs, suspension, and the main queue (served by the
// main run loop). Each operation of a background queue runs on a thread of its own.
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

class NSBlockOperation : public NSOperation {
public:
    static std::shared_ptr<NSBlockOperation> blockOperationWithBlock(std::function<void()> block);
    void addExecutionBlock(std::function<void()> block);
    void main() override;

private:
    std::vector<std::function<void()>> blocks_;
};

class NSOperationQueue : public NSObject {
public:
    // The queue served by the main run loop (one operation at a time).
    static std::shared_ptr<NSOperationQueue> mainQueue();
    // The queue running the calling operation; null outside any.
    static std::shared_ptr<NSOperationQueue> currentQueue();

    // Adding a null, finished, executing or already queued operation raises NSInvalidArgumentException.
    void addOperation(const std::shared_ptr<NSOperation>& op);
    void addOperationWithBlock(std::function<void()> block);
    std::vector<std::shared_ptr<NSOperation>> operations() const;
    NSUInteger operationCount() const;
    NSInteger maxConcurrentOperationCount() const;
    // -1: as many as are ready. Raising it starts waiting work at once.
    void setMaxConcurrentOperationCount(NSInteger count);
    bool isSuspended() const;
    void setSuspended(bool suspended);
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    std::string name() const;
    void setName(const std::string& name);

    NSOperationQueue() = default;
    // Operations still running stop counting as work for idle checks: nobody will hear them finish.
    ~NSOperationQueue() override;

private:
    friend class NSOperation;
    void pump();
    void operationFinished(NSOperation* op);

    mutable std::mutex mutex_;
    std::condition_variable idleCv_;
    std::vector<std::shared_ptr<NSOperation>> operations_;  // in the order added; running ones included
    NSInteger running_ = 0, maxConcurrent_ = NSOperationQueueDefaultMaxConcurrentOperationCount;
    bool suspended_ = false, isMain_ = false;
    std::string name_;
};
