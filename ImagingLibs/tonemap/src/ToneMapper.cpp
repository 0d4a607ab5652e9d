// Tone-mapping front: preset to settings, descriptor and tables, buffer allocation, one core call.
#include "core/diagnostics.h"
#include "tonemap/ToneMapper.h"

#include <cstdio>

#include "big_buffer.h"
#include "tonemap/method3.h"
#include "tonemap/pixel_ops.h"
#include "tonemap/tone_map_image.h"

// Handles only method 1 and method 3 presets; any other method returns null. bps 32 means planar
// RGBE rows and any other bps means 8-bit samples. The core's result code is kept in lastResult_,
// and the output buffer is returned even when that code is negative.
std::shared_ptr<ToneMapper::MutableData> ToneMapper::processPhotoWithEffect(
    const EffectPreset& preset, const std::shared_ptr<MutableData>& input, int32_t width, int32_t height,
    int32_t stride, int32_t bps) {
    (void)stride;
    lastResult_ = 0;
    const int64_t method = preset.methodNumber();
    if (method != 1 && method != 3) return nullptr;

    methodSettings settings;
    preset_method_settings(preset, &settings);  // the front's own copy; the core writes into it
    const int32_t kind = bps == 32 ? 0 : 2;
    optimParam optim;
    init_optim_param(&optim);
    optim.nThreads = imaging_core::requested_thread_count(threads_);
    imageInfo info;
    init_image_info(&info);
    info.width = width;
    info.height = height;
    info.samplesPerPixel = 3;
    info.bitsPerSample = bps;
    info.bitsPerSampleOut = 8;
    info.rowStrideIn = info.rowStrideOut = 3 * width;
    const void* in = input ? input->data() : nullptr;

    if (method == 1) {
        // RGBE input never reads the gamma table, so one entry is passed and gamma_lut returns
        // without filling it. With 256 entries and linear 0, entry i is 255 (i / 255)^2.2.
        const int32_t entries = bps == 32 ? 1 : 256;
        float linear[256] = {};
        gamma_lut(0, entries, linear);
        lumStats stats{};
        float expTable[256];
        rgbe_exponent_table(expTable, -8);
        uint64_t workSize = 0;
        // The work buffer holds the stages' scratch areas, and its first bytes receive the output
        // rows.
        tone_map_memory_needed(kind, &info, &settings, nullptr, &workSize);
        auto out = std::make_shared<MutableData>();
        tonemap_detail::resize_zeroed_huge(*out, workSize);
        lastResult_ = tone_map_image(kind, &info, &optim, &settings, &stats, expTable, linear, {}, in, out->data());
        if (lastResult_ < 0) imaging_core::diagnostic_out("ToneMapper: method 1 failed with %d\n", lastResult_);
        return out;
    }
    uint64_t need = 0;
    tone_map_method3_memory_needed(&info, &need);
    auto out = std::make_shared<MutableData>();
    // 4 w h bytes is the minimum output size; outputSize 0 makes tone_map_method3 allocate its own
    // work areas. Null input yields -10 without a core call.
    tonemap_detail::resize_zeroed_huge(*out, 4ull * width * height);
    lastResult_ = in ? tone_map_method3(&info, &optim, {}, &settings, 0, nullptr, in, 0, out->data()) : -10;
    if (lastResult_ < 0) imaging_core::diagnostic_out("ToneMapper: method 3 failed with %d\n", lastResult_);
    return out;
}
