// Tasks at work: a chain of n continuations (each hops to the global queue) and a task dependent on n
// tasks completed together.
//
//   facebook_bench --benchmark_filter='Task'
#include "facebook/FBTask.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Waits for task without the main-thread warning: a continuation signals a semaphore.
void await(const std::shared_ptr<FBTask>& task) {
    // The semaphore starts at 0, so the wait below blocks until the continuation signals once.
    auto done = dispatch_semaphore_create(0);
    // The continuation's own result is never read; it exists only to signal.
    task->dependentTaskWithBlock([done](const std::shared_ptr<FBTask>&) -> Value {
        dispatch_semaphore_signal(done);
        return nullptr;
    });
    // There is no time-out, so a task that never completes leaves the benchmark blocked here.
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
}

void BM_TaskContinuationChain(benchmark::State& state) {
    const auto length = state.range(0);
    for (auto _ : state) {
        // A fresh source each iteration keeps the chain uncompleted while all continuations are
        // attached, so the whole chain runs only after setResult below.
        auto root = FBTaskCompletionSource::taskCompletionSource();
        auto tail = root->task();
        for (int64_t i = 0; i < length; ++i) {
            // Each step adds 1 to the result before it: with length 1000, the root's 0 becomes
            // 1000 at the tail, which the check after await expects.
            tail = tail->dependentTaskWithBlock(
                [](const std::shared_ptr<FBTask>& t) -> Value { return t->result().intValue() + 1; });
        }
        root->setResult(0);
        await(tail);
        if (tail->result().intValue() != length) state.SkipWithError("chain lost a step");
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_TaskContinuationChain)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TaskDependentOnTasks(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        // The sources are kept so their results can be set after the dependent task already
        // exists.
        std::vector<std::shared_ptr<FBTaskCompletionSource>> sources(count);
        std::vector<std::shared_ptr<FBTask>> tasks(count);
        for (size_t i = 0; i < count; ++i) {
            sources[i] = FBTaskCompletionSource::taskCompletionSource();
            tasks[i] = sources[i]->task();
        }
        auto all = FBTask::taskDependentOnTasks(tasks);
        // Results are set in index order after the combined task is made, so it can complete only
        // once the last one is set; the combined result is not checked.
        for (size_t i = 0; i < count; ++i) sources[i]->setResult(static_cast<int>(i));
        await(all);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_TaskDependentOnTasks)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
