// A plain lock with the platform's name over the standard one; NSRecursiveLock and NSCondition are the
// other two kinds.
//
//   auto lock = std::make_shared<NSLock>();  lock->lock();  ...  lock->unlock();
//   std::lock_guard guard(object->synchronizationMutex());   // @synchronized(object)
#pragma once

#include <mutex>

#include "Foundation/NSObject.h"

class NSLock : public NSObject {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};
