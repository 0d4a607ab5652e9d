#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/band_runner.h"

namespace imaging_core {

int32_t processor_count() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return clamp_thread_count(static_cast<int32_t>(n > kMaxThreads ? kMaxThreads : n));
}

int32_t usable_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return processor_count();
    return clamp_thread_count(static_cast<int32_t>(CPU_COUNT(&set)));
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel compares the word itself");

void futex_wait(std::atomic<uint32_t>& word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>& word, int32_t count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace imaging_core
