#include <gtest/gtest.h>

#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIScreen.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Adjustments/EffectPresets.h"
#include "Adjustments/EffectRendering.h"
#include "Adjustments/PreviewEditor.h"
#include "device/VirtualCamera.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

using namespace adjustments;

// Sides whose reciprocals are exact in single precision, so proportions come back to whole pixels.
constexpr int32_t kW = 128, kH = 64;

// Three exposures of the built-in scene at kW x kH, as a capture's document holds them: the save renders it for
// real, so the picture differs from corner to corner.
const app::SourceSet& scene() {
    static const app::SourceSet set = [] {
        device::CameraModel steady;
        steady.shakeShift = steady.shakeRotationDegrees = 0;
        device::VirtualCamera camera(steady);
        const device::RadianceMap radiance = device::makeInteriorScene(kW, kH);
        std::vector<device::Still> stills;
        for (double t : {1.0 / 1000, 1.0 / 250, 1.0 / 60}) stills.push_back(camera.takeStill(radiance, {t, 100}, 0));
        std::vector<app::StillPixels> views;
        for (const auto& s : stills) views.push_back({s.rgb.data(), s.width, s.height, s.width * 3, 3});
        return app::packSourceSet(views, kW);
    }();
    return set;
}

std::shared_ptr<ImageDocument> document(NSInteger orientation) {
    auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/preview-editor.img"));
    doc->setBigBuffer(NSData::dataWithVector(scene().bytes));
    doc->setImageData(NSData::dataWithVector(std::vector<uint8_t>(size_t(kW) * kH * 4, 128)));
    doc->setNumImages(scene().numImages);
    doc->setWidth(kW);
    doc->setHeight(kH);
    doc->setOrientation(orientation);
    return doc;
}

// Every preview pixel unique: red 4x, green 5y.
PresetFront patternFront() {
    return [](const EffectPreset&, const uint8_t*, int32_t, int32_t w, int32_t h) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
                p[0] = uint8_t(4 * x);
                p[1] = uint8_t(5 * y);
                p[2] = 77;
            }
        return rgb;
    };
}

// The stored pixels of an image without the row padding.
std::vector<uint8_t> own(const EditorImage& img) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < img.height; ++y)
        out.insert(out.end(), img.bytes.begin() + size_t(y) * img.stride,
                   img.bytes.begin() + size_t(y) * img.stride + size_t(img.width) * 4);
    return out;
}

EditorImage pixelsOf(const std::shared_ptr<UIImage>& image) {
    const CGImageRef cg = image->CGImage();
    EditorImage img;
    img.width = int32_t(cg->width());
    img.height = int32_t(cg->height());
    img.stride = int32_t(cg->bytesPerRow());
    img.bytes.assign(cg->bytes(), cg->bytes() + cg->bytesPerRow() * cg->height());
    return img;
}

class PreviewEditorTest : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        NSBundle::setMainBundlePath(vb::test::sourceRoot() + "/resources");
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("StartWithEffect");
        UIDevice::currentDevice()->reset();
    }

    // An editor showing the start effect on a capture of the given orientation.
    void open(NSInteger orientation = 0) {
        imaging.setImageView(view);
        imaging.setImageDocument(document(orientation));
        imaging.setPresetFront(patternFront());
        imaging.reportError = [this](const std::string& m) { errors.push_back(m); };
        imaging.InitPreview();
        ASSERT_EQ(imaging.previewWidth(), kW);
        ASSERT_EQ(imaging.previewHeight(), kH);
        for (int i = 0; i < 5; ++i) labels.push_back(UILabel::initWithFrame(CGRectMake(0, 0, 40, 10)));
        tools.setCropPresetLabels(labels);
    }
    // The preview as the person sees it: stored pixels through the document's orientation.
    EditorImage shown(const EditorImage& stored) {
        return applyRotationHistory(stored, orientationSteps(imaging.document()->orientation()));
    }
    EditorImage shownPreview() { return shown(imaging.previewImageData()); }

    std::shared_ptr<UIImageView> view = UIImageView::initWithFrame(CGRectMake(0, 0, 320, 300));
    EditorImaging imaging;
    PreviewEditor tools{imaging};
    std::vector<std::shared_ptr<UILabel>> labels;
    std::vector<std::string> errors;
};

TEST_F(PreviewEditorTest, RotateButtonsRecordTurnAndUndo) {
    open();
    const EditorImage start = imaging.previewImageData();
    int rowRebuilt = 0;
    tools.hooks.rotationChanged = [&] { ++rowRebuilt; };
    tools.rotatePresetClicked(kTurnClockwise);
    EXPECT_EQ(imaging.previewWidth(), kH);
    EXPECT_EQ(imaging.previewHeight(), kW);
    EXPECT_EQ(imaging.originalImageSize().width, kH);
    EXPECT_EQ(imaging.originalImageSize().height, kW);
    EXPECT_EQ(view->image()->size().width, kH);
    EXPECT_EQ(own(imaging.previewImageData()), own(turnQuarter(start, true)));
    EXPECT_EQ(rowRebuilt, 1);
    ASSERT_EQ(tools.history().entries().size(), 1u);
    EXPECT_EQ(tools.history().entries()[0].step, kTurnClockwise);

    tools.rotatePresetClicked(kMirrorLeftRight);
    tools.rotatePresetClicked(7);  // no such step: nothing recorded
    EXPECT_EQ(tools.history().entries().size(), 2u);
    tools.history().undo();  // the mirror mirrors again
    EXPECT_EQ(own(imaging.previewImageData()), own(turnQuarter(start, true)));
    tools.history().undo();  // the turn turns back
    EXPECT_EQ(own(imaging.previewImageData()), own(start));
    EXPECT_EQ(imaging.previewWidth(), kW);
    tools.history().redo();
    EXPECT_EQ(own(imaging.previewImageData()), own(turnQuarter(start, true)));
    EXPECT_TRUE(errors.empty());
}

TEST_F(PreviewEditorTest, AHundredTurnsAndTheirUndosGiveBackThePreview) {
    open();
    const EditorImage start = imaging.previewImageData();
    for (int i = 0; i < 100; ++i) tools.rotatePresetClicked(i % 3 == 0 ? kTurnCounterClockwise : kTurnClockwise);
    EXPECT_EQ(tools.history().rotationHistory().size(), 100u);
    for (int i = 0; i < 100; ++i) tools.history().undo();
    EXPECT_EQ(tools.history().currentIndex(), -1);
    EXPECT_EQ(own(imaging.previewImageData()), own(start));
    tools.history().undo();  // past the start: nothing
    EXPECT_EQ(own(imaging.previewImageData()), own(start));
}

TEST_F(PreviewEditorTest, PresetOnATurnedPreviewDrawsTheOverlayAndTheFirstCropRecordsTheWholePreview) {
    open();
    tools.rotatePresetClicked(kTurnClockwise);  // 64 x 128
    const EditorImage turned = imaging.previewImageData();
    tools.cropPresetClicked(kCrop4x3);
    EXPECT_TRUE(tools.croppingMode());
    EXPECT_EQ(tools.cropType(), kCrop4x3);
    const CGRect r = tools.cropRectangle();
    EXPECT_EQ(r, CGRectMake(0, 40, 64, 48));  // full width, centred in the turned picture
    EXPECT_NEAR(labels[1]->textColor()->CGColor()->components()[0], 233.0 / 255, 1e-9);
    EXPECT_NEAR(labels[0]->textColor()->CGColor()->components()[0], 0.6, 1e-9);
    // The overlay is shown, the picture under it kept.
    const EditorImage overlay = pixelsOf(view->image());
    EXPECT_EQ(overlay.bytes[0], (turned.bytes[0] * 3 + 5) / 10);
    EXPECT_EQ(overlay.bytes[size_t(40) * overlay.stride], 179);
    ASSERT_NE(tools.imageBeforeCrop(), nullptr);
    EXPECT_EQ(own(pixelsOf(tools.imageBeforeCrop())), own(turned));

    tools.applyCrop(true);
    EXPECT_FALSE(tools.croppingMode());
    EXPECT_TRUE(tools.isCropped());
    EXPECT_EQ(tools.imageBeforeCrop(), nullptr);
    EXPECT_EQ(imaging.previewWidth(), 64);
    EXPECT_EQ(imaging.previewHeight(), 48);
    EXPECT_EQ(own(imaging.previewImageData()), own(cropImage(turned, r)));
    const HistoryAction& crop = tools.history().entries().back();
    EXPECT_EQ(crop.actionType, HistoryActionType::Crop);
    EXPECT_EQ(crop.previousCrop.x, 0);
    EXPECT_EQ(crop.previousCrop.width, 1);
    EXPECT_EQ(crop.previousCrop.height, 1);
    EXPECT_EQ(crop.crop.y, 40.0 / 128);
    EXPECT_EQ(crop.crop.height, 48.0 / 128);
    EXPECT_EQ(tools.prevCropRectangle(), r);
    EXPECT_NEAR(labels[1]->textColor()->CGColor()->components()[0], 0.6, 1e-9);

    // Undo brings back the whole turned picture; redo crops it again.
    tools.history().undo();
    EXPECT_EQ(own(imaging.previewImageData()), own(turned));
    tools.history().redo();
    EXPECT_EQ(own(imaging.previewImageData()), own(cropImage(turned, r)));
    // Reopening the tool over the cropped preview starts from the whole turned picture again.
    tools.cropPresetClicked(kCropFree);
    EXPECT_FALSE(tools.isCropped());
    EXPECT_EQ(tools.cropRectangle(), CGRectMake(0, 0, 64, 128));
    EXPECT_EQ(own(imaging.previewImageData()), own(turned));
    EXPECT_TRUE(errors.empty());
}

TEST_F(PreviewEditorTest, DragsMoveCornersAndIgnoreTouchesOutside) {
    open();
    tools.cropPresetClicked(kCropFree);
    const CGSize frame = CGSizeMake(kW, kH);  // the view holds the picture at its size
    tools.handleCropPan(UIGestureRecognizerStateBegan, CGPointMake(kW - 3, kH - 2), frame);
    EXPECT_EQ(tools.cropRectanglePointDragged(), kCropBottomRight);
    tools.handleCropPan(UIGestureRecognizerStateChanged, CGPointMake(50, 41), frame);
    EXPECT_EQ(tools.cropRectangle(), CGRectMake(0, 0, 50, 41));
    tools.handleCropPan(UIGestureRecognizerStateChanged, CGPointMake(5, 5), frame);  // under the minimum
    EXPECT_EQ(tools.cropRectangle(), CGRectMake(0, 0, 40, 40));
    tools.handleCropPan(UIGestureRecognizerStateChanged, CGPointMake(NAN, 5), frame);
    EXPECT_EQ(tools.cropRectangle(), CGRectMake(0, 0, 40, 40));
    // The overlay follows every drag event.
    EXPECT_EQ(pixelsOf(view->image()).bytes[size_t(39) * pixelsOf(view->image()).stride + 39 * 4], 179);

    // A touch far from the rectangle: nothing is dragged until the next touch.
    tools.handleCropPan(UIGestureRecognizerStateBegan, CGPointMake(100, 60), frame);
    EXPECT_EQ(tools.cropRectanglePointDragged(), kCropDragNothing);
    tools.handleCropPan(UIGestureRecognizerStateChanged, CGPointMake(2, 2), frame);
    EXPECT_EQ(tools.cropRectangle(), CGRectMake(0, 0, 40, 40));
    tools.handleCropPan(UIGestureRecognizerStateBegan, CGPointMake(40, 40), frame);
    tools.handleCropPan(UIGestureRecognizerStateChanged, CGPointMake(60, 50), frame);
    EXPECT_EQ(tools.cropRectangle(), CGRectMake(0, 0, 60, 50));
    // A move past the edge stops there with the size kept.
    tools.handleCropPan(UIGestureRecognizerStateBegan, CGPointMake(30, 25), frame);
    EXPECT_EQ(tools.cropRectanglePointDragged(), kCropMove);
    tools.handleCropPan(UIGestureRecognizerStateChanged, CGPointMake(200, 25), frame);
    EXPECT_EQ(tools.cropRectangle(), CGRectMake(kW - 60, 0, 60, 50));
    tools.handleCropPan(UIGestureRecognizerStateEnded, CGPointMake(200, 25), frame);
    tools.applyCrop(true);
    EXPECT_EQ(imaging.previewWidth(), 60);
    // Outside the tool the pan is not a crop drag.
    tools.handleCropPan(UIGestureRecognizerStateBegan, CGPointMake(20, 20), frame);
    tools.handleCropPan(UIGestureRecognizerStateChanged, CGPointMake(2, 2), frame);
    EXPECT_EQ(tools.cropRectangle(), CGRectMake(kW - 60, 0, 60, 50));
}

// The save: the capture rendered at its own size, the history's steps replayed, the crop cut, as the final
// rendering does it.
EditorImage save(const PreviewEditor& tools) {
    FinalEdit edit;
    edit.rotationHistory = tools.history().rotationHistory();
    edit.isCropped = tools.isCropped();
    edit.cropRotated = rotatedCropRectangle(tools.finalCropRectangle(), edit.rotationHistory);
    return finalProcessing({&scene(), nullptr, kW, kH}, naturalPreset(), kW, kH, edit);
}
EditorImage unedited() { return finalProcessing({&scene(), nullptr, kW, kH}, naturalPreset(), kW, kH, FinalEdit{}); }

TEST_F(PreviewEditorTest, TheCropDrawnOnATurnedOrMirroredPreviewIsTheCropSaved) {
    const CropRect topLeft{0, 0, 0.5, 0.5};
    const struct { const char* name; std::vector<int32_t> before, after; } cases[] = {
        {"one clockwise turn", {kTurnClockwise}, {}},
        {"one counter-clockwise turn", {kTurnCounterClockwise}, {}},
        {"three counter-clockwise turns", {0, 0, 0}, {}},
        {"a half turn", {kTurnClockwise, kTurnClockwise}, {}},
        {"a left-right mirror", {kMirrorLeftRight}, {}},
        {"a top-bottom mirror after a turn", {kTurnClockwise, kMirrorTopBottom}, {}},
        {"turns after the crop", {}, {kTurnClockwise}},
        {"a turn before and a half turn and a mirror after", {kTurnCounterClockwise}, {1, 1, kMirrorLeftRight}},
    };
    const EditorImage whole = unedited();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh editor per case.
        EditorImaging im;
        PreviewEditor ed(im);
        im.setImageView(view);
        im.setImageDocument(document(0));
        im.setPresetFront(patternFront());
        im.InitPreview();
        for (int32_t step : c.before) ed.rotatePresetClicked(step);
        ed.cropPresetClicked(kCropFree);
        const CGRect all = ed.cropRectangle();
        ed.setCropRectangle(CGRectMake(0, 0, all.size.width / 2, all.size.height / 2));
        const EditorImage shownBefore = im.previewImageData();
        ed.applyCrop(true);
        // The preview holds the top-left quarter as shown.
        EXPECT_EQ(own(im.previewImageData()), own(cropToFractions(shownBefore, topLeft)));
        for (int32_t step : c.after) ed.rotatePresetClicked(step);

        const EditorImage expected =
            applyRotationHistory(cropToFractions(applyRotationHistory(whole, c.before), topLeft), c.after);
        const EditorImage saved = save(ed);
        EXPECT_EQ(own(saved), own(expected));
        // The save really tells the quarters apart.
        EXPECT_NE(own(saved), own(applyRotationHistory(
                                  cropToFractions(applyRotationHistory(whole, c.before), {0.5, 0, 0.5, 0.5}), c.after)));
    }
}

TEST_F(PreviewEditorTest, APortraitCaptureCroppedToItsTopHalfAsShownSavesThatHalf) {
    open(UIImageOrientationRight);  // stored landscape, shown turned a quarter clockwise
    EXPECT_EQ(tools.shownPreviewSize().width, kH);
    EXPECT_EQ(tools.shownPreviewSize().height, kW);
    const EditorImage before = shownPreview();
    ASSERT_EQ(before.width, kH);

    // The presets and the overlay are those of the picture as shown.
    tools.cropPresetClicked(kCrop4x3);
    EXPECT_EQ(tools.cropRectangle(), CGRectMake(0, 40, 64, 48));
    EXPECT_EQ(own(shown(pixelsOf(view->image()))), own(drawCropOverlay(before, tools.cropRectangle(), 0)));

    tools.cropPresetClicked(kCropFree);
    tools.setCropRectangle(CGRectMake(0, 0, kH, kW / 2));
    tools.applyCrop(true);
    EXPECT_EQ(own(shownPreview()), own(cropToFractions(before, {0, 0, 1, 0.5})));

    // The saved photo keeps the stored pixels and the capture's orientation: shown, it is the top half.
    const EditorImage saved = save(tools);
    EXPECT_EQ(own(applyRotationHistory(saved, orientationSteps(UIImageOrientationRight))),
              own(cropToFractions(applyRotationHistory(unedited(), {kTurnClockwise}), {0, 0, 1, 0.5})));
}

TEST_F(PreviewEditorTest, AMirrorOnAPortraitCaptureIsTheMirrorTheButtonNames) {
    open(UIImageOrientationRight);
    const EditorImage before = shownPreview();
    tools.rotatePresetClicked(kMirrorLeftRight);
    EXPECT_EQ(own(shownPreview()), own(mirror(before, true)));
    // The history keeps the step done to the stored pixels, which the save replays as recorded.
    EXPECT_EQ(tools.history().rotationHistory(), std::vector<int32_t>{kMirrorTopBottom});
    tools.rotatePresetClicked(kTurnClockwise);
    EXPECT_EQ(own(shownPreview()), own(turnQuarter(mirror(before, true), true)));
    const EditorImage saved = save(tools);
    EXPECT_EQ(own(applyRotationHistory(saved, orientationSteps(UIImageOrientationRight))),
              own(turnQuarter(mirror(applyRotationHistory(unedited(), {kTurnClockwise}), true), true)));
}

}  // namespace
