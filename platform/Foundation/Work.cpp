// The count of platform work in flight, for idle checks.
#include "Foundation/Work.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vb {
namespace {

std::atomic<size_t> gBusy{0};
thread_local int tWorking = 0;

struct Waits {
    std::mutex mutex;
    std::vector<std::shared_ptr<std::function<bool()>>> entries;
};
Waits& waits() {
    static auto* w = new Waits;  // never destroyed: detached threads may still wait at exit
    return *w;
}

}  // namespace

WorkToken::WorkToken() { ++gBusy; }

void beginWork() { ++gBusy; }

void endWork() { --gBusy; }

void startWorkingThread(std::function<void()> body) {
    auto started = std::make_shared<WorkToken>();
    startDetachedThread([body = std::move(body), started]() mutable {
        WorkingThread working;
        started->end();
        body();
        body = nullptr;  // what it captured dies while the thread still counts
    });
}

namespace {

std::mutex gReclaimerMutex;
std::function<int()> gReclaimer;
std::atomic<int> gStartsLeft{-1};

// The test hook's refusal, counted down like a real start.
bool refusedByTest() {
    for (int left = gStartsLeft.load(); left >= 0;) {
        if (left == 0) return true;
        if (gStartsLeft.compare_exchange_weak(left, left - 1)) return false;
    }
    return false;
}

}  // namespace

void setThreadStartFailureAfter(int n) { gStartsLeft.store(n); }

void setIdleThreadReclaimer(std::function<int()> reclaim) {
    std::lock_guard lock(gReclaimerMutex);
    gReclaimer = std::move(reclaim);
}

void startDetachedThread(std::function<void()> body) {
    const auto refused = [](std::error_code code) { return std::system_error(code, "cannot start a thread"); };
    const std::error_code again = std::make_error_code(std::errc::resource_unavailable_try_again);
    if (refusedByTest()) throw refused(again);
    // std::thread gives up what it was handed when the start fails: body stays here until a thread takes it.
    auto held = std::make_shared<std::function<void()>>(std::move(body));
    bool reclaimed = false;
    for (int attempt = 0;; ++attempt) {
        try {
            std::thread([held] {
                std::function<void()> run = std::move(*held);
                run();
            }).detach();
            return;
        } catch (const std::system_error& e) {
            if (e.code() != again || attempt == 50) throw refused(e.code());
        }
        if (!reclaimed) {
            std::function<int()> reclaim;
            {
                std::lock_guard lock(gReclaimerMutex);
                reclaim = gReclaimer;
            }
            if (!reclaim || reclaim() == 0) throw refused(again);
            reclaimed = true;
        }
        // A freed thread counts against the user's limit until it has quite ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

WorkToken& WorkToken::operator=(WorkToken&& other) noexcept {
    if (this != &other) {
        end();
        active_ = other.active_;
        other.active_ = false;
    }
    return *this;
}

void WorkToken::end() {
    if (!active_) return;
    active_ = false;
    --gBusy;
}

WorkingThread::WorkingThread() {
    ++tWorking;
    ++gBusy;
}

WorkingThread::~WorkingThread() {
    --gBusy;
    --tWorking;
}

IdleWait::IdleWait(std::function<bool()> ready) {
    if (tWorking == 0) return;
    entry_ = std::make_shared<std::function<bool()>>(std::move(ready));
    {
        Waits& w = waits();
        std::lock_guard lock(w.mutex);
        w.entries.push_back(entry_);
    }
    --gBusy;
}

IdleWait::~IdleWait() {
    if (!entry_) return;
    ++gBusy;  // before the entry goes, so the count never dips between the two
    Waits& w = waits();
    std::lock_guard lock(w.mutex);
    w.entries.erase(std::find(w.entries.begin(), w.entries.end(), entry_));
}

size_t workInFlight() {
    std::vector<std::shared_ptr<std::function<bool()>>> entries;
    {
        Waits& w = waits();
        std::lock_guard lock(w.mutex);
        entries = w.entries;
    }
    // The waiters' conditions first (outside the list's lock: they take the waiters' own locks), the count
    // after. A waiter counts itself again before it takes what was ready for it, so one that wakes between
    // the two is seen by either: its work still ready, or itself in the count.
    size_t ready = 0;
    for (const auto& isReady : entries)
        if ((*isReady)()) ++ready;
    return ready + gBusy.load();
}

}  // namespace vb
