// The program's heap. A run allocates and frees photo-sized buffers one after another, on several threads;
// faulting their pages in fresh, 4 KiB at a time, costs more than decoding and fusing them on a virtual machine.
//
//   keepFreedMemory();                            // first thing in main
//   HeapEnds ends = reserveHugePageHeap(bytes);   // once the run knows how much it will hold at most
//   ends.faultIn();                               // on a thread that would otherwise wait
//   returnFreedMemory();                          // once the largest buffers of the run so far are freed
#pragma once

#include <cstddef>
#include <cstdint>

namespace cli {

// Every thread allocates from one heap, and freed blocks stay in it, so later buffers reuse mapped pages. The
// program ends after one run, so the memory kept is never more than its peak. Under an address space or data
// limit, threads started afterwards take 2 MiB stacks instead of the stack limit's size.
void keepFreedMemory();

// Whether an address space or data limit is set: such a limit counts every mapping, used or not.
bool mappingsLimited();
// The address space a thread started now takes for its stack, its guard page included.
std::size_t threadStackBytes();

// The ends of a reserved block that are not whole 2 MiB pages (up to 2 MiB each, placed wherever the heap
// happened to stand). Left alone, they would fault in 4 KiB at a time under the first photos decoded into them.
struct HeapEnds {
    uintptr_t headBegin = 0, headEnd = 0, tailBegin = 0, tailEnd = 0;
    // Faults both ends in at once (the head first). Safe on any thread, while the heap is in use.
    void faultIn() const;
};

// Grows the heap by `bytes` (at most kMaxHugePageHeap) and asks the kernel to back it with 2 MiB pages, so that
// the run's buffers fault in 512 times fewer pages. Only address space is taken: pages are backed when first
// written, apart from the ends faulted in by faultIn(). A refused reservation or advice leaves the heap as it
// was (and no ends). Nothing is reserved under an address space or data limit.
HeapEnds reserveHugePageHeap(std::size_t bytes);

// Gives the pages of the heap's free blocks back to the system. Once the decoded photos are packed, their
// blocks are free but stay resident, and the fusion's largest buffers (the two-stage fusion's work buffer
// above all) do not fit in them: kept, they would only add to the peak.
void returnFreedMemory();

inline constexpr std::size_t kMaxHugePageHeap = std::size_t{768} << 20;

}  // namespace cli
