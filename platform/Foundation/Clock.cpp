// The replaceable clock.
#include "Foundation/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <vector>

namespace vb {
namespace {

struct ClockState {
    std::mutex mutex;
    std::atomic<bool> isVirtual{false};
    std::atomic<double> virtualNow{0};
    std::map<uint64_t, std::function<void()>> wakeups;
    uint64_t nextId = 1;
};

// The hand-off whose work the calling thread runs, if any.
thread_local ClockHandoff* tHandoff = nullptr;

ClockState& state() {
    static ClockState* s = new ClockState;  // used from threads that may outlive static destruction
    return *s;
}

double realNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Called under the clock's lock, so that removeWakeup (a run loop's destructor) waits for a wake-up in
// progress instead of racing it. Wake-ups only lock their owner and notify; they never call back here.
void wakeAll() {
    std::lock_guard lock(state().mutex);
    for (auto& [id, fn] : state().wakeups) fn();
}

}  // namespace

double Clock::now() {
    ClockState& s = state();
    return s.isVirtual.load() ? s.virtualNow.load() : realNow();
}

bool Clock::isVirtual() { return state().isVirtual.load(); }

void Clock::useVirtual(double start) {
    state().virtualNow = start;
    state().isVirtual = true;
    wakeAll();
}

void Clock::useReal() {
    state().isVirtual = false;
    wakeAll();
}

void Clock::setNow(double t) {
    ClockState& s = state();
    if (!s.isVirtual.load()) return;
    double current = s.virtualNow.load();
    while (t > current && !s.virtualNow.compare_exchange_weak(current, t)) {
    }
    wakeAll();
}

bool Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                      const std::function<bool()>& pred) {
    using namespace std::chrono;
    const double span = deadline - now();
    if (pred()) return true;
    if (span <= 0) return false;
    // Work the clock handed over that now waits for a later time lets the clock move on to that time.
    struct ClockWait {
        ClockHandoff* handoff;
        explicit ClockWait(ClockHandoff* h) : handoff(h) {
            if (handoff) ++handoff->clockWaits_;
        }
        ~ClockWait() {
            if (handoff) --handoff->clockWaits_;
        }
    } clockWait(span <= 1e9 ? tHandoff : nullptr);
    if (span > 1e9) {  // no real deadline
        cv.wait(lock, pred);
        return true;
    }
    const auto realDeadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(span));
    if (!isVirtual()) return cv.wait_until(lock, realDeadline, pred);
    // Virtual: a test may move the clock past the deadline at any moment; look every few milliseconds.
    while (!pred()) {
        if (now() >= deadline) return false;
        auto left = realDeadline - steady_clock::now();
        if (left <= steady_clock::duration::zero()) return pred();
        cv.wait_for(lock, std::min<steady_clock::duration>(left, milliseconds(2)));
    }
    return true;
}

uint64_t Clock::addWakeup(std::function<void()> wake) {
    std::lock_guard lock(state().mutex);
    uint64_t id = state().nextId++;
    state().wakeups.emplace(id, std::move(wake));
    return id;
}

void Clock::removeWakeup(uint64_t id) {
    std::lock_guard lock(state().mutex);
    state().wakeups.erase(id);
}

void ClockHandoff::run(const std::function<void()>& body) {
    struct Scope {
        ClockHandoff* self;
        ClockHandoff* outer = tHandoff;
        explicit Scope(ClockHandoff* h) : self(h) { tHandoff = h; }
        ~Scope() {
            tHandoff = outer;
            self->finished_ = true;
        }
    } scope(this);
    body();
}

bool ClockHandoff::isSettled() const { return finished_.load() || clockWaits_.load() > 0; }

}  // namespace vb
