// The dispatch stand-in: main, global, serial and concurrent queues, groups, semaphores and timed work.
//
//   dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] {
//       auto result = render();
//       dispatch_async(dispatch_get_main_queue(), [result] { show(result); });   // served by the main run loop
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

struct dispatch_queue_s;
struct dispatch_group_s;
struct dispatch_semaphore_s;
struct dispatch_queue_attr_s {
    bool concurrent;
};

using dispatch_queue_t = std::shared_ptr<dispatch_queue_s>;
using dispatch_group_t = std::shared_ptr<dispatch_group_s>;
using dispatch_semaphore_t = std::shared_ptr<dispatch_semaphore_s>;
using dispatch_queue_attr_t = const dispatch_queue_attr_s*;
using dispatch_block_t = std::function<void()>;
using dispatch_once_t = std::once_flag;
// Nanoseconds since 1970 on the one clock (real or virtual); 0 means now, ~0 means forever.
using dispatch_time_t = uint64_t;

inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
inline constexpr int64_t NSEC_PER_SEC = 1000000000ll;
inline constexpr int64_t NSEC_PER_MSEC = 1000000ll;
inline constexpr int64_t NSEC_PER_USEC = 1000ll;
inline constexpr int64_t USEC_PER_SEC = 1000000ll;

inline constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
inline constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768;

inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_SERIAL = nullptr;
extern const dispatch_queue_attr_t DISPATCH_QUEUE_CONCURRENT;
// Passed to dispatch_queue_get_label: the label of the queue running the caller.
inline constexpr std::nullptr_t DISPATCH_CURRENT_QUEUE_LABEL = nullptr;

// The queue served by the main thread's run loop.
dispatch_queue_t dispatch_get_main_queue();
// One shared concurrent queue per priority (HIGH, DEFAULT, LOW, BACKGROUND); other values give DEFAULT.
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags);
// A new serial (attr DISPATCH_QUEUE_SERIAL) or concurrent queue; label may be null.
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
// Work of queue runs at target's priority (a global queue's; otherwise the target's own priority).
void dispatch_set_target_queue(const dispatch_queue_t& queue, const dispatch_queue_t& target);
// The queue's label ("" when none); with DISPATCH_CURRENT_QUEUE_LABEL the label of the queue running
// the caller ("com.apple.main-thread" on main, "" outside any queue).
const char* dispatch_queue_get_label(const dispatch_queue_t& queue);
const char* dispatch_queue_get_label(std::nullptr_t);

// Queues block. A null queue or empty block raises NSInvalidArgumentException.
void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
// Runs block on queue and waits for it (it runs on the calling thread when the queue allows). Raises
// NSInternalInconsistencyException instead of deadlocking when the caller already runs on that serial
// queue (or on main for the main queue). An exception thrown by block reaches the caller.
void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block);
// On a concurrent queue the block runs alone: after all work queued before it, before all work after it.
// On a serial or global queue these are plain async / sync.
void dispatch_barrier_async(const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_barrier_sync(const dispatch_queue_t& queue, dispatch_block_t block);
// Queues block at when (see dispatch_time); with a virtual clock it fires as the clock is advanced.
void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block);
// Runs block(i) for i in [0, iterations) on queue (in parallel on a concurrent one) and waits.
void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block);
// Runs block once per token for the life of the program, even under concurrent first calls.
void dispatch_once(dispatch_once_t* token, const dispatch_block_t& block);

// when + delta nanoseconds on the clock (when may be DISPATCH_TIME_NOW; FOREVER stays FOREVER).
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
dispatch_time_t dispatch_walltime(const void* when, int64_t delta);  // when must be null (now)

dispatch_group_t dispatch_group_create();
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_group_enter(const dispatch_group_t& group);
// Raises NSInternalInconsistencyException when it has no matching enter.
void dispatch_group_leave(const dispatch_group_t& group);
// Queues block on queue once every member has left (at once when the group is empty).
void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
// 0 when the group emptied before timeout, non-zero when the time ran out.
long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout);

// nullptr for a negative value, as the platform answers.
dispatch_semaphore_t dispatch_semaphore_create(long value);
// 0 when the semaphore was taken, non-zero when timeout passed first.
long dispatch_semaphore_wait(const dispatch_semaphore_t& semaphore, dispatch_time_t timeout);
// Non-zero when a waiting thread was woken.
long dispatch_semaphore_signal(const dispatch_semaphore_t& semaphore);

namespace vb {
// Blocks queued on or running in non-main queues right now (the test fixture waits for 0).
size_t dispatchWorkInFlight();
// Drops every dispatch_after entry not yet fired (tests start from a clean clock).
void dispatchCancelPendingAfter();
// Work queued for the pool that has found no worker for graceSeconds, while the system refused a new one (and
// refuses it again now): the refusal ("cannot start a thread: ..."), for a caller that waits on that work and
// would otherwise wait forever. Nothing while the work has a worker or may still get one.
std::optional<std::system_error> dispatchStarvation(double graceSeconds = 2);
}  // namespace vb
