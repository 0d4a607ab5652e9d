// dispatch_after: entries ordered by (fire date, scheduling order). A real clock is served by a timer
// thread; a virtual one only by whoever moves it (vb::advanceClock), so tests stay deterministic.
#include <chrono>
#include <limits>
#include <system_error>
#include <map>
#include <thread>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/NSException.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/Work.h"
#include "internal.h"

namespace {

class AfterList final : public vb::TimerSource {
public:
    // Throws std::system_error when the timer thread cannot start, before anything else is told of this list.
    AfterList() {
        vb::startDetachedThread([this] { serve(); });
        vb::addTimerSource(this);
        vb::Clock::addWakeup([this] {
            std::lock_guard lock(mutex_);
            cv_.notify_all();
        });
    }

    void add(double when, dispatch_queue_t queue, dispatch_block_t block) {
        std::lock_guard lock(mutex_);
        entries_.emplace(std::make_pair(when, vb::nextScheduleOrder()), Entry{std::move(queue), std::move(block)});
        cv_.notify_all();
    }

    void clear() {
        std::map<std::pair<double, uint64_t>, Entry> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
        handoffs_.clear();
    }

    std::optional<std::pair<double, uint64_t>> nextTimer() override {
        std::lock_guard lock(mutex_);
        if (entries_.empty()) return std::nullopt;
        return entries_.begin()->first;
    }

    bool fireNextDueTimer() override {
        Entry e;
        std::pair<double, uint64_t> key;
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty() || entries_.begin()->first.first > vb::Clock::now()) return false;
            key = entries_.begin()->first;
            e = std::move(entries_.begin()->second);
            entries_.erase(entries_.begin());
        }
        try {
            post(e);
        } catch (const std::system_error&) {
            // No worker for it yet: the entry stays due, and the caller tries again later.
            std::lock_guard lock(mutex_);
            entries_.emplace(key, std::move(e));
            throw;
        }
        return true;
    }

    bool firedWorkSettled() override {
        std::lock_guard lock(mutex_);
        std::erase_if(handoffs_, [](const auto& h) { return h->isSettled(); });
        return handoffs_.empty();
    }

private:
    struct Entry {
        dispatch_queue_t queue;
        dispatch_block_t block;
    };

    // Queues a fired entry's block; leaves e whole when that throws.
    void post(Entry& e) {
        // On the virtual clock, a block for another thread holds the clock until it is settled.
        if (vb::Clock::isVirtual() && !e.queue->isMain) {
            auto handoff = std::make_shared<vb::ClockHandoff>();
            {
                std::lock_guard lock(mutex_);
                handoffs_.push_back(handoff);
            }
            try {
                dispatch_async(e.queue, [handoff, block = e.block] { handoff->run(block); });
            } catch (...) {
                std::lock_guard lock(mutex_);
                std::erase(handoffs_, handoff);
                throw;
            }
        } else {
            dispatch_async(e.queue, e.block);
        }
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (vb::Clock::isVirtual() || entries_.empty()) {
                cv_.wait(lock);
                continue;
            }
            const double due = entries_.begin()->first.first;
            if (due > vb::Clock::now()) {
                vb::Clock::waitUntil(lock, cv_, due, [&] {
                    return vb::Clock::isVirtual() || entries_.empty() || entries_.begin()->first.first < due;
                });
                continue;
            }
            lock.unlock();
            bool refused = false;
            try {
                fireNextDueTimer();
            } catch (const std::system_error&) {
                refused = true;
            }
            lock.lock();
            // A block the pool had no thread for is tried again a little later, not in a busy loop.
            if (refused) cv_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::pair<double, uint64_t>, Entry> entries_;
    std::vector<std::shared_ptr<vb::ClockHandoff>> handoffs_;  // fired on the virtual clock, not yet settled
};

AfterList& afterList() {
    static AfterList* list = new AfterList;  // its thread runs until the process ends
    return *list;
}

}  // namespace

void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!queue) throw NSException(NSInvalidArgumentException, "dispatch_after: null queue");
    if (!block) throw NSException(NSInvalidArgumentException, "dispatch_after: empty block");
    if (when == DISPATCH_TIME_FOREVER) return;  // never fires, as on the platform
    afterList().add(vb::dispatch::deadlineSeconds(when), queue, std::move(block));
}

void vb::dispatchCancelPendingAfter() { afterList().clear(); }
