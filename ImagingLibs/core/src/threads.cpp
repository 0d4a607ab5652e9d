#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>

#include "core/band_runner.h"

namespace imaging_core {

// A parked thread and the task it is lent for. Slots are never freed (a released thread may still be waking
// on its word when the thread that released it looks at it again).
struct Worker::Slot {
    enum : uint32_t { kParked, kPosted, kDone, kEnd };
    std::atomic<uint32_t> state{kParked};
    std::function<void()> task;

    void serve() {
        for (;;) {
            uint32_t s = state.load(std::memory_order_acquire);
            while (s != kPosted && s != kEnd) {
                futex_wait(state, s);
                s = state.load(std::memory_order_acquire);
            }
            if (s == kEnd) return;
            task();
            task = nullptr;  // the caller's captures are released before join() returns
            state.store(kDone, std::memory_order_release);
            futex_wake(state, 1);
        }
    }
};

namespace {

struct Parking {
    std::mutex mutex;
    std::vector<Worker::Slot*> parked;
    int32_t threads = 0;  // every thread started, parked or lent
};

// Never destroyed: parked threads sleep through the program's exit. There are never more of them than were
// ever busy at once.
Parking& parking() {
    static Parking* p = new Parking;
    return *p;
}

// A new thread asleep until a task is posted to its slot, counted among the process's; throws std::system_error
// when the system refuses a thread.
Worker::Slot* start_thread(Parking& p) {
    auto fresh = std::make_unique<Worker::Slot>();
    std::thread(&Worker::Slot::serve, fresh.get()).detach();
    std::lock_guard lock(p.mutex);
    ++p.threads;
    return fresh.release();
}

}  // namespace

Worker::Worker(std::function<void()> fn) {
    Parking& p = parking();
    {
        std::lock_guard lock(p.mutex);
        if (!p.parked.empty()) {
            slot_ = p.parked.back();
            p.parked.pop_back();
        }
    }
    if (!slot_) slot_ = start_thread(p);
    slot_->task = std::move(fn);
    slot_->state.store(Slot::kPosted, std::memory_order_release);
    futex_wake(slot_->state, 1);
}

Worker& Worker::operator=(Worker&& other) noexcept {
    if (this != &other) {
        join();
        slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
}

void Worker::join() {
    if (!slot_) return;
    Slot* slot = std::exchange(slot_, nullptr);
    for (uint32_t s = slot->state.load(std::memory_order_acquire); s != Slot::kDone;
         s = slot->state.load(std::memory_order_acquire))
        futex_wait(slot->state, s);
    slot->state.store(Slot::kParked, std::memory_order_relaxed);
    Parking& p = parking();
    std::lock_guard lock(p.mutex);
    p.parked.push_back(slot);
}

void prestart_workers(int32_t count) {
    count = count > kMaxThreads ? kMaxThreads : count;
    Parking& p = parking();
    for (;;) {
        {
            std::lock_guard lock(p.mutex);
            if (p.threads >= count) return;
        }
        Worker::Slot* slot = nullptr;
        try {
            slot = start_thread(p);
        } catch (const std::system_error&) {
            return;  // a pool that needs the thread tries again, and does without it
        }
        std::lock_guard lock(p.mutex);
        p.parked.push_back(slot);
    }
}

int32_t release_parked_workers() {
    Parking& p = parking();
    std::vector<Worker::Slot*> released;
    {
        std::lock_guard lock(p.mutex);
        released.swap(p.parked);
        p.threads -= static_cast<int32_t>(released.size());
    }
    for (Worker::Slot* slot : released) {
        slot->state.store(Worker::Slot::kEnd, std::memory_order_release);
        futex_wake(slot->state, 1);
    }
    return static_cast<int32_t>(released.size());
}

int32_t processor_count() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return clamp_thread_count(static_cast<int32_t>(n > kMaxThreads ? kMaxThreads : n));
}

int32_t usable_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return processor_count();
    return clamp_thread_count(static_cast<int32_t>(CPU_COUNT(&set)));
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel compares the word itself");

void futex_wait(std::atomic<uint32_t>& word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>& word, int32_t count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace imaging_core
