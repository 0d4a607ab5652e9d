// Zero-filled work buffers, large ones advised for 2 MiB pages.
#include <cstdlib>

#include "core/big_buffer.h"

namespace imaging_core {
void* acquire_zeroed(std::size_t bytes) noexcept {
    // From the heap: fresh blocks come as the kernel's zero pages and are not cleared again, and a block that
    // reuses memory freed earlier in the run (a program that keeps freed memory, as vindlebarr does) adds
    // nothing to the resident set.
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (p != nullptr && bytes >= kHugePage) advise_huge_pages(p, bytes);
    return p;
}

void release_zeroed(void* p, std::size_t /*bytes*/) noexcept { std::free(p); }

}  // namespace imaging_core
