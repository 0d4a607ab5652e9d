#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/band_runner.h"

namespace {

using imaging_core::WorkerPool;

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
}

// Many short batches of changing sizes back to back: every item of every batch runs exactly once, however late
// a worker comes to a batch already replaced (a stale claim would run an item of the next batch twice).
TEST(WorkerPool, EveryItemOfEveryBatchRunsOnceWithItsOwnFunction) {
    struct Case {
        int32_t threads;
        std::vector<int32_t> sizes;
    };
    const Case cases[] = {
        {1, {0, 1, 5}},
        {2, {2, 1, 3, 0, 7}},
        {4, {1, 2, 3, 4, 5, 9, 64}},
        {8, {2, 8, 3, 17, 1, 300}},
    };
    for (const Case& c : cases) {
        WorkerPool pool(c.threads);
        for (int32_t round = 0; round < 400; ++round)
            for (int32_t n : c.sizes) {
                std::vector<std::atomic<int32_t>> runs(static_cast<size_t>(n));
                const auto item = [&runs](int32_t i) { runs[static_cast<size_t>(i)].fetch_add(1); };
                pool.run(n, item);
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1)
                        << "threads " << c.threads << " round " << round << " n " << n << " item " << i;
            }
    }
}

// run() returns only when the slowest item is done, and the items really share the threads.
TEST(WorkerPool, BatchWaitsForItsSlowestItemAndUsesTheWorkers) {
    WorkerPool pool(4);
    ASSERT_EQ(pool.threads(), 4);
    std::atomic<bool> slowDone{false};
    std::vector<std::thread::id> ran(6);
    pool.run(6, [&](int32_t i) {
        ran[static_cast<size_t>(i)] = std::this_thread::get_id();
        if (i == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            slowDone.store(true);
        }
    });
    EXPECT_TRUE(slowDone.load());
    // Item 0 holds one thread for 30 ms: a free thread takes the other items meanwhile.
    bool otherThread = false;
    for (size_t i = 1; i < ran.size(); ++i) otherThread = otherThread || ran[i] != ran[0];
    EXPECT_TRUE(otherThread);
}

// Waiting costs no processor time: neither idle workers between batches nor the threads waiting for a batch's
// one slow item. Processor time, not wall time, so a loaded machine does not change the verdict.
TEST(WorkerPool, WaitingThreadsTakeNoProcessorTime) {
    WorkerPool pool(8);
    pool.run(8, [](int32_t) {});
    const double before = processCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // idle workers
    for (int k = 0; k < 3; ++k)
        pool.run(8, [](int32_t i) {  // seven threads wait on one sleeping item
            if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        });
    // Threads that polled would burn hundreds of milliseconds between them; sleeping ones a few wake-ups.
    EXPECT_LT(processCpuMs() - before, 40.0);
}

// A pool whose workers cannot be started runs every batch on the calling thread.
TEST(WorkerPool, WithoutWorkersTheCallerRunsEveryItem) {
    imaging_core::set_worker_start_failure_after(1);
    WorkerPool pool(4);
    imaging_core::set_worker_start_failure_after(-1);
    EXPECT_EQ(pool.threads(), 2);
    imaging_core::set_worker_start_failure_after(0);
    WorkerPool none(4);
    imaging_core::set_worker_start_failure_after(-1);
    EXPECT_EQ(none.threads(), 1);
    for (WorkerPool* p : {&pool, &none}) {
        std::vector<int32_t> runs(50, 0);
        std::atomic<int32_t> total{0};
        p->run(50, [&](int32_t i) {
            ++runs[static_cast<size_t>(i)];
            total.fetch_add(1);
        });
        EXPECT_EQ(total.load(), 50);
        for (int32_t r : runs) EXPECT_EQ(r, 1);
    }
}

}  // namespace

namespace {

// The kernel's ids of the threads of a run, as the work saw them (a barrier keeps each band on its own thread).
// Unlike std::thread ids, which name a stack the C library may hand to a new thread, these are not soon reused.
std::set<pid_t> workerThreadsOf(int32_t bands, const std::shared_ptr<int>& held) {
    std::mutex m;
    std::set<pid_t> ids;
    std::atomic<int32_t> arrived{0};
    imaging_core::run_bands(bands, [&, held](int32_t) {
        arrived.fetch_add(1);
        while (arrived.load() < bands) std::this_thread::yield();
        std::lock_guard lock(m);
        ids.insert(gettid());
    });
    return ids;
}

}  // namespace

// Threads are lent, not started, for each run: the next run gets the threads the last one gave back, and no
// thread keeps the work's captures once the run has returned.
TEST(Worker, ThreadsAreLentAgainAndReleaseTheWorkWhenDone) {
    auto held = std::make_shared<int>(0);
    const std::set<pid_t> first = workerThreadsOf(4, held);
    EXPECT_EQ(held.use_count(), 1);
    const std::set<pid_t> second = workerThreadsOf(4, held);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.count(gettid()), 0u);
}

namespace {

std::set<pid_t> threadsOfProcess() {
    std::set<pid_t> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(static_cast<pid_t>(std::stoi(task.path().filename().string())));
    return ids;
}

}  // namespace

// Threads started ahead are parked: they take no work of their own, and the next run is lent them instead of
// starting any.
TEST(Worker, ThreadsStartedAheadAreLentToTheNextRun) {
    constexpr int32_t kBands = 12;  // more than the other tests start
    imaging_core::prestart_workers(kBands);
    const std::set<pid_t> before = threadsOfProcess();
    EXPECT_GE(before.size(), static_cast<size_t>(kBands) + 1);
    const std::set<pid_t> used = workerThreadsOf(kBands, std::make_shared<int>(0));
    EXPECT_EQ(used.size(), static_cast<size_t>(kBands));
    for (pid_t id : used) EXPECT_EQ(before.count(id), 1u);
    EXPECT_EQ(threadsOfProcess(), before);
    imaging_core::prestart_workers(kBands);  // enough are started already
    EXPECT_EQ(threadsOfProcess(), before);
}

// Parked threads can be given back to the system, for a process whose user may have no more threads: they end
// (none that is lent), and a later run starts threads again.
TEST(Worker, ReleasedParkedThreadsEndAndLaterRunsStartNewOnes) {
    constexpr int32_t kBands = 4;
    imaging_core::prestart_workers(kBands);
    std::atomic<bool> lentRunning{false}, letGo{false};
    imaging_core::Worker lent([&] {
        lentRunning = true;
        while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!lentRunning) std::this_thread::yield();
    EXPECT_GE(imaging_core::release_parked_workers(), kBands - 1);
    // The released threads end soon after; the lent one stays and finishes its task.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         threadsOfProcess().size() > 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(threadsOfProcess().size(), 2u);
    EXPECT_EQ(imaging_core::release_parked_workers(), 0);
    letGo = true;
    lent.join();
    const std::set<pid_t> used = workerThreadsOf(kBands, std::make_shared<int>(0));
    EXPECT_EQ(used.size(), static_cast<size_t>(kBands));
}
