// Pieces shared by the dispatch sources.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "dispatch/dispatch.h"

namespace vb::dispatch {

// Priority lanes of the worker pool, highest first.
enum Lane { kHigh = 0, kDefault = 1, kLow = 2, kBackground = 3, kLaneCount = 4 };
Lane laneForPriority(long priority);
// Starts the pool's first worker if it has none; throws std::system_error ("cannot start a thread: ...") when
// the system refuses it. Work is queued only once a worker exists, so that queued work always has one to
// wait for (workers never end).
void requireWorker();
// Runs job on a pool worker; the pool grows while every worker is busy (up to a cap). When the system refuses
// a new worker, the job waits for a busy one.
void submit(Lane lane, std::function<void()> job);

std::atomic<size_t>& inFlight();
// Seconds since 1970 for a dispatch time (infinity for FOREVER).
double deadlineSeconds(dispatch_time_t t);

}  // namespace vb::dispatch

struct dispatch_queue_s : std::enable_shared_from_this<dispatch_queue_s> {
    struct SyncWaiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool go = false;
    };
    struct Item {
        dispatch_block_t block;
        bool barrier = false;
        std::shared_ptr<SyncWaiter> sync;  // set for dispatch_sync: the caller runs the block itself
    };

    std::string label;
    bool concurrent = false;
    bool isMain = false;
    bool isGlobal = false;
    std::atomic<int> lane{vb::dispatch::kDefault};

    std::mutex mutex;
    std::deque<Item> items;
    int running = 0;
    bool exclusiveRunning = false;

    void enqueue(Item item);
    void finish(bool exclusive);

private:
    void scheduleLocked(std::deque<std::pair<Item, bool>>& launch);
    void launch(std::deque<std::pair<Item, bool>>& launch);
};
