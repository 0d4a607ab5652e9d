// Timers on a run loop, reading the one clock. The first firing comes one interval after scheduling.
//
//   auto t = NSTimer::scheduledTimerWithTimeInterval(15, true, [](NSTimer&) { flushEvents(); });
//   t->invalidate();       // the loop lets go of it
//   t->fire();             // runs the block now (a one-shot timer is then invalid)
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class NSRunLoop;

class NSTimer : public NSObject {
public:
    using Block = std::function<void(NSTimer& timer)>;
    // A timer not yet on any loop; add it with NSRunLoop::addTimer. Throws NSInvalidArgumentException
    // for an empty block; intervals <= 0 become 0.1 ms, as the platform does.
    static std::shared_ptr<NSTimer> timerWithTimeInterval(NSTimeInterval interval, bool repeats, Block block,
                                                          Value userInfo = {});
    // Made and added to the current thread's run loop.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(NSTimeInterval interval, bool repeats, Block block,
                                                                   Value userInfo = {});

    void fire();
    void invalidate();
    bool isValid() const;
    NSDate fireDate() const;
    void setFireDate(NSDate date);
    NSTimeInterval timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    const Value& userInfo() const { return userInfo_; }

    NSTimer(NSTimeInterval interval, bool repeats, Block block, Value userInfo);

private:
    friend class NSRunLoop;
    // Called by the loop when the timer is due: runs the block and works out the next fire date.
    // Returns true when the timer stays scheduled.
    bool fireFromLoop(double now);

    mutable std::mutex mutex_;
    NSTimeInterval interval_;
    bool repeats_;
    Block block_;
    Value userInfo_;
    double fireDate_ = 0;  // seconds since 1970 on the clock
    bool valid_ = true;
    std::weak_ptr<NSRunLoop> loop_;
    const NSObject* performTarget_ = nullptr;  // set for delayed performs (cancelPerforms)
};
