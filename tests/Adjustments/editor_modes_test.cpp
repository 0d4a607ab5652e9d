/*
 * Tests of the editor's modes and actions: value swipes on the preview, the adjustment picker,
 * switching between the effects and adjustments panels, cropping, undo and redo, saving the
 * capture, going home and opening a picked photo. The fixture's helpers open the editor on a
 * chosen adjustment and replay a pan on the image view's recogniser in the order Began, Changed
 * and Ended, as UIKit would report it. The number of history entries shows which actions were
 * recorded. Alerts are read and answered through device::Presenter, and write failures are
 * injected through device::FolderPhotoLibrary's faults. Table-driven tests reset the fixture with
 * TearDown and SetUp between rows.
 */
#include <gtest/gtest.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UINavigationController.h>

#include <cmath>
#include <limits>

#include "app/SavedCapture.h"
#include "editor_screen_fixture.h"

namespace {

using namespace adjustments;

class EditorModesTest : public vb::test::EditorScreenTest {
protected:
    // The editor in adjustments mode with adjustment `index` chosen.
    void openOn(NSInteger index) {
        // The steps run in the order the screen needs: open, enter adjust-photo mode, show the
        // adjustments panel, then choose the adjustment.
        open();
        editor->enterAdjustPhotoMode();
        editor->adjustClicked();
        // A negative index leaves no adjustment chosen, as
        // ThePickerOffersFourAdjustmentsAndPicksOne needs.
        if (index >= 0) editor->adjustmentChanged(selector(index));
    }
    // Returns the first pan recogniser on the image view, or nullptr when none is attached.
    std::shared_ptr<UIGestureRecognizer> pan() {
        for (const auto& g : o().imageView->gestureRecognizers())
            if (std::dynamic_pointer_cast<UIPanGestureRecognizer>(g)) return g;
        return nullptr;
    }
    // A swipe through the points, as the pan recogniser reports it.
    void swipe(const std::vector<CGPoint>& points) {
        // The points must not be empty, since the first one starts the gesture; ASSERT_NE returns
        // from swipe when there is no pan recogniser to drive.
        auto g = pan();
        ASSERT_NE(g, nullptr);
        g->setLocation(points.front());
        g->setState(UIGestureRecognizerStateBegan);
        // Each later point is reported as a Changed event at its own location, so a swipe with
        // several points moves through each one in turn.
        for (size_t i = 1; i < points.size(); ++i) {
            g->setLocation(points[i]);
            g->setState(UIGestureRecognizerStateChanged);
        }
        g->setState(UIGestureRecognizerStateEnded);
    }
    // Counts every history entry, including any step that has been undone but is still kept for a
    // redo.
    size_t entries() { return editor->tools().history().entries().size(); }
};

TEST_F(EditorModesTest, TheValueSwipeStepsClampsAndAlwaysRecords) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct Case {
        const char* what;
        UIUserInterfaceIdiom idiom;
        NSInteger adjustment;
        float start;
        std::vector<CGPoint> points;
        float value;
        bool picker;
    } cases[] = {
        {"under a phone step", UIUserInterfaceIdiomPhone, 0, 0, {{100, 100}, {102.9, 100}}, 0, false},
        {"under a half step for contrast", UIUserInterfaceIdiomPhone, 1, 40, {{100, 100}, {101.4, 100}}, 40, false},
        {"under a pad step", UIUserInterfaceIdiomPad, 0, 0, {{100, 100}, {109, 100}}, 0, false},
        {"two phone steps", UIUserInterfaceIdiomPhone, 0, 0, {{100, 100}, {106.3, 100}}, 2.1f, false},
        {"contrast at half the step", UIUserInterfaceIdiomPhone, 1, 40, {{100, 100}, {103, 100}}, 42, false},
        {"a pad step and a half", UIUserInterfaceIdiomPad, 2, 0, {{100, 100}, {85, 100}}, -1.5f, false},
        {"brightness far right stops at 100", UIUserInterfaceIdiomPhone, 0, 90, {{0, 100}, {200, 100}, {400, 100}}, 100, false},
        {"contrast far left stops at 0", UIUserInterfaceIdiomPhone, 1, 10, {{300, 100}, {0, 100}}, 0, false},
        {"brightness far left stops at -100", UIUserInterfaceIdiomPhone, 0, -90, {{300, 100}, {0, 100}}, -100, false},
        {"strength far left stops at 0", UIUserInterfaceIdiomPad, 4, 100, {{1200, 100}, {0, 100}}, 0, false},
        {"a drift of 50 changes nothing and opens the picker", UIUserInterfaceIdiomPhone, 0, 0,
         {{100, 100}, {100, 150}, {200, 150}}, 0, true},
        {"a drift under 50 still steps", UIUserInterfaceIdiomPhone, 0, 0, {{100, 100}, {130, 149}}, 10, false},
        {"points that are not numbers", UIUserInterfaceIdiomPhone, 0, 5, {{100, 100}, {nan, 100}, {100, nan}}, 5, false},
    };
    // Each row sets its own idiom and start value on a fresh editor, so the rows do not affect one
    // another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UIDevice::currentDevice()->setUserInterfaceIdiom(c.idiom);
        openOn(c.adjustment);
        const std::string key = EditorImaging::getAdjustmentKeyForIndex(c.adjustment);
        editor->imaging().setAdjustmentValue(key, c.start);
        const size_t before = entries();
        swipe(c.points);
        // The values are floats, so they are compared within 1e-4.
        EXPECT_NEAR(editor->imaging().adjustmentValue(key), c.value, 1e-4);
        EXPECT_EQ(!o().adjustmentPickerView->isHidden(), c.picker);
        // The release is recorded even when the value did not change, as in the NaN and drift
        // rows.
        EXPECT_EQ(entries(), before + 1) << "every release records";
        EXPECT_EQ(editor->tools().history().entries().back().actionType, HistoryActionType::Adjustments);
        EXPECT_FALSE(o().undoButton->isHidden());
        EXPECT_TRUE(o().sliderValueInfo->isHidden());
        // The slider is checked only when the swipe changed the value, and it must then sit at the
        // position that matches the new value.
        if (c.value != c.start) {
            EXPECT_FALSE(o().adjustmentSlider->isHidden());
            EXPECT_EQ(o().adjustmentSlider->value(), AdjustmentsViewController::sliderPositionForValue(c.adjustment, c.value));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(EditorModesTest, ASwipeOutsideTheAdjustmentsChangesNoValueYetRecords) {
    // The effects panel shown, and the rotate tool open: neither has a value a swipe could change.
    for (NSInteger open : {-2, 11}) {
        SCOPED_TRACE(open);
        if (open == -2) {
            this->open();
            editor->enterAdjustPhotoMode();
        } else {
            openOn(open);
        }
        const AdjustmentValues before = editor->imaging().adjustments();
        swipe({{100, 100}, {250, 100}});
        EXPECT_EQ(editor->imaging().adjustments().brightness, before.brightness);
        EXPECT_EQ(editor->imaging().adjustments().contrast, before.contrast);
        // Each round starts with a fresh editor, so the swipe's release must be its only entry.
        EXPECT_EQ(entries(), 1u);
        EXPECT_FALSE(o().undoButton->isHidden());
        TearDown();
        SetUp();
    }
}

TEST_F(EditorModesTest, ThePickerOffersFourAdjustmentsAndPicksOne) {
    // openOn(-1) shows the adjustments panel with nothing chosen, so the picker is tested from a
    // neutral state.
    openOn(-1);
    auto& menu = *o().adjustmentPickerMenu;
    ASSERT_NE(menu.delegate().lock(), nullptr);
    ASSERT_NE(menu.dataSource().lock(), nullptr);
    EXPECT_EQ(menu.numberOfComponents(), 1);
    EXPECT_EQ(menu.numberOfRowsInComponent(0), 4);
    EXPECT_EQ(menu.delegate().lock()->rowHeightForComponent(menu, 0), 42.0);
    std::vector<std::string> titles;
    for (NSInteger row = 0; row < menu.numberOfRowsInComponent(0); ++row)
        titles.push_back(menu.delegate().lock()->titleForRow(menu, row, 0).value_or(""));
    EXPECT_EQ(titles, (std::vector<std::string>{"Brightness", "Contrast", "Saturation", "Warmth"}));

    o().adjustmentPickerView->setHidden(false);
    // Picking row 3 must choose that adjustment, mark its selector as the previous one, and hide
    // the picker.
    menu.userSelectRow(3, 0);
    EXPECT_EQ(editor->imaging().curAdjustmentIdx(), 3);
    EXPECT_EQ(editor->previousAdjustment(), selector(3));
    EXPECT_TRUE(o().adjustmentPickerView->isHidden());
}

TEST_F(EditorModesTest, ThePanelsSwitchWithTheirControls) {
    for (auto idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom);
        const bool pad = idiom == UIUserInterfaceIdiomPad;
        UIDevice::currentDevice()->setUserInterfaceIdiom(idiom);
        open();
        editor->enterAdjustPhotoMode();
        // The strip's subviews are counted before the switch, so the two border views the phone
        // adds can be measured against it.
        const size_t strip = o().adjustmentButtonsScrollView->subviews().size();
        o().adjustEffectButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
        EXPECT_TRUE(o().effectsView->isHidden());
        EXPECT_FALSE(o().adjustmentsView->isHidden());
        EXPECT_FALSE(o().backButton->isHidden());
        EXPECT_TRUE(o().adjustEffectButton->isHidden());
        EXPECT_TRUE(o().showSliderButton->isHidden());
        EXPECT_TRUE(o().adjustmentSlider->isHidden());
        EXPECT_EQ(editor->imaging().curAdjustmentIdx(), -1);
        EXPECT_EQ(editor->previousAdjustment(), nullptr);
        EXPECT_EQ(o().homeButton->isHidden(), !pad);
        EXPECT_EQ(o().fxAndAdjustmentsViewConstraintHeight->constant(), pad ? 82 : 48);
        // Two black borders on the phone's strip, added once.
        EXPECT_EQ(o().adjustmentButtonsScrollView->subviews().size(), strip + (pad ? 0 : 2));
        // Showing the panel a second time must not add the borders again.
        editor->adjustClicked();
        EXPECT_EQ(o().adjustmentButtonsScrollView->subviews().size(), strip + (pad ? 0 : 2));

        editor->adjustmentChanged(selector(2));
        // The chosen adjustment's label is pale on a pad and green on a phone, while the others
        // stay grey.
        EXPECT_TRUE(o().adjustmentLabels[2]->textColor()->isEqual(
            *(pad ? UIColor::colorWithWhite(233.0 / 255, 1) : UIColor::colorWithRed(137.0 / 255, 226.0 / 255, 58.0 / 255, 1))));
        EXPECT_TRUE(o().adjustmentLabels[0]->textColor()->isEqual(*UIColor::colorWithRed(0.6, 0.6, 0.6, 1)));
        // Back: the effects panel, every adjustment control hidden.
        o().backButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
        EXPECT_FALSE(o().effectsView->isHidden());
        for (const auto& v : std::vector<std::shared_ptr<UIView>>{o().adjustmentsView, o().rotateView, o().cropView,
                                                                 o().sliderValueLabel, o().adjustmentSlider, o().darkBandView})
            EXPECT_TRUE(v->isHidden());
        // On a phone the row's height differs between the panels: 48 on adjustments and 98 on
        // effects; a pad keeps 82 on both.
        EXPECT_EQ(o().fxAndAdjustmentsViewConstraintHeight->constant(), pad ? 82 : 98);
        EXPECT_FALSE(o().homeButton->isHidden());
        if (!pad) {
            EXPECT_TRUE(o().cancelButton->isHidden());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(EditorModesTest, TheChosenEffectLabelIsBoldOnPhonesAndBrightOnPads) {
    for (auto idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom);
        UIDevice::currentDevice()->setUserInterfaceIdiom(idiom);
        open();
        const auto& labels = editor->imaging().effectThumbnailLabels();
        ASSERT_GE(labels.size(), 2u);
        // Pressing the second effect's thumbnail chooses it, so its label can be compared with the
        // first.
        editor->imaging().effectThumbnailButtons()[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);
        const bool pad = idiom == UIUserInterfaceIdiomPad;
        const auto grey = UIColor::colorWithRed(0.6, 0.6, 0.6, 1);
        EXPECT_TRUE(labels[1]->textColor()->isEqual(*(pad ? UIColor::colorWithWhite(233.0 / 255, 1) : grey)));
        EXPECT_TRUE(labels[0]->textColor()->isEqual(*grey));
        EXPECT_EQ(labels[1]->font()->isBold(), !pad);
        EXPECT_FALSE(labels[0]->font()->isBold());
        TearDown();
        SetUp();
    }
}

TEST_F(EditorModesTest, LeavingTheCropToolKeepsTheWholePictureAsAFreeCrop) {
    openOn(10);
    // The square preset on a 64 x 48 picture makes the preview's sides differ from the crop, which
    // the later checks depend on.
    editor->tools().cropPresetClicked(kCropSquare);  // a square on a 4:3 picture
    ASSERT_TRUE(editor->tools().croppingMode());
    const int32_t w = editor->imaging().previewWidth(), h = editor->imaging().previewHeight();
    ASSERT_NE(w, h);
    // Leaving through the effects button records a Crop of the whole picture as a free crop, with
    // origin 0 and width and height 1 as fractions of the picture.
    o().chooseEffectButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(editor->tools().croppingMode());
    ASSERT_EQ(entries(), 1u);
    const HistoryAction& step = editor->tools().history().entries()[0];
    EXPECT_EQ(step.actionType, HistoryActionType::Crop);
    EXPECT_EQ(step.crop.x, 0);
    EXPECT_EQ(step.crop.y, 0);
    EXPECT_NEAR(step.crop.width, 1, 1e-6);
    EXPECT_NEAR(step.crop.height, 1, 1e-6);
    EXPECT_EQ(editor->imaging().previewWidth(), w);
    EXPECT_EQ(editor->imaging().previewHeight(), h);
    // The size menu offers the picture's own shape, not a square.
    editor->SaveShareImage(o().saveButton);
    EXPECT_EQ(editor->saving().offeredSize().width, 64);
    EXPECT_EQ(editor->saving().offeredSize().height, 48);
}

TEST_F(EditorModesTest, AnUndoBackToTheEffectShowsItsPanelWithoutRecordingTheOpenCrop) {
    openOn(0);
    // Pressing a preset thumbnail of adjustment 0 records one step, which the undo takes back.
    editor->adjustmentThumbnailButtons().at(0)[4]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_EQ(entries(), 1u);
    editor->adjustmentChanged(selector(10));
    editor->tools().cropPresetClicked(kCropSquare);
    ASSERT_TRUE(editor->tools().croppingMode());
    // Undoing while a crop is still being drawn must drop the crop without recording it and return
    // to the effects panel.
    o().undoButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(editor->tools().history().currentIndex(), -1);
    EXPECT_EQ(entries(), 1u) << "the step undone stays for a redo";
    EXPECT_FALSE(o().effectsView->isHidden());
    EXPECT_FALSE(editor->tools().croppingMode());
    EXPECT_FALSE(editor->tools().isCropped());
}

TEST_F(EditorModesTest, UndoAndRedoShowTheValuesTheyPutBack) {
    openOn(1);  // Contrast
    const auto& row = editor->adjustmentThumbnailButtons().at(1);
    // Two preset presses give two history steps, so one undo lands on the first.
    row[3]->sendActionsForControlEvents(UIControlEventTouchUpInside);  // 75
    row[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);  // 25
    editor->tools().history().undo();
    EXPECT_EQ(editor->imaging().adjustmentValue("Contrast"), 75.0f);
    EXPECT_EQ(o().adjustmentSlider->value(), 75.0f);
    // Undo puts back the value and also the slider, the label and the row's highlight.
    EXPECT_EQ(o().sliderValueLabel->text(), "75.0");
    EXPECT_EQ(editor->previousAdjustmentButton().at(1), 3);
    editor->tools().history().redo();
    EXPECT_EQ(o().sliderValueLabel->text(), "25.0");
    EXPECT_EQ(editor->previousAdjustmentButton().at(1), 1);
    // A value between the presets leaves the row's highlight as it was.
    swipe({{100, 100}, {110, 100}});
    editor->tools().history().undo();
    EXPECT_EQ(editor->previousAdjustmentButton().at(1), 1);
    editor->tools().history().redo();
    EXPECT_NE(int32_t(editor->imaging().adjustmentValue("Contrast")) % 25, 0);
    EXPECT_EQ(editor->previousAdjustmentButton().at(1), 1);
}

TEST_F(EditorModesTest, SaveAndEditLaterTellsTheCountAndGoesHome) {
    open();
    ASSERT_TRUE(editor->saveSetMode());
    o().saveCaptureButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // Saving runs asynchronously, so the test waits until the alert is shown or runUntil gives up.
    ASSERT_TRUE(runUntil([] { return vb::test::alertShown("Saved capture"); }, 30));
    const auto shown = device::Presenter::shared().top();
    EXPECT_EQ(shown->message,
              "Saved 3 source photos and the merged photo to the Corvantine Vindlebarr Saved Captures album.  To "
              "restore this capture, choose \"Open Saved Capture\" from the main screen, and pick one of these saved "
              "images.");
    EXPECT_EQ(shown->buttons, std::vector<std::string>{"OK"});
    // The editor stays on top until the alert is answered; pressing OK then returns to the root.
    EXPECT_EQ(nav->topViewController(), editor);
    device::Presenter::shared().pressButton("OK");
    runUntilIdle();
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_TRUE(SavedCapture::hasSavedCaptures());
}

TEST_F(EditorModesTest, AFailedSaveOfTheCaptureIsToldAndTheEditorStays) {
    open();
    device::LibraryFaults faults;
    // One write fails, so saving the capture reports an error.
    faults.failWrites = 1;
    device::FolderPhotoLibrary::shared().setFaults(faults);
    editor->saveCaptureClicked();
    ASSERT_TRUE(runUntil([] { return vb::test::alertShown("Error saving"); }, 30));
    const auto shown = device::Presenter::shared().top();
    // rfind with position 0 tests for a prefix; the message must also be longer than the prefix,
    // so a reason follows it.
    EXPECT_EQ(shown->message.rfind("There was an error saving the captured set: ", 0), 0u) << shown->message;
    EXPECT_GT(shown->message.size(), std::string("There was an error saving the captured set: ").size());
    device::Presenter::shared().pressButton("OK");
    runUntilIdle();
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_FALSE(SavedCapture::hasSavedCaptures());
}

TEST_F(EditorModesTest, HomeAndTakePhotoGoBackToTheRoot) {
    for (int button = 0; button < 2; ++button) {
        open();
        // Another controller is pushed above the editor, so going home must clear the whole stack
        // and leave only the root.
        nav->pushViewController(std::make_shared<UIViewController>(), false);  // whatever lies above
        if (button == 0) o().homeButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
        else editor->takePhotoClicked();
        runUntilIdle();
        EXPECT_EQ(nav->topViewController(), root);
        EXPECT_EQ(nav->viewControllers().size(), 1u);
        TearDown();
        SetUp();
    }
}

// A 2 x 4 photo stored turned: shown upright it is 4 x 2.
std::shared_ptr<UIImage> turnedPhoto() {
    // 2 x 4 pixels at 4 bytes each; every byte starts at 255, then the first byte of each pixel is
    // set from its offset, so the pixels differ.
    std::vector<uint8_t> px(2 * 4 * 4, 255);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = uint8_t(i * 8);
    // 8 bytes per row fits 2 pixels of 32 bits; the Right orientation makes the image show upright
    // as 4 x 2.
    return UIImage::imageWithCGImage(CGImageCreate(2, 4, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), 1,
                                                   CGDataProviderCreateWithBytes(px), nullptr, false,
                                                   kCGRenderingIntentDefault),
                                     1.0, UIImageOrientationRight);
}

TEST_F(EditorModesTest, APickedPhotoOpensUprightInANewEditorThatRefusesToMergeIt) {
    open();
    editor->enterAdjustPhotoMode();
    const auto own = editor->imageDocument();
    auto picker = UIImagePickerController::init();
    picker->setDelegate(editor);
    editor->presentViewController(picker, false);
    runUntilIdle();
    // The picker hands back the turned photo, and the editor answers by pushing a new editor for
    // it.
    device::Presenter::shared().pick(NSDictionary::with({{UIImagePickerControllerOriginalImage, turnedPhoto()}}));
    auto pushed = std::dynamic_pointer_cast<AdjustmentsViewController>(nav->viewControllers().back());
    ASSERT_NE(pushed, nullptr);
    ASSERT_NE(pushed, editor);
    EXPECT_EQ(editor->imageDocument(), own) << "this editor keeps its capture";
    const auto doc = pushed->imageDocument();
    ASSERT_NE(doc, nullptr);
    // The new document holds the upright size: 4 wide and 2 high.
    EXPECT_EQ(doc->width(), 4);
    EXPECT_EQ(doc->height(), 2);
    ASSERT_NE(doc->image(), nullptr);
    EXPECT_EQ(doc->image()->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(doc->image()->size(), CGSizeMake(4, 2));
    ASSERT_NE(doc->imageData(), nullptr);
    // The stored bytes cover exactly the upright image's 2 rows.
    EXPECT_EQ(doc->imageData()->length(), doc->image()->CGImage()->bytesPerRow() * 2);
    EXPECT_TRUE(doc->takenWithCamera());
    EXPECT_EQ(doc->imageURL(), nullptr);
    EXPECT_EQ(doc->fileURL()->absoluteString().substr(doc->fileURL()->absoluteString().size() - 4), ".img");
    // It holds no source photos: the new editor says so before any merge and goes back.
    advance(1);
    runUntilIdle();
    EXPECT_TRUE(pushed->loadFailed());
    EXPECT_TRUE(vb::test::alertShown("The photos could not be merged"));
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(editor->presentedViewController(), nullptr);
}

TEST_F(EditorModesTest, PickerAnswersWithoutAPictureChangeNothing) {
    open();
    auto picker = UIImagePickerController::init();
    picker->setDelegate(editor);
    // A null dictionary, and one whose image entry is not an image, must both be accepted without
    // pushing anything, and the picker must be dismissed.
    for (auto info : {std::shared_ptr<NSDictionary>(), NSDictionary::with({{UIImagePickerControllerOriginalImage, 42}})}) {
        editor->presentViewController(picker, false);
        runUntilIdle();
        EXPECT_TRUE(editor->imagePickerControllerDidFinishPickingMediaWithInfo(*picker, info));
        advance(1);
        runUntilIdle();
        EXPECT_EQ(nav->topViewController(), editor);
        EXPECT_EQ(editor->presentedViewController(), nullptr);
    }
    editor->presentViewController(picker, false);
    runUntilIdle();
    // Cancelling also dismisses the picker and leaves the editor as it was.
    device::Presenter::shared().cancel();
    advance(1);
    runUntilIdle();
    EXPECT_EQ(editor->presentedViewController(), nullptr);
}

}  // namespace
