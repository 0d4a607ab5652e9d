// Object front of exposure fusion, used by the editor for effect presets of method 10 and 15.
//
//   Blender blender;
//   std::vector<uint8_t> out = blender.processPhotoWithEffect(preset, sourceSet, 3, w, h, 3 * w);
//   // out[0 .. 3 * w * h) is the fused picture, 8-bit RGB rows of 3 * w bytes
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fusion/FusionException.h"
#include "tonemap/effect_preset.h"

class Blender {
public:
    // Fuses the source set (numImages images of width x height 8-bit RGB pixels, rows packed) with the
    // preset's method and settings, using as many threads as the machine has processors (at most 32). Returns
    // the work buffer, owned by the caller, whose first 3 x width x height bytes are the picture. The source
    // set is left as it was (method 15 borrows and restores its first two images). The stride is not read.
    // Throws FusionException: "Unsupported processing method" for a method other than 10 and 15;
    // "CorvantineException" with the engine's code when the fusion fails or the source set is too small.
    std::vector<uint8_t> processPhotoWithEffect(const EffectPreset& preset, std::span<uint8_t> imagesBuffer,
                                                int32_t numImages, int32_t widthOut, int32_t heightOut,
                                                int32_t stride) const;
};
