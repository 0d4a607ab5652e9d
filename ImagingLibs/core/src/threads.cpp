#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/band_runner.h"

namespace imaging_core {

int32_t processor_count() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return clamp_thread_count(static_cast<int32_t>(n > kMaxThreads ? kMaxThreads : n));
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
