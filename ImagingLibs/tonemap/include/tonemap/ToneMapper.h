// Tone-mapping front of the editor: renders an effect preset of method 1 or 3 from HDR data.
//
//   ToneMapper tm;
//   auto rgb = tm.processPhotoWithEffect(preset, hdr, w, h, 4 * w, 32);   // null for other methods
//   if (tm.lastResult() < 0) { /* the render failed: rgb is the zero-filled buffer */ }
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tonemap/effect_preset.h"

class ToneMapper {
public:
    using MutableData = std::vector<uint8_t>;

    // Renders `preset` over `input` (RGBE rows when bps is 32, packed 8-bit RGB otherwise), width x height in
    // and out; `stride` is not used. Returns a new zero-filled buffer whose start holds the 8-bit RGB rows:
    // workSize bytes for method 1, 4 w h for method 3; null for any other method. The preset is not changed.
    std::shared_ptr<MutableData> processPhotoWithEffect(const EffectPreset& preset, const std::shared_ptr<MutableData>& input,
                                                        int32_t width, int32_t height, int32_t stride, int32_t bps);

    // Worker threads of the core: 0 (the default) takes the processor count; any value is limited to 1..32.
    void setThreadCount(int32_t n) { threads_ = n; }

    // Result code of the last core call (negative: the returned buffer holds no picture); 0 before any call
    // and after a method the front does not render.
    int32_t lastResult() const { return lastResult_; }

private:
    int32_t lastResult_ = 0;
    int32_t threads_ = 0;
};
