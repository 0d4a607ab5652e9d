// The fusion front: turns an effect preset into the engine's records, sizes the work buffer and fuses.
#include "fusion/Blender.h"

#include <cstdio>
#include <new>
#include <string>

#include "fusion/fusion.h"

namespace {

[[noreturn]] void fail(int32_t code) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "Exposure fusion failed with error code %d", code);
    throw FusionException("CorvantineException", reason, code);
}

}  // namespace

FusionBuffer Blender::processPhotoWithEffect(const EffectPreset& preset, std::span<const uint8_t> imagesBuffer,
                                                     int32_t numImages, int32_t widthOut, int32_t heightOut,
                                                     int32_t /*stride*/) const {
    optimParam options;
    init_optim_param(&options);
    options.nThreads = imaging_core::requested_thread_count(threads_);

    methodSettings settings;
    preset_method_settings(preset, &settings);

    const int64_t method = preset.methodNumber();
    if (method != 10 && method != 15)
        throw FusionException("Unsupported processing method",
                              "Unsupported processing method passed to blendPhotosWithMethod");
    const int32_t fusionMethod = method == 15 ? 2 : 1;

    if (numImages < 1 || widthOut < 1 || heightOut < 1 ||
        imagesBuffer.size() < static_cast<size_t>(numImages) * widthOut * heightOut * 3)
        fail(-1);
    const size_t P = pyramid_size(widthOut, heightOut);
    int32_t maskIndex[64];
    std::vector<int32_t> manyMasks;
    int32_t* masks = maskIndex;
    if (numImages > 64) {
        manyMasks.resize(static_cast<size_t>(numImages));
        masks = manyMasks.data();
    }
    for (int32_t i = 0; i < numImages; ++i) masks[i] = -1;

    imageInfo info;
    init_image_info(&info);
    info.width = widthOut;
    info.height = heightOut;
    info.samplesPerPixel = 3;
    info.bitsPerSample = 8;
    info.bitsPerSampleOut = 8;
    info.rowStrideIn = 3 * widthOut;
    info.rowStrideOut = 3 * widthOut;

    size_t bytes = 0;
    fusion_memory_needed(fusionMethod, numImages, &info, 16, 16, &bytes);
    FusionBuffer work;
    try {
        // Not faulted in ahead: the workers fault its pages in as their stages first write them.
        imaging_core::resize_for_fill(work, 6 * P + bytes);
    } catch (const std::bad_alloc&) {
        fail(-4);
    }
    // The two-stage variant (slot 9 at 1, method 15's default) makes its second pass's pair here instead of in
    // the first two photos, which are then never written. The pass writes the whole pair before it reads any of
    // it, so the buffer is not cleared first.
    imaging_core::BigPtr<uint8_t> backup;
    if (method == 15 || settings[9] == 1.0f) {
        backup = imaging_core::big_alloc<uint8_t>(static_cast<uint64_t>(widthOut) * heightOut * 6);
        if (!backup) fail(-4);
    }
    // A failed fusion is reported, never handed back as a black picture.
    const int32_t result = fuse_exposures(&options, {}, &settings, numImages, &info, 16, 16, 0, 0.0f, 0,
                                          backup.get(),
                                          const_cast<uint8_t*>(imagesBuffer.data()), masks,
                                          nullptr, bytes, work.data());
    if (result <= 0) fail(result);
    return work;
}
