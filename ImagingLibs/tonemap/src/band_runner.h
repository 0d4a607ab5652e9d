// Joinable worker threads over bands, shared by the threaded stages.
//
//   run_bands(n, [&](int32_t b) { relax_rows(b * rows, ...); });      // one batch of n bands
//   BandTeam team(n);  team.run([&](int32_t b) { ... });  ...         // many batches, same threads
//
// Every band runs exactly once and no band runs on two threads: when a worker cannot be started, the
// workers already running are joined (or keep serving) and the calling thread runs the bands not handed
// out. Which thread runs a band never changes its result.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tonemap_detail {

// Returns the number of bands that had to run on the calling thread (0 when every worker started).
template <class Fn>
int32_t run_bands(int32_t bands, Fn&& fn) {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(bands));
    int32_t started = 0;
    try {
        for (; started < bands; ++started) {
            const int32_t b = started;
            workers.emplace_back([&fn, b] { fn(b); });
        }
    } catch (const std::system_error&) {
        // fall through: the calling thread takes over the rest after the joins below
    }
    for (std::thread& t : workers) t.join();
    for (int32_t b = started; b < bands; ++b) fn(b);
    return bands - started;
}

// Workers kept for the length of one operation (a solver level, a set of sweeps), so that an operation
// made of many short band batches starts its threads once. Band 0 and the bands of workers that could not
// be started run on the calling thread. All workers are joined by the destructor.
class BandTeam {
public:
    explicit BandTeam(int32_t bands) : bands_(bands < 1 ? 1 : bands) {
        workers_.reserve(static_cast<std::size_t>(bands_));
        try {
            for (int32_t b = 1; b < bands_; ++b) workers_.emplace_back([this, b] { serve(b); });
        } catch (const std::system_error&) {
        }
        started_ = static_cast<int32_t>(workers_.size()) + 1;
    }
    ~BandTeam() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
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
        Job job{&fn, [](void* f, int32_t b) { (*static_cast<Fn*>(f))(b); }};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = job;
            pending_ = started_ - 1;
            ++generation_;
        }
        wake_.notify_all();
        fn(0);
        for (int32_t b = started_; b < bands_; ++b) fn(b);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    struct Job {
        void* fn;
        void (*call)(void*, int32_t);
    };

    void serve(int32_t band) {
        uint64_t seen = 0;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
                job = job_;
            }
            job.call(job.fn, band);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    int32_t bands_;
    int32_t started_ = 1;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Job job_{nullptr, nullptr};
    uint64_t generation_ = 0;
    int32_t pending_ = 0;
    bool stop_ = false;
};

}  // namespace tonemap_detail
