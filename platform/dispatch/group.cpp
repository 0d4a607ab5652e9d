// Groups: a member count, waiters and notify blocks queued when the count returns to zero.
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/NSException.h"
#include "internal.h"

// Tracks a group's member count under its mutex: enter raises it, and the leave that brings it
// back to zero takes all pending notify blocks, wakes every waiter on cv, and queues those blocks
// once the lock is released. Notify and wait read the same count, so a notify added while members
// remain is held until that last leave, and one added to an empty group is queued at once.
// dispatch_group_async pairs an enter with a leave around its block.
struct dispatch_group_s {
    std::mutex mutex;
    std::condition_variable cv;
    long members = 0;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifies;
};

dispatch_group_t dispatch_group_create() { return std::make_shared<dispatch_group_s>(); }

void dispatch_group_enter(const dispatch_group_t& group) {
    if (!group) throw NSException(NSInvalidArgumentException, "dispatch_group_enter: null group");
    std::lock_guard lock(group->mutex);
    ++group->members;
}

void dispatch_group_leave(const dispatch_group_t& group) {
    if (!group) throw NSException(NSInvalidArgumentException, "dispatch_group_leave: null group");
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> ready;
    {
        std::lock_guard lock(group->mutex);
        if (group->members == 0)
            throw NSException(NSInternalInconsistencyException, "unbalanced call to dispatch_group_leave()");
        // Only the leave that reaches zero goes on: with two members, the first leave returns here
        // and the second swaps out the notifies.
        if (--group->members > 0) return;
        ready.swap(group->notifies);
        group->cv.notify_all();
    }
    // Queued after the lock is released, so dispatch_async is never called with the group mutex
    // held.
    for (auto& [q, b] : ready) dispatch_async(q, std::move(b));
}

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!block) throw NSException(NSInvalidArgumentException, "dispatch_group_async: empty block");
    dispatch_group_enter(group);
    try {
        dispatch_async(queue, [group, block = std::move(block)] {
            // Leaving from a destructor means the group is left even when block throws; g refers
            // to the lambda's own copy of group.
            struct Leave {
                const dispatch_group_t& g;
                ~Leave() { dispatch_group_leave(g); }
            } leave{group};
            block();
        });
    } catch (...) {
        dispatch_group_leave(group);
        throw;
    }
}

void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!group || !queue || !block) throw NSException(NSInvalidArgumentException, "dispatch_group_notify: null argument");
    {
        std::lock_guard lock(group->mutex);
        // Checked under the same lock as leave, so a notify either joins the list before the last
        // leave swaps it out or sees zero and is queued now.
        if (group->members > 0) {
            group->notifies.emplace_back(queue, std::move(block));
            return;
        }
    }
    dispatch_async(queue, std::move(block));
}

long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout) {
    if (!group) throw NSException(NSInvalidArgumentException, "dispatch_group_wait: null group");
    std::unique_lock lock(group->mutex);
    // FOREVER becomes an infinite deadline; the result is 0 only when the count reached zero.
    bool emptied = vb::Clock::waitUntil(lock, group->cv, vb::dispatch::deadlineSeconds(timeout),
                                        [&] { return group->members == 0; });
    return emptied ? 0 : 1;
}
