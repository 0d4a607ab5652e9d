// Joinable worker threads over bands: the one worker helper of the imaging core and the workflow above it.
//
//   run_bands(n, [&](int32_t b) { relax_rows(b * rows, ...); });      // one batch of n bands
//   WorkerPool pool(threads);  pool.run(n, [&](int32_t i) { ... });   // many batches, same threads
//   BandTeam team(n);  team.run([&](int32_t b) { ... });  ...         // a pool whose batches have n bands
//
// Every band runs exactly once and no band runs on two threads: when a worker cannot be started, the
// workers already running are joined (or keep serving) and the calling thread runs the bands not handed
// out. Which thread runs a band never changes its result. Every band is done, and no worker still holds the
// caller's function, before the call that handed it out returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace imaging_core {

// Most worker threads one engine call uses.
constexpr int32_t kMaxThreads = 32;

// A requested thread count limited to 1 .. kMaxThreads.
constexpr int32_t clamp_thread_count(int32_t n) { return n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : n; }

// The processors online, limited like clamp_thread_count.
int32_t processor_count();

// The processors this process may run on (its affinity mask), limited like clamp_thread_count: more threads
// than these only take turns on them.
int32_t usable_processor_count();

// A caller's thread setting: a positive count limited like clamp_thread_count, 0 or less the processors online.
inline int32_t requested_thread_count(int32_t n) { return n > 0 ? clamp_thread_count(n) : processor_count(); }

// Test hook: after `n` more worker starts, every start fails as if the system refused a thread (n < 0, the
// default: none fails). Process-wide; only tests set it.
inline std::atomic<int32_t> g_workerStartsLeft{-1};
inline void set_worker_start_failure_after(int32_t n) { g_workerStartsLeft.store(n); }

// A thread lent for one task. Threads are started once and parked between tasks, so that a run made of
// several operations (decode, pack, align, fuse, ...) does not start, fault in and tear down a set of threads
// for each: here that costs about 0.3 ms a thread. join() waits until the task is done and parks the thread.
class Worker {
public:
    Worker() = default;
    // Hands fn to a parked thread, or to a new one when none is parked; throws std::system_error as
    // std::thread does when no thread can be had.
    explicit Worker(std::function<void()> fn);
    Worker(Worker&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
    Worker& operator=(Worker&& other) noexcept;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { join(); }

    bool joinable() const { return slot_ != nullptr; }
    // Returns once the task has returned; the thread is parked for the next Worker.
    void join();

    struct Slot;

private:
    Slot* slot_ = nullptr;
};

// Starts threads, parked, until the process has `count` of them (parked or lent; at most kMaxThreads), so that
// the workers of a later call are handed over instead of started. Meant for a thread that would otherwise
// only wait: starting one costs the starting thread a fraction of a millisecond. A thread that cannot be
// started is left to the call that needs it.
void prestart_workers(int32_t count);

// Ends every parked thread (none that is lent), for a process that needs the threads its user may have for
// something else: a later Worker starts a thread again. Returns how many were ended.
int32_t release_parked_workers();

// Starts a worker running fn, or throws std::system_error as std::thread does when no thread can be had.
template <class Fn>
void start_worker(std::vector<Worker>& workers, Fn&& fn) {
    for (int32_t left = g_workerStartsLeft.load(); left >= 0;) {
        if (left == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        if (g_workerStartsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    workers.emplace_back(std::function<void()>(std::forward<Fn>(fn)));
}

// Runs fn(b) for every band b, each on a worker of its own, while the calling thread runs meanwhile() once the
// workers are started. Returns the number of bands that had to run on the calling thread (0 when every worker
// started); those run after meanwhile().
template <class Fn, class Meanwhile>
int32_t run_bands(int32_t bands, Fn&& fn, Meanwhile&& meanwhile) {
    std::vector<Worker> workers;
    workers.reserve(static_cast<std::size_t>(bands));
    int32_t started = 0;
    try {
        for (; started < bands; ++started) {
            const int32_t b = started;
            start_worker(workers, [&fn, b] { fn(b); });
        }
    } catch (const std::system_error&) {
        // fall through: the calling thread takes over the rest after the joins below
    }
    meanwhile();
    for (Worker& w : workers) w.join();
    for (int32_t b = started; b < bands; ++b) fn(b);
    return bands - started;
}

// Returns the number of bands that had to run on the calling thread (0 when every worker started).
template <class Fn>
int32_t run_bands(int32_t bands, Fn&& fn) {
    return run_bands(bands, std::forward<Fn>(fn), [] {});
}

// Runs fn(begin, end) over [0, n) in up to `threads` consecutive chunks of at least `minChunk` elements,
// on the calling thread alone when n is small. Only for element-wise work, whose results do not depend
// on the split.
template <class Fn>
void run_chunks(int32_t threads, uint64_t n, uint64_t minChunk, Fn&& fn) {
    const uint64_t most = minChunk > 0 ? n / minChunk : n;
    const int32_t chunks =
        threads >= 2 && most >= 2 ? static_cast<int32_t>(most < static_cast<uint64_t>(threads) ? most : threads) : 1;
    if (chunks < 2) {
        fn(uint64_t{0}, n);
        return;
    }
    const uint64_t size = n / static_cast<uint64_t>(chunks);
    run_bands(chunks, [&](int32_t c) {
        const uint64_t begin = size * static_cast<uint64_t>(c);
        fn(begin, c == chunks - 1 ? n : begin + size);
    });
}

// Sleeps while *word holds `expected` (returns at once when it does not; may return spuriously). Lets a thread
// wait without taking a processor: the kernel parks it until futex_wake on the same word.
void futex_wait(std::atomic<uint32_t>& word, uint32_t expected);
// Wakes up to `count` threads sleeping in futex_wait on word.
void futex_wake(std::atomic<uint32_t>& word, int32_t count);

// Workers kept for the length of one operation (an alignment, a fusion, a solver level), so that an
// operation made of many short batches starts its threads once. A batch of n items is shared out as the
// threads come to take them; the calling thread takes items too, so a pool whose workers could not be started
// still runs every batch, and a batch never waits for a worker to wake before it starts. No thread spins:
// idle workers sleep in the kernel until a batch is published, and the caller, once no item is left to take,
// sleeps until the last one is done. All workers are joined by the destructor.
// One batch at a time: run() is called by the owner's thread only.
class WorkerPool {
public:
    // `threads` counts the calling thread; a worker that cannot be started is simply absent.
    explicit WorkerPool(int32_t threads) {
        const int32_t want = threads < 1 ? 0 : threads - 1;
        workers_.reserve(static_cast<std::size_t>(want));
        try {
            for (int32_t i = 0; i < want; ++i) start_worker(workers_, [this] { serve(); });
        } catch (const std::system_error&) {
        }
    }
    ~WorkerPool() {
        stop_.store(true, std::memory_order_seq_cst);
        signal_.fetch_add(1, std::memory_order_seq_cst);
        futex_wake(signal_, kMaxThreads);
        for (Worker& w : workers_) w.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads taking part in a batch, the caller included.
    int32_t threads() const { return static_cast<int32_t>(workers_.size()) + 1; }

    // Calls fn(i) for every i in [0, n), in any order and on any thread of the pool, and returns when all
    // are done and no worker still holds fn.
    template <class Fn>
    void run(int32_t n, Fn&& fn) {
        if (workers_.empty() || n < 2) {
            for (int32_t i = 0; i < n; ++i) fn(i);
            return;
        }
        using F = std::remove_reference_t<Fn>;  // fn may be an lvalue, and const
        // Close the previous batch to late claims before its description is overwritten, then open this one.
        const uint64_t epoch = (state_.load(std::memory_order_relaxed) >> 32) + 1;
        state_.store(epoch << 32 | kClosed, std::memory_order_seq_cst);
        fn_.store(const_cast<void*>(static_cast<const void*>(&fn)), std::memory_order_relaxed);
        call_.store([](void* f, int32_t i) { (*static_cast<F*>(f))(i); }, std::memory_order_relaxed);
        items_.store(static_cast<uint32_t>(n), std::memory_order_release);  // seen only after the close
        done_.store(0, std::memory_order_relaxed);
        state_.store((epoch + 1) << 32, std::memory_order_release);
        signal_.fetch_add(1, std::memory_order_seq_cst);
        const int32_t asleep = sleepers_.load(std::memory_order_seq_cst);
        if (asleep > 0) futex_wake(signal_, asleep < n - 1 ? asleep : n - 1);
        take();
        const uint32_t all = static_cast<uint32_t>(n);
        for (uint32_t d = done_.load(std::memory_order_acquire); d != all; d = done_.load(std::memory_order_acquire)) {
            callerAsleep_.store(true, std::memory_order_seq_cst);
            d = done_.load(std::memory_order_seq_cst);
            if (d != all) futex_wait(done_, d);
            callerAsleep_.store(false, std::memory_order_relaxed);
        }
    }

private:
    using Call = void (*)(void*, int32_t);
    static constexpr uint64_t kClosed = 0xffffffffu;  // the item index of a batch being replaced: none left

    // Takes items of the open batch until none is left. A claim names the batch it was read in, so a thread
    // that comes late to a batch already replaced takes nothing from the next one by mistake.
    void take() {
        uint64_t s = state_.load(std::memory_order_acquire);
        for (;;) {
            const uint32_t n = items_.load(std::memory_order_acquire);
            const uint64_t i = s & 0xffffffffu;
            if (i >= n) return;
            if (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_acquire))
                continue;
            // The claim holds the batch open: its description stays as read until this item is counted done.
            call_.load(std::memory_order_relaxed)(fn_.load(std::memory_order_relaxed), static_cast<int32_t>(i));
            if (done_.fetch_add(1, std::memory_order_seq_cst) + 1 == n && callerAsleep_.load(std::memory_order_seq_cst))
                futex_wake(done_, 1);
            s = state_.load(std::memory_order_acquire);
        }
    }

    void serve() {
        for (;;) {
            const uint32_t seen = signal_.load(std::memory_order_seq_cst);
            if (stop_.load(std::memory_order_seq_cst)) return;
            take();
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            if (signal_.load(std::memory_order_seq_cst) == seen) futex_wait(signal_, seen);
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        }
    }

    std::vector<Worker> workers_;
    // The open batch: its number (high half) and the next item to hand out (low half).
    alignas(64) std::atomic<uint64_t> state_{0};
    std::atomic<uint32_t> items_{0};
    std::atomic<void*> fn_{nullptr};
    std::atomic<Call> call_{nullptr};
    alignas(64) std::atomic<uint32_t> done_{0};  // items of the open batch done
    std::atomic<bool> callerAsleep_{false};
    alignas(64) std::atomic<uint32_t> signal_{0};  // counts published batches; idle workers sleep on it
    std::atomic<int32_t> sleepers_{0};
    std::atomic<bool> stop_{false};
};

// A pool whose batches always have the same number of bands, one per thread asked for.
class BandTeam {
public:
    explicit BandTeam(int32_t bands) : bands_(bands < 1 ? 1 : bands), pool_(bands_) {}

    int32_t bands() const { return bands_; }

    // Runs fn(b) for every band b and returns when all are done.
    template <class Fn>
    void run(Fn&& fn) {
        pool_.run(bands_, fn);
    }

private:
    int32_t bands_;
    WorkerPool pool_;
};

}  // namespace imaging_core
