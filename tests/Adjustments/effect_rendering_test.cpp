/*
 * Runs the rendering path end to end on a synthetic bracket: generateHdr merges three exposures
 * while reporting progress texts, and finalProcessing turns a capture, a preset, an output size
 * and either adjustment values or a FinalEdit into an RGBA EditorImage. One bracket and the HDR
 * made from it feed CaptureData together, since Natural needs the stills and method 1 the HDR. The
 * tests also check that the adjustment pass equals postProcessImage on the unadjusted rendering,
 * that turns come before the crop, and that unsupported methods or missing capture parts throw.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "Adjustments/EffectPresets.h"
#include "Adjustments/EffectRendering.h"
#include "Adjustments/HdrGeneration.h"
#include "Foundation/NSException.h"
#include "device/VirtualCamera.h"

namespace {

using adjustments::AdjustmentValues;
using adjustments::CaptureData;
using adjustments::EditorImage;

// Three exposures of the built-in scene, two stops apart, packed at 96 x 72.
const app::SourceSet& bracket() {
    // A function-local static builds the bracket once for every test; zeroed shake keeps the three
    // stills aligned so they differ only in exposure.
    static const app::SourceSet set = [] {
        device::CameraModel steady;
        steady.shakeShift = steady.shakeRotationDegrees = 0;
        device::VirtualCamera camera(steady);
        device::RadianceMap scene = device::makeInteriorScene(96, 72);
        std::vector<device::Still> stills;
        // Shutter times of 1/1000, 1/250 and 1/60 at ISO 100; the merges below are told relative
        // exposures of 1, 4 and 16.
        for (double t : {1.0 / 1000, 1.0 / 250, 1.0 / 60}) stills.push_back(camera.takeStill(scene, {t, 100}, 0));
        std::vector<app::StillPixels> views;
        // Each view points into its still's RGB buffer with a row stride of width x 3, so stills
        // must outlive packSourceSet.
        for (const auto& s : stills) views.push_back({s.rgb.data(), s.width, s.height, s.width * 3, 3});
        return app::packSourceSet(views, 96);
    }();
    return set;
}

// Averages every byte of the packed RGB, 0 for black and 255 for white, as a coarse brightness.
double meanLevel(const EditorImage& img) {
    std::vector<uint8_t> rgb = adjustments::packToRgb(img);
    return std::accumulate(rgb.begin(), rgb.end(), 0.0) / rgb.size();
}

TEST(HdrGeneration, MergesWithTheWorkflowTextsAndRaisesOnFailure) {
    std::vector<std::string> texts;
    std::vector<uint8_t> hdr = adjustments::generateHdr(bracket(), {1.0f, 4.0f, 16.0f},
                                                        [&](const std::string& t) { texts.push_back(t); });
    // Four values per pixel: 96 x 72 x 4 = 27648.
    EXPECT_EQ(hdr.size(), 96u * 72 * 4);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Merging images to HDR");
    // Every later text extends the first with a colon and detail, checked as a prefix found at
    // position 0.
    for (size_t i = 1; i < texts.size(); ++i) EXPECT_EQ(texts[i].rfind("Merging images to HDR: ", 0), 0u);

    try {
        // A zero exposure makes the merge fail, raised as an NSException whose reason carries a
        // negative error code.
        adjustments::generateHdr(bracket(), {1.0f, 0.0f, 16.0f}, nullptr);
        FAIL() << "a zero exposure merged";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "CorvantineException");
        EXPECT_EQ(e.reason().rfind("HDR generation failed with error code -", 0), 0u) << e.reason();
    }
    // Two exposures for three stills are rejected up front with invalid_argument.
    EXPECT_THROW(adjustments::generateHdr(bracket(), {1.0f, 4.0f}, nullptr), std::invalid_argument);
}

TEST(EffectRendering, RendersEachKindOfPresetAndRefusesWhatItCannot) {
    std::vector<uint8_t> hdr = adjustments::generateHdr(bracket(), {1.0f, 4.0f, 16.0f}, nullptr);
    // CaptureData holds pointers to the shared bracket and to this hdr, which must stay alive
    // while it is used.
    CaptureData capture{&bracket(), &hdr, 96, 72};
    methodSettings m1, m3;
    default_effect_settings(1, 0, &m1);
    default_effect_settings(3, 0, &m3);
    const EffectPreset presets[] = {adjustments::naturalPreset(),
                                    EffectPreset("m1", 1, std::vector<double>(m1.slot, m1.slot + 20)),
                                    EffectPreset("m3", 3, std::vector<double>(m3.slot, m3.slot + 20))};
    for (const EffectPreset& p : presets) {
        EditorImage img = adjustments::finalProcessing(capture, p, 96, 72, AdjustmentValues{});
        EXPECT_EQ(img.width, 96);
        // Rows take 4 bytes per pixel: 96 x 4 = 384 here, 48 x 4 = 192 below.
        EXPECT_EQ(img.stride, 384);
        // A mean between 20 and 235 rules out an all-black or all-white rendering for each preset.
        EXPECT_GT(meanLevel(img), 20.0) << p.displayName();
        EXPECT_LT(meanLevel(img), 235.0) << p.displayName();
        // A different output size resamples the capture first; adjustments then apply.
        EditorImage small = adjustments::finalProcessing(capture, p, 48, 36, AdjustmentValues{});
        EXPECT_EQ(small.width, 48);
        EXPECT_EQ(small.stride, 192);
        EditorImage brighter = adjustments::finalProcessing(capture, p, 96, 72, AdjustmentValues{40, 0, 0, 0, 100});
        EXPECT_GT(meanLevel(brighter), meanLevel(img) + 5) << p.displayName();
    }

    // The adjustments pass over the rendering as it is, pad pixels included (93 pixels: 372 of 384 bytes).
    const AdjustmentValues none{0, 0, 0, 0, 1.0f};  // skips the pass
    for (const EffectPreset& p : presets)
        for (const AdjustmentValues& v : {AdjustmentValues{}, AdjustmentValues{40, 20, -30, 10, 100}}) {
            // Each combination renders afresh with the pass skipped, then must match
            // postProcessImage on that rendering byte for byte.
            const EditorImage rendering = adjustments::finalProcessing(capture, p, 93, 70, none);
            EXPECT_EQ(adjustments::finalProcessing(capture, p, 93, 70, v).bytes,
                      adjustments::postProcessImage(rendering, v).bytes)
                << p.displayName();
        }

    // The history's turns come after the rendering and before the crop.
    adjustments::FinalEdit edit;
    // The clockwise turn makes the 96 x 72 rendering 72 x 96, and the crop keeps half the width,
    // 0.5 x 72 = 36, at full height 96; cropping before the turn would give 72 x 48 instead.
    edit.rotationHistory = {adjustments::kTurnClockwise};
    edit.isCropped = true;
    edit.cropRotated = {0.0, 0.0, 0.5, 1.0};
    EditorImage turned = adjustments::finalProcessing(capture, presets[0], 96, 72, edit);
    EXPECT_EQ(turned.width, 36);
    EXPECT_EQ(turned.height, 96);

    // A method without an operator, and a capture without the form the preset needs, are named errors.
    try {
        // Method 2 has no operator, so the error must name both the preset and its method.
        adjustments::finalProcessing(capture, EffectPreset("Pellumar look", 2, std::vector<double>(20, 0)), 96, 72, AdjustmentValues{});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("preset \"Pellumar look\" (method 2) cannot be rendered"),
                  std::string::npos) << e.what();
    }
    // Method 11 throws as well.
    EXPECT_THROW(adjustments::finalProcessing(capture, EffectPreset("x", 11, std::vector<double>(20, 0)), 96, 72, AdjustmentValues{}),
                 std::runtime_error);
    // Natural cannot render without the source set, nor method 1 without the HDR buffer.
    EXPECT_THROW(adjustments::finalProcessing({nullptr, &hdr, 96, 72}, adjustments::naturalPreset(), 96, 72, AdjustmentValues{}),
                 std::runtime_error);
    EXPECT_THROW(adjustments::finalProcessing({&bracket(), nullptr, 96, 72}, presets[1], 96, 72, AdjustmentValues{}),
                 std::runtime_error);
}

}  // namespace
