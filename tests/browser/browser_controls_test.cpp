// The controls around the photos: toolbar composition, the hide timer and its refusals, Done with and
// without the grid, selection buttons, the action button's sheets and the overlay, save and copy; and
// what the toolkit's overlay promises the browser.
#include "browser_fakes.h"

#include <MessageUI/MessageUI.h>
#include <UIKit/UIActionSheet.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIPasteboard.h>
#include <device/FolderPhotoLibrary.h>
#include <device/Presenter.h>
#include <toolkit/OVProgressHUD.h>

#include "support/test_paths.h"

#include <algorithm>

using namespace browser_test;

namespace {

// The toolbar as words: grid, fixed, flex, prev, next, action.
std::string describe(const PBPhotoBrowser& browser) {
    // Names items by identity against the browser's own buttons before testing for spacers, so a
    // button is never reported as a space. A fixed space gives its width truncated to an int, so a
    // 32-point spacer reads "fixed32". Anything unrecognised reads "?", which makes the comparison
    // fail rather than quietly skipping the item.
    std::string words;
    for (const auto& item : browser.toolbar()->items()) {
        // The separator goes only between words, so the string has no leading or trailing space to
        // match.
        if (!words.empty()) words += " ";
        if (item == browser.gridButton())
            words += "grid";
        else if (item == browser.previousButton())
            words += "prev";
        else if (item == browser.nextButton())
            words += "next";
        else if (item == browser.actionButton())
            words += "action";
        else if (item->isFixedSpace())
            words += "fixed" + std::to_string(static_cast<int>(item->width()));
        else if (item->isFlexibleSpace())
            words += "flex";
        else
            words += "?";
    }
    // Example: a grid button, a flexible space and the action button give "grid flex action".
    return words;
}

// Fixture that adds a grid-capable owner to the shared browser setup. It keeps the owner so that
// tests can read its finished count and selection changes after acting on the browser.
class ControlsTest : public BrowserTest {
protected:
    // Makes equal numbers of photos and thumbnails, so every grid cell has a photo behind it. The
    // grid-start option is set in the configure callback, and asRoot defaults to true, which puts
    // the browser at the root of the navigation stack.
    std::shared_ptr<PBPhotoBrowser> showWithGrid(size_t photos, bool startOnGrid, bool asRoot = true) {
        owner = std::make_shared<GridOwner>();
        owner->photos = makePhotos(photos, true);
        owner->thumbs = makePhotos(photos, true);
        return showBrowser(owner, asRoot, [&](PBPhotoBrowser& b) { b.setStartOnGrid(startOnGrid); });
    }
    // Replaced by every showWithGrid call, so a test that shows several browsers reads the owner
    // of the latest one.
    std::shared_ptr<GridOwner> owner;
};

}  // namespace

// Table-driven check of the toolbar and the navigation bar's right item across the option
// combinations, the photo counts and whether the browser is the root.
TEST_F(ControlsTest, ToolbarHoldsWhatTheOptionsAndTheCountAllow) {
    // Each case gives the three display options, whether the browser is the navigation root, the
    // photo count, the expected toolbar words, whether the toolbar is added to the view, and the
    // name of the right bar item ("" for none).
    const struct {
        bool grid, arrows, action, root;
        size_t photos;
        const char* items;
        bool toolbarShown;
        const char* rightItem;
    } cases[] = {
        {true, true, true, true, 5, "grid flex prev flex next flex action", true, "Done"},
        {true, true, true, true, 1, "grid flex action", true, "Done"},
        {false, true, false, true, 1, "fixed32 flex fixed32", false, "Done"},
        {false, true, false, true, 2, "fixed32 flex prev flex next flex fixed32", true, "Done"},
        {false, false, true, true, 3, "fixed32 flex action", true, "Done"},
        {false, false, true, false, 3, "fixed32 flex fixed32", false, "action"},
        {false, false, false, false, 3, "fixed32 flex fixed32", false, ""},
        {true, false, false, false, 3, "grid flex fixed32", true, ""},
    };
    // Example from the table: with no grid, arrows on, no action button and one photo, 32-point
    // spacers stand in for the grid and action buttons and the arrows are dropped. A toolbar
    // holding only spacers is not added to the view.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " root " << c.root << " photos " << c.photos);
        // The conditional's two arms convert to their common type, so owner is a shared_ptr to
        // Owner. That is why the thumbnails must be reached through a dynamic cast.
        auto owner = c.grid ? std::make_shared<GridOwner>() : std::make_shared<Owner>();
        owner->photos = makePhotos(c.photos, true);
        if (auto g = std::dynamic_pointer_cast<GridOwner>(owner)) g->thumbs = makePhotos(c.photos, true);
        // Options are set in the configure callback, before the browser is shown, so the toolbar
        // is built with them.
        auto browser = showBrowser(owner, c.root, [&](PBPhotoBrowser& b) {
            b.setEnableGrid(c.grid);
            b.setDisplayNavArrows(c.arrows);
            b.setDisplayActionButton(c.action);
        });
        // The toolbar object exists even when it is not shown. Whether it is shown is read from
        // its superview.
        ASSERT_TRUE(browser->toolbar()) << "no toolbar";
        EXPECT_EQ(describe(*browser), c.items);
        EXPECT_EQ(browser->toolbar()->superview() == browser->view(), c.toolbarShown);
        auto right = browser->navigationItem()->rightBarButtonItem();
        // A root browser puts Done on the right. A pushed browser with an action button and no
        // grid moves the action button there instead.
        const std::string rightName = !right ? "" : right == browser->doneButton() ? "Done" : right == browser->actionButton() ? "action" : "?";
        EXPECT_EQ(rightName, c.rightItem);
        if (right && right == browser->doneButton()) {
            EXPECT_EQ(right->title(), "Done");
        }
    }
}

// The arrows are enabled by position, and a press past either end changes nothing.
TEST_F(ControlsTest, ArrowsMoveBetweenPhotosAndFollowTheEnds) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(3, true);
    auto browser = showBrowser(owner, true, [](PBPhotoBrowser& b) { b.setDisplayNavArrows(true); });
    EXPECT_FALSE(browser->previousButton()->isEnabled());
    EXPECT_TRUE(browser->nextButton()->isEnabled());
    // The press is sent even though the button is disabled. It must leave the index at 0 but still
    // restart the hide timer.
    browser->previousButton()->sendAction();
    EXPECT_EQ(browser->currentIndex(), 0u) << "nothing before the first photo";
    EXPECT_TRUE(browser->controlVisibilityTimer()) << "but the hide timer restarts";
    browser->nextButton()->sendAction();
    browser->nextButton()->sendAction();
    EXPECT_EQ(browser->currentIndex(), 2u);
    // The title counts from one, so index 2 of three photos reads "3 of 3".
    EXPECT_EQ(browser->title(), "3 of 3");
    EXPECT_FALSE(browser->nextButton()->isEnabled());
    browser->nextButton()->sendAction();
    EXPECT_EQ(browser->currentIndex(), 2u);
}

// The controls fade once when the delay runs out. Asking to hide again while they are hidden arms
// no timer.
TEST_F(ControlsTest, TheHideTimerFadesTheControlsOnceAndNeverWhileHidden) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(3, true);
    auto browser = showBrowser(owner);
    ASSERT_TRUE(browser->controlVisibilityTimer()) << "armed on appearance";
    // The two steps bracket the delay: nothing happens at 4.9 seconds, and the controls are hidden
    // by 5.1 seconds.
    advance(4.9);
    EXPECT_FALSE(browser->areControlsHidden());
    advance(0.2);
    EXPECT_TRUE(browser->areControlsHidden());
    EXPECT_EQ(browser->toolbar()->alpha(), 0);
    EXPECT_EQ(nav->navigationBar()->alpha(), 0);
    // The 480-point screen puts a shown 44-point toolbar at y 436. The hidden one sits 20 points
    // lower, at 456.
    EXPECT_EQ(browser->toolbar()->frame(), CGRectMake(0, 456, 320, 44)) << "slid 20 points down";
    EXPECT_TRUE(browser->prefersStatusBarHidden());

    // With the controls already hidden, hideControlsAfterDelay clears the timer rather than arming
    // one.
    browser->hideControlsAfterDelay();
    EXPECT_EQ(browser->controlVisibilityTimer(), nullptr) << "no timer while the controls are hidden";

    browser->toggleControls();
    EXPECT_FALSE(browser->areControlsHidden());
    EXPECT_EQ(browser->toolbar()->frame(), CGRectMake(0, 436, 320, 44));
    EXPECT_FALSE(browser->prefersStatusBarHidden());
    ASSERT_TRUE(browser->controlVisibilityTimer());
    // A new delay takes effect on the next arm. After re-arming, the controls hide after 2 seconds
    // instead of the earlier delay.
    browser->setDelayToHideElements(2);
    browser->hideControlsAfterDelay();
    advance(2);
    EXPECT_TRUE(browser->areControlsHidden());
}

// While the grid is shown, each timer fires, its hide is refused, and a fresh timer replaces it.
TEST_F(ControlsTest, UnderTheGridHidingIsRefusedAndTheTimerComesBackEveryPeriod) {
    auto browser = showWithGrid(6, true);
    ASSERT_TRUE(browser->gridController()) << "shown on first appearance";
    // Waits out the grid's slide-in before jumping, so the jump is not made during the animation.
    advance(1);  // the grid has slid in
    browser->setCurrentPhotoIndex(4);  // a thumbnail tap jumps, which arms the timer
    // Three periods show the cycle repeats: each timer is spent after 5 seconds, the controls
    // stay, and a different timer is armed.
    for (int period = 0; period < 3; ++period) {
        SCOPED_TRACE(period);
        auto timer = browser->controlVisibilityTimer();
        ASSERT_TRUE(timer);
        advance(5);
        EXPECT_FALSE(timer->isValid());
        EXPECT_FALSE(browser->areControlsHidden());
        EXPECT_NE(browser->controlVisibilityTimer(), timer) << "re-armed by the refused hide";
    }
    browser->hideControls();
    EXPECT_FALSE(browser->areControlsHidden());

    // Once the grid is gone, the always-show option alone is enough to refuse hiding.
    browser->hideGrid();
    advance(1);
    browser->setAlwaysShowControls(true);
    browser->hideControls();
    EXPECT_FALSE(browser->areControlsHidden()) << "nor with the controls always shown";
}

// Drops every strong reference the fixture holds, then checks the browser really died and its
// timer was invalidated with it.
TEST_F(ControlsTest, ATimerNeverFiresOnABrowserThatIsGone) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(2, true);
    auto browser = showBrowser(owner);
    auto timer = browser->controlVisibilityTimer();
    ASSERT_TRUE(timer && timer->isValid());
    std::weak_ptr<PBPhotoBrowser> gone = browser;
    browser.reset();
    window.reset();
    nav.reset();
    // Lets queued work run, since pending tasks might still hold the browser and keep it from
    // expiring.
    runUntilIdle();
    ASSERT_TRUE(gone.expired());
    EXPECT_FALSE(timer->isValid());
    // Runs the clock past any delay, so a timer that still fired would reach the freed browser
    // during this test.
    advance(10);
}

// Done's behaviour depends on whether the browser started on the grid and whether the grid is
// showing.
TEST_F(ControlsTest, DoneOpensTheGridFirstOrClosesItBeforeDismissing) {
    // startOnGrid: the grid was left; Done brings it back instead of finishing.
    auto browser = showWithGrid(4, true);
    // Each advance(1) waits out a grid slide, so the next step starts from a finished animation.
    advance(1);
    browser->hideGrid();
    advance(1);
    ASSERT_FALSE(browser->gridController());
    browser->doneButton()->sendAction();
    EXPECT_TRUE(browser->gridController());
    EXPECT_EQ(owner->finished, 0);
    browser->doneButton()->sendAction();
    EXPECT_EQ(owner->finished, 1) << "on the grid that started the browser, Done finishes";

    // Without startOnGrid: the shown grid closes first, then Done finishes.
    browser = showWithGrid(4, false);
    browser->showGrid(true);
    advance(1);
    browser->doneButton()->sendAction();
    EXPECT_FALSE(browser->gridController());
    // The grid leaves its parent only when its slide ends, not when Done is pressed.
    advance(1);
    EXPECT_EQ(browser->childViewControllers().size(), 0u) << "the grid left its parent once its slide ended";
    EXPECT_EQ(owner->finished, 0);
    browser->doneButton()->sendAction();
    EXPECT_EQ(owner->finished, 1);

    // Not the root: no Done button, and the swipe's action does nothing.
    browser = showWithGrid(4, false, false);
    EXPECT_FALSE(browser->doneButton());
    browser->doneButtonPressed();
    EXPECT_EQ(owner->finished, 0);
}

// Showing the grid moves the paging view a full screen height up and slides the grid in as a
// child. Hiding reverses both.
TEST_F(ControlsTest, GridSlidesInAndOutAsAChild) {
    auto browser = showWithGrid(5, false);
    auto paging = browser->pagingScrollView();
    browser->showGrid(true);
    auto grid = browser->gridController();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->view()->frame(), browser->view()->bounds());
    // The paging view is 340 wide, the 320-point screen plus 10 points of gap on each side, hence
    // x -10. A y of -480 lifts it one full screen out of sight.
    EXPECT_EQ(paging->frame(), CGRectMake(-10, -480, 340, 480)) << "the pages move up, out of sight";
    EXPECT_EQ(browser->title(), "5 photos");
    EXPECT_EQ(UIView::recordedAnimationDurations().back(), 0.3);
    advance(0.3);
    // The grid is attached as a child only once its 0.3 second slide completes.
    EXPECT_EQ(grid->parentViewController(), browser);

    browser->hideGrid();
    EXPECT_EQ(paging->frame(), CGRectMake(-10, 0, 340, 480));
    // On hiding, the grid's view moves to y 480, just below the screen, while the pages return to
    // y 0.
    EXPECT_EQ(grid->view()->frame(), CGRectMake(0, 480, 320, 480));
    EXPECT_EQ(browser->title(), "1 of 5");
    advance(0.3);
    EXPECT_EQ(grid->view()->superview(), nullptr);
    EXPECT_EQ(grid->parentViewController(), nullptr);
    ASSERT_TRUE(browser->controlVisibilityTimer()) << "controls shown again, not permanently";
}

// Each press toggles the button and reports the new state to the owner. Buttons live on the paging
// view and leave with their page.
TEST_F(ControlsTest, ASelectionButtonTellsTheOwnerEachPress) {
    owner = std::make_shared<GridOwner>();
    owner->photos = makePhotos(3, true);
    // Only photo 1 starts selected, so page 0's button starts off and page 1's starts on.
    owner->selection = {false, true, false};
    auto browser = showBrowser(owner, true, [](PBPhotoBrowser& b) { b.setDisplaySelectionButtons(true); });
    auto page = browser->pageDisplayedAtIndex(0);
    ASSERT_TRUE(page && page->selectedButton());
    auto button = page->selectedButton();
    EXPECT_EQ(button->superview(), browser->pagingScrollView());
    EXPECT_FALSE(button->isSelected());
    // Two presses give one report each: on, then off, both for photo 0.
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(owner->selectionChanges, (std::vector<std::pair<NSUInteger, bool>>{{0, true}, {0, false}}));

    // Scrolling by one 340-point page shows photo 1 and recycles page 0 along with its button.
    scrollTo(*browser, 340);
    EXPECT_TRUE(browser->pageDisplayedAtIndex(1)->selectedButton()->isSelected());
    EXPECT_EQ(button->superview(), nullptr) << "a recycled page's button leaves with it";
}

// With system 5.1 set and no mail, the action button shows an action sheet with Save, Copy and
// Cancel. Tapping again closes it.
TEST_F(ControlsTest, ASecondActionTapClosesTheSheet) {
    NSProcessInfo::processInfo()->setOperatingSystemVersion({5, 1, 0});
    MFMailComposeViewController::setCanSendMail(false);
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(2, true);
    auto browser = showBrowser(owner);
    auto& screen = device::Presenter::shared();
    browser->actionButton()->sendAction();
    ASSERT_TRUE(browser->actionsSheet());
    EXPECT_EQ(browser->actionsSheet()->tag(), 2000);
    ASSERT_TRUE(screen.top());
    EXPECT_EQ(screen.top()->kind, device::PresentationKind::ActionSheet);
    EXPECT_EQ(screen.top()->buttons, (std::vector<std::string>{"Save", "Copy", "Cancel"}));
    // No hide timer runs while the sheet is up, so the controls cannot fade beneath it.
    EXPECT_FALSE(browser->controlVisibilityTimer()) << "the controls stay while the sheet is up";

    browser->actionButton()->sendAction();
    EXPECT_FALSE(browser->actionsSheet());
    EXPECT_TRUE(screen.visible().empty());
    // Closing the sheet by a second tap counts as a cancel and re-arms the hide timer.
    EXPECT_TRUE(browser->controlVisibilityTimer()) << "cancelled: the timer runs again";
}

// Copy shows the overlay, puts PNG data on the general pasteboard, reports success and then hides
// the overlay.
TEST_F(ControlsTest, CopyPutsAPNGOnThePasteboardUnderTheOverlay) {
    NSProcessInfo::processInfo()->setOperatingSystemVersion({5, 1, 0});
    // Clears the pasteboard first, so PNG data left by another test cannot pass the check.
    UIPasteboard::resetAll();
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(1, true);
    auto browser = showBrowser(owner);
    browser->actionButton()->sendAction();
    device::Presenter::shared().pressButton("Copy");
    auto hud = browser->progressHUD();
    EXPECT_FALSE(hud->isHidden());
    EXPECT_EQ(hud->labelText(), "Copying\u2026");
    // The copy finishes on queued work, so the pasteboard is read only after the loop is idle.
    runUntilIdle();
    auto png = UIPasteboard::generalPasteboard()->dataForPasteboardType("public.png");
    ASSERT_TRUE(png);
    // A PNG file's signature has the letters "PNG" at bytes 1 to 3.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png->bytes()) + 1, 3), "PNG");
    EXPECT_EQ(hud->labelText(), "Copied");
    EXPECT_EQ(hud->mode(), OVProgressHUDModeCustomView);
    EXPECT_EQ(hud->minSize(), CGSizeMake(120, 120));
    // Two seconds later the success overlay is hidden, but it stays in the browser's view.
    advance(1.5 + 0.5);
    EXPECT_TRUE(hud->isHidden());
    EXPECT_EQ(hud->superview(), browser->view()) << "kept for the next action";
}

// Saves once with access allowed, then once refused. The library must hold exactly one asset and
// the overlay must report each outcome.
TEST_F(ControlsTest, SaveReportsFailureWhenTheLibraryRefuses) {
    NSProcessInfo::processInfo()->setOperatingSystemVersion({5, 1, 0});
    vb::test::TempDir dir;
    auto& library = device::FolderPhotoLibrary::shared();
    // Points the shared library at a fresh temporary folder, so assets from other tests are not
    // counted.
    library.reset();
    library.setRoot(dir.path() + "/PhotoLibrary");
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(1, true);
    auto browser = showBrowser(owner);
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        device::LibraryFaults faults;
        faults.accessRefused = refused;
        library.setFaults(faults);
        browser->actionButton()->sendAction();
        device::Presenter::shared().pressButton("Save");
        EXPECT_EQ(browser->progressHUD()->labelText(), "Saving\u2026");
        runUntilIdle();
        // The save result arrives asynchronously, so the test waits until the overlay switches to
        // its result view.
        runUntil([&] { return browser->progressHUD()->mode() == OVProgressHUDModeCustomView; });
        EXPECT_EQ(browser->progressHUD()->labelText(), refused ? "Failed" : "Saved");
        EXPECT_EQ(library.assets().size(), 1u) << "saved once, refused once";
        // Lets the result overlay finish before the next round opens the sheet again.
        advance(3);
    }
    // Leaves the shared library empty for later tests.
    library.reset();
}

// The overlay is held back for two seconds after the share sheet opens. It appears only if the
// sheet is still up then.
TEST_F(ControlsTest, TheShareSheetsOverlayAppearsOnlyIfTheSheetIsStillOpenAfterTwoSeconds) {
    for (bool answerEarly : {false, true}) {
        SCOPED_TRACE(answerEarly);
        auto owner = std::make_shared<Owner>();
        owner->photos = makePhotos(1, true);
        auto browser = showBrowser(owner);
        browser->actionButton()->sendAction();
        ASSERT_TRUE(browser->activityViewController());
        // The sheet is created at once but presented on queued work, so the screen is checked
        // after the loop is idle.
        runUntilIdle();
        auto& screen = device::Presenter::shared();
        ASSERT_TRUE(screen.top());
        EXPECT_EQ(screen.top()->kind, device::PresentationKind::ActivitySheet);
        advance(1.9);
        EXPECT_TRUE(browser->progressHUD()->isHidden());
        // Cancelling at 1.9 seconds clears the controller before the two-second mark, so the
        // overlay stays hidden at 2.1.
        if (answerEarly) {
            screen.cancel();
            EXPECT_FALSE(browser->activityViewController());
        }
        advance(0.2);
        EXPECT_EQ(browser->progressHUD()->isHidden(), answerEarly);
        if (!answerEarly) {
            // Here the overlay was shown. The sheet's completion hides it once the sheet is
            // cancelled.
            screen.cancel();
            advance(2);
            EXPECT_TRUE(browser->progressHUD()->isHidden()) << "hidden by the sheet's completion";
            EXPECT_FALSE(browser->activityViewController());
        }
        // Clears recorded presentations, so the second round's checks see only its own sheet.
        vb::resetPresentations();
    }
}

// An owner that handles the press gets the current index, and no share sheet is made. A photo
// without an image offers no action at all.
TEST_F(ControlsTest, TheOwnerCanTakeOverTheActionButton) {
    class ActingOwner : public Owner {
    public:
        // Returning true marks the press as handled, and the test then expects no activity
        // controller.
        bool actionButtonPressedForPhotoAtIndex(PBPhotoBrowser&, NSUInteger index) override {
            pressed.push_back(index);
            return true;
        }
        std::vector<NSUInteger> pressed;
    };
    auto owner = std::make_shared<ActingOwner>();
    owner->photos = makePhotos(3, true);
    // Photo 2 loses its image, which is what the last press checks.
    owner->photos[2]->image.reset();
    auto browser = showBrowser(owner);
    browser->setCurrentPhotoIndex(1);
    browser->actionButton()->sendAction();
    EXPECT_EQ(owner->pressed, std::vector<NSUInteger>{1});
    EXPECT_FALSE(browser->activityViewController());
    browser->setCurrentPhotoIndex(2);
    browser->actionButtonPressed(nullptr);
    EXPECT_EQ(owner->pressed, std::vector<NSUInteger>{1}) << "a photo without its image offers no action";
}

// With mail available, Email joins the sheet. A composer is prepared with one PNG attachment, and
// a failed send raises an alert.
TEST_F(ControlsTest, EmailAttachesAPNGAndAFailedSendIsAnnounced) {
    NSProcessInfo::processInfo()->setOperatingSystemVersion({5, 1, 0});
    MFMailComposeViewController::setCanSendMail(true);
    // Send is made to fail, so pressing Send leads to the failure alert below.
    MFMailComposeViewController::setSendFails(true);
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(1, true);
    auto browser = showBrowser(owner);
    auto& screen = device::Presenter::shared();
    browser->actionButton()->sendAction();
    ASSERT_TRUE(screen.top());
    EXPECT_EQ(screen.top()->buttons, (std::vector<std::string>{"Save", "Copy", "Email", "Cancel"}));
    screen.pressButton("Email");
    EXPECT_EQ(browser->progressHUD()->labelText(), "Preparing\u2026");
    runUntilIdle();
    auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(browser->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->subject(), "Photo");
    ASSERT_EQ(composer->attachments().size(), 1u);
    EXPECT_EQ(composer->attachments()[0].mimeType, "png");
    EXPECT_EQ(composer->attachments()[0].fileName, "Photo.png");
    // The "Preparing" overlay hides only after its minimum show time, hence the wait.
    advance(1);
    EXPECT_TRUE(browser->progressHUD()->isHidden()) << "after its minimum show time";

    screen.pressButton("Send");
    ASSERT_TRUE(screen.top());
    EXPECT_EQ(screen.top()->kind, device::PresentationKind::Alert);
    EXPECT_EQ(screen.top()->title, "Email");
    EXPECT_EQ(screen.top()->message, "Email failed to send. Please try again.");
    EXPECT_EQ(screen.top()->buttons, std::vector<std::string>{"Dismiss"});
    advance(1);
    EXPECT_FALSE(browser->presentedViewController()) << "the composer is dismissed in every case";
    // Puts the static mail settings back, so later tests see mail unavailable and sends
    // succeeding.
    MFMailComposeViewController::setCanSendMail(false);
    MFMailComposeViewController::setSendFails(false);
}

// The status bar style starts as light content. Only a phone on system 7 or later switches it to
// the default style while the browser shows.
TEST_F(ControlsTest, StatusBarStyleIsSetForThePhoneAndPutBack) {
    const struct {
        UIUserInterfaceIdiom idiom;
        NSOperatingSystemVersion system;
        UIStatusBarStyle shown;
    } cases[] = {{UIUserInterfaceIdiomPhone, {8, 3, 0}, UIStatusBarStyleDefault},
                 {UIUserInterfaceIdiomPhone, {6, 1, 0}, UIStatusBarStyleLightContent},
                 {UIUserInterfaceIdiomPad, {8, 3, 0}, UIStatusBarStyleLightContent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.idiom << " " << c.system.majorVersion);
        UIDevice::currentDevice()->setUserInterfaceIdiom(c.idiom);
        NSProcessInfo::processInfo()->setOperatingSystemVersion(c.system);
        UIApplication::sharedApplication()->setStatusBarStyle(UIStatusBarStyleLightContent);
        auto owner = std::make_shared<Owner>();
        owner->photos = makePhotos(2, true);
        // The browser is pushed rather than made root, so it can be popped afterwards.
        auto browser = showBrowser(owner, false);
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), c.shown);
        nav->popViewControllerAnimated(false);
        runUntilIdle();
        // From system 7 the screen below applies its own preference once it is on top again.
        if (c.system.majorVersion < 7) {
            EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), UIStatusBarStyleLightContent);
        }
        // Popping the browser ends its active state as well as taking it off screen.
        EXPECT_FALSE(browser->isViewActive()) << "popped for good";
    }
}

// The browser sets a back item on the screen below, titled with that screen's title. It also
// stores the bar's look before changing it and can put that look back.
TEST_F(ControlsTest, TheBackItemAndTheBarsAppearanceAreKeptAndRestored) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(2, true);
    auto browser = showBrowser(owner, false, [](PBPhotoBrowser& b) { b.setShowBackButton(true); });
    auto home = nav->viewControllers().front();
    ASSERT_TRUE(home->navigationItem()->backBarButtonItem());
    EXPECT_EQ(home->navigationItem()->backBarButtonItem()->title(), home->title());

    auto bar = nav->navigationBar();
    // Starts from an opaque default bar, so any change made by the browser can be seen.
    bar->setBarStyle(UIBarStyleDefault);
    bar->setTranslucent(false);
    browser->storePreviousNavBarAppearance();
    browser->setNavBarAppearance(false);
    EXPECT_EQ(bar->barStyle(), UIBarStyleBlackTranslucent);
    EXPECT_TRUE(bar->isTranslucent());
    browser->restorePreviousNavBarAppearance(false);
    EXPECT_EQ(bar->barStyle(), UIBarStyleDefault);
    EXPECT_FALSE(bar->isTranslucent());
}

// Fixes the defaults the browser relies on when it makes its overlay: full-view frame, not yet
// added, spinner mode, no grace or minimum time, starts hidden.
TEST(OverlayContract, InitWithViewGivesTheDefaultsTheBrowserBuildsOn) {
    // The overlay is given a virtual main loop here because this test has no browser fixture.
    vb::test::VirtualMainLoop loop;
    auto view = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    // With no overlay on the view, the class-level hide reports false.
    EXPECT_FALSE(OVProgressHUD::hideHUDForView(view, false)) << "no overlay to hide";
    auto hud = OVProgressHUD::initWithView(view);
    EXPECT_EQ(hud->frame(), view->bounds());
    EXPECT_EQ(hud->superview(), nullptr) << "its user adds it";
    EXPECT_EQ(hud->mode(), OVProgressHUDModeSpinner);
    EXPECT_FALSE(hud->removeFromSuperViewOnHide());
    EXPECT_EQ(hud->graceTime(), 0);
    EXPECT_EQ(hud->minShowTime(), 0);
    EXPECT_TRUE(hud->isHidden());
}

// A registered identifier yields a grid cell. An unregistered one raises an invalid-argument
// exception whose reason names the identifier.
TEST_F(ControlsTest, TheGridDequeuesItsRegisteredCellsAndRefusesOthers) {
    auto browser = showWithGrid(3, true);
    advance(1);
    auto cv = browser->gridController()->collectionView();
    const auto path = NSIndexPath::indexPathForItem(0, 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<PBGridCell>(cv->dequeueReusableCellWithReuseIdentifier("GridCell", path)));
    try {
        cv->dequeueReusableCellWithReuseIdentifier("Thumb", path);
        FAIL() << "an identifier nobody registered was served";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), "Class not registered for identifier Thumb");
    }
}

// A browser presented modally in a navigation controller is dismissed by Done, with the owner's
// plain behaviour.
TEST_F(ControlsTest, DoneWithoutTheOwnersHookDismissesThePresentedBrowser) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(2, true);
    // Built by hand rather than through showBrowser, so it can be presented from a home screen
    // instead of pushed.
    auto browser = PBPhotoBrowser::initWithDelegate(owner);
    auto home = std::make_shared<UIViewController>();
    window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    home->presentViewController(UINavigationController::initWithRootViewController(browser), false);
    runUntilIdle();
    ASSERT_TRUE(home->presentedViewController());
    ASSERT_TRUE(browser->doneButton());
    browser->doneButton()->sendAction();
    // The dismissal is animated, so it is checked after a second.
    advance(1);
    EXPECT_FALSE(home->presentedViewController());
}

// A drag hides the controls. A caption made while they are hidden starts transparent and moves
// with them.
TEST_F(ControlsTest, DraggingThePagesHidesTheControlsAndCaptionsFadeWithThem) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(3, true);
    auto captioned = PBPhoto::photoWithImage(tinyImage());
    captioned->setCaption("Harbour at dawn");
    // Serves the captioned photo at index 1 and the owner's photos elsewhere.
    class CaptionOwner : public Owner {
    public:
        std::shared_ptr<PBPhotoProtocol> photoAtIndex(PBPhotoBrowser& b, NSUInteger index) override {
            return index == 1 ? first : Owner::photoAtIndex(b, index);
        }
        std::shared_ptr<PBPhotoProtocol> first;
    };
    auto captionOwner = std::make_shared<CaptionOwner>();
    captionOwner->photos = owner->photos;
    captionOwner->first = captioned;
    auto browser = showBrowser(captionOwner);
    auto paging = browser->pagingScrollView();

    // The recorded drag pages forward one page and hides the controls.
    vb::playDrag(*paging, {CGPointMake(60, 0), CGPointMake(200, 0)}, CGPointMake(1, 0));
    EXPECT_TRUE(browser->areControlsHidden()) << "a drag hides the controls";
    EXPECT_EQ(browser->currentIndex(), 1u);
    EXPECT_EQ(paging->contentOffset().x, 340);

    auto caption = browser->pageDisplayedAtIndex(1)->captionView();
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->superview(), paging) << "on the paging view, not on the page";
    EXPECT_EQ(caption->alpha(), 0) << "made while the controls were hidden";
    browser->setControlsHidden(false, true, false);
    EXPECT_EQ(caption->alpha(), 1);
    const CGFloat height = caption->frame().size.height;
    // On page 1 the caption starts at 340 plus the 10-point gap, so x is 350. It sits just above
    // the 44-point toolbar.
    EXPECT_EQ(caption->frame(), CGRectMake(350, 480 - 44 - height, 320, height)) << "just above the toolbar";
    browser->hideControls();
    EXPECT_EQ(caption->alpha(), 0);
    // Hidden, the caption drops 20 points along with the toolbar.
    EXPECT_EQ(caption->frame().origin.y, 480 - 44 - height + 20);
}
