// Queues: the main queue hands work to the main run loop; every other queue feeds the worker pool,
// keeping serial order and barrier exclusivity itself.
#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"
#include "internal.h"

namespace {

// DISPATCH_QUEUE_CONCURRENT points here; a null attr means serial.
const dispatch_queue_attr_s kConcurrentAttr{true};

// Queues the current thread is running work of, innermost last (dispatch_sync nests).
thread_local std::vector<dispatch_queue_s*> tQueueStack;

// Marks which queue's work this thread runs, for runningOn and the current-queue label; pushes and
// pops in step, so nested dispatch_sync calls unwind correctly.
struct QueueScope {
    explicit QueueScope(dispatch_queue_s* q) { tQueueStack.push_back(q); }
    ~QueueScope() { tQueueStack.pop_back(); }
};

bool runningOn(const dispatch_queue_s* q) {
    for (auto* s : tQueueStack)
        if (s == q) return true;
    return false;
}

void checkArgs(const dispatch_queue_t& queue, const dispatch_block_t& block, const char* op) {
    if (!queue) NSException::raise(NSInvalidArgumentException, "%s: null queue", op);
    if (!block) NSException::raise(NSInvalidArgumentException, "%s: empty block", op);
}

// An exception escaping an asynchronous block has nobody to reach: report it and stop, as the platform would.
[[noreturn]] void uncaught(const dispatch_queue_s* q) {
    // Rethrows the exception being handled; uncaught is only called from inside a catch block, so
    // one always exists.
    try {
        throw;
    } catch (const std::exception& e) {
        NSLog("*** Terminating: uncaught exception in a block on queue \"%@\": %@", q->label, std::string(e.what()));
    } catch (...) {
        NSLog("*** Terminating: uncaught exception in a block on queue \"%@\"", q->label);
    }
    std::terminate();
}

// Global queues are concurrent and never treat a barrier as exclusive (see scheduleLocked); their
// lane comes from the priority.
dispatch_queue_t makeGlobal(long priority, const char* label) {
    auto q = std::make_shared<dispatch_queue_s>();
    q->label = label;
    q->concurrent = true;
    q->isGlobal = true;
    q->lane = vb::dispatch::laneForPriority(priority);
    return q;
}

}  // namespace

const dispatch_queue_attr_t DISPATCH_QUEUE_CONCURRENT = &kConcurrentAttr;

// Scheduling happens under the lock, but launching after it is released, because launch submits to
// the pool and wakes sync waiters.
void dispatch_queue_s::enqueue(Item item) {
    std::deque<std::pair<Item, bool>> ready;
    {
        std::lock_guard lock(mutex);
        items.push_back(std::move(item));
        scheduleLocked(ready);
    }
    launch(ready);
}

// Called once per started item, also for dispatch_sync items, so running and exclusiveRunning
// return to what scheduleLocked set.
void dispatch_queue_s::finish(bool exclusive) {
    std::deque<std::pair<Item, bool>> ready;
    {
        std::lock_guard lock(mutex);
        --running;
        if (exclusive) exclusiveRunning = false;
        scheduleLocked(ready);
    }
    launch(ready);
}

// Moves items that may start now into `launch`: on a serial queue one at a time; on a concurrent one
// everything up to the next barrier, and a barrier only once the queue is empty of running work.
void dispatch_queue_s::scheduleLocked(std::deque<std::pair<Item, bool>>& ready) {
    while (!items.empty() && !exclusiveRunning) {
        // Example: a private concurrent queue holding A, B, barrier C, D with nothing running
        // starts A and B (running 2), then stops at C; after both finish, C starts alone with
        // exclusiveRunning set, and D waits until C is done.
        const bool exclusive = !concurrent || (items.front().barrier && !isGlobal);
        if (exclusive && running > 0) return;
        ++running;
        if (exclusive) exclusiveRunning = true;
        ready.emplace_back(std::move(items.front()), exclusive);
        items.pop_front();
        if (exclusive) return;
    }
}

void dispatch_queue_s::launch(std::deque<std::pair<Item, bool>>& ready) {
    for (auto& [item, exclusive] : ready) {
        // A sync item is not run by the pool: its waiting caller is woken and runs the block on
        // its own thread, then calls finish itself.
        if (item.sync) {
            std::lock_guard lock(item.sync->mutex);
            item.sync->go = true;
            item.sync->cv.notify_all();
            continue;
        }
        // The lane is read at launch, so dispatch_set_target_queue affects items started after it;
        // self keeps the queue alive until finish.
        vb::dispatch::submit(static_cast<vb::dispatch::Lane>(lane.load()),
                             [self = shared_from_this(), block = std::move(item.block), exclusive = exclusive] {
                                 {
                                     QueueScope scope(self.get());
                                     try {
                                         block();
                                     } catch (...) {
                                         uncaught(self.get());
                                     }
                                 }
                                 // finish runs after the scope is popped and may launch the next
                                 // items; inFlight drops last, so it stays above zero while this
                                 // item still counts as running.
                                 self->finish(exclusive);
                                 --vb::dispatch::inFlight();
                             });
    }
}

dispatch_queue_t dispatch_get_main_queue() {
    // The queue pointer is never deleted.
    static dispatch_queue_t* main = [] {
        auto q = std::make_shared<dispatch_queue_s>();
        q->label = "com.apple.main-thread";
        q->isMain = true;
        return new dispatch_queue_t(q);
    }();
    return *main;
}

dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long) {
    static dispatch_queue_t* queues = new dispatch_queue_t[4]{
        makeGlobal(DISPATCH_QUEUE_PRIORITY_HIGH, "com.apple.root.user-initiated-qos"),
        makeGlobal(DISPATCH_QUEUE_PRIORITY_DEFAULT, "com.apple.root.default-qos"),
        makeGlobal(DISPATCH_QUEUE_PRIORITY_LOW, "com.apple.root.utility-qos"),
        makeGlobal(DISPATCH_QUEUE_PRIORITY_BACKGROUND, "com.apple.root.background-qos"),
    };
    // The array order matches the lanes kHigh to kBackground; e.g. priority 1 or -1 maps to
    // kDefault and so to the default-qos queue.
    return queues[vb::dispatch::laneForPriority(priority)];
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr) {
    auto q = std::make_shared<dispatch_queue_s>();
    q->label = label ? label : "";
    q->concurrent = attr && attr->concurrent;
    return q;
}

void dispatch_set_target_queue(const dispatch_queue_t& queue, const dispatch_queue_t& target) {
    if (!queue || queue->isMain || queue->isGlobal) return;  // the platform ignores these too
    // The target's lane is copied once, so later changes to the target are not followed; a null
    // target resets to the default lane.
    queue->lane = target ? target->lane.load() : static_cast<int>(vb::dispatch::kDefault);
}

const char* dispatch_queue_get_label(const dispatch_queue_t& queue) {
    if (!queue) return dispatch_queue_get_label(nullptr);
    return queue->label.c_str();
}

const char* dispatch_queue_get_label(std::nullptr_t) {
    // The innermost queue wins; on the main thread outside any block, the main queue's label is
    // still reported.
    if (!tQueueStack.empty()) return tQueueStack.back()->label.c_str();
    if (NSThread::isMainThread()) return dispatch_get_main_queue()->label.c_str();
    return "";
}

namespace {

void asyncItem(const dispatch_queue_t& queue, dispatch_block_t block, bool barrier, const char* op) {
    checkArgs(queue, block, op);
    // Main-queue work skips the pool and inFlight and runs on the main run loop, inside a scope so
    // runningOn and the label see the main queue.
    if (queue->isMain) {
        NSRunLoop::mainRunLoop()->performBlock([q = queue.get(), block = std::move(block)] {
            QueueScope scope(q);
            block();
        });
        return;
    }
    // A refusal throws before inFlight is raised or the item is queued, leaving nothing to undo.
    vb::dispatch::requireWorker();
    ++vb::dispatch::inFlight();
    queue->enqueue({std::move(block), barrier, nullptr});
}

void syncItem(const dispatch_queue_t& queue, const dispatch_block_t& block, bool barrier, const char* op) {
    checkArgs(queue, block, op);
    if (queue->isMain) {
        if (NSThread::isMainThread())
            NSException::raise(NSInternalInconsistencyException, "%s onto the main queue from the main thread would deadlock", op);
        NSRunLoop::mainRunLoop()->performBlockAndWait([&] {
            QueueScope scope(queue.get());
            block();
        });
        return;
    }
    // Same rule as scheduleLocked, so the later finish clears exclusiveRunning exactly when
    // scheduleLocked set it.
    const bool exclusive = !queue->concurrent || (barrier && !queue->isGlobal);
    // A plain sync onto a concurrent queue from its own block is allowed because it does not wait
    // for the running block; on a serial queue or for a barrier it would wait for the caller's own
    // item forever.
    if (runningOn(queue.get()) && (exclusive || !queue->concurrent))
        NSException::raise(NSInternalInconsistencyException, "%s onto queue \"%@\" from a block on it would deadlock", op,
                           queue->label);
    auto waiter = std::make_shared<dispatch_queue_s::SyncWaiter>();
    // The empty item holds the queue's place; launch sets go once scheduleLocked lets it start,
    // with it counted in running like any other item.
    queue->enqueue({nullptr, barrier, waiter});
    {
        std::unique_lock lock(waiter->mutex);
        waiter->cv.wait(lock, [&] { return waiter->go; });
    }
    // The exception is held so finish always runs and the queue is released before the caller sees
    // it.
    std::exception_ptr failure;
    {
        QueueScope scope(queue.get());
        try {
            block();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    queue->finish(exclusive);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    asyncItem(queue, std::move(block), false, "dispatch_async");
}

void dispatch_barrier_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    asyncItem(queue, std::move(block), true, "dispatch_barrier_async");
}

void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block) { syncItem(queue, block, false, "dispatch_sync"); }

void dispatch_barrier_sync(const dispatch_queue_t& queue, dispatch_block_t block) {
    syncItem(queue, block, true, "dispatch_barrier_sync");
}

void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block) {
    if (!queue) throw NSException(NSInvalidArgumentException, "dispatch_apply: null queue");
    if (!block) throw NSException(NSInvalidArgumentException, "dispatch_apply: empty block");
    if (iterations == 0) return;
    // On a serial queue, one dispatch_sync runs every index in order on the calling thread.
    if (!queue->concurrent) {
        dispatch_sync(queue, [&] {
            for (size_t i = 0; i < iterations; ++i) block(i);
        });
        return;
    }
    // Helpers on the queue and the caller itself claim indexes until none are left. The caller does not wait
    // for helpers that have not started (one that cannot get a thread would keep it waiting forever): it closes
    // the call once every index is claimed, and a helper that starts after that leaves without touching block.
    struct Apply {
        std::mutex mutex;
        std::condition_variable cv;
        std::atomic<size_t> next{0};
        int working = 0;
        bool closed = false;
    };
    auto apply = std::make_shared<Apply>();
    const auto claim = [iterations](Apply& a, const std::function<void(size_t)>& fn) {
        // next is atomic, so each index is claimed once; with 3 iterations the claims 0, 1 and 2
        // run and the claim of 3 ends the loop.
        for (size_t i; (i = a.next++) < iterations;) fn(i);
    };
    // fn points at the caller's block; this is valid only because Close waits for every helper
    // that got past the closed check.
    auto helper = [apply, claim, fn = &block] {
        {
            std::lock_guard lock(apply->mutex);
            if (apply->closed) return;
            ++apply->working;
        }
        claim(*apply, *fn);
        std::lock_guard lock(apply->mutex);
        if (--apply->working == 0) apply->cv.notify_all();
    };
    // Closes the call and waits for the helpers inside it, also when block throws on the caller.
    struct Close {
        Apply& a;
        ~Close() {
            std::unique_lock lock(a.mutex);
            a.closed = true;
            a.cv.wait(lock, [&] { return a.working == 0; });
        }
    } close{*apply};
    // Example: 8 hardware threads and 100 iterations give 7 helpers plus the caller; 3 iterations
    // give 2; a hardware_concurrency of 0 counts as 1, giving none.
    const size_t helpers = std::min<size_t>(iterations, std::max(1u, std::thread::hardware_concurrency())) - 1;
    try {
        // Helpers queued before a refusal still take part.
        for (size_t h = 0; h < helpers; ++h) dispatch_async(queue, helper);
    } catch (const std::system_error&) {
        // no thread for more helpers: the caller does their share
    }
    // The caller claims indexes too; Close then runs on return or on a throw and waits for started
    // helpers.
    claim(*apply, block);
}

void dispatch_once(dispatch_once_t* token, const dispatch_block_t& block) {
    if (!token) throw NSException(NSInvalidArgumentException, "dispatch_once: null token");
    // std::call_once leaves the token unset when block throws, so a later call runs block again.
    std::call_once(*token, block);
}
