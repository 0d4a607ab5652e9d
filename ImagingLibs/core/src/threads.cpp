#include <unistd.h>

#include "core/band_runner.h"

namespace imaging_core {

int32_t processor_count() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return clamp_thread_count(static_cast<int32_t>(n > kMaxThreads ? kMaxThreads : n));
}

}  // namespace imaging_core
