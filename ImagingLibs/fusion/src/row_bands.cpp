// Row bands of the fusion stages on the imaging core's workers.
#include "row_bands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/band_runner.h"

namespace fusion_detail {
namespace {

struct Band {
    int32_t first;
    int32_t count;
    int32_t result;
};

std::vector<Band> split_rows(int32_t threads, int32_t rows) {
    std::vector<Band> bands(static_cast<size_t>(threads));
    const int32_t size = rows / threads;
    for (int32_t t = 0; t < threads; ++t) {
        const int32_t first = t * size;
        bands[static_cast<size_t>(t)] = Band{first, t == threads - 1 ? rows - first : size, 0};
    }
    return bands;
}

// Workers kept for one fusion call (see WorkerCrewScope), so that the many short stages of a pass do not each
// pay for starting and joining threads. The pool grows when a stage asks for more threads than it has.
struct Crew {
    std::unique_ptr<imaging_core::WorkerPool> pool;
    bool busy = false;  // a stage is running on the pool: a nested stage starts threads of its own
};

// The crew of the fusion call running on this thread, if any; worker threads have none.
thread_local Crew* t_crew = nullptr;

template <class Fn>
void run_on_workers(int32_t threads, int32_t n, Fn&& fn) {
    Crew* crew = t_crew;
    if (crew == nullptr || crew->busy) {
        // Threads started for the call, at most `threads`, each taking every threads-th item.
        const int32_t started = n < threads ? n : threads;
        imaging_core::run_bands(started, [&](int32_t t) {
            for (int32_t i = t; i < n; i += started) fn(i);
        });
        return;
    }
    if (!crew->pool || crew->pool->threads() < threads) crew->pool = std::make_unique<imaging_core::WorkerPool>(threads);
    crew->busy = true;
    crew->pool->run(n, fn);
    crew->busy = false;
}

// Whether a stage is worth splitting over `threads` workers (see run_large_row_bands).
bool worth_splitting(int32_t threads, int32_t rows, size_t rowSamples, size_t minSamples) {
    return threads >= 2 && rows >= 2 * threads && static_cast<size_t>(rows) * rowSamples >= minSamples;
}

// The bands of a stage worth splitting, taken in order as threads come free: each a 2 x threads-th of the rows
// still left, so that the bands shrink towards the end of the stage and the threads finish close together,
// however late one of them woke or however much one was slowed by sharing its processor; none under
// kBandSamples samples or two rows, so that a band still pays for its hand-out and its row buffers.
std::vector<Band> split_stage(int32_t threads, int32_t rows, size_t rowSamples) {
    constexpr size_t kBandSamples = size_t{1} << 14;
    const int32_t smallest = static_cast<int32_t>(
        std::max<size_t>(2, (kBandSamples + rowSamples - 1) / std::max<size_t>(rowSamples, 1)));
    std::vector<Band> bands;
    for (int32_t first = 0; first < rows;) {
        const int32_t left = rows - first;
        int32_t count = std::max(smallest, (left + 2 * threads - 1) / (2 * threads));
        if (left - count < smallest) count = left;  // no sliver at the end
        bands.push_back(Band{first, count, 0});
        first += count;
    }
    return bands;
}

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

int32_t run_row_bands(int32_t threads, int32_t rows, const BandWork& work) {
    if (threads < 2) return work(0, rows);
    std::vector<Band> bands = split_rows(threads, rows);
    run_on_workers(threads, threads, [&](int32_t t) {
        Band& b = bands[static_cast<size_t>(t)];
        b.result = work(b.first, b.count);
    });
    return bands.back().result;
}

int32_t run_large_row_bands(int32_t threads, int32_t rows, size_t rowSamples, const BandWork& work,
                            size_t minSamples) {
    if (!worth_splitting(threads, rows, rowSamples, minSamples)) return work(0, rows);
    std::vector<Band> bands = split_stage(threads, rows, rowSamples);
    run_on_workers(threads, static_cast<int32_t>(bands.size()), [&](int32_t t) {
        Band& b = bands[static_cast<size_t>(t)];
        b.result = work(b.first, b.count);
    });
    int32_t lowest = bands[0].result;
    for (const Band& b : bands) lowest = b.result < lowest ? b.result : lowest;
    return lowest;
}

int32_t run_row_jobs(int32_t threads, const std::vector<RowJob>& jobs, size_t minSamples) {
    struct Item {
        const RowJob* job;
        int32_t first, count;
    };
    std::vector<Item> items;
    bool split = false;
    for (const RowJob& job : jobs) {
        if (job.rows <= 0) continue;
        if (!worth_splitting(threads, job.rows, job.rowSamples, minSamples)) {
            items.push_back({&job, 0, job.rows});
            continue;
        }
        split = true;
        for (const Band& b : split_stage(threads, job.rows, job.rowSamples)) items.push_back({&job, b.first, b.count});
    }
    // Handed out largest first, so that the small items fill the ends of the threads' turns.
    if (split)
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return static_cast<size_t>(a.count) * a.job->rowSamples > static_cast<size_t>(b.count) * b.job->rowSamples;
        });
    std::vector<int32_t> results(items.size(), 0);
    const auto one = [&](int32_t i) {
        const Item& it = items[static_cast<size_t>(i)];
        results[static_cast<size_t>(i)] = it.job->work(it.first, it.count);
    };
    const int32_t n = static_cast<int32_t>(items.size());
    if (split)
        run_on_workers(threads, n, one);
    else
        for (int32_t i = 0; i < n; ++i) one(i);
    int32_t lowest = 0;
    for (size_t i = 0; i < results.size(); ++i) lowest = i == 0 || results[i] < lowest ? results[i] : lowest;
    return lowest;
}

RowJob clear_job(void* p, size_t bytes) {
    constexpr size_t kBlock = size_t{1} << 16;
    uint8_t* at = static_cast<uint8_t*>(p);
    return {static_cast<int32_t>((bytes + kBlock - 1) / kBlock), kBlock, [=](int32_t first, int32_t count) {
                const size_t from = static_cast<size_t>(first) * kBlock;
                const size_t to = std::min(bytes, static_cast<size_t>(first + count) * kBlock);
                if (to > from) std::memset(at + from, 0, to - from);
                return count;
            }};
}

void run_tasks(int32_t threads, int32_t count, const std::function<void(int32_t)>& task) {
    if (threads < 2 || count < 2) {
        for (int32_t i = 0; i < count; ++i) task(i);
        return;
    }
    run_on_workers(threads, count, [&](int32_t i) { task(i); });
}

}  // namespace fusion_detail
