// Operation queues: a concurrency limit that may change while work runs, suspension, and the main queue
// (served by the main run loop). Each operation of a background queue runs on a thread of its own.
//
//   auto queue = std::make_shared<NSOperationQueue>();  queue->setMaxConcurrentOperationCount(2);
//   queue->addOperationWithBlock([] { download(); });
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSOperation.h"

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
    // When the system refuses a thread, an operation runs on the calling thread if inlineWhenRefused (a thread
    // whose own operation has ended); otherwise the caller gets the std::system_error and nothing is started.
    void pump(bool inlineWhenRefused = false);
    void operationFinished(NSOperation* op);

    mutable std::mutex mutex_;
    std::condition_variable idleCv_;
    std::vector<std::shared_ptr<NSOperation>> operations_;  // in the order added; running ones included
    NSInteger running_ = 0, maxConcurrent_ = NSOperationQueueDefaultMaxConcurrentOperationCount;
    bool suspended_ = false, isMain_ = false;
    std::string name_;
};
