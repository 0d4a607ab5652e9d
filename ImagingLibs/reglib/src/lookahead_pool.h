// Workers that judge jobs ahead of a caller that replays the results in publication order. The caller
// publishes jobs, picks results up as they come in, and drops jobs that turn out not to be needed. Workers take
// jobs in publication order, so the earliest, likeliest needed ones run first. A running job can ask whether it
// has been dropped and stop early (the result of a dropped job is never read), and can tell the caller that it
// is going to run long, so that the caller need not wait for it. With two workers or more, a job on the
// caller's own thread is handed back when it runs long or when what the caller waits for comes in: it stops,
// and a worker judges it again from the start, so that the caller does not sit in a job while it could go on.
// The judge must therefore write every output of its job each time it runs.
//
// Workers are started on construction and joined on destruction: no thread outlives the call that owns the
// pool. The judge must read only its job and data that stays unchanged while the pool lives. No thread spins
// and no wait depends on the clock: a worker with nothing to take sleeps until the caller wakes it for published
// jobs, and the caller, once every published job is taken, sleeps until the job it waits for is done or runs long.
#pragma once

#include <algorithm>
#include <atomic>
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

    // A running job's link to the caller.
    class Ticket {
    public:
        Ticket(LookaheadPool* pool, int64_t id, bool onCaller) : pool_(pool), id_(id), onCaller_(onCaller) {}
        // Whether the job is no longer wanted.
        bool dropped() const { return pool_->slot(id_).dropped.load(std::memory_order_relaxed); }
        // Tells the caller that the job is going to take long. Returns true when the job runs on the caller's
        // thread: it is then handed back, and should stop at once.
        bool runsLong() const {
            pool_->markLong(id_);
            handedBack_ = onCaller_;
            return onCaller_;
        }
        // Returns true when the job runs on the caller's thread and what the caller waits for has come in: the
        // job is then handed back, and should stop at once.
        bool callerWanted() const {
            handedBack_ = onCaller_ && pool_->awaited_(pool_->awaitedContext_);
            return handedBack_;
        }
        bool handedBack() const { return handedBack_; }

    private:
        LookaheadPool* pool_;
        int64_t id_;
        bool onCaller_;
        mutable bool handedBack_ = false;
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
        for (imaging_core::Worker& w : ids_) w.join();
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
        const int64_t previous = published_ - kCapacity;
        const auto free = [&] { return s.done.load(std::memory_order_acquire) == previous; };
        while (!free()) idleUntil(previous, free);
        s.dropped.store(false, std::memory_order_relaxed);
        s.started.store(false, std::memory_order_relaxed);
        s.runsLong.store(false, std::memory_order_relaxed);
        return s.job;
    }

    // Makes the record from next() available to the workers; returns its id. Sleeping workers are not woken
    // until wake(), so that a run of jobs published together costs one wake-up call instead of one each.
    int64_t publish() {
        const int64_t id = published_++;
        end_.store(published_, std::memory_order_seq_cst);
        ++unwoken_;
        return id;
    }

    // Wakes sleeping workers for the jobs published since the last wake, at most one worker per job. A worker
    // about to sleep sees the published count change and stays up, so no job is left without one.
    void wake() {
        if (unwoken_ == 0) return;
        const int64_t jobs = unwoken_;
        unwoken_ = 0;
        const int32_t asleep = sleepers_.load(std::memory_order_seq_cst);
        if (asleep > 0) {
            wakeups_.fetch_add(1, std::memory_order_seq_cst);
            imaging_core::futex_wake(wakeups_, static_cast<int32_t>(std::min<int64_t>(jobs, asleep)));
        }
    }

    bool done(int64_t id) const { return slot(id).done.load(std::memory_order_acquire) == id; }

    // The judged record of job id; valid once done(id), until kCapacity more jobs are published.
    const Job& result(int64_t id) const { return slot(id).job; }

    // Whether a thread has started to judge job id.
    bool started(int64_t id) const { return slot(id).started.load(std::memory_order_relaxed); }

    // Whether job id, not yet done, has told that it runs long.
    bool runsLong(int64_t id) const { return slot(id).runsLong.load(std::memory_order_seq_cst); }

    // Drops jobs id, id + 1, ... up to the last published one.
    void dropFrom(int64_t id) {
        for (; id < published_; ++id) slot(id).dropped.store(true, std::memory_order_relaxed);
    }

    // One step of the caller's wait for job `id`. A job still queued is judged by the caller itself: the caller
    // counts as one of the threads, and with one or two workers a caller that only waits leaves the search no
    // faster than on one thread. Only when every published job is taken does it sleep, until job id is done.
    void idle(int64_t id) {
        idleUntil(id, [&] { return done(id); });
    }

    // The same wait for whatever ready() tells, which must turn true only when a job up to `upTo` is done or
    // tells that it runs long. Only such a job wakes the caller: the jobs far ahead that workers finish
    // meanwhile would otherwise each cost a hand-over.
    template <class Ready>
    void idleUntil(int64_t upTo, Ready ready) {
        wake();
        // With one worker a job handed back only waits for the same thread as the others; without workers
        // nobody could take it.
        if (ready()) return;
        awaitedContext_ = &ready;
        awaited_ = [](const void* r) { return (*static_cast<const Ready*>(r))(); };
        if (takeOne(ids_.size() >= 2)) return;
        std::unique_lock<std::mutex> lock(waitLock_);
        waitFor_.store(upTo, std::memory_order_seq_cst);
        callerWaiting_.store(true, std::memory_order_seq_cst);
        // With nothing running, nothing would wake it.
        const auto wakeUp = [&] {
            return ready() || completions_.load(std::memory_order_seq_cst) == claimed_.load(std::memory_order_seq_cst);
        };
        jobDone_.wait(lock, wakeUp);
        callerWaiting_.store(false, std::memory_order_seq_cst);
    }

private:
    struct alignas(64) Slot {
        std::atomic<int64_t> done{0};     // id of the last job of this slot that is judged or dropped
        std::atomic<bool> started{false};
        std::atomic<bool> dropped{false};
        std::atomic<bool> runsLong{false};
        Job job;
    };

    Slot& slot(int64_t id) { return slots_[static_cast<size_t>(id % kCapacity)]; }
    const Slot& slot(int64_t id) const { return slots_[static_cast<size_t>(id % kCapacity)]; }

    void run(int64_t id, bool onCaller) {
        Slot& s = slot(id);
        if (!s.dropped.load(std::memory_order_relaxed)) {
            s.started.store(true, std::memory_order_relaxed);
            const Ticket ticket(this, id, onCaller);
            call_(judge_, s.job, ticket);
            if (ticket.handedBack()) {
                handBack(id);
                return;
            }
        }
        s.done.store(id, std::memory_order_seq_cst);
        const int64_t completed = completions_.fetch_add(1, std::memory_order_seq_cst) + 1;
        notifyCaller(id, completed == claimed_.load(std::memory_order_seq_cst));
    }

    void markLong(int64_t id) {
        slot(id).runsLong.store(true, std::memory_order_seq_cst);
        notifyCaller(id, false);
    }

    // After job id changed state. The caller raises its flag before it looks at the jobs under the lock, so it
    // either sees the change or is woken.
    void notifyCaller(int64_t id, bool noneRunning) {
        if (callerWaiting_.load(std::memory_order_seq_cst) &&
            (id <= waitFor_.load(std::memory_order_seq_cst) || noneRunning)) {
            std::lock_guard<std::mutex> lock(waitLock_);
            jobDone_.notify_one();
        }
    }

    // A job the caller stopped, for a worker to judge again. It stays claimed, so it counts as running.
    void handBack(int64_t id) {
        {
            std::lock_guard<std::mutex> lock(backLock_);
            back_.push_back(id);
        }
        backCount_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) {
            wakeups_.fetch_add(1, std::memory_order_seq_cst);
            imaging_core::futex_wake(wakeups_, 1);
        }
    }

    // Judges a job handed back, or else the next queued one. The caller takes no job handed back.
    bool takeOne(bool onCaller = false) {
        if (!onCaller && backCount_.load(std::memory_order_seq_cst) > 0) {
            int64_t id = -1;
            {
                std::lock_guard<std::mutex> lock(backLock_);
                if (!back_.empty()) {
                    id = back_.front();
                    back_.erase(back_.begin());
                }
            }
            if (id >= 0) {
                backCount_.fetch_sub(1, std::memory_order_seq_cst);
                run(id, false);
                return true;
            }
        }
        int64_t c = claimed_.load(std::memory_order_relaxed);
        while (c < end_.load(std::memory_order_acquire)) {
            if (claimed_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) {
                run(c, onCaller);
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
                backCount_.load(std::memory_order_seq_cst) == 0 && !stop_.load(std::memory_order_seq_cst))
                imaging_core::futex_wait(wakeups_, seen);  // straight to the kernel: no polling first
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        }
    }

    void* judge_;
    void (*call_)(void*, Job&, const Ticket&);
    std::vector<Slot> slots_;
    std::vector<imaging_core::Worker> ids_;
    int64_t published_ = 0;                    // the caller's count of published jobs
    int64_t unwoken_ = 0;                      // jobs published since the last wake()
    alignas(64) std::atomic<int64_t> end_{0};  // published_ as the workers see it
    alignas(64) std::atomic<int64_t> claimed_{0};
    alignas(64) std::atomic<uint32_t> wakeups_{0};
    std::atomic<int32_t> sleepers_{0};
    std::atomic<bool> stop_{false};
    alignas(64) std::atomic<int64_t> completions_{0};  // jobs done or dropped so far
    std::atomic<bool> callerWaiting_{false};
    std::atomic<int64_t> waitFor_{0};  // the caller is woken by a change of a job up to this one
    std::mutex waitLock_;
    std::condition_variable jobDone_;
    // What the caller waits for while it judges a job itself.
    bool (*awaited_)(const void*) = nullptr;
    const void* awaitedContext_ = nullptr;
    alignas(64) std::atomic<int32_t> backCount_{0};  // jobs handed back and not yet taken
    std::mutex backLock_;
    std::vector<int64_t> back_;
};
