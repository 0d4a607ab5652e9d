/*
 * Timers run a block after an interval measured on vb::Clock, once or repeatedly, and can be
 * registered with the current thread's run loop. State sits behind a mutex, but the block is
 * copied out and called unlocked, so a block may invalidate or reschedule its own timer.
 * Invalidation and fire-date changes are passed to the run loop the timer tracks weakly.
 */
#include "Foundation/NSTimer.h"

#include <cmath>

#include "Foundation/Clock.h"
#include "Foundation/NSException.h"
#include "Foundation/NSRunLoop.h"

NSTimer::NSTimer(NSTimeInterval interval, bool repeats, Block block, Value userInfo)
    : interval_(interval > 0 ? interval : 0.0001), repeats_(repeats), block_(std::move(block)), userInfo_(std::move(userInfo)) {
    fireDate_ = vb::Clock::now() + interval_;
}

std::shared_ptr<NSTimer> NSTimer::timerWithTimeInterval(NSTimeInterval interval, bool repeats, Block block, Value userInfo) {
    if (!block) throw NSException(NSInvalidArgumentException, "timer with a nil block");
    return std::make_shared<NSTimer>(interval, repeats, std::move(block), std::move(userInfo));
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval, bool repeats, Block block,
                                                                 Value userInfo) {
    auto t = timerWithTimeInterval(interval, repeats, std::move(block), std::move(userInfo));
    NSRunLoop::currentRunLoop()->addTimer(t);
    return t;
}

void NSTimer::fire() {
    Block block;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        block = block_;
    }
    block(*this);
    // A one-shot timer fired by hand is invalidated, which also removes it from its run loop.
    if (!repeats_) invalidate();
}

void NSTimer::invalidate() {
    std::shared_ptr<NSRunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        loop = loop_.lock();
    }
    if (loop) loop->remove(this);
}

bool NSTimer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

NSDate NSTimer::fireDate() const {
    std::lock_guard lock(mutex_);
    return NSDate::dateWithTimeIntervalSince1970(fireDate_);
}

void NSTimer::setFireDate(NSDate date) {
    std::shared_ptr<NSRunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        fireDate_ = date.timeIntervalSince1970();
        loop = loop_.lock();
    }
    if (loop) loop->reschedule(this);
}

// Returns whether the run loop should keep the timer. It drops one that is one-shot or was
// invalidated during its own block.
bool NSTimer::fireFromLoop(double now) {
    Block block;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return false;
        block = block_;
    }
    block(*this);
    std::lock_guard lock(mutex_);
    if (!valid_ || !repeats_) {
        valid_ = false;
        return false;
    }
    // A virtual clock stops at every firing; a late real clock skips the missed ones.
    fireDate_ += interval_;
    if (fireDate_ <= now && !vb::Clock::isVirtual())
        fireDate_ += interval_ * std::floor((now - fireDate_) / interval_ + 1);
    return true;
}
