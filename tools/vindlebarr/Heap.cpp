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

HeapEnds reserveHugePageHeap(std::size_t bytes) {
    HeapEnds ends;
    bytes = std::min(bytes, kMaxHugePageHeap);
    if (bytes < 2 * kHugePage) return ends;
    void* block = std::malloc(bytes);  // below the mapping threshold: the heap's top grows by it
    if (!block) return ends;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    ends.headBegin = (reinterpret_cast<uintptr_t>(block) + kSmallPage - 1) & ~(kSmallPage - 1);
    ends.headEnd = std::max(begin, ends.headBegin);
    ends.tailBegin = end;
    ends.tailEnd = std::max(end, (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kSmallPage - 1));
    std::free(block);  // back to the top of the heap, still advised, for the run's buffers
    return ends;
}

void HeapEnds::faultIn() const {
#if defined(MADV_POPULATE_WRITE)
    // The head first: the first buffers allocated after the reservation start in it.
    if (headEnd > headBegin) madvise(reinterpret_cast<void*>(headBegin), headEnd - headBegin, MADV_POPULATE_WRITE);
    if (tailEnd > tailBegin) madvise(reinterpret_cast<void*>(tailBegin), tailEnd - tailBegin, MADV_POPULATE_WRITE);
#endif
}

void returnFreedMemory() { malloc_trim(0); }

}  // namespace cli
