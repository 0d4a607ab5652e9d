// Counting semaphores with clock-based time-outs.
#include "Foundation/Clock.h"
#include "Foundation/NSException.h"
#include "internal.h"

// value counts available permits; waiting counts threads inside dispatch_semaphore_wait so that
// signal knows whether to notify.
struct dispatch_semaphore_s {
    std::mutex mutex;
    std::condition_variable cv;
    long value = 0;
    long waiting = 0;
};

dispatch_semaphore_t dispatch_semaphore_create(long value) {
    if (value < 0) return nullptr;
    auto s = std::make_shared<dispatch_semaphore_s>();
    s->value = value;
    return s;
}

long dispatch_semaphore_wait(const dispatch_semaphore_t& s, dispatch_time_t timeout) {
    if (!s) throw NSException(NSInvalidArgumentException, "dispatch_semaphore_wait: null semaphore");
    std::unique_lock lock(s->mutex);
    ++s->waiting;
    // The predicate rechecks value under the lock, so a spurious wake never takes a permit; on
    // time-out it returns 1 and value is untouched.
    bool taken = vb::Clock::waitUntil(lock, s->cv, vb::dispatch::deadlineSeconds(timeout), [&] { return s->value > 0; });
    --s->waiting;
    if (!taken) return 1;
    --s->value;
    return 0;
}

long dispatch_semaphore_signal(const dispatch_semaphore_t& s) {
    if (!s) throw NSException(NSInvalidArgumentException, "dispatch_semaphore_signal: null semaphore");
    std::lock_guard lock(s->mutex);
    ++s->value;
    // The permit is added either way; 1 reports that a waiter was notified.
    if (s->waiting == 0) return 0;
    s->cv.notify_one();
    return 1;
}
