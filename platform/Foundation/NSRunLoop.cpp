// Run loops, and the clock's control over every loop's timers.
#include "Foundation/NSRunLoop.h"

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/NSException.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimer.h"
#include "Foundation/Work.h"

namespace vb {

// A tie-breaker shared by every timer key: keys sort by (time, order), so timers due at the same
// time fire in the order they were scheduled, across all loops.
uint64_t nextScheduleOrder() {
    static std::atomic<uint64_t> order{1};
    return order++;
}

namespace {

std::mutex& sourcesMutex() {
    // Heap-allocated and never freed, so it stays usable during static destruction.
    static std::mutex* m = new std::mutex;
    return *m;
}
std::vector<TimerSource*>& sources() {
    static auto* s = new std::vector<TimerSource*>;
    return *s;
}
// A copy, so sources can be called without holding sourcesMutex.
std::vector<TimerSource*> sourcesCopy() {
    std::lock_guard lock(sourcesMutex());
    return sources();
}

// Every run loop alive, so that the clock can find the timers of other threads' loops.
struct Loops {
    std::mutex mutex;
    std::set<NSRunLoop*> all;
};
Loops& loops() {
    static auto* l = new Loops;
    return *l;
}

// Loops other than main that a thread is running now.
std::vector<std::shared_ptr<NSRunLoop>> runningWorkerLoops(const NSRunLoop* main) {
    std::vector<std::shared_ptr<NSRunLoop>> out;
    Loops& l = loops();
    std::lock_guard lock(l.mutex);
    for (NSRunLoop* loop : l.all) {
        if (loop == main || !loop->isRunning()) continue;
        // Null while the loop is being destroyed (it leaves the set in its destructor).
        if (auto held = std::static_pointer_cast<NSRunLoop>(loop->weak_from_this().lock())) out.push_back(std::move(held));
    }
    return out;
}

struct IdleHandlers {
    std::mutex mutex;
    std::vector<std::function<size_t()>> handlers;
};
IdleHandlers& idleHandlers() {
    static auto* h = new IdleHandlers;
    return *h;
}

size_t runIdleHandlers() {
    // Handlers run from a snapshot taken outside the lock, so a handler may register another; the
    // sum of what they report is returned, and 0 means all were idle.
    std::vector<std::function<size_t()>> handlers;
    {
        std::lock_guard lock(idleHandlers().mutex);
        handlers = idleHandlers().handlers;
    }
    size_t did = 0;
    for (auto& h : handlers) did += h();
    return did;
}

// Keeps the clock where it is while busy() holds, pumping main (what runs elsewhere may call back to it),
// for at most ten seconds of real time.
void holdClockWhile(const std::function<bool()>& busy) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (busy() && std::chrono::steady_clock::now() < until) {
        // Sleeps 100 microseconds only when main had nothing to run, so blocks posted to main are
        // served promptly.
        if (runMainLoopUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

bool firedWorkRunning() {
    // True while any timer source reports that work started by one of its fired timers has not
    // settled.
    for (TimerSource* s : sourcesCopy())
        if (!s->firedWorkSettled()) return true;
    return false;
}

}  // namespace

void addMainLoopIdleHandler(std::function<size_t()> handler) {
    // Empty functions are dropped, so runIdleHandlers never calls one.
    if (!handler) return;
    std::lock_guard lock(idleHandlers().mutex);
    idleHandlers().handlers.push_back(std::move(handler));
}

void addTimerSource(TimerSource* source) {
    std::lock_guard lock(sourcesMutex());
    sources().push_back(source);
}

size_t runMainLoopUntilIdle() {
    if (!NSThread::isMainThread())
        throw NSException(NSInternalInconsistencyException, "the main run loop can only be run on the main thread");
    auto loop = NSRunLoop::mainRunLoop();
    size_t total = 0;
    // Idle handlers get a few turns: what they do may post more work, which may need them again.
    int idleTurns = 8;
    for (;;) {
        // One round runs main's posted blocks and due timers, then every due timer of each source.
        size_t ran = loop->runPending();
        for (TimerSource* s : sourcesCopy())
            while (s->fireNextDueTimer()) ++ran;
        // Idle handlers run only after a round that did nothing, at most eight times per call;
        // once they also do nothing, the total is returned.
        if (!ran && idleTurns-- > 0) ran = runIdleHandlers();
        if (!ran) return total;
        total += ran;
    }
}

void advanceClock(double seconds) {
    if (!Clock::isVirtual())
        throw NSException(NSInternalInconsistencyException, "advanceClock needs the virtual clock");
    if (!NSThread::isMainThread())
        throw NSException(NSInternalInconsistencyException, "advanceClock runs the main loop: call it on the main thread");
    // A negative advance counts as zero, so the target is never before the current time.
    const double target = Clock::now() + (seconds > 0 ? seconds : 0);
    auto loop = NSRunLoop::mainRunLoop();
    for (;;) {
        // Each step first drains main and waits for fired work, so that work can schedule timers
        // before the earliest one is chosen.
        runMainLoopUntilIdle();
        holdClockWhile(firedWorkRunning);
        // The earliest pending entry over the main loop and every timer source.
        std::optional<std::pair<double, uint64_t>> best = loop->nextTimer();
        TimerSource* bestSource = nullptr;
        std::shared_ptr<NSRunLoop> bestWorker;
        for (TimerSource* s : sourcesCopy()) {
            auto next = s->nextTimer();
            // Keys compare by time, then by the shared schedule order, so among timers due at the
            // same instant the one scheduled first wins, whichever loop or source holds it.
            if (next && (!best || *next < *best)) {
                best = next;
                bestSource = s;
            }
        }
        for (auto& worker : runningWorkerLoops(loop.get())) {
            auto next = worker->nextTimer();
            if (next && (!best || *next < *best)) {
                best = next;
                bestSource = nullptr;
                bestWorker = worker;
            }
        }
        // Stops once nothing is due at or before target: with target 5 and timers at 3 and 7, only
        // the timer at 3 fires, and then the clock is set to 5.
        if (!best || best->first > target) break;
        // The clock moves to the timer's own time, not to the target, so each timer fires with its
        // own due time as now.
        Clock::setNow(best->first);
        if (bestWorker)  // its own thread fires it, woken by the clock
            holdClockWhile([&] { return bestWorker->isRunning() && bestWorker->isTimerPending(*best); });
        else if (bestSource)
            bestSource->fireNextDueTimer();
        else
            loop->fireNextDueTimer();
    }
    // After the last due timer the clock lands on target, and main and the fired work get a final
    // settle.
    Clock::setNow(target);
    runMainLoopUntilIdle();
    holdClockWhile(firedWorkRunning);
}

}  // namespace vb

NSRunLoop::NSRunLoop() {
    // Moving a virtual clock must wake a loop that waits for a timer.
    wakeupId_ = vb::Clock::addWakeup([this] {
        std::lock_guard lock(mutex_);
        cv_.notify_all();
    });
    std::lock_guard lock(vb::loops().mutex);
    vb::loops().all.insert(this);
}

NSRunLoop::~NSRunLoop() {
    {
        std::lock_guard lock(vb::loops().mutex);
        // Leaving the set first means runningWorkerLoops stops listing this loop before its wakeup
        // is removed.
        vb::loops().all.erase(this);
    }
    vb::Clock::removeWakeup(wakeupId_);
}

bool NSRunLoop::isTimerPending(std::pair<double, uint64_t> key) const {
    std::lock_guard lock(mutex_);
    // A timer counts as pending while it is queued, and also while fireNextDueTimer runs it,
    // because firing_ holds its key for that call.
    return timers_.count(key) != 0 || firing_ == key;
}

std::shared_ptr<NSRunLoop> NSRunLoop::currentRunLoop() { return NSThread::currentThread()->runLoop(); }

std::shared_ptr<NSRunLoop> NSRunLoop::mainRunLoop() { return NSThread::mainThread()->runLoop(); }

void NSRunLoop::performBlock(std::function<void()> block) {
    if (!block) throw NSException(NSInvalidArgumentException, "performBlock: nil block");
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(block));
    cv_.notify_all();
}

void NSRunLoop::performBlockAndWait(const std::function<void()>& block) {
    if (!block) throw NSException(NSInvalidArgumentException, "performBlockAndWait: nil block");
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference is valid because the caller stays in finished.get() until the block
    // has run.
    performBlock([&] {
        try {
            block();
            done.set_value();
        } catch (...) {
            // An exception from the block is rethrown to the caller by finished.get().
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void NSRunLoop::addTimer(std::shared_ptr<NSTimer> timer, const std::string&) {
    if (!timer) throw NSException(NSInvalidArgumentException, "addTimer: nil timer");
    {
        std::lock_guard timerLock(timer->mutex_);
        // An invalidated timer is not scheduled, and no error is raised.
        if (!timer->valid_) return;
        if (auto other = timer->loop_.lock(); other && other.get() != this)
            throw NSException(NSInvalidArgumentException, "a timer can be on one run loop only");
        // The timer is bound to this loop first; adding it here again changes nothing, and adding
        // it to another loop throws.
        timer->loop_ = std::static_pointer_cast<NSRunLoop>(shared_from_this());
    }
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second == timer) return;
    // The key is (fire time in seconds since 1970, schedule order), so the map's first entry is
    // always the next timer due.
    timers_.emplace(std::make_pair(timer->fireDate().timeIntervalSince1970(), vb::nextScheduleOrder()), timer);
    cv_.notify_all();
}

void NSRunLoop::performAfterDelay(const NSObject* target, std::function<void()> block, NSTimeInterval delay) {
    if (!block) throw NSException(NSInvalidArgumentException, "performSelector: nil block");
    auto timer = NSTimer::timerWithTimeInterval(delay < 0 ? 0 : delay, false,
                                                [b = std::move(block)](NSTimer&) { b(); });
    // A delay of zero or less makes the timer due immediately.
    if (delay <= 0) timer->setFireDate(NSDate::date());
    timer->performTarget_ = target;
    addTimer(timer);
}

void NSRunLoop::cancelPerforms(const NSObject* target) {
    std::vector<std::shared_ptr<NSTimer>> cancelled;
    {
        std::lock_guard lock(mutex_);
        for (auto it = timers_.begin(); it != timers_.end();) {
            // Only timers that carry a performTarget_ are removed; a null performTarget_ never
            // matches, even when target is null.
            if (it->second->performTarget_ && it->second->performTarget_ == target) {
                cancelled.push_back(it->second);
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Timers are invalidated after the loop lock is released, so the two locks are not held
    // together here.
    for (auto& t : cancelled) {
        std::lock_guard timerLock(t->mutex_);
        t->valid_ = false;
    }
}

void NSRunLoop::reschedule(NSTimer* timer) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.get() != timer) continue;
        auto keep = it->second;
        timers_.erase(it);
        // A fresh order puts a rescheduled timer after others due at the same time; a timer not in
        // timers_, including one that is firing, is left alone.
        timers_.emplace(std::make_pair(keep->fireDate().timeIntervalSince1970(), vb::nextScheduleOrder()), keep);
        cv_.notify_all();
        return;
    }
}

void NSRunLoop::remove(NSTimer* timer) {
    std::shared_ptr<NSTimer> released;  // dropped after the lock: its block may own anything
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.get() == timer) {
            released = it->second;
            timers_.erase(it);
            return;
        }
    }
}

bool NSRunLoop::hasReadyWorkLocked(double now) const {
    return !posted_.empty() || (!timers_.empty() && timers_.begin()->first.first <= now);
}

std::optional<std::pair<double, uint64_t>> NSRunLoop::nextTimer() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first;
}

bool NSRunLoop::fireNextDueTimer() {
    std::shared_ptr<NSTimer> timer;
    const double now = vb::Clock::now();
    {
        std::lock_guard lock(mutex_);
        // Fires at most one timer per call; callers keep calling until it returns false.
        if (timers_.empty() || timers_.begin()->first.first > now) return false;
        timer = timers_.begin()->second;
        // firing_ keeps the timer visible to isTimerPending while it runs without the lock.
        firing_ = timers_.begin()->first;
        timers_.erase(timers_.begin());
    }
    bool again = false;
    try {
        // Runs without the loop lock, so the timer's block may add timers or post blocks to this
        // loop.
        again = timer->fireFromLoop(now);
    } catch (...) {
        std::lock_guard lock(mutex_);
        firing_.reset();
        throw;
    }
    std::lock_guard lock(mutex_);
    firing_.reset();
    // When fireFromLoop returns true, the timer goes back in at its updated fire date with a fresh
    // order.
    if (again) timers_.emplace(std::make_pair(timer->fireDate().timeIntervalSince1970(), vb::nextScheduleOrder()), timer);
    return true;
}

size_t NSRunLoop::runPending() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex_);
            if (!posted_.empty()) {
                // Blocks are taken one at a time, so blocks posted while others run are also run
                // in this call, ahead of due timers.
                block = std::move(posted_.front());
                posted_.pop_front();
            }
        }
        if (block) {
            block();
            ++ran;
            continue;
        }
        if (!fireNextDueTimer()) return ran;
        ++ran;
    }
}

NSRunLoop::Pass NSRunLoop::runOnce(double limit) {
    // Counts each pass in runners_ for as long as it lasts, and decrements on every exit,
    // including an exception.
    struct Running {
        std::atomic<int>& n;
        explicit Running(std::atomic<int>& count) : n(count) { ++n; }
        ~Running() { --n; }
    } running(runners_);
    const bool isMain = this == NSRunLoop::mainRunLoop().get();
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Each stop() call ends exactly one pass, even a pass that starts after the call.
            if (stopRequests_ > 0) {
                --stopRequests_;
                return Pass::Stopped;
            }
            const double now = vb::Clock::now();
            if (hasReadyWorkLocked(now)) break;
            // With nothing ready and the limit reached, the pass ends without running anything.
            if (now >= limit) return Pass::TimedOut;
            double deadline = limit;
            // Wakes at the earlier of the limit and the first timer's due time.
            if (!timers_.empty()) deadline = std::min(deadline, timers_.begin()->first.first);
            // A platform thread waiting here is idle, unless its loop has something ready.
            vb::IdleWait idle([weak = weak_from_this()] {
                auto self = std::static_pointer_cast<NSRunLoop>(weak.lock());
                if (!self) return false;
                std::lock_guard selfLock(self->mutex_);
                return self->stopRequests_ > 0 || self->hasReadyWorkLocked(vb::Clock::now());
            });
            vb::Clock::waitUntil(lock, cv_, deadline, [&] {
                return stopRequests_ > 0 || hasReadyWorkLocked(vb::Clock::now());
            });
            // A virtual clock that nobody moved: its span of real time has passed, which counts as the limit.
            if (vb::Clock::isVirtual() && stopRequests_ == 0 && !hasReadyWorkLocked(vb::Clock::now()))
                return Pass::TimedOut;
        }
    }
    // Runs work after the lock is released, until neither posted blocks nor due timers remain.
    runPending();
    if (isMain) vb::runIdleHandlers();  // the display cycle of a program that runs the main loop itself
    return Pass::Ran;
}

bool NSRunLoop::runModeBeforeDate(const std::string&, NSDate limitDate) {
    // True only when the pass ran work, not when it timed out or was stopped.
    return runOnce(limitDate.timeIntervalSince1970()) == Pass::Ran;
}

void NSRunLoop::runUntilDate(NSDate limitDate) {
    const double limit = limitDate.timeIntervalSince1970();
    // Keeps making passes until one times out or is stopped.
    while (runOnce(limit) == Pass::Ran) {
    }
}

void NSRunLoop::run() {
    // Timeouts are ignored, so only stop() ends run().
    while (runOnce(NSDate::distantFuture().timeIntervalSince1970()) != Pass::Stopped) {
    }
}

void NSRunLoop::stop() {
    std::lock_guard lock(mutex_);
    ++stopRequests_;
    cv_.notify_all();
}

void NSRunLoop::reset() {
    // Discards posted blocks without running them, forgets pending stop() calls and invalidates
    // every queued timer. Blocks and timers are moved out under the lock and released after it.
    std::deque<std::function<void()>> posted;
    std::map<std::pair<double, uint64_t>, std::shared_ptr<NSTimer>> timers;
    {
        std::lock_guard lock(mutex_);
        posted.swap(posted_);
        timers.swap(timers_);
        stopRequests_ = 0;
    }
    for (auto& [key, t] : timers) {
        std::lock_guard timerLock(t->mutex_);
        t->valid_ = false;
    }
}
