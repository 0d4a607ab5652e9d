#include "Heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace cli {
namespace {

constexpr int kKeepBelow = 1 << 30;  // blocks under 1 GiB come from the heap and return to it
constexpr uintptr_t kHugePage = uintptr_t{1} << 21;
constexpr uintptr_t kSmallPage = uintptr_t{1} << 12;

}  // namespace

void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, kKeepBelow);
    mallopt(M_TRIM_THRESHOLD, kKeepBelow);
    mallopt(M_ARENA_MAX, 1);  // the decoders' threads fill the same heap the merge reuses
}

void reserveHugePageHeap(std::size_t bytes) {
    bytes = std::min(bytes, kMaxHugePageHeap);
    if (bytes < 2 * kHugePage) return;
    void* block = std::malloc(bytes);  // below the mapping threshold: the heap's top grows by it
    if (!block) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    // The ends of the block that are not whole 2 MiB pages (up to 2 MiB each, placed wherever the heap happened
    // to stand) would fault in 4 KiB at a time under the first photos decoded into them: fault them in at once.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kSmallPage - 1) & ~(kSmallPage - 1);
    if (begin > first) madvise(reinterpret_cast<void*>(first), begin - first, MADV_POPULATE_WRITE);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kSmallPage - 1);
    if (last > end) madvise(reinterpret_cast<void*>(end), last - end, MADV_POPULATE_WRITE);
#endif
    std::free(block);  // back to the top of the heap, still advised, for the run's buffers
}

void returnFreedMemory() { malloc_trim(0); }

}  // namespace cli
