// Object front of exposure fusion, used by the editor for effect presets of method 10 and 15.
//
//   Blender blender;
//   FusionBuffer out = blender.processPhotoWithEffect(preset, sourceSet, 3, w, h, 3 * w);
//   // out[0 .. 3 * w * h) is the fused picture, 8-bit RGB rows of 3 * w bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "fusion/FusionException.h"
#include "tonemap/effect_preset.h"

// `bytes` of zero-filled memory: fresh anonymous pages, advised for 2 MiB pages from 2 MiB on (a work buffer
// is written once per call, and faulting it in 4 KiB at a time costs more than a fusion stage); null when out
// of memory. Freed only by release_zeroed with the same size.
void* acquire_zeroed(std::size_t bytes) noexcept;
void release_zeroed(void* p, std::size_t bytes) noexcept;

// Allocates zero-filled memory as fresh zero pages instead of clearing it byte by byte, and leaves elements
// uninitialised on resize (the memory is already zero).
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        if (void* p = acquire_zeroed(n * sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t n) { release_zeroed(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const { return true; }
};

// The picture buffer the front returns: a byte vector whose storage starts zero-filled.
using FusionBuffer = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

class Blender {
public:
    // Fuses the source set (numImages images of width x height 8-bit RGB pixels, rows packed) with the
    // preset's method and settings, using setThreadCount's workers (by default one per processor, at most 32). Returns
    // the work buffer, owned by the caller, whose first 3 x width x height bytes are the picture. The source
    // set is left as it was (method 15 borrows and restores its first two images). The stride is not read.
    // Throws FusionException: "Unsupported processing method" for a method other than 10 and 15;
    // "CorvantineException" with the engine's code when the fusion fails or the source set is too small.
    FusionBuffer processPhotoWithEffect(const EffectPreset& preset, std::span<uint8_t> imagesBuffer,
                                                int32_t numImages, int32_t widthOut, int32_t heightOut,
                                                int32_t stride) const;

    // Worker threads of the next fusions: 0 (the default) takes the processor count; others are limited to
    // 1..32.
    void setThreadCount(int32_t n) { threads_ = n; }

private:
    int32_t threads_ = 0;
};
