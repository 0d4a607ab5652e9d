#include "Heap.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace cli {
namespace {

constexpr int kKeepBelow = 1 << 30;  // blocks under 1 GiB come from the heap and return to it
constexpr uintptr_t kHugePage = uintptr_t{1} << 21;
constexpr uintptr_t kSmallPage = uintptr_t{1} << 12;
// A thread's stack under an address space or data limit: glibc's own default where no stack limit is set. The
// engines run every preset on 24-megapixel photos within a quarter of it.
constexpr std::size_t kLimitedThreadStack = std::size_t{2} << 20;

bool limitSet(int resource) {
    struct rlimit r {};
    return getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY;
}

}  // namespace

bool mappingsLimited() { return limitSet(RLIMIT_AS) || limitSet(RLIMIT_DATA); }

std::size_t threadStackBytes() {
    pthread_attr_t attr;
    std::size_t stack = 0, guard = 0;
    if (pthread_getattr_default_np(&attr) != 0) return kLimitedThreadStack;
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    // No size set: glibc's largest default, the stack limit's 8 MiB.
    return (stack != 0 ? stack : std::size_t{8} << 20) + guard;
}

void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, kKeepBelow);
    mallopt(M_TRIM_THRESHOLD, kKeepBelow);
    mallopt(M_ARENA_MAX, 1);  // the decoders' threads fill the same heap the merge reuses
    // Each thread's stack is as large as the stack limit (8 MiB as a rule), all of it counted by an address
    // space or data limit though a few pages are ever used: under such a limit they take a smaller one.
    if (!mappingsLimited()) return;
    pthread_attr_t attr;
    std::size_t stack = 0;
    if (pthread_getattr_default_np(&attr) != 0) return;
    if (pthread_attr_getstacksize(&attr, &stack) == 0 && stack > kLimitedThreadStack &&
        pthread_attr_setstacksize(&attr, kLimitedThreadStack) == 0)
        pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
}

HeapEnds reserveHugePageHeap(std::size_t bytes) {
    HeapEnds ends;
    bytes = std::min(bytes, kMaxHugePageHeap);
    // Reserved beyond what the run uses, the block would count against an address space or data limit.
    if (bytes < 2 * kHugePage || mappingsLimited()) return ends;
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
