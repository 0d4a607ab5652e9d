// The worker pool behind every non-main queue: priority lanes, grows while all workers are busy.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <thread>

#include "Foundation/Clock.h"
#include "internal.h"

namespace vb::dispatch {
namespace {

// Blocked workers (semaphore and group waits) must not starve queued work, so the pool grows up to
// this many threads; past it, work waits for a worker as it would on a saturated device.
constexpr int kMaxWorkers = 64;

struct Pool {
    std::mutex mutex;
    std::condition_variable cv;
    std::array<std::deque<std::function<void()>>, kLaneCount> lanes;
    int workers = 0;
    int idle = 0;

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

}  // namespace

Lane laneForPriority(long priority) {
    if (priority >= DISPATCH_QUEUE_PRIORITY_HIGH) return kHigh;
    if (priority == DISPATCH_QUEUE_PRIORITY_LOW) return kLow;
    if (priority <= DISPATCH_QUEUE_PRIORITY_BACKGROUND) return kBackground;
    return kDefault;
}

void submit(Lane lane, std::function<void()> job) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    p.lanes[lane].push_back(std::move(job));
    size_t queued = 0;
    for (const auto& l : p.lanes) queued += l.size();
    if (static_cast<size_t>(p.idle) < queued && p.workers < kMaxWorkers) {
        ++p.workers;
        std::thread([&p] { p.work(); }).detach();
    } else {
        p.cv.notify_one();
    }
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

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    int64_t base = when == DISPATCH_TIME_NOW ? static_cast<int64_t>(std::llround(vb::Clock::now() * 1e9))
                                             : static_cast<int64_t>(when);
    int64_t t = base + delta;
    return t <= 0 ? 1 : static_cast<dispatch_time_t>(t);  // 0 would read as "now"
}

dispatch_time_t dispatch_walltime(const void*, int64_t delta) { return dispatch_time(DISPATCH_TIME_NOW, delta); }
