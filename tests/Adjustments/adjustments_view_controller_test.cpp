#include <gtest/gtest.h>

#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>

#include <string>
#include <vector>

#include "Adjustments/AdjustmentsViewController.h"
#include "device/Presenter.h"
#include "device/VirtualCamera.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

using namespace adjustments;

std::shared_ptr<NSDictionary> exifOf(double time) {
    auto exif = NSDictionary::dictionary();
    exif->setObject(time, "ExposureTime");
    exif->setObject(NSArray::with({100}), "ISOSpeedRatings");
    exif->setObject(2.0, "ApertureValue");
    return NSDictionary::with({{"{Exif}", exif}});
}

// Three steady exposures of the built-in scene at 64 x 48 with their EXIF data: a capture as the camera hands it.
std::shared_ptr<ImageDocument> capture() {
    device::CameraModel model;
    model.shakeShift = 0;
    model.shakeRotationDegrees = 0;
    device::VirtualCamera camera(model);
    const device::RadianceMap scene = device::makeInteriorScene(64, 48);
    auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/editor-screen.img"));
    auto bytes = NSData::data();
    std::vector<std::shared_ptr<NSDictionary>> metadata;
    int32_t shot = 0;
    for (double t : {1.0 / 1000, 1.0 / 250, 1.0 / 60}) {
        const device::Still s = camera.takeStill(scene, {t, 100}, shot++);
        bytes->appendBytes(s.rgb.data(), s.rgb.size());
        metadata.push_back(exifOf(t));
    }
    doc->setBigBuffer(bytes);
    doc->setNumImages(3);
    doc->setWidth(64);
    doc->setHeight(48);
    doc->setAllMetadata(std::move(metadata));
    return doc;
}

// A preset front that paints a ramp, so previews cost nothing.
PresetFront rampFront() {
    return [](const EffectPreset&, const uint8_t*, int32_t, int32_t w, int32_t h) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i % 251);
        return rgb;
    };
}

bool alertShown(const std::string& title) {
    for (const auto& p : device::Presenter::shared().visible())
        if (p.title == title) return true;
    return false;
}

class EditorScreenTest : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        NSBundle::setMainBundlePath(vb::test::sourceRoot() + "/resources");
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->removeObjectForKey("StartWithEffect");
        defaults->removeObjectForKey("ShowSliderPresets");
        UIDevice::currentDevice()->reset();
    }
    void TearDown() override {
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("ShowSliderPresets");
        runUntilIdle();
        UIDevice::currentDevice()->reset();
        vb::resetPresentations();
    }

    // Opens the editor on the document as the capture screen does: made by name, pushed.
    void open(std::shared_ptr<ImageDocument> doc = capture()) {
        AdjustmentsViewController::registerClass();
        auto made = class_createInstance(NSClassFromString("AdjustmentsViewController"));
        editor = std::dynamic_pointer_cast<AdjustmentsViewController>(made);
        ASSERT_NE(editor, nullptr);
        std::dynamic_pointer_cast<ImageDocumentEditor>(made)->setImageDocument(doc);
        editor->imaging().setPresetFront(rampFront());
        root = std::make_shared<UIViewController>();
        nav = UINavigationController::initWithRootViewController(root);
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(editor, false);
        editor->view();
        advance(1);
        runUntilIdle();
    }
    const AdjustmentsOutlets& o() { return editor->outlets(); }
    std::shared_ptr<UIButton> selector(NSInteger tag) {
        for (const auto& b : o().adjustmentButtons)
            if (b->tag() == tag) return b;
        return nullptr;
    }

    std::shared_ptr<AdjustmentsViewController> editor;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UIWindow> window;
};

TEST_F(EditorScreenTest, StartUpLeavesTheEditorReadyOnPhonesAndPads) {
    for (auto idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom);
        UIDevice::currentDevice()->setUserInterfaceIdiom(idiom);
        open();
        EXPECT_FALSE(editor->loadFailed());
        EXPECT_EQ(editor->tools().history().currentIndex(), -1);
        EXPECT_TRUE(o().undoButton->isHidden());
        EXPECT_TRUE(o().redoButton->isHidden());
        EXPECT_EQ(editor->imaging().adjustmentValue("Strength"), 100.0f);
        EXPECT_TRUE(editor->saveSetMode());
        EXPECT_EQ(o().fxAndAdjustmentsViewConstraintHeight->constant(), idiom == UIUserInterfaceIdiomPad ? 82 : 98);
        EXPECT_EQ(editor->imaging().curEffectIdx(), 0);  // the start effect is shown
        ASSERT_NE(o().imageView->image(), nullptr);
        EXPECT_NE(editor->imageDocument()->imageData(), nullptr);  // merged
        EXPECT_FALSE(editor->processingAlert()->isVisible());      // dismissed once start-up returned
        // The crop labels in order of position.
        for (size_t i = 1; i < o().cropPresetLabels.size(); ++i)
            EXPECT_LT(o().cropPresetLabels[i - 1]->frame().origin.x, o().cropPresetLabels[i]->frame().origin.x);
        EXPECT_EQ(o().cropPresetLabels[0]->text(), "Square");
        EXPECT_EQ(o().adjustmentButtons[4]->titleForState(UIControlStateNormal),
                  idiom == UIUserInterfaceIdiomPad ? "Softening" : "Strength");
        TearDown();
        SetUp();
    }
}

TEST_F(EditorScreenTest, SliderOnlyModeMovesTheSliderOnPhones) {
    NSUserDefaults::standardUserDefaults()->setInteger(2, "ShowSliderPresets");
    open();
    EXPECT_EQ(editor->showSlider(), 2);
    EXPECT_TRUE(o().showSliderButton->isHidden());
    EXPECT_EQ(o().adjustmentSlider->superview(), o().adjustmentThumbsView);
    EXPECT_TRUE(o().adjustmentSlider->constraints().empty());
    std::vector<CGFloat> pins;
    for (const auto& c : o().adjustmentThumbsView->constraints())
        if (c->firstItem() == o().adjustmentSlider && c->secondItem() == o().adjustmentThumbsView &&
            c->relation() == NSLayoutRelationEqual && c->multiplier() == 1)
            pins.push_back(c->constant());
    EXPECT_EQ(pins, (std::vector<CGFloat>{18, -18, -20}));
    EXPECT_EQ(o().sliderValueInfo->superview(), o().fxAndAdjustmentsView);

    // On a pad the slider stays where the layout puts it.
    TearDown();
    SetUp();
    NSUserDefaults::standardUserDefaults()->setInteger(2, "ShowSliderPresets");
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    open();
    EXPECT_EQ(o().adjustmentSlider->superview(), o().adjustmentsView);
    EXPECT_TRUE(o().showSliderButton->isHidden());
}

TEST_F(EditorScreenTest, AShowSliderSettingHoldingGarbageIsThePresetsOnlyMode) {
    for (Value stored : {Value(std::string("lots")), Value(7), Value(-1)}) {
        NSUserDefaults::standardUserDefaults()->setObject(stored, "ShowSliderPresets");
        open();
        EXPECT_EQ(editor->showSlider(), 0);
        EXPECT_FALSE(o().showSliderButton->isHidden());
        TearDown();
        SetUp();
    }
}

TEST_F(EditorScreenTest, AFreshCaptureOffersTheChoiceAndARestoredOneGoesStraightToEditing) {
    auto fresh = capture();
    fresh->setOrientation(3);
    open(fresh);
    EXPECT_TRUE(editor->saveSetMode());
    EXPECT_TRUE(o().adjustEffectButton->isHidden());
    EXPECT_EQ(o().adjustPhotoButton->titleForState(UIControlStateNormal), "Adjust Photo");
    EXPECT_EQ(o().saveCaptureButton->titleForState(UIControlStateNormal), "Save and Edit Later");
    EXPECT_FALSE(o().adjustPhotoButton->isHidden());
    EXPECT_TRUE(editor->imaging().portrait());
    // "Adjust Photo" leaves the choice.
    o().adjustPhotoButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(editor->saveSetMode());
    EXPECT_TRUE(o().adjustPhotoButton->isHidden());
    EXPECT_TRUE(o().saveCaptureButton->isHidden());
    EXPECT_FALSE(o().adjustEffectButton->isHidden());
    EXPECT_EQ(o().previewConstraintDistFromNav->constant(), 0);

    TearDown();
    SetUp();
    auto restored = capture();
    restored->setRestoredFromSavedSet(true);
    open(restored);
    EXPECT_FALSE(editor->saveSetMode());
    EXPECT_TRUE(o().adjustPhotoButton->isHidden());
    EXPECT_FALSE(o().adjustEffectButton->isHidden());
    EXPECT_FALSE(editor->imaging().portrait());
}

TEST_F(EditorScreenTest, AFailedMergeIsToldAndTheEditorGoesBack) {
    auto empty = capture();
    empty->setBigBuffer(nullptr);  // a document without source photos
    open(empty);
    EXPECT_TRUE(editor->loadFailed());
    EXPECT_FALSE(editor->processingAlert()->isVisible());
    EXPECT_TRUE(alertShown("The photos could not be merged"));
    advance(1);
    runUntilIdle();
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_FALSE(editor->saveSetMode());
}

TEST_F(EditorScreenTest, SliderPositionsMapToStoredValues) {
    const struct { NSInteger adjustment; float s, v; } cases[] = {
        {0, 0, -100}, {0, 50, 0}, {0, 100, 100}, {2, 0, -100}, {3, 100, 100}, {3, 50, 0},
        {1, 0, 0},    {1, 50, 50}, {1, 100, 100}, {4, 0, 0},   {4, 100, 100}, {0, 33.5f, -33},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdjustmentsViewController::valueForSliderPosition(c.adjustment, c.s), c.v) << c.adjustment << " " << c.s;
        EXPECT_EQ(AdjustmentsViewController::sliderPositionForValue(c.adjustment, c.v), c.s) << c.adjustment << " " << c.v;
    }
}

TEST_F(EditorScreenTest, ChoosingAnAdjustmentShowsItsStoredValue) {
    open();
    editor->enterAdjustPhotoMode();
    editor->imaging().setAdjustmentValue("Brightness", -33);
    editor->adjustmentChanged(selector(0));
    EXPECT_EQ(o().adjustmentSlider->value(), 33.5f);
    EXPECT_EQ(o().sliderValueLabel->text(), "-33.0");
    EXPECT_EQ(editor->imaging().curAdjustmentIdx(), 0);
    EXPECT_EQ(o().fxAndAdjustmentsViewConstraintHeight->constant(), 131);
    // Strength after a preset: 100.
    editor->imaging().ApplyEffect(1, true);
    editor->adjustmentChanged(selector(4));
    EXPECT_EQ(o().adjustmentSlider->value(), 100.0f);
    EXPECT_EQ(o().sliderValueLabel->text(), "100.0");
    // Temperature after a reset: the middle.
    editor->adjustmentChanged(selector(3));
    EXPECT_EQ(o().adjustmentSlider->value(), 50.0f);
    EXPECT_EQ(o().sliderValueLabel->text(), "0.0");
    EXPECT_EQ(editor->previousAdjustment(), selector(3));
}

TEST_F(EditorScreenTest, ADragRendersEachChangeAndRecordsOneEntry) {
    open();
    editor->enterAdjustPhotoMode();
    editor->adjustmentChanged(selector(0));
    editor->showAdjustmentSlider(true);
    // Every change leaves a new preview on screen (kept alive here, so each is a distinct image).
    std::vector<std::shared_ptr<UIImage>> shown;
    int changes = 0;
    o().adjustmentSlider->addTarget(nullptr, [&](UIControl&) {
        ++changes;
        if (shown.empty() || shown.back() != o().imageView->image()) shown.push_back(o().imageView->image());
    }, UIControlEventValueChanged);
    o().adjustmentSlider->setFrame(CGRectMake(20, 50, 200, 30));
    vb::playSliderDrag(*o().adjustmentSlider, {100, 120, 150, 180, 60});
    EXPECT_GE(changes, 4);
    EXPECT_EQ(int(shown.size()), changes);
    ASSERT_EQ(editor->tools().history().entries().size(), 1u);
    EXPECT_EQ(editor->tools().history().entries()[0].adjustments.brightness,
              editor->imaging().adjustmentValue("Brightness"));
    EXPECT_NE(editor->imaging().adjustmentValue("Brightness"), 0.0f);
    EXPECT_FALSE(o().undoButton->isHidden());
    EXPECT_TRUE(o().sliderValueInfo->isHidden());  // shown on the phone while dragging only
}

TEST_F(EditorScreenTest, ModesDecideSliderAndRowVisibility) {
    NSUserDefaults::standardUserDefaults()->setInteger(2, "ShowSliderPresets");
    open();
    editor->enterAdjustPhotoMode();
    int rows = 0;
    editor->initAdjustmentsThumbnails = [&](NSInteger t) {
        ++rows;
        editor->imaging().setCurAdjustmentIdx(t);
    };
    editor->adjustmentChanged(selector(0));
    EXPECT_EQ(rows, 0);  // slider only: no row
    EXPECT_FALSE(o().adjustmentSlider->isHidden());
    EXPECT_EQ(editor->imaging().curAdjustmentIdx(), 0);
    editor->adjustmentChanged(selector(10));
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(o().adjustmentSlider->isHidden());
    EXPECT_TRUE(o().sliderValueLabel->isHidden());

    TearDown();
    SetUp();
    open();  // mode 0: the show-slider button is for the five adjustments only
    editor->enterAdjustPhotoMode();
    editor->adjustmentChanged(selector(11));
    EXPECT_TRUE(o().showSliderButton->isHidden());
    editor->adjustmentChanged(selector(1));
    EXPECT_FALSE(o().showSliderButton->isHidden());
    const bool hidden = o().adjustmentSlider->isHidden();
    o().showSliderButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(o().adjustmentSlider->isHidden(), !hidden);
}

TEST_F(EditorScreenTest, ASecondTapOnAPadAddsNoSecondGradient) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    open();
    editor->enterAdjustPhotoMode();
    editor->adjustmentChanged(selector(1));
    EXPECT_TRUE(editor->darkBandGradientInitialized());
    EXPECT_EQ(o().fxAndAdjustmentsViewConstraintHeight->constant(), 108);
    const size_t layers = selector(1)->layer()->sublayers().size();
    const size_t band = o().darkBandView->layer()->sublayers().size();
    EXPECT_TRUE(selector(1)->isSelected());
    editor->adjustmentChanged(selector(1));
    EXPECT_EQ(selector(1)->layer()->sublayers().size(), layers);
    EXPECT_EQ(o().darkBandView->layer()->sublayers().size(), band);
    editor->adjustmentChanged(selector(2));
    EXPECT_FALSE(selector(1)->isSelected());
    EXPECT_EQ(selector(1)->layer()->sublayers().size(), layers - 1);
}

TEST_F(EditorScreenTest, LeavingTheCropToolCommitsThePendingCrop) {
    open();
    editor->enterAdjustPhotoMode();
    editor->adjustmentChanged(selector(10));
    editor->tools().cropPresetClicked(kCropSquare);
    ASSERT_TRUE(editor->tools().croppingMode());
    editor->adjustmentChanged(selector(0));
    EXPECT_FALSE(editor->tools().croppingMode());
    EXPECT_TRUE(editor->tools().isCropped());
    EXPECT_EQ(editor->imaging().previewWidth(), editor->imaging().previewHeight());
    ASSERT_EQ(editor->tools().history().entries().size(), 1u);
    EXPECT_EQ(editor->tools().history().entries()[0].actionType, HistoryActionType::Crop);
}

}  // namespace
