// Joinable POSIX worker threads over row bands.
#include "row_bands.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace fusion_detail {
namespace {

std::atomic<int32_t> g_failAfter{-1};

struct Job {
    const BandWork* work;
    int32_t first;
    int32_t count;
    int32_t result;
};

void* band_entry(void* arg) {
    Job* job = static_cast<Job*>(arg);
    job->result = (*job->work)(job->first, job->count);
    return nullptr;
}

struct TaskJob {
    const std::function<void(int32_t)>* task;
    int32_t index;
};

void* task_entry(void* arg) {
    TaskJob* job = static_cast<TaskJob*>(arg);
    (*job->task)(job->index);
    return nullptr;
}

bool start_thread(pthread_t* t, void* (*entry)(void*), void* arg, int32_t started) {
    const int32_t limit = g_failAfter.load();
    if (limit >= 0 && started >= limit) return false;
    return pthread_create(t, nullptr, entry, arg) == 0;
}

// Workers kept for one fusion call (see WorkerCrewScope), so that the many short stages of a pass do not each
// pay for starting and joining threads. One caller at a time; each job is a set of bands that the caller and
// the workers take in turn until none is left. The workers are joined when the crew is destroyed.
class Crew {
public:
    Crew() = default;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    ~Crew() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (pthread_t id : ids_) pthread_join(id, nullptr);
    }

    // Runs band(0..bands-1) with up to `workers` helper threads; false (nothing run) when the crew is busy
    // (a nested call) or no helper could be started.
    bool run(int32_t workers, int32_t bands, const std::function<void(int32_t)>& band) {
        std::unique_lock<std::mutex> use(use_, std::try_to_lock);
        if (!use.owns_lock()) return false;
        std::unique_lock<std::mutex> lk(mu_);
        while (static_cast<int32_t>(ids_.size()) < workers) {
            pthread_t id;
            if (pthread_create(&id, nullptr, worker_entry, this) != 0) break;
            ids_.push_back(id);
        }
        if (ids_.empty()) return false;
        job_ = &band;
        bands_ = bands;
        next_ = 0;
        finished_ = 0;
        ++generation_;
        wake_.notify_all();
        take_bands(lk);
        done_.wait(lk, [&] { return finished_ == bands_; });
        job_ = nullptr;
        bands_ = 0;
        return true;
    }

private:
    static void* worker_entry(void* arg) {
        static_cast<Crew*>(arg)->loop();
        return nullptr;
    }

    void loop() {
        std::unique_lock<std::mutex> lk(mu_);
        uint64_t seen = generation_;
        for (;;) {
            wake_.wait(lk, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            take_bands(lk);
        }
    }

    // Runs bands until none is left to take; called with mu_ held, which it drops around each band.
    void take_bands(std::unique_lock<std::mutex>& lk) {
        while (next_ < bands_) {
            const int32_t b = next_++;
            const std::function<void(int32_t)>* job = job_;
            lk.unlock();
            (*job)(b);
            lk.lock();
            if (++finished_ == bands_) done_.notify_all();
        }
    }

    std::mutex use_;
    std::mutex mu_;
    std::condition_variable wake_, done_;
    std::vector<pthread_t> ids_;
    bool stopping_ = false;
    uint64_t generation_ = 0;
    const std::function<void(int32_t)>* job_ = nullptr;
    int32_t bands_ = 0, next_ = 0, finished_ = 0;
};

// The crew of the fusion call running on this thread, if any; worker threads have none.
thread_local Crew* t_crew = nullptr;

}  // namespace

WorkerCrewScope::WorkerCrewScope() {
    if (t_crew) return;
    t_crew = new Crew;
    owner_ = true;
}

WorkerCrewScope::~WorkerCrewScope() {
    if (!owner_) return;
    delete t_crew;
    t_crew = nullptr;
}

void set_thread_start_failure_after(int32_t n) { g_failAfter.store(n); }

int32_t run_row_bands(int32_t threads, int32_t rows, const BandWork& work) {
    if (threads < 2) return work(0, rows);
    std::vector<Job> jobs(static_cast<size_t>(threads));
    std::vector<pthread_t> ids(static_cast<size_t>(threads));
    const int32_t band = rows / threads;
    int32_t started = 0;
    for (int32_t t = 0; t < threads; ++t) {
        const int32_t first = t * band;
        const int32_t count = t == threads - 1 ? rows - first : band;
        jobs[t] = Job{&work, first, count, 0};
        if (!start_thread(&ids[t], band_entry, &jobs[t], started)) break;
        ++started;
    }
    for (int32_t t = 0; t < started; ++t) pthread_join(ids[t], nullptr);
    if (started < threads) return work(0, rows);
    return jobs[threads - 1].result;
}

int32_t run_large_row_bands(int32_t threads, int32_t rows, size_t rowSamples, const BandWork& work,
                            size_t minSamples) {
    if (threads < 2 || rows < 2 * threads || static_cast<size_t>(rows) * rowSamples < minSamples)
        return work(0, rows);
    std::vector<Job> jobs(static_cast<size_t>(threads));
    const int32_t band = rows / threads;
    for (int32_t t = 0; t < threads; ++t) {
        const int32_t first = t * band;
        jobs[t] = Job{&work, first, t == threads - 1 ? rows - first : band, 0};
    }
    auto lowest_result = [&] {
        int32_t lowest = jobs[0].result;
        for (const Job& j : jobs) lowest = j.result < lowest ? j.result : lowest;
        return lowest;
    };
    // The workers of the enclosing fusion call, unless there is none, the thread-start failure hook is armed or
    // the crew is busy (a nested call): then threads of this call's own, as the weight maps use.
    if (t_crew && g_failAfter.load() < 0 &&
        t_crew->run(threads - 1, threads, [&](int32_t t) { band_entry(&jobs[static_cast<size_t>(t)]); }))
        return lowest_result();
    std::vector<pthread_t> ids(static_cast<size_t>(threads));
    int32_t started = 0;
    for (int32_t t = 0; t < threads; ++t) {
        if (!start_thread(&ids[t], band_entry, &jobs[t], started)) break;
        ++started;
    }
    for (int32_t t = started; t < threads; ++t) jobs[t].result = work(jobs[t].first, jobs[t].count);
    for (int32_t t = 0; t < started; ++t) pthread_join(ids[t], nullptr);
    return lowest_result();
}

void run_task_groups(int32_t threads, int32_t count, const std::function<void(int32_t)>& task) {
    if (threads < 2) {
        for (int32_t i = 0; i < count; ++i) task(i);
        return;
    }
    for (int32_t base = 0; base < count; base += threads) {
        const int32_t group = count - base < threads ? count - base : threads;
        std::vector<TaskJob> jobs(static_cast<size_t>(group));
        std::vector<pthread_t> ids(static_cast<size_t>(group));
        int32_t started = 0;
        for (int32_t k = 0; k < group; ++k) {
            jobs[k] = TaskJob{&task, base + k};
            if (!start_thread(&ids[k], task_entry, &jobs[k], started)) break;
            ++started;
        }
        for (int32_t k = 0; k < started; ++k) pthread_join(ids[k], nullptr);
        for (int32_t k = started; k < group; ++k) task(base + k);
    }
}

}  // namespace fusion_detail
