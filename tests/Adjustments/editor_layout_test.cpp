/*
 * Tests of the editor screen's layout and screen-level behaviour. Each test opens the editor
 * through the fixture, with open() for the fresh capture's choice or openEditing() for
 * adjust-photo mode. It then changes the idiom, orientation, screen bounds or a view's frame, runs
 * a layout pass with viewWillLayoutSubviews or runUntilIdle, and checks constraint constants,
 * frames, the view hierarchy and presented controllers. Taps are simulated by setting a
 * recogniser's state to Ended, and presses by sendActionsForControlEvents. Tests that loop over
 * set-ups call TearDown then SetUp between rounds, so each round starts with a fresh editor.
 */
#include <gtest/gtest.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UINavigationController.h>

#include "app/HelpOverlayViewController.h"
#include "editor_screen_fixture.h"
#include "sharing/ShareAndSaveViewController.h"

namespace {

using namespace adjustments;

class EditorLayoutTest : public vb::test::EditorScreenTest {
protected:
    // Order matters: the editor has to be opened before it can enter adjust-photo mode.
    void openEditing() {
        open();
        editor->enterAdjustPhotoMode();
    }
    // Returns the first tap recogniser attached to the view, or nullptr when the view has none.
    std::shared_ptr<UIGestureRecognizer> tapOn(const std::shared_ptr<UIView>& view) {
        for (const auto& g : view->gestureRecognizers())
            if (std::dynamic_pointer_cast<UITapGestureRecognizer>(g)) return g;
        return nullptr;
    }
    // These two constants are what a layout pass writes, so the layout tests compare them rather
    // than frames.
    CGFloat buttons() { return o().chooseAdjustConstraintDistFromNav->constant(); }
    CGFloat preview() { return o().previewConstraintDistFromNav->constant(); }
};

TEST_F(EditorLayoutTest, PortraitPlacesTheButtonsInTheRoomAboveThePicture) {
    // The 64 x 48 capture is shown 48 high; the switch buttons are 30 high.
    const struct { CGFloat viewHeight, buttons, preview; } cases[] = {
        {48 + 200, 35, 0},  // 100 above and below: centred in the upper half
        {48 + 20, 3, 26},   // no room: 3 below the bar, the preview moved down by 30 - 10 + 6
        {48 + 76, 4, 0},    // just room
        {48 + 74, 3, -1},   // 3.5 truncated: the preview 30 - 37 + 6
    };
    openEditing();
    // The table's arithmetic assumes switch buttons 30 high, so a different height stops the test
    // here instead of failing every row.
    ASSERT_EQ(o().adjustEffectButton->frame().size.height, 30);
    // All rows share one editor; only the picture's height changes between passes, so each
    // expectation depends on that height alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewHeight);
        CGRect frame = o().imageView->frame();
        frame.size.height = c.viewHeight;
        o().imageView->setFrame(frame);
        editor->viewWillLayoutSubviews();
        EXPECT_EQ(buttons(), c.buttons);
        EXPECT_EQ(preview(), c.preview);
    }
}

// This test checks the row against the panel rather than against the free room above the picture.
TEST_F(EditorLayoutTest, LandscapeAndLyingFlatCentreTheButtonsOnThePanelRow) {
    openEditing();
    const CGPoint origin = o().effectsView->superview()->convertPointToView(o().effectsView->frame().origin, o().navigationView);
    // The effects panel's distance below the bar is truncated to whole points, then half the slack
    // between the row height and the button height is added, which centres the buttons on the row.
    const CGFloat expected = int32_t(origin.y - o().navigationView->frame().size.height) +
                             (o().fxAndAdjustmentsView->frame().size.height - o().adjustEffectButton->frame().size.height) / 2;
    for (auto orientation : {UIDeviceOrientationLandscapeLeft, UIDeviceOrientationLandscapeRight, UIDeviceOrientationFaceUp,
                             UIDeviceOrientationFaceDown, UIDeviceOrientationUnknown}) {
        SCOPED_TRACE(orientation);
        // Setting a non-zero constant before each pass proves the pass itself resets the preview
        // to 0, rather than a zero carried over from the previous round.
        o().previewConstraintDistFromNav->setConstant(60);
        UIDevice::currentDevice()->setOrientation(orientation);
        editor->viewWillLayoutSubviews();
        EXPECT_EQ(preview(), 0);
        EXPECT_EQ(buttons(), expected);
    }
    // Portrait must give a different value, which shows the expectation is not met by chance; it
    // also puts the shared orientation back.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
    editor->viewWillLayoutSubviews();
    EXPECT_NE(buttons(), expected);
}

TEST_F(EditorLayoutTest, TheFreshCaptureChoiceKeepsItsPlacementAndPassesSettle) {
    // Without enterAdjustPhotoMode the editor stays on the fresh capture's choice, and a landscape
    // pass must leave the preview's constant untouched.
    open();  // save-set mode
    ASSERT_TRUE(editor->saveSetMode());
    const CGFloat before = preview();
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    editor->viewWillLayoutSubviews();
    EXPECT_EQ(preview(), before);
    // Editing: a pass that changes nothing asks for no further pass.
    editor->enterAdjustPhotoMode();
    // Marking the view dirty forces one pass; both runs must then report settling, which would not
    // happen if each pass kept changing constants and asking for another.
    editor->view()->setNeedsLayout();
    EXPECT_TRUE(runUntilIdle());
    EXPECT_TRUE(runUntilIdle(2));
}

// Where a person reads the screen: titles apart and on screen, the strip whole, views where the constants say.
TEST_F(EditorLayoutTest, TitlesStayApartAndOnScreenAndTheEffectStripIsWhole) {
    // Passing nullptr converts into window coordinates, so boxes from different superviews can be
    // compared.
    auto inWindow = [&](const std::shared_ptr<UIView>& v, CGRect r) { return v->convertRectToView(r, nullptr); };
    // The box a button's title is drawn in, in window coordinates.
    auto titleBox = [&](const std::shared_ptr<UIButton>& b) {
        // Laying out first makes the label's bounds reflect the button's current layout before it
        // is measured.
        b->layoutIfNeeded();
        return inWindow(b->titleLabel(), b->titleLabel()->bounds());
    };
    const struct {
        UIUserInterfaceIdiom idiom;
        CGRect screen;
    } devices[] = {{UIUserInterfaceIdiomPhone, CGRectMake(0, 0, 320, 480)}, {UIUserInterfaceIdiomPad, CGRectMake(0, 0, 768, 1024)}};
    // The main screen's bounds are shared by all tests, so they are restored after the loop.
    const CGRect saved = UIScreen::mainScreen()->bounds();
    for (const auto& d : devices) {
        SCOPED_TRACE(d.idiom);
        UIDevice::currentDevice()->setUserInterfaceIdiom(d.idiom);
        UIScreen::mainScreen()->setBounds(d.screen);
        // Each device opens the editor again, so the layout is rebuilt for the new idiom and
        // bounds.
        open();  // the fresh capture's choice
        const CGFloat W = d.screen.size.width, H = d.screen.size.height;
        std::vector<std::shared_ptr<UIButton>> bar{o().backButton,  o().homeButton,          o().undoButton, o().redoButton,
                                                   o().openInOtherAppButton, o().shareButton, o().saveButton};
        for (size_t i = 0; i < bar.size(); ++i) {
            const CGRect a = titleBox(bar[i]);
            // A title exactly as wide as its text drawn in its own font has been neither truncated
            // nor shrunk to fit.
            EXPECT_EQ(a.size.width, UIStringDrawing::sizeWithFont(bar[i]->currentTitle(), bar[i]->titleLabel()->font()).width)
                << bar[i]->currentTitle() << " is not squeezed";
            EXPECT_GE(a.origin.x, 4);
            EXPECT_LE(CGRectGetMaxX(a), W - 4);
            // Only pairs with j greater than i are checked, so each pair is tested once; an inset
            // of -4 widens the first box by 4 on each side, so titles closer than 4 points count
            // as touching.
            for (size_t j = i + 1; j < bar.size(); ++j)
                EXPECT_FALSE(CGRectIntersectsRect(CGRectInset(a, -4, 0), titleBox(bar[j])))
                    << bar[i]->currentTitle() << " and " << bar[j]->currentTitle() << " touch";
        }
        // These two buttons need 8 points from the screen's edges and 12 between them; the later
        // button must also show its whole title.
        const CGRect adjust = titleBox(o().adjustPhotoButton), later = titleBox(o().saveCaptureButton);
        EXPECT_GE(adjust.origin.x, 8);
        EXPECT_LE(CGRectGetMaxX(later), W - 8) << "\"Save and Edit Later\" keeps off the screen's edge";
        EXPECT_GE(later.origin.x - CGRectGetMaxX(adjust), 12);
        EXPECT_EQ(later.size.width, UIStringDrawing::sizeWithFont("Save and Edit Later", o().saveCaptureButton->titleLabel()->font()).width);
        EXPECT_TRUE(o().saveCaptureButton->titleLabel()->shadowColor()) << "readable over the bright window";

        // The effect strip, thumbnails and names, lies whole on screen, clear of the picture.
        const auto& thumbs = editor->imaging().effectThumbnailLabels();
        ASSERT_FALSE(thumbs.empty());
        // Every thumbnail name must end at or above the bottom of the screen, so none is cut off.
        for (const auto& name : thumbs) EXPECT_LE(CGRectGetMaxY(inWindow(name, name->bounds())), H);
        const CGRect strip = inWindow(o().effectsView, o().effectsView->bounds());
        EXPECT_LE(CGRectGetMaxY(inWindow(o().imageView, o().imageView->bounds())), strip.origin.y);

        // The switch row and the preview hang from the bar by the layout constants.
        editor->enterAdjustPhotoMode();
        runUntilIdle();
        // The bar's bottom edge is the origin from which both layout constants are measured.
        const CGFloat bar0 = CGRectGetMaxY(o().navigationView->frame());
        EXPECT_EQ(o().chooseEffectButton->frame().origin.y, bar0 + o().chooseAdjustConstraintDistFromNav->constant());
        EXPECT_EQ(o().adjustEffectButton->frame().origin.y, o().chooseEffectButton->frame().origin.y);
        EXPECT_EQ(o().imageView->frame().origin.y, bar0 + o().previewConstraintDistFromNav->constant());
        // The cancel button must not overlap the switch row.
        EXPECT_GE(o().cancelButton->frame().origin.y, CGRectGetMaxY(o().chooseEffectButton->frame()));
    }
    UIScreen::mainScreen()->setBounds(saved);
}

TEST_F(EditorLayoutTest, ATapShowsThePreviewFullScreenUnlessCropping) {
    openEditing();
    const auto regular = editor->view();
    ASSERT_EQ(regular, o().regularView);
    // The picker is shown first so the test can check that going full screen hides it.
    o().adjustmentPickerView->setHidden(false);
    // Setting the recogniser's state to Ended fires its action, as a finished tap would.
    tapOn(o().imageView)->setState(UIGestureRecognizerStateEnded);
    EXPECT_EQ(editor->view(), o().fullScreenView);
    EXPECT_EQ(o().fullScreenView->window(), window);
    // Full screen swaps the view: the regular view leaves the window entirely and the same image
    // is shown in the full-screen view.
    EXPECT_EQ(o().regularView->superview(), nullptr);
    EXPECT_EQ(o().fullScreenImageView->image(), o().imageView->image());
    EXPECT_TRUE(o().adjustmentPickerView->isHidden());
    // A tap on the full-screen image goes back to the regular view in the same window.
    tapOn(o().fullScreenImageView)->setState(UIGestureRecognizerStateEnded);
    EXPECT_EQ(editor->view(), o().regularView);
    EXPECT_EQ(o().regularView->window(), window);

    // With a crop preset being drawn, a tap on the picture must neither leave the regular view nor
    // end cropping.
    editor->adjustClicked();
    editor->adjustmentChanged(selector(10));
    editor->tools().cropPresetClicked(kCrop4x3);
    tapOn(o().imageView)->setState(UIGestureRecognizerStateEnded);
    EXPECT_EQ(editor->view(), o().regularView);
    EXPECT_TRUE(editor->tools().croppingMode());
}

TEST_F(EditorLayoutTest, HelpCoversTheEditorAndFadesInUntilDismissed) {
    openEditing();
    // Durations are counted before the click, so exactly one new animation, a 0.5 second fade, is
    // expected.
    const size_t animations = UIView::recordedAnimationDurations().size();
    editor->helpClicked();
    ASSERT_EQ(editor->childViewControllers().size(), 1u);
    auto help = std::dynamic_pointer_cast<HelpOverlayViewController>(editor->childViewControllers()[0]);
    ASSERT_NE(help, nullptr);
    const auto sheet = help->view();
    EXPECT_EQ(sheet->superview(), editor->view());
    EXPECT_EQ(sheet->frame(), editor->view()->frame());
    EXPECT_FALSE(sheet->translatesAutoresizingMaskIntoConstraints());
    // Counts the constraints that tie the sheet to the editor's view one to one with no offset;
    // the sheet is expected to have four of them.
    int pins = 0;
    for (const auto& c : editor->view()->constraints())
        if (c->firstItem() == sheet && c->secondItem() == editor->view() && c->multiplier() == 1 && c->constant() == 0) ++pins;
    EXPECT_EQ(pins, 4);
    // The sheet is white at 70 per cent opacity, so the editor stays visible behind it.
    EXPECT_TRUE(sheet->backgroundColor()->isEqual(*UIColor::colorWithWhite(1.0, 0.7)));
    const auto durations = UIView::recordedAnimationDurations();
    ASSERT_EQ(durations.size(), animations + 1);
    EXPECT_EQ(durations.back(), 0.5);
    // Dismissing must remove both the child controller and its view.
    help->dismissButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_TRUE(editor->childViewControllers().empty());
    EXPECT_EQ(sheet->superview(), nullptr);
}

TEST_F(EditorLayoutTest, ThePadsShareButtonTogglesItsMenuAndAnOutsideTapDropsIt) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    openEditing();
    auto tap = [&] { o().shareButton->sendActionsForControlEvents(UIControlEventTouchUpInside); };
    tap();
    // On a pad the share button opens a popover, and the menu inside it reports back to the editor
    // as its delegate.
    ASSERT_NE(editor->sharePopoverController(), nullptr);
    EXPECT_TRUE(editor->sharePopoverController()->isPopoverVisible());
    const auto menu = editor->sharePhotoController();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->delegate().lock(), std::dynamic_pointer_cast<SharePhotoControllerDelegate>(editor));
    // A second tap on the share button closes the open popover instead of opening another.
    tap();  // closes it
    EXPECT_EQ(editor->sharePopoverController(), nullptr);
    tap();
    ASSERT_NE(editor->sharePopoverController(), nullptr);
    // A tap outside the popover, once the run loop has settled, drops both the popover and its
    // menu.
    device::Presenter::shared().tapOutside();
    runUntilIdle();
    EXPECT_EQ(editor->sharePopoverController(), nullptr);
    EXPECT_EQ(editor->sharePhotoController(), nullptr);
    tap();  // a new menu
    ASSERT_NE(editor->sharePhotoController(), nullptr);
    // A later tap builds a new menu object rather than reusing the one that was dropped.
    EXPECT_NE(editor->sharePhotoController(), menu);
    EXPECT_TRUE(editor->sharePopoverController()->isPopoverVisible());
}

TEST_F(EditorLayoutTest, ThePhonesShareButtonPushesTheMenu) {
    openEditing();
    o().shareButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // The phone has no popover, so the menu is pushed onto the navigation stack.
    EXPECT_EQ(nav->topViewController(), editor->sharePhotoController());
    EXPECT_EQ(editor->sharePopoverController(), nullptr);
}

TEST_F(EditorLayoutTest, SavingCommitsACropBeingDrawnFirst) {
    openEditing();
    editor->adjustClicked();
    editor->adjustmentChanged(selector(10));
    editor->tools().cropPresetClicked(kCropSquare);
    // Saving while a square crop is still being drawn first commits it: cropping ends, one Crop
    // step is recorded, and the size offered is square.
    o().saveButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(editor->tools().croppingMode());
    EXPECT_TRUE(editor->tools().isCropped());
    ASSERT_EQ(editor->tools().history().entries().size(), 1u);
    EXPECT_EQ(editor->tools().history().entries()[0].actionType, HistoryActionType::Crop);
    EXPECT_EQ(editor->saving().offeredSize().width, editor->saving().offeredSize().height);
    EXPECT_NE(std::dynamic_pointer_cast<ShareAndSaveViewController>(nav->topViewController()), nullptr);

    // From any other tool the menu opens at once and nothing is recorded.
    TearDown();
    SetUp();
    openEditing();
    editor->adjustClicked();
    editor->adjustmentChanged(selector(2));
    o().saveButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_TRUE(editor->tools().history().entries().empty());
    // Nothing was cropped, so the size offered is the capture's own width of 64.
    EXPECT_EQ(editor->saving().offeredSize().width, 64);
    EXPECT_NE(std::dynamic_pointer_cast<ShareAndSaveViewController>(nav->topViewController()), nullptr);
}

TEST_F(EditorLayoutTest, CompareChangesNothingOnScreen) {
    openEditing();
    const auto shown = o().imageView->image();
    // Both halves of a compare press leave the shown image and the view as they were.
    o().compareButton->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_EQ(o().imageView->image(), shown);
    o().compareButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(o().imageView->image(), shown);
    EXPECT_EQ(editor->view(), o().regularView);
}

TEST_F(EditorLayoutTest, TurningThePadRebuildsTheDarkBandOnly) {
    for (auto idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom);
        UIDevice::currentDevice()->setUserInterfaceIdiom(idiom);
        openEditing();
        const auto& band = o().darkBandView->layer();
        // Rotating before any band exists must add no layers.
        UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);  // before any band: nothing
        EXPECT_TRUE(band->sublayers().empty());
        editor->adjustClicked();
        // Choosing an adjustment with selector(1) builds the band, whose layers are captured
        // before the next rotation.
        editor->adjustmentChanged(selector(1));
        const auto before = band->sublayers();
        UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
        const auto after = band->sublayers();
        EXPECT_EQ(after.size(), before.size());
        // On a pad the rotation replaces the first layer with a new one framed to the band's
        // bounds; on a phone the layers stay identical.
        if (idiom == UIUserInterfaceIdiomPad) {
            ASSERT_FALSE(after.empty());
            EXPECT_NE(after.front(), before.front());
            EXPECT_EQ(after.front()->frame(), o().darkBandView->bounds());
        } else {
            EXPECT_EQ(after, before);
        }
        // Each idiom needs a fresh editor, so the fixture is reset between rounds.
        TearDown();
        SetUp();
    }
}

TEST_F(EditorLayoutTest, PicturesOfBothPanels) {
    open(sceneDocument(320, 240), true);  // merged and rendered by the engines
    editor->enterAdjustPhotoMode();
    // The pictures are written for a person to look at; the test fails only when a file cannot be
    // written.
    const std::string folder = vb::test::outputDir("EditorScreen");
    ASSERT_TRUE(vb::writeViewPNG(window, folder + "/effects-panel.png"));
    editor->adjustClicked();
    editor->adjustmentChanged(selector(0));
    ASSERT_TRUE(vb::writeViewPNG(window, folder + "/adjustments-panel.png"));
    // The adjustments panel shows the row of the chosen adjustment.
    EXPECT_FALSE(o().adjustmentsView->isHidden());
    EXPECT_TRUE(o().effectsView->isHidden());
    // The chosen adjustment's row holds five thumbnail buttons.
    EXPECT_EQ(editor->adjustmentThumbnailButtons().at(0).size(), 5u);
}

}  // namespace
