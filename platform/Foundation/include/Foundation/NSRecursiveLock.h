// A lock the thread holding it may take again.
//
//   auto lock = std::make_shared<NSRecursiveLock>();
//   lock->lock();  lock->lock();  lock->unlock();  lock->unlock();
#pragma once

#include <mutex>

#include "Foundation/NSObject.h"

class NSRecursiveLock : public NSObject {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};
