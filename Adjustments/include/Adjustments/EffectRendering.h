// Rendering a preset: the tone-mapping front over HDR data or the fusion front over the source set, then the
// editor's adjustments. The same calls serve previews and the final picture.
//
//   CaptureData capture{&set, &hdr, set.width, set.height};
//   EditorImage out = finalProcessing(capture, preset, capture.width, capture.height, AdjustmentValues{});
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Adjustments/EditorImage.h"
#include "Adjustments/FinalEdit.h"
#include "app/SourceSet.h"
#include "tonemap/effect_preset.h"

namespace adjustments {

// What a rendering reads of a capture. Either pointer may be null when the capture lacks that form (a Radiance
// file has no source photos; a capture not merged yet has no HDR data).
struct CaptureData {
    const app::SourceSet* sources = nullptr;    // numImages photos of width x height, packed RGB
    const std::vector<uint8_t>* hdr = nullptr;  // width x height x 4 bytes of RGBE rows
    int32_t width = 0;
    int32_t height = 0;
    // The source photos held outside a SourceSet (a document's buffer), read in place when sources is null.
    const uint8_t* sourceBytes = nullptr;
    int32_t numImages = 0;
};

// A rendering the tone mapper could not finish for want of memory for its scratch. (Workers it could not start
// cost nothing but time: the calling thread renders alone.)
struct RenderingOutOfMemory : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Renders `preset` from `data` at width x height: RGBE rows for a tone-mapping preset, the packed source set of
// numImages photos otherwise. The front's RGB result is expanded to an RGBA picture. Throws std::runtime_error
// naming the preset when its method cannot be rendered (the front returns nothing or reports a failure),
// RenderingOutOfMemory when memory ran out.
// threadCount is the engines' worker count: 0 takes the processor count.
EditorImage processImage(const EffectPreset& preset, const uint8_t* data, int32_t numImages, int32_t width,
                         int32_t height, int32_t threadCount = 0);

// The front alone: the same rendering as packed RGB rows of 3 x width bytes, before any expansion.
std::vector<uint8_t> renderPresetRgb(const EffectPreset& preset, const uint8_t* data, int32_t numImages,
                                     int32_t width, int32_t height, int32_t threadCount = 0);

// The final picture at width x height: resamples the capture's HDR data (tone mapping) or each source photo
// (fusion) when the size differs, renders the preset and applies the adjustments unless adjustmentsSet() says
// they are neutral. Throws std::runtime_error when the capture lacks the form the preset needs.
EditorImage finalProcessing(const CaptureData& capture, const EffectPreset& preset, int32_t width, int32_t height,
                            const AdjustmentValues& adjustments, int32_t threadCount = 0);

// What the editor's history adds to a final rendering: the rotation and flip steps up to the current entry,
// the crop (fractions of the turned picture, see rotatedCropRectangle) and the adjustments.
struct FinalEdit {
    std::vector<int32_t> rotationHistory;
    bool isCropped = false;
    CropRect cropRotated;
    AdjustmentValues adjustments;
};

// As above, in the editor's order: render at width x height (the document's orientation), replay the
// rotation history, crop, then adjust.
EditorImage finalProcessing(const CaptureData& capture, const EffectPreset& preset, int32_t width, int32_t height,
                            const FinalEdit& edit, int32_t threadCount = 0);

}  // namespace adjustments
