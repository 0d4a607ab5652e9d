// The editor's working pictures: 8-bit RGBA rows (alpha last) whose stride is 4 x width raised to a multiple
// of 16 bytes, and the adjustment pass the editor runs over them.
//
//   EditorImage img = expandToRgba(rgb, w, h);                 // from a front's packed RGB result
//   EditorImage shown = postProcessImage(img, {20, 0, 0, 0});  // brightness +20
#pragma once

#include <cstdint>
#include <vector>

#include "core/big_buffer.h"

namespace adjustments {

// 4 x width bytes, rounded up to the next multiple of 16 (213 pixels: 864 bytes; 320 pixels: 1280).
int32_t rgbaRowStride(int32_t width);

struct EditorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;          // bytes per row, rgbaRowStride(width)
    imaging_core::PixelBytes bytes;  // stride x height; the pad pixels at the end of a row are processed too
};

// The five adjustments with their neutral values ("Strength" is kept and compared but moves no pixel).
struct AdjustmentValues {
    float brightness = 0.0f;   // -100..100
    float contrast = 0.0f;     // 0..100
    float saturation = 0.0f;   // -100..100
    float temperature = 0.0f;  // -100..100
    float strength = 100.0f;   // 0..100
};

// False only when brightness, saturation, temperature and contrast are exactly 0 and strength is exactly
// 1.0; the final rendering skips the adjustment pass in that case.
bool adjustmentsSet(const AdjustmentValues& values);

// Expands packed RGB rows (3 x width bytes each) into a new zero-padded RGBA image with alpha 255, in bands of
// rows on up to threadCount threads (0: one per processor).
EditorImage expandToRgba(const uint8_t* rgb, int32_t width, int32_t height, int32_t threadCount = 0);

// Packs an RGBA image back into RGB rows of 3 x width bytes, for encoders.
std::vector<uint8_t> packToRgb(const EditorImage& image);

// One adjustment pass into a new image of the same size: contrast table from "Contrast", 256-entry gamma
// tables, then brightness, saturation and temperature as stored. The input is not changed. Bands of rows go
// to up to threadCount threads (0: one per processor).
EditorImage postProcessImage(const EditorImage& image, const AdjustmentValues& values, int32_t threadCount = 0);
// The same pass over an image the caller gives up, done in its own pixels.
EditorImage postProcessImage(EditorImage&& image, const AdjustmentValues& values, int32_t threadCount = 0);

// postProcessImage(expandToRgba(rgb, width, height), values) in one pass over the picture.
EditorImage expandAndAdjust(const uint8_t* rgb, int32_t width, int32_t height, const AdjustmentValues& values,
                            int32_t threadCount = 0);

}  // namespace adjustments
