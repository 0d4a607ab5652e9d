// Workers that judge jobs ahead of a caller that replays the results in publication order. The caller
// publishes jobs, picks results up as they come in, and drops jobs that turn out not to be needed. Workers take
// jobs in publication order, so the earliest, likeliest needed ones run first. A running job can ask whether it
// has been dropped and stop early; the result of a dropped job is never read.
//
// Workers are started on construction and joined on destruction: no thread outlives the call that owns the
// pool. The judge must read only its job and data that stays unchanged while the pool lives. No thread spins:
// a worker with nothing to take sleeps until a job is published, and the caller, once every published job is
// taken, sleeps until one is done.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/band_runner.h"

template <class Job>
class LookaheadPool {
public:
    // Jobs published and not yet picked up must stay well below this many.
    static constexpr int64_t kCapacity = 1024;

    // A job's view of whether it is still wanted.
    class Ticket {
    public:
        explicit Ticket(const std::atomic<bool>* dropped) : dropped_(dropped) {}
        bool dropped() const { return dropped_->load(std::memory_order_relaxed); }

    private:
        const std::atomic<bool>* dropped_;
    };

    // threads counts the caller, which coordinates; a worker that fails to start is simply absent.
    // judge(Job&, const Ticket&) must outlive the pool.
    template <class F>
    LookaheadPool(int32_t threads, F& judge)
        : judge_(&judge),
          call_([](void* f, Job& j, const Ticket& t) { (*static_cast<F*>(f))(j, t); }),
          slots_(kCapacity) {
        for (int64_t i = 0; i < kCapacity; ++i) slots_[i].done.store(i - kCapacity, std::memory_order_relaxed);
        try {
            for (int32_t i = 1; i < threads; ++i) imaging_core::start_worker(ids_, [this] { work_loop(); });
        } catch (const std::system_error&) {
        }
    }
    ~LookaheadPool() {
        stop_.store(true, std::memory_order_seq_cst);
        wakeups_.fetch_add(1, std::memory_order_seq_cst);
        imaging_core::futex_wake(wakeups_, imaging_core::kMaxThreads);
        for (std::thread& t : ids_) t.join();
    }
    LookaheadPool(const LookaheadPool&) = delete;
    LookaheadPool& operator=(const LookaheadPool&) = delete;

    // Threads judging, the caller included.
    int32_t threads() const { return static_cast<int32_t>(ids_.size()) + 1; }

    // Id that the next published job gets.
    int64_t nextId() const { return published_; }

    // The record of the next job, to fill before publish(). Its slot is free once the job published
    // kCapacity earlier is done; the caller judges queued jobs itself until then.
    Job& next() {
        Slot& s = slot(published_);
        for (int64_t seen = completions(); s.done.load(std::memory_order_acquire) != published_ - kCapacity;
             seen = completions())
            idle(seen);
        s.dropped.store(false, std::memory_order_relaxed);
        s.started.store(0, std::memory_order_relaxed);
        return s.job;
    }

    // Makes the record from next() available to the workers; returns its id.
    int64_t publish() {
        const int64_t id = published_++;
        end_.store(published_, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) {
            // One job wants one worker: waking them all would send the rest straight back to sleep. A worker
            // about to sleep sees the count change and stays up, so the job is never left without one.
            wakeups_.fetch_add(1, std::memory_order_seq_cst);
            imaging_core::futex_wake(wakeups_, 1);
        }
        return id;
    }

    bool done(int64_t id) const { return slot(id).done.load(std::memory_order_acquire) == id; }

    // The judged record of job id; valid once done(id), until kCapacity more jobs are published.
    const Job& result(int64_t id) const { return slot(id).job; }

    // Nanoseconds job id has been running, 0 when it has not started.
    int64_t runningFor(int64_t id) const {
        const int64_t start = slot(id).started.load(std::memory_order_relaxed);
        return start == 0 ? 0 : now() - start;
    }

    // Drops jobs id, id + 1, ... up to the last published one.
    void dropFrom(int64_t id) {
        for (; id < published_; ++id) slot(id).dropped.store(true, std::memory_order_relaxed);
    }

    // Jobs done or dropped so far: read before looking at results, and handed to idle().
    int64_t completions() const { return completions_.load(std::memory_order_seq_cst); }

    // One step of the caller's wait for a result, after it saw `seen` completions and no result it can use. A
    // job still queued is judged by the caller itself: the caller counts as one of the threads, and with one or
    // two workers a caller that only waits leaves the search no faster than on one thread. Only when every
    // published job is taken does it sleep, until a job is done after those it saw (at once when one already
    // is, or none is running) or, with a limit, for at most `limitNs` nanoseconds.
    void idle(int64_t seen, int64_t limitNs = -1) {
        if (takeOne()) return;
        std::unique_lock<std::mutex> lock(waitLock_);
        callerWaiting_.store(true, std::memory_order_seq_cst);
        const auto doneSince = [&] {
            const int64_t done = completions_.load(std::memory_order_seq_cst);
            return done != seen || done == claimed_.load(std::memory_order_seq_cst);
        };
        if (limitNs < 0)
            jobDone_.wait(lock, doneSince);
        else
            jobDone_.wait_for(lock, std::chrono::nanoseconds(limitNs), doneSince);
        callerWaiting_.store(false, std::memory_order_seq_cst);
    }

private:
    struct alignas(64) Slot {
        std::atomic<int64_t> done{0};     // id of the last job of this slot that is judged or dropped
        std::atomic<int64_t> started{0};  // when the current job started, steady-clock nanoseconds
        std::atomic<bool> dropped{false};
        Job job;
    };

    Slot& slot(int64_t id) { return slots_[static_cast<size_t>(id % kCapacity)]; }
    const Slot& slot(int64_t id) const { return slots_[static_cast<size_t>(id % kCapacity)]; }

    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void run(int64_t id) {
        Slot& s = slot(id);
        if (!s.dropped.load(std::memory_order_relaxed)) {
            s.started.store(now(), std::memory_order_relaxed);
            call_(judge_, s.job, Ticket(&s.dropped));
        }
        s.done.store(id, std::memory_order_release);
        completions_.fetch_add(1, std::memory_order_seq_cst);
        // The caller raises its flag before it reads the count under the lock, so it either sees this job done
        // or is woken.
        if (callerWaiting_.load(std::memory_order_seq_cst)) {
            std::lock_guard<std::mutex> lock(waitLock_);
            jobDone_.notify_one();
        }
    }

    bool takeOne() {
        int64_t c = claimed_.load(std::memory_order_relaxed);
        while (c < end_.load(std::memory_order_acquire)) {
            if (claimed_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) {
                run(c);
                return true;
            }
        }
        return false;
    }

    void work_loop() {
        for (;;) {
            if (stop_.load(std::memory_order_relaxed)) return;
            if (takeOne()) continue;
            const uint32_t seen = wakeups_.load(std::memory_order_seq_cst);
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            if (claimed_.load(std::memory_order_seq_cst) >= end_.load(std::memory_order_seq_cst) &&
                !stop_.load(std::memory_order_seq_cst))
                imaging_core::futex_wait(wakeups_, seen);  // straight to the kernel: no polling first
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        }
    }

    void* judge_;
    void (*call_)(void*, Job&, const Ticket&);
    std::vector<Slot> slots_;
    std::vector<std::thread> ids_;
    int64_t published_ = 0;                    // the caller's count of published jobs
    alignas(64) std::atomic<int64_t> end_{0};  // published_ as the workers see it
    alignas(64) std::atomic<int64_t> claimed_{0};
    alignas(64) std::atomic<uint32_t> wakeups_{0};
    std::atomic<int32_t> sleepers_{0};
    std::atomic<bool> stop_{false};
    alignas(64) std::atomic<int64_t> completions_{0};  // jobs done or dropped so far
    std::atomic<bool> callerWaiting_{false};
    std::mutex waitLock_;
    std::condition_variable jobDone_;
};
