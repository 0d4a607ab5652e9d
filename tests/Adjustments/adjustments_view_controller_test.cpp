/*
 * Drives the photo editor screen through the EditorScreenTest fixture and checks what the screen
 * shows and what it records. open() builds the editor, optionally on a given capture, and o()
 * gives the screen's outlets. selector(n) gives the control passed to adjustmentChanged, which is
 * how each test switches tool. Tests that need a second configuration call TearDown and SetUp to
 * start again from a fresh fixture. Two plain tests check drawing helpers pixel by pixel against
 * the graphics context.
 */
#include <gtest/gtest.h>

#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>

#include <string>
#include <vector>

#include <UIKit/UIGraphics.h>

#include "device/VirtualCamera.h"
#include "editor_screen_fixture.h"

namespace {

using namespace adjustments;
using vb::test::EditorScreenTest;
using vb::test::alertShown;
using vb::test::capture;

// Runs the start-up checks once per idiom; the expected heights, frames and titles differ only by
// idiom, as the ternaries show.
TEST_F(EditorScreenTest, StartUpLeavesTheEditorReadyOnPhonesAndPads) {
    for (auto idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom);
        UIDevice::currentDevice()->setUserInterfaceIdiom(idiom);
        open();
        EXPECT_FALSE(editor->loadFailed());
        // -1 means no history entry is current, which is why both undo and redo stay hidden.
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
        // Restarts the fixture so the next idiom opens on a fresh editor; the fixture's own
        // TearDown runs after the last one.
        TearDown();
        SetUp();
    }
}

TEST_F(EditorScreenTest, SliderOnlyModeMovesTheSliderOnPhones) {
    // 2 selects the slider-only mode, which the editor reports back from showSlider().
    NSUserDefaults::standardUserDefaults()->setInteger(2, "ShowSliderPresets");
    open();
    EXPECT_EQ(editor->showSlider(), 2);
    EXPECT_TRUE(o().showSliderButton->isHidden());
    EXPECT_EQ(o().adjustmentSlider->superview(), o().adjustmentThumbsView);
    EXPECT_TRUE(o().adjustmentSlider->constraints().empty());
    std::vector<CGFloat> pins;
    // Collects the constants of plain equal, multiplier-1 constraints from the slider to the
    // thumbs view; the expected 18, -18, -20 also fix the order in which the view lists them.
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

TEST_F(EditorScreenTest, SettingsHoldingGarbageGiveThePresetsOnlyModeAndTheFirstEffect) {
    // A string and two out-of-range integers, each stored under both keys; every one must fall
    // back to mode 0 and effect 0.
    for (Value stored : {Value(std::string("lots")), Value(7), Value(-1)}) {
        NSUserDefaults::standardUserDefaults()->setObject(stored, "ShowSliderPresets");
        NSUserDefaults::standardUserDefaults()->setObject(stored, "StartWithEffect");
        open();
        EXPECT_EQ(editor->showSlider(), 0);
        EXPECT_FALSE(o().showSliderButton->isHidden());
        EXPECT_EQ(editor->imaging().curEffectIdx(), 0);
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("StartWithEffect");
        TearDown();
        SetUp();
    }
}

TEST_F(EditorScreenTest, AFreshCaptureOffersTheChoiceAndARestoredOneGoesStraightToEditing) {
    auto fresh = capture();
    // The expectations tie this orientation value to portrait(); a restored capture keeps the
    // default and is expected not to be portrait.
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
    // The pop back to root is checked after advancing the clock by 1 and draining the run loop, so
    // a delayed return still counts.
    advance(1);
    runUntilIdle();
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_FALSE(editor->saveSetMode());
}

TEST_F(EditorScreenTest, SliderPositionsMapToStoredValues) {
    // Adjustments 0, 2 and 3 map slider 0..100 to values -100..100 by v = 2s - 100, and
    // adjustments 1 and 4 map them one to one; both directions are checked for each row. In the
    // last row, 2 × 33.5 − 100 = −33, and −33 maps back to 33.5.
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
    // Brightness at -33 puts the slider at 33.5, the inverse of the mapping above, while the label
    // shows the stored value.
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
    // Five positions are dragged; at least four must produce a value change, and each change must
    // leave an image different from the one before.
    vb::playSliderDrag(*o().adjustmentSlider, {100, 120, 150, 180, 60});
    EXPECT_GE(changes, 4);
    EXPECT_EQ(int(shown.size()), changes);
    // The whole drag makes one history entry, which holds the final brightness.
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
    const int32_t rows = editor->rowRenders();
    editor->adjustmentChanged(selector(0));
    EXPECT_EQ(editor->rowRenders(), rows);  // slider only: no row
    EXPECT_FALSE(o().adjustmentSlider->isHidden());
    EXPECT_EQ(editor->imaging().curAdjustmentIdx(), 0);
    // Selector 10, the crop tool elsewhere in this file, renders one row and hides the slider and
    // its label; switching back to an adjustment removes that row from the view tree.
    editor->adjustmentChanged(selector(10));
    EXPECT_EQ(editor->rowRenders(), rows + 1);
    EXPECT_TRUE(o().adjustmentSlider->isHidden());
    EXPECT_TRUE(o().sliderValueLabel->isHidden());
    const auto cropRow = editor->adjustmentButtonsView();
    ASSERT_NE(cropRow, nullptr);
    editor->adjustmentChanged(selector(3));  // back to an adjustment: the row goes
    EXPECT_EQ(editor->adjustmentButtonsView(), nullptr);
    EXPECT_EQ(cropRow->superview(), nullptr);

    TearDown();
    SetUp();
    open();  // mode 0: the show-slider button is for the five adjustments only
    editor->enterAdjustPhotoMode();
    // In mode 0 the show-slider button appears only for the adjustments: it is hidden for selector
    // 11 and shown for selector 1, and a tap on it flips the slider's visibility.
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
    // A repeat tap on the selected button must leave its layers and the dark band's unchanged;
    // moving to another selector removes one layer, the selection's decoration, from the old one.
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
    // The square preset is applied but not yet committed; switching to another selector is what
    // commits it.
    editor->tools().cropPresetClicked(kCropSquare);
    ASSERT_TRUE(editor->tools().croppingMode());
    editor->adjustmentChanged(selector(0));
    EXPECT_FALSE(editor->tools().croppingMode());
    EXPECT_TRUE(editor->tools().isCropped());
    // A square crop makes the preview's width and height equal, and the commit is recorded as one
    // Crop entry.
    EXPECT_EQ(editor->imaging().previewWidth(), editor->imaging().previewHeight());
    ASSERT_EQ(editor->tools().history().entries().size(), 1u);
    EXPECT_EQ(editor->tools().history().entries()[0].actionType, HistoryActionType::Crop);
}

// A preview of any size with unique-ish pixels, as a preset rendering leaves it.
void setPreview(EditorImaging& imaging, int32_t w, int32_t h) {
    EditorImage img;
    img.width = w;
    img.height = h;
    // Rows are stride bytes apart, which may be wider than 4 × w; the padding stays zero.
    img.stride = rgbaRowStride(w);
    img.bytes.assign(size_t(img.stride) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.bytes[size_t(y) * img.stride + x * 4];
            // Red rises along x and green along y within 0..254, and blue wraps every 256 steps of
            // x + y; with w = 640, x = 320 gives 127.
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x + y) % 256);
            p[3] = 255;
        }
    imaging.setPreviewImageData(img);
    // The size is set on the imaging object as well as on the image data.
    imaging.setPreviewWidth(w);
    imaging.setPreviewHeight(h);
}

CGSize pixelSize(const std::shared_ptr<UIButton>& b) {
    const CGImageRef cg = b->imageForState(UIControlStateNormal)->CGImage();
    return CGSizeMake(cg->width(), cg->height());
}

std::vector<uint8_t> pixelsOf(const std::shared_ptr<UIButton>& b) {
    const CGImageRef cg = b->imageForState(UIControlStateNormal)->CGImage();
    // Includes each row's padding, so two images compare equal only when their padding matches
    // too.
    return std::vector<uint8_t>(cg->bytes(), cg->bytes() + cg->bytesPerRow() * cg->height());
}

TEST_F(EditorScreenTest, RowsFitThePreviewTo260AndCentreThemInTheStrip) {
    for (auto idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom);
        UIDevice::currentDevice()->setUserInterfaceIdiom(idiom);
        open();
        editor->enterAdjustPhotoMode();
        // A fixed 320 by 83 strip for both idioms, so only the idiom changes the layout.
        o().adjustmentThumbsView->setFrame(CGRectMake(0, 0, 320, 83));
        setPreview(editor->imaging(), 640, 480);
        const bool pad = idiom == UIUserInterfaceIdiomPad;
        editor->InitAdjustmentsThumbnails(1, true);
        const auto& row = editor->adjustmentThumbnailButtons().at(1);
        ASSERT_EQ(row.size(), 5u);
        // A 640 by 480 preview fitted to 260 wide is 260 by 195, and the adjustment presets are
        // 195 square.
        EXPECT_EQ(pixelSize(row[0]), CGSizeMake(195, 195));
        EXPECT_EQ(row[0]->frame(), CGRectMake(pad ? 0 : 17, pad ? 5 : 2, pad ? 60 : 50, pad ? 60 : 50));
        // The step between buttons is 76 − 17 = 59 on a phone (50 wide plus 9) and 72 − 0 = 72 on
        // a pad (60 plus 12).
        EXPECT_EQ(row[1]->frame().origin.x, pad ? 72 : 76);
        editor->InitAdjustmentsThumbnails(11, true);
        const auto& turns = editor->adjustmentThumbnailButtons().at(11);
        ASSERT_EQ(turns.size(), 4u);
        // The four-button row starts further in than the five-button one: x is 46 on a phone and
        // 36 on a pad.
        EXPECT_EQ(turns[0]->frame().origin.x, pad ? 36 : 46);
        EXPECT_EQ(pixelSize(turns[2]), CGSizeMake(260, 195));  // a mirror of the whole render
        EXPECT_EQ(pixelSize(turns[1]), CGSizeMake(195, 260));  // a quarter turn of it
        editor->InitAdjustmentsThumbnails(10, true);
        // 16:9 of a 195-wide cut: 195 × 9 / 16 = 109.7, stored as 109.
        EXPECT_EQ(pixelSize(editor->adjustmentThumbnailButtons().at(10)[3]), CGSizeMake(195, 109));  // 16:9 cut
        // The button strip is 348 wide on a pad and matches the 320 strip on a phone.
        EXPECT_EQ(editor->adjustmentButtonsView()->frame().size.width, pad ? 348 : 320);
        TearDown();
        SetUp();
    }
}

TEST_F(EditorScreenTest, AnAdjustmentRowRendersEachPresetAndPutsTheValueBack) {
    open();
    editor->enterAdjustPhotoMode();
    setPreview(editor->imaging(), 320, 213);
    editor->imaging().setAdjustmentValue("Contrast", 10);
    editor->InitAdjustmentsThumbnails(1, true);
    const int32_t renders = editor->rowRenders();
    // Without the force flag, a row that is already built is not rendered again, and the rendering
    // put Contrast back to 10 afterwards.
    editor->InitAdjustmentsThumbnails(1);  // already shown, no force: nothing rendered
    EXPECT_EQ(editor->rowRenders(), renders);
    EXPECT_EQ(editor->imaging().adjustmentValue("Contrast"), 10.0f);
    const auto& row = editor->adjustmentThumbnailButtons().at(1);
    for (size_t a = 0; a < row.size(); ++a)
        for (size_t b = a + 1; b < row.size(); ++b) EXPECT_NE(pixelsOf(row[a]), pixelsOf(row[b])) << a << " " << b;
    // The default value's thumbnail is highlighted (an outer border on a phone).
    EXPECT_EQ(editor->previousAdjustmentButton().at(1), 0);
    EXPECT_EQ(row[0]->layer()->sublayers().size(), row[1]->layer()->sublayers().size() + 1);
}

TEST_F(EditorScreenTest, ThumbnailTapsStoreRecordAndHighlight) {
    open();
    editor->enterAdjustPhotoMode();
    editor->adjustmentChanged(selector(1));  // Contrast: its row
    const auto row = editor->adjustmentThumbnailButtons().at(1);
    const size_t plain = row[3]->layer()->sublayers().size();
    row[3]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // Preset 3 of the Contrast row stores 75, and the slider and the label follow.
    EXPECT_EQ(editor->imaging().adjustmentValue("Contrast"), 75.0f);
    EXPECT_EQ(o().adjustmentSlider->value(), 75.0f);
    EXPECT_EQ(o().sliderValueLabel->text(), "75.0");
    EXPECT_EQ(editor->previousAdjustmentButton().at(1), 3);
    EXPECT_EQ(row[3]->layer()->sublayers().size(), plain + 1);
    EXPECT_FALSE(o().undoButton->isHidden());
    // The highlighted one again: the same value, another entry.
    row[3]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(editor->tools().history().entries().size(), 2u);
    EXPECT_EQ(row[3]->layer()->sublayers().size(), plain + 1);

    // A slider move takes the highlight away, and it stays away when the row comes back.
    editor->showAdjustmentSlider(true);
    o().adjustmentSlider->setValue(40, false);
    editor->adjustmentSliderValueChanged();
    // -1 means no preset is highlighted, and the row rebuilt after switching away and back keeps
    // none.
    EXPECT_EQ(editor->previousAdjustmentButton().at(1), -1);
    EXPECT_EQ(row[3]->layer()->sublayers().size(), plain);
    editor->adjustmentChanged(selector(0));
    editor->adjustmentChanged(selector(1));
    for (const auto& b : editor->adjustmentThumbnailButtons().at(1)) EXPECT_EQ(b->layer()->sublayers().size(), plain);

    // The rotate row turns the preview and rebuilds itself; the crop row opens the tool with its preset.
    editor->adjustmentChanged(selector(11));
    const int32_t renders = editor->rowRenders();
    const int32_t w = editor->imaging().previewWidth(), h = editor->imaging().previewHeight();
    editor->adjustmentThumbnailButtons().at(11)[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // Button 1 turns clockwise: width and height swap, the row renders once more, and the history
    // records one clockwise turn.
    EXPECT_EQ(editor->imaging().previewWidth(), h);
    EXPECT_EQ(editor->imaging().previewHeight(), w);
    EXPECT_EQ(editor->rowRenders(), renders + 1);
    EXPECT_EQ(editor->tools().history().rotationHistory(), std::vector<int32_t>{kTurnClockwise});
    editor->adjustmentChanged(selector(10));
    editor->adjustmentThumbnailButtons().at(10)[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_TRUE(editor->tools().croppingMode());
    // Crop button 1 opens the crop tool with the 4:3 preset.
    EXPECT_EQ(editor->tools().cropType(), kCrop4x3);
}

TEST_F(EditorScreenTest, AnEffectTapStartsAfresh) {
    open();
    editor->enterAdjustPhotoMode();
    editor->adjustmentChanged(selector(0));
    editor->adjustmentThumbnailButtons().at(0)[4]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    editor->adjustmentChanged(selector(2));
    editor->adjustmentThumbnailButtons().at(2)[0]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    editor->adjustmentChanged(selector(10));
    editor->tools().cropPresetClicked(kCropSquare);
    editor->adjustmentChanged(selector(2));  // commits the crop
    ASSERT_TRUE(editor->tools().isCropped());
    // The three entries are the Brightness preset, the selector 2 preset and the crop.
    ASSERT_EQ(editor->tools().history().entries().size(), 3u);
    const int32_t renders = editor->rowRenders();

    const auto effect = editor->imaging().effectThumbnailButtons()[2];
    effect->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(editor->imaging().curEffectIdx(), 2);
    // An effect tap wipes the history and hides undo and redo, resets the adjustments to their
    // defaults, and puts each row's highlight back on its default preset tag.
    EXPECT_EQ(editor->tools().history().currentIndex(), -1);
    EXPECT_TRUE(editor->tools().history().entries().empty());
    EXPECT_TRUE(o().undoButton->isHidden());
    EXPECT_TRUE(o().redoButton->isHidden());
    EXPECT_EQ(editor->imaging().adjustmentValue("Brightness"), 0.0f);
    EXPECT_EQ(editor->imaging().adjustmentValue("Strength"), 100.0f);
    for (NSInteger n : {0, 2}) EXPECT_EQ(editor->previousAdjustmentButton().at(n), AdjustmentsViewController::defaultPresetTag(n));
    EXPECT_EQ(editor->rowRenders(), renders + 1);  // the open row rendered from the new effect
    // The chosen effect's thumbnail gets a border width of 1, and the first effect's border goes.
    EXPECT_EQ(effect->layer()->borderWidth(), 1);
    EXPECT_EQ(editor->imaging().effectThumbnailButtons()[0]->layer()->borderWidth(), 0);
    // The whole picture of the new effect is shown, and the save keeps no crop of the old one.
    EXPECT_FALSE(editor->tools().isCropped());
    EXPECT_EQ(editor->imaging().previewWidth(), editor->imaging().uncroppedPreviewWidth());

    // Cancel applies the current effect again from scratch.
    editor->adjustmentChanged(selector(0));
    editor->adjustmentThumbnailButtons().at(0)[0]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    o().cancelButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // Cancel keeps effect 2 and drops the preset tap made after it, which leaves the history empty
    // and the cancel button hidden.
    EXPECT_EQ(editor->imaging().curEffectIdx(), 2);
    EXPECT_EQ(editor->imaging().adjustmentValue("Brightness"), 0.0f);
    EXPECT_TRUE(editor->tools().history().entries().empty());
    EXPECT_TRUE(o().cancelButton->isHidden());
}

TEST_F(EditorScreenTest, ToolRowsShowTheBundlesPicturesWhenItHasThem) {
    // A 2 by 2 RGBA picture with 8 bytes per row and every byte 200, which the resolver returns
    // for rotate_left only.
    auto picture = UIImage::imageWithCGImage(CGImageCreate(2, 2, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), 1,
                                                           CGDataProviderCreateWithBytes(std::vector<uint8_t>(16, 200)),
                                                           nullptr, false, kCGRenderingIntentDefault));
    UIImage::setNamedImageResolver([&](const std::string& name) { return name == "rotate_left" ? picture : nullptr; });
    open();
    editor->enterAdjustPhotoMode();
    editor->adjustmentChanged(selector(11));
    const auto& row = editor->adjustmentThumbnailButtons().at(11);
    EXPECT_EQ(row[0]->imageForState(UIControlStateNormal), picture);
    EXPECT_NE(row[1]->imageForState(UIControlStateNormal), picture);
    EXPECT_EQ(row[0]->contentMode(), UIViewContentModeScaleAspectFit);
    // Reset so that the resolver does not reach later tests.
    UIImage::setNamedImageResolver(nullptr);
}

TEST_F(EditorScreenTest, APictureOfTheEditorOnTheBuiltInScene) {
    // The second argument asks for the real merge and render, so the written PNG and the pixel
    // check show an actual picture.
    open(sceneDocument(320, 240), true);  // merged and rendered by the engines
    editor->enterAdjustPhotoMode();
    editor->adjustmentChanged(selector(1));
    const std::string path = vb::test::outputDir("EditorScreen") + "/editor.png";
    ASSERT_TRUE(vb::writeViewPNG(window, path));
    const CGContextRef shot = vb::renderView(window);
    ASSERT_NE(shot, nullptr);
    // The preview is on screen: a pixel in its middle is not the black of the background.
    const CGRect preview = o().imageView->convertRectToView(o().imageView->bounds(), window);
    const vb::RGBA middle = vb::pixelAt(shot, CGRectGetMidX(preview), CGRectGetMidY(preview));
    EXPECT_GT(int(middle.r) + middle.g + middle.b, 0);
}

TEST_F(EditorScreenTest, TheValueBubbleFollowsTheThumbOnPhonesOnly) {
    for (auto idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom);
        UIDevice::currentDevice()->setUserInterfaceIdiom(idiom);
        open();
        editor->enterAdjustPhotoMode();
        editor->adjustmentChanged(selector(0));
        editor->showAdjustmentSlider(true);
        o().adjustmentSlider->setFrame(CGRectMake(20, 50, 200, 30));
        std::vector<bool> shown;
        std::vector<CGFloat> xs;
        o().adjustmentSlider->addTarget(nullptr, [&](UIControl&) {
            shown.push_back(!o().sliderValueInfo->isHidden());
            xs.push_back(o().sliderValueInfo->frame().origin.x);
        }, UIControlEventValueChanged);
        vb::playSliderDrag(*o().adjustmentSlider, {40, 100, 160});
        ASSERT_GE(shown.size(), 2u);
        const bool pad = idiom == UIUserInterfaceIdiomPad;
        // The bubble shows on each value change on a phone and never on a pad, and on a phone it
        // moves right with the thumb from 40 to 160.
        for (bool s : shown) EXPECT_EQ(s, !pad);
        if (!pad) {
            EXPECT_LT(xs.front(), xs.back());
        }
        EXPECT_TRUE(o().sliderValueInfo->isHidden());  // released
        TearDown();
        SetUp();
    }
}

TEST_F(EditorScreenTest, RowsAndTapsWithNothingShownAreIgnored) {
    auto empty = capture();
    empty->setBigBuffer(nullptr);
    open(empty);  // the merge fails: no preview
    editor->InitAdjustmentsThumbnails(1, true);
    // 99 is not a row tag; with no preview, neither call renders anything.
    editor->InitAdjustmentsThumbnails(99, true);
    EXPECT_EQ(editor->rowRenders(), 0);
    auto stray = UIButton::buttonWithType(UIButtonTypeCustom);
    stray->setTag(3);
    // Each of these calls runs with no preview and no buttons; the checks expect no render and no
    // row to come of them.
    editor->AdjustmentThumbnailClicked(stray);
    editor->adjustmentSliderValueChanged();
    editor->unselectPreviousAdjustmentThumbnailButton();
    editor->SelectDefaultAdjustmentThumbnailButtons();
    EXPECT_TRUE(editor->adjustmentThumbnailButtons().empty());
    auto odd = UIButton::buttonWithType(UIButtonTypeCustom);
    odd->setTag(42);
    editor->adjustmentChanged(odd);  // a selector tag outside the table
}

TEST(EditorDrawing, OverlayLinesCoverThePixelsBetweenTheirEnds) {
    // The shaded overlay's lines, drawn with the graphics context on a black picture, are the overlay's lines.
    const int W = 12, H = 9;
    CGContextRef c = CGBitmapContextCreate(nullptr, W, H, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    CGContextSetRGBFillColor(c, 0, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, W, H));
    CGContextTranslateCTM(c, 0, H);  // top-left origin, as the overlay draws
    CGContextScaleCTM(c, 1, -1);
    const auto grey = UIColor::colorWithWhite(0.7, 1.0)->CGColor();
    // x0 = 1 and w = 9 give x1 = 9 and thirds at xa = 4 and xb = 7; y0 = 1 and h = 6 give y1 = 6,
    // ya = 3 and yb = 5. Together these are the box edges and two lines each way.
    const int x0 = 1, y0 = 1, w = 9, h = 6, x1 = x0 + w - 1, y1 = y0 + h - 1;
    const int xa = x0 + w / 3, xb = x0 + 2 * w / 3, ya = y0 + h / 3, yb = y0 + 2 * h / 3;
    const int lines[8][4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0},
                             {xa, y0, xa, y1}, {xb, y0, xb, y1}, {x0, ya, x1, ya}, {x0, yb, x1, yb}};
    for (const auto& l : lines) draw_overlay_line(c, grey, l[0], l[1], l[2], l[3], 1.0);
    EditorImage black;
    black.width = W;
    black.height = H;
    black.stride = rgbaRowStride(W);
    black.bytes.assign(size_t(black.stride) * H, 0);
    // Opaque black: only the alpha byte of each pixel is set.
    for (size_t i = 3; i < black.bytes.size(); i += 4) black.bytes[i] = 255;
    const EditorImage overlay = drawCropOverlay(black, CGRectMake(x0, y0, w, h), 0);
    const auto* drawn = static_cast<const uint8_t*>(CGBitmapContextGetData(c));
    const size_t row = CGBitmapContextGetBytesPerRow(c);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            EXPECT_EQ(drawn[y * row + x * 4], overlay.bytes[size_t(y) * overlay.stride + x * 4]) << x << "," << y;
}

TEST(EditorDrawing, TintingFillsTheShapeWithTheColour) {
    std::vector<uint8_t> px = {10, 20, 30, 255, 0, 0, 0, 0, 50, 50, 50, 128, 0, 0, 0, 0};
    auto image = UIImage::imageWithCGImage(CGImageCreate(2, 2, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), 1,
                                                         CGDataProviderCreateWithBytes(px), nullptr, false,
                                                         kCGRenderingIntentDefault));
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setImage(image, UIControlStateNormal);
    AdjustmentsViewController::tintButtonImage(button, UIColor::colorWithRed(137.0 / 255, 226.0 / 255, 58.0 / 255, 1),
                                               UIControlStateNormal);
    const CGImageRef cg = button->imageForState(UIControlStateNormal)->CGImage();
    const std::vector<uint8_t> got(cg->bytes(), cg->bytes() + 16);
    // The opaque pixel takes the tint as it is. The half-transparent one keeps alpha 128 and gets
    // the tint premultiplied and rounded: 137 × 128 / 255 = 68.8 becomes 69, 226 becomes 113 and
    // 58 becomes 29. Transparent pixels stay zero.
    EXPECT_EQ(got, (std::vector<uint8_t>{137, 226, 58, 255, 0, 0, 0, 0, 69, 113, 29, 128, 0, 0, 0, 0}));
    AdjustmentsViewController::tintButtonImage(UIButton::buttonWithType(UIButtonTypeCustom), nullptr,
                                               UIControlStateNormal);  // no image: nothing to do
}

TEST_F(EditorScreenTest, APanOverThePreviewDragsTheCropRectangle) {
    open(sceneDocument(640, 480));  // a 320 x 240 preview in a 320 x 338 view: centred 49 points down
    editor->enterAdjustPhotoMode();
    ASSERT_EQ(editor->imaging().previewWidth(), 320);
    ASSERT_EQ(o().imageView->frame().size, CGSizeMake(320, 338));
    std::shared_ptr<UIGestureRecognizer> pan;
    for (const auto& g : o().imageView->gestureRecognizers())
        if (std::dynamic_pointer_cast<UIPanGestureRecognizer>(g)) pan = g;
    ASSERT_NE(pan, nullptr);
    // A pan is played by setting the location and stepping the recognizer through began, changed
    // and ended.
    auto drag = [&](CGPoint from, CGPoint to) {
        pan->setLocation(from);
        pan->setState(UIGestureRecognizerStateBegan);
        pan->setLocation(to);
        pan->setState(UIGestureRecognizerStateChanged);
        pan->setState(UIGestureRecognizerStateEnded);
    };
    // After the 49-point offset, (318, 287) is 238 down the preview, next to its 320 by 240
    // bottom-right corner; (200, 199) is preview point (200, 150).
    drag(CGPointMake(318, 287), CGPointMake(200, 199));  // outside the tool: nothing
    EXPECT_FALSE(editor->tools().croppingMode());
    editor->adjustmentChanged(selector(10));
    editor->tools().cropPresetClicked(kCropFree);
    drag(CGPointMake(318, 287), CGPointMake(200, 199));  // the bottom-right corner, to the middle
    // With the free preset the dragged corner lands on (200, 150), so the crop keeps the top-left
    // and becomes 200 by 150.
    EXPECT_EQ(editor->tools().cropRectangle(), CGRectMake(0, 0, 200, 150));
}

}  // namespace
