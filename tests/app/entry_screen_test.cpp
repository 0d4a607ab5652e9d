/*
 * Drives the application's entry screen through launches on a simulated device. The fixture points
 * the sandbox and photo library at a temporary directory and resets the shared simulated services.
 * Its helpers launch the app, save a capture, pick a photo and look for alerts. Tests check when
 * the entry screen stays and when it hands over to the camera, what its buttons bring up on phones
 * and pads, and how a picked photo restores its saved set into the editor. Time moves only through
 * runUntilIdle, runUntil and advance, so each transition is finished explicitly before its result
 * is checked. The last test runs the program's main in a child process.
 */
#include <gtest/gtest.h>

#include <Foundation/NSFileManager.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/Sandbox.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UIScreen.h>
#include <facebook/FBAppEvents.h>
#include <facebook/FBSettings.h>
#include <facebook/FBTimeSpentData.h>

#include <atomic>
#include <set>

#include "app/AppDelegate.h"
#include "app/EntryScreenViewController.h"
#include "app/PhotoBrowserViewController.h"
#include "app/SavedCapture.h"
#include "app/VindlebarrViewController.h"
#include "capture_fixtures.h"
#include "device/FolderPhotoLibrary.h"
#include "device/Presenter.h"
#include "device/SimulatedCamera.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

using device::FolderPhotoLibrary;

class EntryScreenTest : public vb::test::MainLoopTest {
public:  // the table of spoilt records below calls the helpers
    void SetUp() override {
        // The sandbox root is set first, so the defaults and the photo library reset below belong
        // to this test's temporary directory.
        vb::Sandbox::setRoot(dir.path());
        NSUserDefaults::resetStandardUserDefaults();
        lib().reset();
        lib().setRoot(dir.file("PhotoLibrary"));
        UIDevice::currentDevice()->reset();
        UIApplication::sharedApplication()->reset();
        vb::resetPresentations();
        device::SimulatedCamera::shared().reset();
        // A 64 by 48 camera frame keeps the simulated capture work small.
        device::CameraLimits small;
        small.frameWidth = 64;
        small.frameHeight = 48;
        device::SimulatedCamera::shared().setLimits(small);
        // Classes are registered after the resets, so each test launches against freshly reset
        // services.
        AppRegisterClasses();
    }
    void TearDown() override {
        // Any camera screen still on the stack has its session stopped before the loop is drained,
        // so no capture work keeps running into the resets below.
        if (auto n = nav())
            for (const auto& c : n->viewControllers())
                if (auto capture = std::dynamic_pointer_cast<VindlebarrViewController>(c); capture && capture->session())
                    capture->session()->stopRunning();
        runUntilIdle();
        UIApplication::sharedApplication()->reset();
        vb::resetPresentations();
        device::SimulatedCamera::shared().reset();
        lib().reset();
        UIDevice::currentDevice()->reset();
        NSUserDefaults::resetStandardUserDefaults();
    }
    static FolderPhotoLibrary& lib() { return FolderPhotoLibrary::shared(); }

    void launch() {
        ASSERT_NE(vb::launchApplication("AppDelegate"), nullptr);
        ASSERT_NE(AppDelegate::sharedDelegate(), nullptr);
        // The first drain lets the entry screen decide whether to push the camera; advancing by
        // the transition duration finishes that push, and the second drain runs whatever the
        // finished transition queued.
        runUntilIdle();
        advance(UINavigationControllerTransitionDuration);
        runUntilIdle();
    }
    std::shared_ptr<UINavigationController> nav() const {
        auto delegate = AppDelegate::sharedDelegate();
        return delegate ? delegate->navigationController() : nullptr;
    }
    std::shared_ptr<EntryScreenViewController> entry() const {
        // Assumes a launched application: nav() must not be null, and the root controller is
        // expected to be the entry screen.
        return std::dynamic_pointer_cast<EntryScreenViewController>(nav()->viewControllers().front());
    }
    template <class T>
    bool topIs() const {
        // Gives false, rather than failing, before the delegate has a navigation controller.
        return nav() && std::dynamic_pointer_cast<T>(nav()->topViewController()) != nullptr;
    }

    // A saved capture of three small photos; returns its URLs (processed photo first).
    std::vector<std::string> saveCapture() {
        // Polled through runUntil until the store's completion has run.
        std::atomic<bool> done{false};
        std::shared_ptr<NSError> error;
        // Three 32 by 24 photos from the capture fixtures, so a restored document is expected to
        // be 32 by 24 with three images.
        SavedCapture::storePhotoSetWithImageDocument(capture_fixtures::capture(3, 32, 24, 0), kCGImageAlphaPremultipliedLast,
                                                     capture_fixtures::shownPhoto(), [&](std::shared_ptr<NSError> e) {
                                                         error = e;
                                                         done = true;
                                                     });
        // Waits with a limit of 30; a timeout or an error fails the test but still falls through
        // to the lookup below.
        EXPECT_TRUE(runUntil([&] { return done.load(); }, 30));
        EXPECT_EQ(error, nullptr);
        const auto sets = SavedCapture::getSetDict();
        // With no set stored, returns an empty list so callers can assert on it; otherwise the
        // URLs of the first stored set, four of them in the tests below.
        if (sets->count() == 0) return {};
        return *SavedCapture::photoSetURLsContainingURL(sets->allKeys().front());
    }
    void pick(const std::string& url) {
        // Hands the presenter a picker result that carries only the chosen asset's reference URL.
        device::Presenter::shared().pick(NSDictionary::with({{UIImagePickerControllerReferenceURL, Value(NSURL::URLWithString(url))}}));
    }
    bool alertShown(const std::string& message) const {
        // Searches every visible presentation, not only the top one, so an alert over the picker
        // is found.
        for (const auto& p : device::Presenter::shared().visible())
            if (p.kind == device::PresentationKind::Alert && p.message == message) return true;
        return false;
    }

    vb::test::TempDir dir;
};

TEST_F(EntryScreenTest, WithoutSavedCapturesTheCameraIsPushedAtOnceAndAgainAfterGoingHome) {
    launch();
    ASSERT_TRUE(runUntil([&] { return topIs<VindlebarrViewController>(); }));
    // With no saved capture the camera is pushed without animation, on top of the entry screen,
    // which stays as the root.
    EXPECT_FALSE(nav()->lastTransitionAnimated());
    EXPECT_EQ(nav()->viewControllers().size(), 2u);
    EXPECT_EQ(UIApplication::sharedApplication()->keyWindow(), AppDelegate::sharedDelegate()->window());

    // Home from further on: the entry screen reconciles again and, still without a saved capture, moves on.
    nav()->popToRootViewControllerAnimated(true);
    // The pop is animated, so the clock is advanced past it before the entry screen can reconcile
    // and push the camera again.
    advance(UINavigationControllerTransitionDuration);
    ASSERT_TRUE(runUntil([&] { return topIs<VindlebarrViewController>(); }));
    EXPECT_FALSE(nav()->lastTransitionAnimated());
    EXPECT_EQ(nav()->viewControllers().size(), 2u);
    // The bar stays hidden after the second push as well.
    EXPECT_TRUE(nav()->isNavigationBarHidden());
}

// The launch starts the Facebook client's app-event bookkeeping with the launch options: where the launch
// came from, forgotten in the background, and the app-link measurement events listened to.
TEST_F(EntryScreenTest, TheLaunchHandsItsOptionsToTheFacebookClient) {
    // The client's settings are reset before classes are registered again, and the source
    // application is cleared, so the launch below is the only thing that sets it.
    FBSettings::resetForTesting();
    AppRegisterClasses();
    FBAppEvents::setSourceApplication(std::nullopt, false);
    auto options = NSDictionary::with(
        {{UIApplicationLaunchOptionsSourceApplicationKey, "com.example.reader"},
         {UIApplicationLaunchOptionsURLKey, Value(NSURL::URLWithString("fb123://x?al_applink_data=%7B%7D"))}});
    ASSERT_NE(vb::launchApplication("AppDelegate", options), nullptr);
    runUntilIdle();
    // A source application together with a URL carrying app-link data is reported as an app link
    // from that source.
    EXPECT_EQ(FBAppEvents::getSourceApplication(), "AppLink(com.example.reader)");

    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidEnterBackgroundNotification, nullptr);
    // Entering the background drops the launch source.
    EXPECT_EQ(FBAppEvents::getSourceApplication(), "Unclassified");

    // A navigation-in measurement event sets a new app-link source from its arguments, without a
    // new launch.
    NSNotificationCenter::defaultCenter()->postNotificationName(
        FBBoltsMeasurementEventNotificationName, nullptr,
        NSDictionary::with({{"event_name", "al_nav_in"},
                            {"event_args", Value(NSDictionary::with({{"sourceApplication", "com.example.other"}}))}}));
    EXPECT_EQ(FBAppEvents::getSourceApplication(), "AppLink(com.example.other)");
    // Cleared again so later tests in this process start with no source.
    FBAppEvents::setSourceApplication(std::nullopt, false);
}

TEST_F(EntryScreenTest, ASavedCaptureKeepsTheEntryScreen) {
    saveCapture();
    launch();
    // runUntilIdle's result is checked here, as the loop must settle with the entry screen still
    // on top and no camera pushed.
    EXPECT_TRUE(runUntilIdle());
    EXPECT_TRUE(topIs<EntryScreenViewController>());
    EXPECT_EQ(nav()->viewControllers().size(), 1u);
    EXPECT_TRUE(nav()->isNavigationBarHidden());
    EXPECT_TRUE(UIApplication::sharedApplication()->isStatusBarHidden());
    // Phones get the dark bar with a white title for the screens that show it.
    ASSERT_NE(nav()->navigationBar()->barTintColor(), nullptr);
    // Only the red component is checked, as a sign of the dark bar.
    EXPECT_EQ(nav()->navigationBar()->barTintColor()->red(), 0);
    // The buttons: help covers the screen, Take Photo goes to the camera without animation.
    entry()->helpButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // The help overlay is added as a child controller of the entry screen rather than presented.
    EXPECT_EQ(entry()->childViewControllers().size(), 1u);
    entry()->takePhotoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_TRUE(topIs<VindlebarrViewController>());
    EXPECT_FALSE(nav()->lastTransitionAnimated());
}

TEST_F(EntryScreenTest, BadSavedRecordsOrLibraryStillBringUpTheEntryScreen) {
    // One way of spoiling saved records or the library before a launch.
    struct Case {
        const char* name;
        std::function<void(EntryScreenTest&)> spoil;
        bool stays;  // a set survives, so the entry screen stays
    };
    const Case cases[] = {
        {"garbage records", [](EntryScreenTest&) { NSUserDefaults::standardUserDefaults()->setObject(Value("not a dictionary"), kSavedSetsKey); }, false},
        {"records of the wrong shape",
         [](EntryScreenTest&) {
             // A dictionary whose entries are not saved sets: a number value and a key that does
             // not name a stored asset.
             NSUserDefaults::standardUserDefaults()->setObject(NSDictionary::with({{"x", 3}, {"assets-library://asset/asset.JPG?id=../../etc", "y"}}),
                                                               kSavedSetsKey);
         },
         false},
        {"a deleted library file",
         [](EntryScreenTest& t) {
             const auto urls = t.saveCapture();
             ASSERT_FALSE(urls.empty());
             // Removes the file behind one of the set's source photos (urls[1]); the set is then
             // dropped and the camera follows.
             ASSERT_TRUE(lib().deleteImageFile(ALAssetIdFromURL(NSURL::URLWithString(urls[1]))));
         },
         false},
        {"refused access", [](EntryScreenTest& t) {
             t.saveCapture();
             // With library access refused the set cannot be checked, and it is kept, so the entry
             // screen stays.
             lib().setFaults({.accessRefused = true});
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil(*this);
        launch();
        ASSERT_NE(nav(), nullptr);
        // Whatever the spoilt state, the root controller is still the entry screen.
        EXPECT_TRUE(std::dynamic_pointer_cast<EntryScreenViewController>(nav()->viewControllers().front()) != nullptr);
        if (c.stays) {
            EXPECT_TRUE(runUntilIdle());
            EXPECT_TRUE(topIs<EntryScreenViewController>());
        } else {
            EXPECT_TRUE(runUntil([&] { return topIs<VindlebarrViewController>(); }));
        }
        // Each case starts from fresh state; after the last case the framework's own TearDown runs
        // on the state set up here.
        TearDown();
        SetUp();
    }
}

TEST_F(EntryScreenTest, ThePickedPhotoOpensItsSavedSetOrIsRefused) {
    const auto urls = saveCapture();
    // Three source photos plus the processed photo.
    ASSERT_EQ(urls.size(), 4u);
    launch();
    ASSERT_TRUE(topIs<EntryScreenViewController>());

    entry()->openPhotoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // Lets the picker's presentation finish before it is inspected.
    advance(UINavigationControllerTransitionDuration);
    auto picker = std::dynamic_pointer_cast<UIImagePickerController>(entry()->presentedViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceTypePhotoLibrary);
    ASSERT_EQ(device::Presenter::shared().top()->kind, device::PresentationKind::ImagePicker);

    // Not a photo of a saved set: told, and the picker stays.
    pick("assets-library://asset/asset.JPG?id=0C6E3D7A-1B2F-4C5D-8E9F-A0B1C2D3E4F5&ext=JPG");
    runUntilIdle();
    EXPECT_TRUE(alertShown(kPhotoNotInSavedSetMessage));
    EXPECT_EQ(entry()->presentedViewController(), picker);
    // Dismisses the alert so the next pick is not hidden behind it.
    device::Presenter::shared().pressButton("OK");

    // A set that cannot be loaded: told, and the picker stays.
    lib().setFaults({.failLookups = 100});
    pick(urls[2]);
    ASSERT_TRUE(runUntil([&] { return alertShown(kSavedSetLoadErrorMessage); }));
    EXPECT_EQ(entry()->presentedViewController(), picker);
    EXPECT_TRUE(topIs<EntryScreenViewController>());
    device::Presenter::shared().pressButton("OK");
    // Faults are cleared before the pick that should succeed.
    lib().setFaults({});

    // A source photo of the set: the set is restored into the editor, the picker goes.
    pick(urls[2]);
    // Restoring the set may take a while, hence the limit of 30.
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<ImageDocumentEditor>(nav()->topViewController()) != nullptr; }, 30));
    EXPECT_TRUE(nav()->lastTransitionAnimated());
    // The editor is pushed with animation, so the clock is advanced before checking that the
    // picker has gone.
    advance(UINavigationControllerTransitionDuration);
    runUntilIdle();
    EXPECT_EQ(entry()->presentedViewController(), nullptr);
    const auto document = entry()->imageDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->restoredFromSavedSet());
    // The restored document matches what saveCapture stored: three images of 32 by 24.
    EXPECT_EQ(document->numImages(), 3);
    EXPECT_EQ(document->width(), 32);
    EXPECT_EQ(document->height(), 24);
    // The document's file lies inside the sandbox directory of this test.
    EXPECT_EQ(document->fileURL()->path().substr(0, dir.path().size()), dir.path());

    // Cancel dismisses the picker.
    nav()->popToRootViewControllerAnimated(false);
    runUntilIdle();
    // Called directly instead of through the button, which takes the same path as the earlier tap.
    entry()->openPhotoClicked();
    advance(UINavigationControllerTransitionDuration);
    ASSERT_NE(entry()->presentedViewController(), nullptr);
    // Cancelling the picker dismisses it and leaves the entry screen on top.
    device::Presenter::shared().cancel();
    advance(UINavigationControllerTransitionDuration);
    runUntilIdle();
    EXPECT_EQ(entry()->presentedViewController(), nullptr);
}

TEST_F(EntryScreenTest, OpenPhotoOnAPadPushesTheGallery) {
    saveCapture();
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    launch();
    ASSERT_TRUE(topIs<EntryScreenViewController>());
    entry()->openPhotoClicked();
    // On a pad the gallery is pushed at once, with animation, and no picker is presented.
    EXPECT_TRUE(topIs<PhotoBrowserViewController>());
    EXPECT_TRUE(nav()->lastTransitionAnimated());
    EXPECT_EQ(entry()->presentedViewController(), nullptr);
    // The push is finished before TearDown runs.
    advance(UINavigationControllerTransitionDuration);
    runUntilIdle();
}

TEST_F(EntryScreenTest, SettingsArePushedOnPhonesAndAPopoverOnPads) {
    saveCapture();
    launch();
    entry()->settingsClicked(entry()->settingsButton());
    EXPECT_EQ(nav()->topViewController()->nibName(), "SettingsViewController");
    EXPECT_TRUE(nav()->lastTransitionAnimated());
    // On a phone no popover is made.
    EXPECT_EQ(entry()->settingsPopoverController(), nullptr);
    // Fresh state for the pad half of the test.
    TearDown();
    SetUp();

    saveCapture();
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    launch();
    entry()->settingsClicked(entry()->settingsButton());
    auto popover = entry()->settingsPopoverController();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isPopoverVisible());
    auto content = std::dynamic_pointer_cast<UINavigationController>(popover->contentViewController());
    ASSERT_NE(content, nullptr);
    // The settings screen inside the popover asks for a 290 by 307 size.
    EXPECT_EQ(content->topViewController()->preferredContentSize(), CGSizeMake(290, 307));
    // The popover leaves the entry screen on top of the stack.
    EXPECT_TRUE(topIs<EntryScreenViewController>());
}

TEST_F(EntryScreenTest, TheHelpOverlayCoversTheScreenFadingToTranslucentWhite) {
    saveCapture();
    launch();
    // Cleared so that only the animation started by helpClicked is recorded.
    UIView::clearRecordedAnimations();
    entry()->helpClicked();
    ASSERT_EQ(entry()->childViewControllers().size(), 1u);
    auto overlay = entry()->childViewControllers().front();
    EXPECT_EQ(overlay->nibName(), "HelpOverlayViewController");
    auto cover = overlay->view();
    EXPECT_EQ(cover->superview(), entry()->view());
    // The cover starts with the entry view's frame and is then held there by constraints, since
    // its autoresizing mask is turned off.
    EXPECT_EQ(cover->frame(), entry()->view()->frame());
    EXPECT_FALSE(cover->translatesAutoresizingMaskIntoConstraints());
    // Collects every equal, unscaled, zero-offset constraint from the cover to the entry view,
    // keyed by the attributes it ties.
    std::set<std::pair<NSLayoutAttribute, NSLayoutAttribute>> pins;
    for (const auto& c : entry()->view()->constraints())
        if (c->firstItem() == cover && c->secondItem() == entry()->view() && c->relation() == NSLayoutRelationEqual &&
            c->multiplier() == 1 && c->constant() == 0)
            pins.insert({c->firstAttribute(), c->secondAttribute()});
    // Exactly four such pins are expected, with leading tied to left and trailing to right.
    EXPECT_EQ(pins, (std::set<std::pair<NSLayoutAttribute, NSLayoutAttribute>>{{NSLayoutAttributeLeading, NSLayoutAttributeLeft},
                                                                              {NSLayoutAttributeTrailing, NSLayoutAttributeRight},
                                                                              {NSLayoutAttributeTop, NSLayoutAttributeTop},
                                                                              {NSLayoutAttributeBottom, NSLayoutAttributeBottom}}));
    // One fade of half a second.
    EXPECT_EQ(UIView::recordedAnimationDurations(), std::vector<NSTimeInterval>{0.5});
    // The cover ends at 0.7 alpha with a full red component.
    EXPECT_DOUBLE_EQ(cover->backgroundColor()->alpha(), 0.7);
    EXPECT_DOUBLE_EQ(cover->backgroundColor()->red(), 1.0);
}

}  // namespace

namespace {

// Runs main with a first task that checks the launch and asks main to return; 3 when the launch was wrong.
int runMainOnce() {
    // The directory lives until main returns, so the launch writes into it for the whole run.
    vb::test::TempDir dir;
    vb::Sandbox::setRoot(dir.path());
    // Queued before main starts, so it runs on the first turn of main's run loop, after the launch
    // has finished.
    NSRunLoop::mainRunLoop()->performBlock([] {
        auto delegate = AppDelegate::sharedDelegate();
        const bool launched = delegate && delegate->window() && delegate->window()->isKeyWindow() &&
                              std::dynamic_pointer_cast<EntryScreenViewController>(delegate->navigationController()->viewControllers().front()) &&
                              class_respondsToSelector(UIView::objcClass(), "vb_setNeedsLayout");
        // Exits at once with 3, so a wrong launch fails without reaching the stop.
        if (!launched) std::exit(3);
        // Asks main to return; the test expects it to return 0.
        vb::stopApplicationMain();
    });
    // argv needs writable character arrays, so the program name is copied into one.
    char name[] = "vindlebarr";
    char* argv[] = {name, nullptr};
    return VindlebarrMain(1, argv);
}

// main installs the guard for the whole process, so it runs in a child.
TEST(ApplicationMainDeathTest, MainServesTheApplicationUntilToldToStop) {
    // The threadsafe style runs the child as a fresh execution of the test program, so the child
    // starts with plain views.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // main's return value becomes the child's exit code.
    EXPECT_EXIT(std::exit(runMainOnce()), testing::ExitedWithCode(0), "");
}

}  // namespace
