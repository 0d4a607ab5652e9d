#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "lookahead_pool.h"

namespace {

struct Job {
    int64_t input = 0;
    bool slow = false;  // tells the pool that it runs long
    int64_t output = 0;
    std::thread::id judgedOn;
    bool finished = false;
};

Job job(int64_t input, bool slow = false) {
    Job j;
    j.input = input;
    j.slow = slow;
    return j;
}

// Every published job is judged once to the end, or dropped, whatever the threads; the caller waits for each in
// turn, with one queued job in three dropped before anyone could need it.
TEST(LookaheadPool, EveryKeptJobIsJudgedWhateverTheThreads) {
    for (int32_t threads : {1, 2, 4}) {
        auto judge = [](Job& j, const LookaheadPool<Job>::Ticket& t) {
            if (t.dropped()) return;
            j.output = j.input * j.input;
            j.finished = true;
        };
        LookaheadPool<Job> pool(threads, judge);
        constexpr int64_t kJobs = 3000;  // more than the ring holds, so that slots are reused
        for (int64_t id = 0; id < kJobs; ++id) {
            Job& j = pool.next();
            j = job(id);
            ASSERT_EQ(pool.publish(), id);
            if (id % 3 == 2) pool.dropFrom(id);
            pool.wake();
            if (id % 3 == 1)
                for (int64_t k = id - 1; k <= id; ++k) {
                    while (!pool.done(k)) pool.idle(k);
                    EXPECT_TRUE(pool.result(k).finished) << threads << " threads, job " << k;
                    EXPECT_EQ(pool.result(k).output, k * k) << threads << " threads, job " << k;
                }
        }
    }
}

// With two workers, a job that runs long while the caller judges it goes back to a worker, which judges it
// again: the caller can go on with the results it waits for. Whoever takes it first, its result comes from a
// worker.
TEST(LookaheadPool, ALongJobOnTheCallersThreadIsFinishedByAWorker) {
    std::atomic<int32_t> runs{0};
    auto judge = [&runs](Job& j, const LookaheadPool<Job>::Ticket& t) {
        runs.fetch_add(1);
        if (j.slow && t.runsLong()) return;  // handed back
        j.output = j.input + 1;
        j.judgedOn = std::this_thread::get_id();
        j.finished = true;
    };
    for (int round = 0; round < 20; ++round) {
        runs.store(0);
        LookaheadPool<Job> pool(3, judge);
        pool.next() = job(41, true);
        const int64_t id = pool.publish();
        pool.wake();
        pool.idleUntil(id, [&] { return pool.done(id) || pool.runsLong(id); });
        EXPECT_TRUE(pool.runsLong(id) || pool.done(id));
        while (!pool.done(id)) pool.idle(id);
        EXPECT_TRUE(pool.result(id).finished);
        EXPECT_EQ(pool.result(id).output, 42);
        EXPECT_NE(pool.result(id).judgedOn, std::this_thread::get_id());
        EXPECT_LE(runs.load(), 2);
    }
}

// A job the caller judges while it waits goes back to a worker as soon as what the caller waits for comes in:
// here the awaited job finishes only once the other has started, wherever each runs.
TEST(LookaheadPool, TheCallerLeavesItsOwnJobWhenTheResultItWaitsForIsIn) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> otherStarted{false};
        std::atomic<int32_t> runs{0};
        auto judge = [&](Job& j, const LookaheadPool<Job>::Ticket& t) {
            if (j.input == 0) {  // the awaited job
                while (!otherStarted.load()) std::this_thread::yield();
            } else {
                runs.fetch_add(1);
                otherStarted.store(true);
                while (!t.dropped())
                    if (t.callerWanted() || std::this_thread::get_id() != j.judgedOn) break;
                if (t.handedBack()) return;
            }
            j.output = j.input + 1;
            j.judgedOn = std::this_thread::get_id();
            j.finished = true;
        };
        LookaheadPool<Job> pool(3, judge);
        pool.next() = job(0);
        const int64_t awaited = pool.publish();
        Job& other = pool.next();
        other = job(1);
        other.judgedOn = std::this_thread::get_id();  // the caller's thread, where the job waits to be left
        const int64_t second = pool.publish();
        pool.wake();
        while (!pool.done(awaited)) pool.idle(awaited);
        while (!pool.done(second)) pool.idle(second);
        EXPECT_TRUE(pool.result(second).finished);
        EXPECT_NE(pool.result(second).judgedOn, std::this_thread::get_id());
        EXPECT_LE(runs.load(), 2);
    }
}

}  // namespace
