// Object front of exposure fusion, used by the editor for effect presets of method 10 and 15.
//
//   Blender blender;
//   FusionBuffer out = blender.processPhotoWithEffect(preset, sourceSet, 3, w, h, 3 * w);
//   // out[0 .. 3 * w * h) is the fused picture, 8-bit RGB rows of 3 * w bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/big_buffer.h"
#include "fusion/FusionException.h"
#include "tonemap/effect_preset.h"

// The fusion's work buffer, sized without being cleared: the fusion writes every byte of it before reading it.
using FusionBuffer = imaging_core::PixelBytes;

class Blender {
public:
    // Fuses the source set (numImages images of width x height 8-bit RGB pixels, rows packed) with the
    // preset's method and settings, using setThreadCount's workers (by default one per processor, at most 32). Returns
    // the work buffer, owned by the caller, whose first 3 x width x height bytes are the picture. The source
    // set is only read, so several fusions may read one set at once. The stride is not read.
    // Throws FusionException: "Unsupported processing method" for a method other than 10 and 15;
    // "CorvantineException" with the engine's code when the fusion fails or the source set is too small.
    FusionBuffer processPhotoWithEffect(const EffectPreset& preset, std::span<const uint8_t> imagesBuffer,
                                                int32_t numImages, int32_t widthOut, int32_t heightOut,
                                                int32_t stride) const;

    // Worker threads of the next fusions: 0 (the default) takes the processor count; others are limited to
    // 1..32.
    void setThreadCount(int32_t n) { threads_ = n; }

private:
    int32_t threads_ = 0;
};
