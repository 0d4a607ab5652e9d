// Joinable POSIX worker threads over row bands.
#include "row_bands.h"

#include <pthread.h>

#include <atomic>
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

}  // namespace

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
    std::vector<pthread_t> ids(static_cast<size_t>(threads));
    const int32_t band = rows / threads;
    int32_t started = 0;
    for (int32_t t = 0; t < threads; ++t) {
        const int32_t first = t * band;
        jobs[t] = Job{&work, first, t == threads - 1 ? rows - first : band, 0};
        if (!start_thread(&ids[t], band_entry, &jobs[t], started)) break;
        ++started;
    }
    for (int32_t t = started; t < threads; ++t) jobs[t].result = work(jobs[t].first, jobs[t].count);
    for (int32_t t = 0; t < started; ++t) pthread_join(ids[t], nullptr);
    int32_t lowest = jobs[0].result;
    for (const Job& j : jobs) lowest = j.result < lowest ? j.result : lowest;
    return lowest;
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
