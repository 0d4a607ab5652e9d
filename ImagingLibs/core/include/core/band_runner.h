// Joinable worker threads over bands: the one worker helper of the imaging core and the workflow above it.
//
//   run_bands(n, [&](int32_t b) { relax_rows(b * rows, ...); });      // one batch of n bands
//   BandTeam team(n);  team.run([&](int32_t b) { ... });  ...         // many batches, same threads
//
// Every band runs exactly once and no band runs on two threads: when a worker cannot be started, the
// workers already running are joined (or keep serving) and the calling thread runs the bands not handed
// out. Which thread runs a band never changes its result.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace imaging_core {

// Test hook: after `n` more worker starts, every start fails as if the system refused a thread (n < 0, the
// default: none fails). Process-wide; only tests set it.
inline std::atomic<int32_t> g_workerStartsLeft{-1};
inline void set_worker_start_failure_after(int32_t n) { g_workerStartsLeft.store(n); }

// Starts a worker running fn, or throws std::system_error as std::thread does when no thread can be had.
template <class Fn>
void start_worker(std::vector<std::thread>& workers, Fn&& fn) {
    for (int32_t left = g_workerStartsLeft.load(); left >= 0;) {
        if (left == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        if (g_workerStartsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    workers.emplace_back(std::forward<Fn>(fn));
}

// Returns the number of bands that had to run on the calling thread (0 when every worker started).
template <class Fn>
int32_t run_bands(int32_t bands, Fn&& fn) {
    std::vector<std::thread> workers;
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
    for (std::thread& t : workers) t.join();
    for (int32_t b = started; b < bands; ++b) fn(b);
    return bands - started;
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

// Workers kept for the length of one operation (a solver level, a set of sweeps), so that an operation
// made of many short band batches starts its threads once. Band 0 and the bands of workers that could not
// be started run on the calling thread. Waiting spins briefly before it sleeps: batches follow each other
// within microseconds, and a sleeping thread takes far longer to wake. All workers are joined by the
// destructor.
class BandTeam {
public:
    explicit BandTeam(int32_t bands) : bands_(bands < 1 ? 1 : bands) {
        workers_.reserve(static_cast<std::size_t>(bands_));
        try {
            for (int32_t b = 1; b < bands_; ++b) start_worker(workers_, [this, b] { serve(b); });
        } catch (const std::system_error&) {
        }
        started_ = static_cast<int32_t>(workers_.size()) + 1;
    }
    ~BandTeam() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true, std::memory_order_release);
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    BandTeam(const BandTeam&) = delete;
    BandTeam& operator=(const BandTeam&) = delete;

    int32_t bands() const { return bands_; }

    // Runs fn(b) for every band b and returns when all are done.
    template <class Fn>
    void run(Fn&& fn) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            using F = std::remove_reference_t<Fn>;  // fn may be an lvalue, and const
            job_ = Job{const_cast<void*>(static_cast<const void*>(&fn)),
                       [](void* f, int32_t b) { (*static_cast<F*>(f))(b); }};
            pending_.store(started_ - 1, std::memory_order_relaxed);
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        fn(0);
        for (int32_t b = started_; b < bands_; ++b) fn(b);
        for (int spin = 0; spin < kSpins && pending_.load(std::memory_order_acquire) != 0; ++spin) relax();
        if (pending_.load(std::memory_order_acquire) != 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
        }
    }

private:
    struct Job {
        void* fn;
        void (*call)(void*, int32_t);
    };
    static constexpr int kSpins = 2000;  // tens of microseconds

    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    void serve(int32_t band) {
        uint64_t seen = 0;
        for (;;) {
            for (int spin = 0; spin < kSpins && generation_.load(std::memory_order_acquire) == seen &&
                               !stop_.load(std::memory_order_acquire);
                 ++spin)
                relax();
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] {
                    return stop_.load(std::memory_order_acquire) || generation_.load(std::memory_order_acquire) != seen;
                });
                if (stop_.load(std::memory_order_acquire)) return;
                seen = generation_.load(std::memory_order_acquire);
                job = job_;
            }
            job.call(job.fn, band);
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_one();
            }
        }
    }

    int32_t bands_;
    int32_t started_ = 1;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Job job_{nullptr, nullptr};
    std::atomic<uint64_t> generation_{0};
    std::atomic<int32_t> pending_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace imaging_core
