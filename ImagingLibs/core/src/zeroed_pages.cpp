// Zero-filled work buffers, large ones on 2 MiB pages.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "core/big_buffer.h"

namespace imaging_core {
namespace {

std::size_t mapped_size(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* acquire_zeroed(std::size_t bytes) noexcept {
    if (bytes < kHugePage) return std::calloc(bytes ? bytes : 1, 1);
    const std::size_t size = mapped_size(bytes);
    if (size < bytes || size + kHugePage < size) return nullptr;
    // Over-map by one huge page and trim both ends, so the block starts on a 2 MiB boundary.
    void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > begin) munmap(raw, aligned - begin);
    const std::size_t tail = begin + size + kHugePage - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // a hint; refused advice leaves 4 KiB pages
#endif
    return reinterpret_cast<void*>(aligned);
}

void release_zeroed(void* p, std::size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes < kHugePage)
        std::free(p);
    else
        munmap(p, mapped_size(bytes));
}

}  // namespace imaging_core
