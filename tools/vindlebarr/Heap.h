// The program's heap. A run allocates and frees photo-sized buffers one after another, on several threads;
// faulting their pages in fresh, 4 KiB at a time, costs more than decoding and fusing them on a virtual machine.
//
//   keepFreedMemory();                 // first thing in main
//   reserveHugePageHeap(bytes);        // once the run knows how much it will hold at most
//   returnFreedMemory();               // once the largest buffers of the run so far are freed
#pragma once

#include <cstddef>

namespace cli {

// Every thread allocates from one heap, and freed blocks stay in it, so later buffers reuse mapped pages. The
// program ends after one run, so the memory kept is never more than its peak.
void keepFreedMemory();

// Grows the heap by `bytes` (at most kMaxHugePageHeap) and asks the kernel to back it with 2 MiB pages, so that
// the run's buffers fault in 512 times fewer pages. Only address space is taken, apart from the block's ends
// that are not whole 2 MiB pages (at most 4 MiB, faulted in at once): pages are backed when first written. A
// refused reservation or advice leaves the heap as it was.
void reserveHugePageHeap(std::size_t bytes);

// Gives the pages of the heap's free blocks back to the system. Once the decoded photos are packed, their
// blocks are free but stay resident, and the fusion's largest buffers (the two-stage fusion's work buffer
// above all) do not fit in them: kept, they would only add to the peak.
void returnFreedMemory();

inline constexpr std::size_t kMaxHugePageHeap = std::size_t{768} << 20;

}  // namespace cli
