// Locks with the platform's names over the standard ones; NSCondition waits on the one clock.
//
//   NSCondition cond;  cond.lock();  while (!ready) cond.waitUntilDate(NSDate::dateWithTimeIntervalSinceNow(5));
//   cond.unlock();     // elsewhere: cond.lock(); ready = true; cond.signal(); cond.unlock();
//   std::lock_guard guard(object->synchronizationMutex());   // @synchronized(object)
#pragma once

#include <condition_variable>
#include <mutex>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

class NSLock : public NSObject {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

class NSRecursiveLock : public NSObject {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// Lock it before wait, signal and broadcast, as on the platform. A signal may wake more than one
// waiter, so callers loop on their predicate (as they must on the platform too).
class NSCondition : public NSObject {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    void wait();
    // False when the date passed first (on the clock; a virtual clock also ends it after the real span).
    bool waitUntilDate(NSDate limit);
    void signal() {
        ++generation_;
        cv_.notify_all();
    }
    void broadcast() { signal(); }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    unsigned long generation_ = 0;
};
