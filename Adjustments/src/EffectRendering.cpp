/*
 * Turns an effect preset and captured pixels into an editor picture. renderWith picks the engine
 * from the preset: a tone-mapping preset runs ToneMapper on one HDR buffer of 4 bytes per pixel,
 * and any other runs Blender over the source photos at 3 bytes per pixel. It checks the result and
 * passes the engine's RGB buffer to a function the caller supplies. processImage and
 * renderPresetRgb differ only in that function, expansion to RGBA or a plain RGB vector.
 * finalProcessing resizes the capture to the requested size, renders, then replays turns and
 * mirrors, crops and adjusts.
 */
#include "Adjustments/EffectRendering.h"

#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "Adjustments/EffectPresets.h"
#include "fusion/Blender.h"
#include "tonemap/ToneMapper.h"
#include "tonemap/pixel_ops.h"

namespace adjustments {
namespace {

// Every rendering failure except a tone mapper out of memory ends here, as a runtime_error naming
// the preset and its method.
[[noreturn]] void cannotRender(const EffectPreset& preset, const std::string& why) {
    throw std::runtime_error("preset \"" + preset.displayName() + "\" (method " +
                             std::to_string(preset.methodNumber()) + ") cannot be rendered: " + why);
}

// The tone mapper's result codes in words, for the person who sees them.
std::string toneMapperProblem(int32_t code) {
    switch (code) {
    case -3: return "the picture is too small to tone-map (it needs at least 10 x 10 pixels)";
    case -5: return "the picture is too small or too even in brightness to tone-map";
    default: return "the tone mapper failed (code " + std::to_string(code) + ")";
    }
}

// The front's RGB result must hold at least the picture; anything shorter is a failed rendering.
void checkFrontResult(const EffectPreset& preset, std::size_t size, int32_t width, int32_t height) {
    // For 100 x 50 the result must hold at least 100 * 50 * 3 = 15000 bytes; a longer buffer
    // passes.
    if (size < static_cast<std::size_t>(width) * height * 3) cannotRender(preset, "the engine returned no picture");
}

// Renders with the preset's front and hands its RGB result, the front's own buffer, to `take(rgb)`: the picture
// goes straight into what the caller keeps, without a copy in between.
template <class Take>
auto renderWith(const EffectPreset& preset, const uint8_t* data, int32_t numImages, int32_t width, int32_t height,
                int32_t threadCount, const Take& take) {
    // These checks come before any engine is made; data is taken to hold numImages pictures of the
    // given size.
    if (!data || width <= 0 || height <= 0 || numImages < 1)
        cannotRender(preset, "there is no picture to render from");
    if (isToneMapping(preset)) {
        // The HDR input is copied into a shared buffer of width * height * 4 bytes; numImages
        // plays no part on this path.
        auto hdr = std::make_shared<ToneMapper::MutableData>(data, data + static_cast<std::size_t>(width) * height * 4);
        ToneMapper toneMapper;
        toneMapper.setThreadCount(threadCount);
        std::shared_ptr<ToneMapper::MutableData> rgb =
            toneMapper.processPhotoWithEffect(preset, hdr, width, height, width * 4, 32);
        // In memory, as the front tone-maps, -2 is a worker the system could not start: the calling thread alone
        // needs none, and gives the same picture.
        if (rgb && toneMapper.lastResult() == -2 && threadCount != 1) {
            // Only one retry, and only when more than one thread was asked for; its result is then
            // checked like a first result.
            toneMapper.setThreadCount(1);
            rgb = toneMapper.processPhotoWithEffect(preset, hdr, width, height, width * 4, 32);
        }
        // A null result is read as no operator for the method; a retry is only tried when the
        // first call gave a buffer.
        if (!rgb) cannotRender(preset, "no tone-mapping operator exists for this method");
        // -4 and -304 are scratch that could not be had.
        const int32_t result = toneMapper.lastResult();
        if (result == -4 || result == -304)
            throw RenderingOutOfMemory("preset \"" + preset.displayName() + "\" (method " +
                                       std::to_string(preset.methodNumber()) +
                                       ") cannot be rendered: there is not enough memory to tone-map it");
        // Non-negative codes count as success; any other negative code is put into words, with -3
        // and -5 given their own text.
        if (result < 0) cannotRender(preset, toneMapperProblem(result));
        checkFrontResult(preset, rgb->size(), width, height);
        // take sees the tone mapper's buffer itself, so renderPresetRgb can move it out instead of
        // copying.
        return take(*rgb);
    }
    // The fusion only reads the photos.
    const std::span<const uint8_t> images(data, static_cast<std::size_t>(width) * height * 3 * numImages);
    Blender blender;
    blender.setThreadCount(threadCount);
    FusionBuffer rgb = blender.processPhotoWithEffect(preset, images, numImages, width, height, width * 3);
    checkFrontResult(preset, rgb.size(), width, height);
    return take(rgb);
}

}  // namespace

EditorImage processImage(const EffectPreset& preset, const uint8_t* data, int32_t numImages, int32_t width,
                         int32_t height, int32_t threadCount) {
    // The engine's RGB buffer is expanded to RGBA with no adjustments.
    return renderWith(preset, data, numImages, width, height, threadCount,
                      [&](const auto& rgb) { return expandToRgba(rgb.data(), width, height, threadCount); });
}

std::vector<uint8_t> renderPresetRgb(const EffectPreset& preset, const uint8_t* data, int32_t numImages,
                                     int32_t width, int32_t height, int32_t threadCount) {
    // From a fusion result only the first width * height * 3 bytes are copied, even if its buffer
    // is longer.
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    return renderWith(preset, data, numImages, width, height, threadCount, [&](auto& rgb) {
        // Chosen at compile time for each result type: a std::vector<uint8_t> is moved out, and
        // any other type is copied into a new vector of exactly bytes.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(rgb)>, std::vector<uint8_t>>) {
            return std::move(rgb);  // the tone mapper's own vector: handed over, not copied
        } else {
            return std::vector<uint8_t>(rgb.data(), rgb.data() + bytes);
        }
    });
}

EditorImage finalProcessing(const CaptureData& capture, const EffectPreset& preset, int32_t width, int32_t height,
                            const AdjustmentValues& adjustments, int32_t threadCount) {
    // Plain adjustments are wrapped in a FinalEdit with no turns and no crop.
    FinalEdit edit;
    edit.adjustments = adjustments;
    return finalProcessing(capture, preset, width, height, edit, threadCount);
}

EditorImage finalProcessing(const CaptureData& capture, const EffectPreset& preset, int32_t width, int32_t height,
                            const FinalEdit& edit, int32_t threadCount) {
    // Any difference from the capture's own size resizes the input first, so both engines always
    // work at the requested size.
    const bool resizing = capture.width != width || capture.height != height;
    // Adjustments of a picture that is neither turned nor cropped go with its expansion to RGBA: one pass over
    // the picture instead of two.
    const bool adjusting = adjustmentsSet(edit.adjustments);
    // For example, an edit with one clockwise turn is adjusted after the turn, in a separate pass.
    const bool adjustInExpansion = adjusting && edit.rotationHistory.empty() && !edit.isCropped;
    const auto expand = [&](const auto& rgb) {
        return adjustInExpansion ? expandAndAdjust(rgb.data(), width, height, edit.adjustments, threadCount)
                                 : expandToRgba(rgb.data(), width, height, threadCount);
    };
    EditorImage rendered;
    if (isToneMapping(preset)) {
        if (!capture.hdr) cannotRender(preset, "it tone-maps HDR data and this capture has none");
        const std::vector<uint8_t>* data = capture.hdr;
        std::vector<uint8_t> resized;
        if (resizing) {
            // The HDR picture is resized at 4 bytes per pixel with the RGBE format flag.
            resized.assign(static_cast<std::size_t>(width) * height * 4, 0);
            resize_image(capture.width, capture.height, capture.width * 4, width, height, width * 4, 4, kFormatRgbe,
                         capture.hdr->data(), resized.data());
            data = &resized;
        }
        // Tone mapping always works from a single HDR picture, hence a count of 1.
        rendered = renderWith(preset, data->data(), 1, width, height, threadCount, expand);
    } else {
        // A packed source set wins over loose source bytes when both are present.
        const uint8_t* photos = capture.sources ? capture.sources->bytes.data() : capture.sourceBytes;
        const int32_t numImages = capture.sources ? capture.sources->numImages : capture.numImages;
        if (!photos || numImages < 1) cannotRender(preset, "it fuses the source photos and this capture has none");
        // Size of one photo at the capture's own size; the photos lie back to back at this
        // spacing.
        const std::size_t photoBytes = static_cast<std::size_t>(capture.width) * capture.height * 3;
        const uint8_t* data = photos;
        std::vector<uint8_t> resized;
        if (resizing) {
            const std::size_t out = static_cast<std::size_t>(width) * height * 3;
            resized.assign(out * numImages, 0);
            // Each photo is resized on its own into its slot of the output, slot i starting at i *
            // out bytes.
            for (int32_t i = 0; i < numImages; ++i)
                resize_image(capture.width, capture.height, capture.width * 3, width, height, width * 3, 3, kFormat8,
                             photos + photoBytes * i, resized.data() + out * i);
            data = resized.data();
        }
        rendered = renderWith(preset, data, numImages, width, height, threadCount, expand);
    }
    // Turns and mirrors come before the crop and adjustments come last, each step working on the
    // picture the one before it left.
    if (!edit.rotationHistory.empty()) rendered = applyRotationHistory(rendered, edit.rotationHistory);
    if (edit.isCropped) rendered = cropToFractions(rendered, edit.cropRotated);
    // With no adjustments set, or with adjustments already done during expansion, nothing more is
    // left to do.
    if (!adjusting || adjustInExpansion) return rendered;
    return postProcessImage(std::move(rendered), edit.adjustments, threadCount);
}

}  // namespace adjustments
