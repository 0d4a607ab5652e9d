// The worker pool behind every non-main queue: priority lanes, grows while all workers are busy.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "Foundation/Clock.h"
#include "Foundation/Work.h"
#include "internal.h"

namespace vb::dispatch {
namespace {

// Blocked workers (semaphore and group waits) must not starve queued work, so the pool grows up to
// this many threads; past it, work waits for a worker as it would on a saturated device.
constexpr int kMaxWorkers = 64;

using Steady = std::chrono::steady_clock;

struct Pool {
    std::mutex mutex;
    std::condition_variable cv;
    std::array<std::deque<std::function<void()>>, kLaneCount> lanes;
    int workers = 0;
    int idle = 0;
    // Since when work has been queued that no worker was free for while a new worker was refused.
    std::optional<Steady::time_point> starvedSince;
    std::error_code refusal;

    size_t queued() const {
        size_t n = 0;
        for (const auto& l : lanes) n += l.size();
        return n;
    }

    // Starts one more worker; false (with the reason kept) when the system refuses a thread.
    bool startWorkerLocked() {
        try {
            vb::startDetachedThread([this] { work(); });
        } catch (const std::system_error& e) {
            refusal = e.code();
            return false;
        }
        ++workers;
        return true;
    }

    // Starts a worker when the queued work outnumbers the idle ones; work that finds none waits for a busy one.
    void growLocked() {
        if (static_cast<size_t>(idle) >= queued() || workers >= kMaxWorkers) return;
        if (startWorkerLocked()) {
            starvedSince.reset();
        } else if (!starvedSince) {
            starvedSince = Steady::now();
        }
    }

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            cv.wait(lock, [&] {
                return std::any_of(lanes.begin(), lanes.end(), [](const auto& l) { return !l.empty(); });
            });
            --idle;
            std::function<void()> job;
            for (auto& l : lanes) {
                if (l.empty()) continue;
                job = std::move(l.front());
                l.pop_front();
                break;
            }
            // Work still waiting has seen progress: its clock starts again.
            if (starvedSince && queued() > static_cast<size_t>(idle))
                starvedSince = Steady::now();
            else
                starvedSince.reset();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }
};

Pool& pool() {
    static Pool* p = new Pool;  // workers run until the process ends
    return *p;
}

std::system_error threadRefused(std::error_code code) { return std::system_error(code, "cannot start a thread"); }

}  // namespace

Lane laneForPriority(long priority) {
    if (priority >= DISPATCH_QUEUE_PRIORITY_HIGH) return kHigh;
    if (priority == DISPATCH_QUEUE_PRIORITY_LOW) return kLow;
    if (priority <= DISPATCH_QUEUE_PRIORITY_BACKGROUND) return kBackground;
    return kDefault;
}

void requireWorker() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    if (p.workers == 0 && !p.startWorkerLocked()) throw threadRefused(p.refusal);
}

void submit(Lane lane, std::function<void()> job) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    p.lanes[lane].push_back(std::move(job));
    p.growLocked();
    p.cv.notify_one();
}

std::atomic<size_t>& inFlight() {
    static std::atomic<size_t>* n = new std::atomic<size_t>(0);
    return *n;
}

double deadlineSeconds(dispatch_time_t t) {
    if (t == DISPATCH_TIME_FOREVER) return std::numeric_limits<double>::infinity();
    if (t == DISPATCH_TIME_NOW) return Clock::now();
    return static_cast<double>(t) / 1e9;
}

}  // namespace vb::dispatch

size_t vb::dispatchWorkInFlight() { return vb::dispatch::inFlight().load(); }

std::optional<std::system_error> vb::dispatchStarvation(double graceSeconds) {
    using namespace vb::dispatch;
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    if (!p.starvedSince || p.queued() <= static_cast<size_t>(p.idle)) return std::nullopt;
    // A thread of the process may have ended since: try again before giving up on the work.
    if (p.workers < kMaxWorkers && p.startWorkerLocked()) {
        p.starvedSince.reset();
        p.cv.notify_one();
        return std::nullopt;
    }
    if (Steady::now() - *p.starvedSince < std::chrono::duration<double>(graceSeconds)) return std::nullopt;
    return threadRefused(p.refusal);
}

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    int64_t base = when == DISPATCH_TIME_NOW ? static_cast<int64_t>(std::llround(vb::Clock::now() * 1e9))
                                             : static_cast<int64_t>(when);
    int64_t t = base + delta;
    return t <= 0 ? 1 : static_cast<dispatch_time_t>(t);  // 0 would read as "now"
}

dispatch_time_t dispatch_walltime(const void*, int64_t delta) { return dispatch_time(DISPATCH_TIME_NOW, delta); }
