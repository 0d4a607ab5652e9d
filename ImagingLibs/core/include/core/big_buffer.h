// Large scratch planes of the imaging core: uninitialised, and advised for huge pages from 2 MiB on.
//
//   BigPtr<float> plane = big_alloc<float>(w * h);   // uninitialised; null when out of memory
//   PixelBytes out;  resize_for_fill(out, bytes, threads);       // sized without clearing, for a whole fill
//
// Planes of 2 MiB and more are aligned to 2 MiB and the kernel is asked to back them with huge pages:
// a fresh plane is written once per call, and first touch with 4 KiB pages costs one page fault per
// 4 KiB, which on virtual machines outweighs the arithmetic of a whole stage.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/band_runner.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace imaging_core {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using BigPtr = std::unique_ptr<T[], FreeDeleter>;

constexpr std::size_t kHugePage = std::size_t{1} << 21;

inline void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole 2 MiB extents can be huge pages; the advice is a hint and may be refused.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Test hook: after `n` more big allocations, every one fails as if memory ran out (n < 0, the default: none
// fails). Process-wide; only tests set it.
inline std::atomic<int64_t> g_bigAllocsLeft{-1};
inline void set_big_alloc_failure_after(int64_t n) { g_bigAllocsLeft.store(n); }

template <class T>
BigPtr<T> big_alloc(uint64_t count) {
    for (int64_t left = g_bigAllocsLeft.load(); left >= 0;) {
        if (left == 0) return BigPtr<T>();
        if (g_bigAllocsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    const uint64_t bytes = count * sizeof(T);
    if (bytes >= kHugePage) {
        const uint64_t rounded = (bytes + kHugePage - 1) & ~static_cast<uint64_t>(kHugePage - 1);
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (p) advise_huge_pages(p, rounded);
        return BigPtr<T>(static_cast<T*>(p));
    }
    return BigPtr<T>(static_cast<T*>(std::malloc(bytes ? bytes : 1)));
}

// Faults in the pages of [p, p + bytes) on `threads` workers at once, so that the kernel clears fresh pages in
// parallel instead of on the one thread that writes them first. Pages already present cost nothing; a kernel
// without the request leaves the faults to the first write.
inline void populate_pages(void* p, std::size_t bytes, int32_t threads) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (threads < 2 || end <= begin) return;
    const uint64_t pages = (end - begin) / kHugePage;
    run_chunks(threads, pages, 1, [&](uint64_t first, uint64_t last) {
        madvise(reinterpret_cast<void*>(begin + first * kHugePage), (last - first) * kHugePage, MADV_POPULATE_WRITE);
    });
#else
    (void)p;
    (void)bytes;
    (void)threads;
#endif
}

// Empties `v` and gives it room for `bytes`, its storage advised for huge pages and faulted in on `threads`
// workers.
template <class ByteVector>
void reserve_huge(ByteVector& v, std::size_t bytes, int32_t threads) {
    v.clear();
    v.reserve(bytes);
    advise_huge_pages(v.data(), v.capacity());
    populate_pages(v.data(), bytes, threads);
}

// A zero-filled byte vector of `bytes` whose storage is advised for huge pages, and faulted in on `threads`
// workers, before it is filled.
inline void resize_zeroed_huge(std::vector<uint8_t>& v, std::size_t bytes, int32_t threads = 1) {
    reserve_huge(v, bytes, threads);
    v.resize(bytes, 0);
}

// An allocator whose vectors leave new elements uninitialised on resize(n) (resize(n, value), assign and
// insert still write their values): for buffers that are written whole right after they are sized. Their
// storage of 2 MiB and more is aligned like big_alloc's planes.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    // Storage of 2 MiB and more starts on a 2 MiB boundary, so that all of it can be huge pages: a head of
    // small pages would take a fault per 4 KiB, and the rows it holds are the ones one thread writes first.
    // The block is a plain one 2 MiB longer, so that the heap hands freed blocks out again as it does any
    // other (an aligned request is mapped afresh each time); the block's start is kept just before the storage.
    T* allocate(std::size_t n) {
        if (n * sizeof(T) < kHugePage) return std::allocator<T>::allocate(n);
        void* block = ::operator new(n * sizeof(T) + kHugePage);
        const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + kHugePage - 1) & ~(kHugePage - 1);
        reinterpret_cast<void**>(at)[-1] = block;
        return reinterpret_cast<T*>(at);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kHugePage)
            std::allocator<T>::deallocate(p, n);
        else
            ::operator delete(reinterpret_cast<void**>(p)[-1]);
    }
};

// The bytes of a picture the imaging writes whole: sized without being cleared, moved and swapped like any vector.
using PixelBytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// The same bytes as a plain byte vector (either way round).
inline bool operator==(const PixelBytes& a, const std::vector<uint8_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Sizes `v` to `bytes` without clearing them, its storage advised for huge pages and faulted in on `threads`
// workers, for a fill that writes every byte.
inline void resize_for_fill(PixelBytes& v, std::size_t bytes, int32_t threads = 1) {
    reserve_huge(v, bytes, threads);
    v.resize(bytes);
}

}  // namespace imaging_core
