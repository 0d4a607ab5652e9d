// A condition variable with its lock; waits with a limit are measured on the one clock.
//
//   NSCondition cond;  cond.lock();  while (!ready) cond.waitUntilDate(NSDate::dateWithTimeIntervalSinceNow(5));
//   cond.unlock();     // elsewhere: cond.lock(); ready = true; cond.signal(); cond.unlock();
#pragma once

#include <condition_variable>
#include <mutex>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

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
