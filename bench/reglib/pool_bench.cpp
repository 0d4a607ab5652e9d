// What waiting costs the imaging core's worker pools: the processor time of every thread of the process
// beyond the work itself, per iteration ("wait_cpu_ms"). Work is burnt in thread processor time, so the
// figures hold on a loaded machine, where a thread that spins while it waits takes a core from one that works.
//   reglib_bench --benchmark_filter=Pool      (argument: threads, the caller included)
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "core/band_runner.h"
#include "lookahead_pool.h"

namespace {

double processCpuMs() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
}

double threadCpuMs() {
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// Keeps the calling thread busy for `ms` of its own processor time.
void burn(double ms) {
    const double until = threadCpuMs() + ms;
    volatile uint64_t x = 0;
    while (threadCpuMs() < until)
        for (int i = 0; i < 1000; ++i) x = x + i;
}

void reportWaits(benchmark::State& state, double cpuBefore, double burntPerIteration) {
    const double spent = processCpuMs() - cpuBefore;
    state.counters["wait_cpu_ms"] = benchmark::Counter(
        spent / static_cast<double>(state.iterations()) - burntPerIteration);
}

// A pool between operations: its workers sleep.
void BM_PoolIdleWorkers(benchmark::State& state) {
    imaging_core::WorkerPool pool(static_cast<int32_t>(state.range(0)));
    pool.run(pool.threads(), [](int32_t) {});
    const double before = processCpuMs();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reportWaits(state, before, 0.0);
}
BENCHMARK(BM_PoolIdleWorkers)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One batch in which one item takes 10 ms and the others none: every other thread, the caller included,
// waits for it.
void BM_PoolBatchWaitsForOneLongItem(benchmark::State& state) {
    imaging_core::WorkerPool pool(static_cast<int32_t>(state.range(0)));
    const double before = processCpuMs();
    for (auto _ : state)
        pool.run(pool.threads(), [](int32_t i) {
            if (i == 0) burn(10.0);
        });
    reportWaits(state, before, 10.0);
}
BENCHMARK(BM_PoolBatchWaitsForOneLongItem)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Back-to-back short batches, as a solver runs them: one item of 50 microseconds per thread, 100 batches per
// iteration. Wall time shows what the hand-overs cost; wait_cpu_ms what the waits between them burn.
void BM_PoolShortBatches(benchmark::State& state) {
    imaging_core::WorkerPool pool(static_cast<int32_t>(state.range(0)));
    const int32_t n = pool.threads();
    const double before = processCpuMs();
    for (auto _ : state)
        for (int k = 0; k < 100; ++k) pool.run(n, [](int32_t) { burn(0.05); });
    reportWaits(state, before, 100 * n * 0.05);
}
BENCHMARK(BM_PoolShortBatches)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sample search's pool: one job of 10 ms, taken by a worker, and a few of none; the caller judges what is
// left and waits for the long one's result.
void BM_PoolLookaheadCallerWaitsForALongJob(benchmark::State& state) {
    struct Job {
        double ms = 0;
    };
    auto judge = [](Job& j, const LookaheadPool<Job>::Ticket&) { burn(j.ms); };
    LookaheadPool<Job> pool(static_cast<int32_t>(state.range(0)), judge);
    const double before = processCpuMs();
    for (auto _ : state) {
        int64_t last = 0;
        for (int k = 0; k < 4; ++k) {
            pool.next().ms = k == 0 ? 10.0 : 0.0;
            last = pool.publish();
        }
        pool.wake();
        // A worker takes the long job (the caller would otherwise judge it itself).
        while (!pool.started(last - 3)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (int64_t id = last - 3; id <= last; ++id)
            while (!pool.done(id)) pool.idle(id);
    }
    reportWaits(state, before, 10.0);
}
BENCHMARK(BM_PoolLookaheadCallerWaitsForALongJob)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
