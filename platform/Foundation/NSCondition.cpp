#include "Foundation/NSCondition.h"

#include <limits>

#include "Foundation/Clock.h"

// The caller holds mutex_ (through lock()): adopt it for the wait and hand it back still locked.
void NSCondition::wait() { waitUntilDate(NSDate::dateWithTimeIntervalSince1970(std::numeric_limits<double>::infinity())); }

bool NSCondition::waitUntilDate(NSDate limit) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    const unsigned long start = generation_;
    const bool woken = vb::Clock::waitUntil(held, cv_, limit.timeIntervalSince1970(), [&] { return generation_ != start; });
    held.release();
    return woken;
}
