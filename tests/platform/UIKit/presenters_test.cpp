/*
 * Drives the simulated device's Presenter through the system interfaces a program can put on
 * screen: alerts, action sheets, popovers, image pickers, share sheets and open-in menus, plus
 * pasteboards and rendered screenshots. Each test makes a UIKit object present itself, reads the
 * topmost presentation record from Presenter::shared() (its kind, title, buttons, message and
 * details), then answers through the presenter or a real tap. It then checks which delegate calls
 * or completion handlers followed and which window is shown and key. The fixture resets the shared
 * application, screen and presentation records and builds a key window with a root controller.
 * Presented panels live in vb::alertWindow(), which the tests expect to be hidden whenever nothing
 * is up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIKit/UIActionSheet.h"
#include "UIKit/UIActivityViewController.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIDocumentInteractionController.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImagePickerController.h"
#include "UIKit/UIInterfaceDriver.h"
#include "UIKit/UIKit.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIPopoverController.h"
#include "device/FolderPhotoLibrary.h"
#include "device/Presenter.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

using device::PresentationKind;
using device::Presenter;

// SetUp and TearDown both reset the shared application and the presentation records, and SetUp
// turns instant animations on while TearDown turns them off. Each test therefore begins with a
// fresh key window whose root controller can present.
class Presenters : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        UIApplication::sharedApplication()->reset();
        UIScreen::mainScreen()->reset();
        UIView::setInstantAnimations(true);
        vb::resetPresentations();
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Drains the main loop before the records and the open-in application list are cleared, so
        // work still pending from the test runs first.
        runUntilIdle();
        vb::resetPresentations();
        UIDocumentInteractionController::setOpenInApplications({});
        UIView::setInstantAnimations(false);
        UIApplication::sharedApplication()->reset();
    }
    // Static so that the capture-less lambdas in case tables can call it.
    static Presenter& screen() { return Presenter::shared(); }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
};

// Writes down every delegate call as "name index".
struct AlertLog : NSObject, UIAlertViewDelegate {
    // When this is false, alertViewCancel answers false as a delegate without a cancel method
    // would. The tests expect the presenter to press the cancel button in that case.
    bool handlesCancel = false;
    std::vector<std::string> calls;
    bool alertViewClickedButtonAtIndex(UIAlertView&, NSInteger i) override { return note("clicked", i); }
    bool alertViewCancel(UIAlertView&) override {
        if (!handlesCancel) return false;
        calls.push_back("cancel");
        return true;
    }
    bool alertViewWillDismissWithButtonIndex(UIAlertView&, NSInteger i) override { return note("will", i); }
    bool alertViewDidDismissWithButtonIndex(UIAlertView&, NSInteger i) override { return note("did", i); }
    bool note(const char* what, NSInteger i) {
        calls.push_back(std::string(what) + " " + std::to_string(i));
        return true;
    }
};

// The buttons are Cancel, Later and Retry at indexes 0, 1 and 2, so pressing "Retry" yields
// "clicked 2", "will 2" and "did 2". A delegate that handles the system cancel hears only
// "cancel", with no click or dismissal calls.
TEST_F(Presenters, AlertPressesAndTheSystemCancelReachTheDelegateWithTheirIndexes) {
    struct Case {
        const char* name;
        std::function<void()> answer;
        bool delegateHandlesCancel;
        std::vector<std::string> calls;
    } cases[] = {
        {"press by title", [] { screen().pressButton("Retry"); }, false, {"clicked 2", "will 2", "did 2"}},
        {"press by index", [] { screen().pressButton(int64_t{1}); }, false, {"clicked 1", "will 1", "did 1"}},
        {"system cancel presses cancel", [] { screen().cancel(); }, false, {"clicked 0", "will 0", "did 0"}},
        {"system cancel to a delegate that handles it", [] { screen().cancel(); }, true, {"cancel"}},
    };
    for (const Case& c : cases) {
        // A fresh delegate for each case, so each case's calls are compared on their own.
        auto log = std::make_shared<AlertLog>();
        log->handlesCancel = c.delegateHandlesCancel;
        auto alert = UIAlertView::initWithTitle("Saving", "Writing the photo", log, "Cancel", {"Later", "Retry"});
        alert->show();
        auto top = screen().top();
        ASSERT_TRUE(top) << c.name;
        EXPECT_EQ(top->kind, PresentationKind::Alert);
        EXPECT_EQ(top->title, "Saving");
        EXPECT_EQ(top->buttons, (std::vector<std::string>{"Cancel", "Later", "Retry"}));
        EXPECT_EQ(top->cancelButtonIndex, 0);
        EXPECT_TRUE(alert->isVisible());
        // While the alert is up the alert window shows. After each answer it must be hidden and
        // the application's window must be key again.
        EXPECT_FALSE(vb::alertWindow()->isHidden());
        c.answer();
        EXPECT_EQ(log->calls, c.calls) << c.name;
        EXPECT_FALSE(alert->isVisible()) << c.name;
        EXPECT_FALSE(screen().top()) << c.name;
        EXPECT_TRUE(vb::alertWindow()->isHidden()) << c.name;
        EXPECT_TRUE(window->isKeyWindow()) << c.name;
    }
}

// top->message holds only the latest text, while top->messages keeps every text in order, starting
// with the one the alert was created with. An empty cancel title leaves cancelButtonIndex at -1.
TEST_F(Presenters, AnAlertsMessageChangesWhileShownAndTheProgramMayDismissIt) {
    auto log = std::make_shared<AlertLog>();
    auto alert = UIAlertView::initWithTitle("Merging", "Aligning source images: 0%", log, "", {});
    alert->show();
    alert->setMessage("Aligning source images: 40%");
    alert->setMessage("Merging images to HDR: 10%");
    auto top = screen().top();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->message, "Merging images to HDR: 10%");
    EXPECT_EQ(top->messages, (std::vector<std::string>{"Aligning source images: 0%", "Aligning source images: 40%",
                                                        "Merging images to HDR: 10%"}));
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    // Taken before dismissal so the test can later try to answer a presentation that is gone.
    const uint64_t id = alert->presentationId();
    alert->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"will 0", "did 0"}));  // no click: the program closed it
    EXPECT_FALSE(screen().top());
    // Answers to what is no longer shown, or to nothing, are faults of the test.
    EXPECT_THROW(screen().answer(id, {}), NSException);
    EXPECT_THROW(screen().cancel(), NSException);
    EXPECT_THROW(screen().pressButton(int64_t{0}), NSException);
}

// The only button is OK at index 0, so index 1 raises NSRangeException. Index -1, an unknown
// title, a tap outside an alert and a pick all raise as well.
TEST_F(Presenters, WrongAnswersRaise) {
    auto alert = UIAlertView::initWithTitle("Error", "No camera", nullptr, "OK", {});
    alert->show();
    try {
        screen().pressButton(int64_t{1});
        ADD_FAILURE() << "index out of range accepted";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSRangeException);
    }
    EXPECT_THROW(screen().pressButton(int64_t{-1}), NSException);
    EXPECT_THROW(screen().pressButton("Retry"), NSException);
    EXPECT_THROW(screen().tapOutside(), NSException);
    EXPECT_THROW(screen().pick(nullptr), NSException);
    EXPECT_TRUE(alert->isVisible());  // a refused answer changes nothing
    screen().pressButton("OK");
    EXPECT_FALSE(alert->isVisible());
}

// Records the index of every click, so the test can check which index each answer gave.
struct SheetLog : NSObject, UIActionSheetDelegate {
    std::vector<NSInteger> clicked;
    bool actionSheetClickedButtonAtIndex(UIActionSheet&, NSInteger i) override {
        clicked.push_back(i);
        return true;
    }
};

// The destructive title takes index 0, the other titles follow, and cancel comes last at 3.
// Pressing the second other title therefore logs 2, and a system cancel on the second showing logs
// 3.
TEST_F(Presenters, ActionSheetsOrderTheirButtonsAsThePlatform) {
    auto log = std::make_shared<SheetLog>();
    auto sheet = UIActionSheet::initWithTitle("Share", log, "Cancel", "Delete", {"Facebook", "Flickr"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showFromRect(CGRectMake(10, 10, 40, 30), root->view(), true);
    auto top = screen().top();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, PresentationKind::ActionSheet);
    EXPECT_EQ(top->buttons, (std::vector<std::string>{"Delete", "Facebook", "Flickr", "Cancel"}));
    screen().pressButton("Flickr");
    sheet->showInView(root->view());
    screen().cancel();
    EXPECT_EQ(log->clicked, (std::vector<NSInteger>{2, 3}));
}

// allow left at nullopt stands for a delegate that gives no answer. asked counts how often the
// popover consulted it.
struct PopoverLog : NSObject, UIPopoverControllerDelegate {
    std::optional<bool> allow;
    int asked = 0, dismissed = 0;
    std::optional<bool> popoverControllerShouldDismissPopover(UIPopoverController&) override {
        ++asked;
        return allow;
    }
    bool popoverControllerDidDismissPopover(UIPopoverController&) override {
        ++dismissed;
        return true;
    }
};

// A frame with room for an arrow of 20 and insets of 5 all round, laid out when the popover shows it.
class TintedBackground : public UIPopoverBackgroundView {
public:
    CGFloat arrowHeight() const override { return 20; }
    CGFloat arrowBase() const override { return 16; }
    UIEdgeInsets contentViewInsets() const override { return UIEdgeInsetsMake(5, 5, 5, 5); }
    void layoutSubviews() override { ++layouts; }
    // Counts layoutSubviews calls; the test expects exactly one after presentation.
    int layouts = 0;
};

TEST_F(Presenters, APopoversOutsideTapAsksItsDelegate) {
    // Registered once per process through a static. UIKitRegisterClasses runs first so that the
    // base class can be looked up by name. The create function lets a TintedBackground be built
    // from the Class object.
    static Class background = [] {
        UIKitRegisterClasses();
        Class cls = objc_registerNativeClass<TintedBackground>("TintedBackground", NSClassFromString("UIPopoverBackgroundView"));
        cls->create = [] { return std::static_pointer_cast<NSObject>(std::make_shared<TintedBackground>()); };
        return cls;
    }();
    auto content = std::make_shared<UIViewController>();
    auto popover = UIPopoverController::initWithContentViewController(content);
    auto log = std::make_shared<PopoverLog>();
    popover->setDelegate(log);
    popover->setPopoverBackgroundViewClass(background);
    popover->setPopoverContentSize(CGSizeMake(200, 150));
    EXPECT_THROW(popover->presentPopoverFromRect(CGRectMake(0, 0, 10, 10), UIView::initWithFrame(CGRectMake(0, 0, 5, 5)),
                                                 UIPopoverArrowDirectionAny, true),
                 NSException);  // a view in no window

    // The anchor spans y 40 to 60, so an upward arrow puts the panel at y 60. The width is 200 + 5
    // + 5 = 210 and the height is 150 + 5 + 5 + 20 = 180. The content sits at 20 + 5 = 25 inside
    // the panel.
    popover->presentPopoverFromRect(CGRectMake(100, 40, 40, 20), root->view(), UIPopoverArrowDirectionAny, true);
    ASSERT_TRUE(popover->isPopoverVisible());
    auto top = screen().top();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, PresentationKind::Popover);
    EXPECT_EQ((*top->details)["backgroundViewClass"].stringValue(), "TintedBackground");
    EXPECT_EQ((*top->details)["rect"]["y"].doubleValue(), 40);
    EXPECT_EQ(popover->panelFrame().origin.y, 60);  // below its anchor
    EXPECT_EQ(popover->panelFrame().size.width, 210);  // content 200 + insets
    EXPECT_EQ(popover->panelFrame().size.height, 180);  // content 150 + insets + arrow
    EXPECT_TRUE(content->view()->window());
    EXPECT_EQ(content->view()->frame().origin.y, 25);  // below the arrow and the top inset
    // The background is expected as the first subview of the content view's parent, so it is drawn
    // beneath the content.
    auto frame = std::dynamic_pointer_cast<TintedBackground>(content->view()->superview()->subviews().front());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->arrowDirection(), UIPopoverArrowDirectionUp);
    EXPECT_EQ(frame->layouts, 1);
    EXPECT_EQ(NSClassFromString("UIPopoverBackgroundView"), class_getSuperclass(background));

    // A refusal keeps the popover up after the one question. With no answer, a real tap on the
    // dimmed area at (5, 400) dismisses it and the delegate hears of it once.
    log->allow = false;
    screen().tapOutside();
    EXPECT_EQ(log->asked, 1);
    EXPECT_TRUE(popover->isPopoverVisible());
    log->allow = std::nullopt;  // not implemented: it goes
    vb::alertWindow()->tap(CGPointMake(5, 400));  // a real tap on the dimmed screen
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(log->dismissed, 1);
    EXPECT_FALSE(content->view()->window());

    // Dismissed by the program: the delegate hears nothing.
    popover->presentPopoverFromRect(CGRectMake(100, 40, 40, 20), root->view(), UIPopoverArrowDirectionAny, false);
    // Dismissal by the program leaves the dismissed count at 1.
    popover->dismissPopoverAnimated(true);
    EXPECT_EQ(log->dismissed, 1);
    EXPECT_FALSE(screen().top());
}

// On a finished pick it keeps the info and dismisses the picker itself. With handlesCancel false,
// the cancel callback answers false.
struct PickerLog : NSObject, UIImagePickerControllerDelegate {
    bool handlesCancel = true;
    std::shared_ptr<NSDictionary> info;
    int cancels = 0;
    bool imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                            const std::shared_ptr<NSDictionary>& i) override {
        info = i;
        picker.dismissViewControllerAnimated(true);
        return true;
    }
    bool imagePickerControllerDidCancel(UIImagePickerController&) override {
        if (!handlesCancel) return false;
        ++cancels;
        return true;
    }
};

TEST_F(Presenters, APickerAnswersWithItsInfoOrACancel) {
    auto log = std::make_shared<PickerLog>();
    auto picker = UIImagePickerController::init();
    picker->setSourceType(UIImagePickerControllerSourceTypePhotoLibrary);
    picker->setDelegate(log);
    root->presentViewController(picker, true);
    auto top = screen().top();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, PresentationKind::ImagePicker);
    // Photo library is expected as source type 0 in the record's details.
    EXPECT_EQ((*top->details)["sourceType"].intValue(), 0);
    auto url = NSURL::URLWithString("assets-library://asset/asset.JPG?id=E621E1F8-C36C-495A-93FC-0C247A3E6E5F&ext=JPG");
    screen().pick(NSDictionary::with({{UIImagePickerControllerReferenceURL, url}}));
    ASSERT_TRUE(log->info);
    EXPECT_EQ((*log->info)[UIImagePickerControllerReferenceURL].objectAs<NSURL>()->absoluteString(), url->absoluteString());
    // Advances by the transition duration so the animated dismissal has finished before the
    // presenting controller is checked.
    advance(UINavigationControllerTransitionDuration);
    EXPECT_FALSE(root->presentedViewController());

    // A delegate without a cancel operation: the picker goes by itself.
    log->handlesCancel = false;
    // The same picker is presented again, and the main loop is run so the presentation is on
    // record before the cancel.
    root->presentViewController(picker, false);
    runUntilIdle();
    screen().cancel();
    advance(UINavigationControllerTransitionDuration);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(screen().top());
}

// The labels of a view tree, in drawing order.
void collectTexts(const std::shared_ptr<UIView>& view, std::vector<std::string>& out) {
    if (auto label = std::dynamic_pointer_cast<UILabel>(view)) out.push_back(label->text());
    for (const auto& sub : view->subviews()) collectTexts(sub, out);
}

// The picker draws the library as it is when it appears: a row per album (the camera roll first) with its
// newest photo and count; its bar's Cancel answers as the system's cancel.
TEST_F(Presenters, ThePickerDrawsTheLibrarysAlbumsAndItsCancelAnswers) {
    vb::test::TempDir dir;
    auto& library = device::FolderPhotoLibrary::shared();
    // The shared library is pointed at a fresh temporary folder and reset at the end, so it starts
    // empty and does not carry its albums into later tests.
    library.setRoot(dir.path());
    // An opaque 8 by 6 image at scale 1, saved as JPEG at quality 0.9, gives the bytes that both
    // assets reuse.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(8, 6), true, 1);
    const auto jpeg = UIImageJPEGRepresentation(UIGraphicsGetImageFromCurrentImageContext(), 0.9);
    UIGraphicsEndImageContext();
    ASSERT_TRUE(jpeg);
    const std::vector<uint8_t> bytes(jpeg->bytes(), jpeg->bytes() + jpeg->length());
    std::string error;
    const auto trips = library.addAlbum("Trips", &error);
    ASSERT_TRUE(trips) << error;
    // The first asset is written to the library only. The second is written and also added to the
    // album, so the camera roll counts 2 and the album counts 1.
    library.writeAsset(bytes, "JPG", nullptr, 0, &error);
    ASSERT_TRUE(library.addAssetToAlbum(library.writeAsset(bytes, "JPG", nullptr, 0, &error), trips->id)) << error;

    auto log = std::make_shared<PickerLog>();
    auto picker = UIImagePickerController::init();
    picker->setDelegate(log);
    root->presentViewController(picker, false);
    runUntilIdle();
    std::vector<std::string> texts;
    collectTexts(picker->view(), texts);
    // Rows come before the navigation bar, giving each album's name followed by its count, then
    // the bar's Cancel and its title.
    EXPECT_EQ(texts, (std::vector<std::string>{"Camera Roll", "2", "Trips", "1", "Cancel", "Photos"}));
    size_t photos = 0;
    for (const auto& v : picker->view()->subviews().front()->subviews())
        if (auto thumb = std::dynamic_pointer_cast<UIImageView>(v)) photos += thumb->image() != nullptr;
    EXPECT_EQ(photos, 2u) << "each album's newest photo";

    // The bar is expected as the last subview. Sending its right item's action must reach the
    // delegate's cancel once and clear the presentation.
    auto bar = std::dynamic_pointer_cast<UINavigationBar>(picker->view()->subviews().back());
    ASSERT_TRUE(bar);
    bar->topItem()->rightBarButtonItems().front()->sendAction();
    EXPECT_EQ(log->cancels, 1);
    EXPECT_FALSE(screen().top());
    library.reset();
}

// Print and assign-to-contact are excluded, so print must be missing and Cancel must come last. A
// chosen activity reports its type with true, and a cancel reports an empty type with false.
TEST_F(Presenters, TheShareSheetOffersWhatIsNotExcludedAndReportsTheChoice) {
    auto sheet = UIActivityViewController::initWithActivityItems({"caption"}, {});
    sheet->setExcludedActivityTypes({UIActivityTypePrint, UIActivityTypeAssignToContact});
    std::vector<std::pair<std::string, bool>> results;
    sheet->setCompletionHandler([&](const std::string& type, bool completed) { results.emplace_back(type, completed); });
    root->presentViewController(sheet, false);
    auto top = screen().top();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, PresentationKind::ActivitySheet);
    EXPECT_EQ(std::count(top->buttons.begin(), top->buttons.end(), UIActivityTypePrint), 0);
    EXPECT_EQ(top->buttons.back(), "Cancel");
    screen().pressButton(UIActivityTypeMail);
    advance(UINavigationControllerTransitionDuration);
    root->presentViewController(sheet, false);
    runUntilIdle();
    screen().cancel();
    advance(UINavigationControllerTransitionDuration);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(results, (std::vector<std::pair<std::string, bool>>{{UIActivityTypeMail, true}, {"", false}}));
}

// Records the start and end of each hand-off with the receiving application's identifier.
struct OpenInLog : NSObject, UIDocumentInteractionControllerDelegate {
    std::vector<std::string> calls;
    bool documentInteractionControllerWillBeginSendingToApplication(UIDocumentInteractionController&, const std::string& a) override {
        calls.push_back("begin " + a);
        return true;
    }
    bool documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController&, const std::string& a) override {
        calls.push_back("end " + a);
        return true;
    }
};

TEST_F(Presenters, TheOpenInMenuAnswersWhatTheDeviceOffers) {
    auto doc = UIDocumentInteractionController::interactionControllerWithURL(NSURL::fileURLWithPath("/tmp/x.igo"));
    doc->setUTI("com.instagram.exclusivegram");
    doc->setAnnotation(NSDictionary::with({{"InstagramCaption", "HDR"}}));
    auto log = std::make_shared<OpenInLog>();
    doc->setDelegate(log);
    // With no application offering to open the file, the call returns false and nothing is shown,
    // yet the request is kept in the history with its UTI.
    EXPECT_FALSE(doc->presentOpenInMenuFromRect(CGRectZero, root->view(), true));
    EXPECT_FALSE(screen().top());
    ASSERT_EQ(screen().history().size(), 1u);  // asked for, on record
    EXPECT_EQ((*screen().history()[0].details)["UTI"].stringValue(), "com.instagram.exclusivegram");

    UIDocumentInteractionController::setOpenInApplications({"com.burbn.instagram"});
    EXPECT_TRUE(doc->presentOpenInMenuFromRect(CGRectZero, root->view(), true));
    auto top = screen().top();
    ASSERT_TRUE(top);
    EXPECT_EQ((*top->details)["annotation"]["InstagramCaption"].stringValue(), "HDR");
    // Drawn as a sheet of buttons up from the bottom, over the dimmed screen, until it is answered.
    auto alerts = vb::alertWindow();
    ASSERT_FALSE(alerts->isHidden());
    ASSERT_EQ(alerts->subviews().size(), 1u);
    // The sheet's bottom edge is at 480 and it is 320 wide, so it spans the full width and rises
    // from the bottom.
    const CGRect sheet = alerts->subviews().front()->frame();
    EXPECT_EQ(CGRectGetMaxY(sheet), 480);
    EXPECT_EQ(sheet.size.width, 320);
    std::vector<std::string> rows;
    collectTexts(alerts->subviews().front(), rows);
    EXPECT_EQ(rows, (std::vector<std::string>{"Open in Instagram", "Cancel"}));
    // The row is pressed by the application's identifier. The delegate hears begin then end, after
    // which the alert window hides and the application's window is key again.
    screen().pressButton("com.burbn.instagram");
    EXPECT_EQ(log->calls, (std::vector<std::string>{"begin com.burbn.instagram", "end com.burbn.instagram"}));
    EXPECT_TRUE(alerts->isHidden());
    EXPECT_EQ(UIApplication::sharedApplication()->keyWindow(), window);

    EXPECT_TRUE(doc->presentOpenInMenuFromRect(CGRectZero, root->view(), true));
    doc->dismissMenuAnimated(true);
    EXPECT_TRUE(alerts->isHidden()) << "dismissed by the program";
}

// Looking up a name without creating it gives null until the board is created, and the same board
// comes back for that name afterwards. Data is kept per type, an unknown type gives null, and
// removing the name makes the lookup null again. Two unique names differ.
TEST_F(Presenters, PasteboardsByNameHoldDataPerType) {
    UIPasteboard::resetAll();
    EXPECT_FALSE(UIPasteboard::pasteboardWithName("fb_app_attribution", false));
    auto board = UIPasteboard::pasteboardWithName("fb_app_attribution", true);
    ASSERT_TRUE(board);
    EXPECT_EQ(UIPasteboard::pasteboardWithName("fb_app_attribution", false), board);
    auto bytes = NSData::dataWithString("1234567890");
    board->setData(bytes, "com.facebook.Facebook.FBAppBridgeType");
    // Appending to the caller's data after setData must not change what the board holds.
    bytes->appendBytes("x", 1);  // the board keeps its own copy
    EXPECT_EQ(board->dataForPasteboardType("com.facebook.Facebook.FBAppBridgeType")->stringValue(), "1234567890");
    EXPECT_FALSE(board->dataForPasteboardType("public.png"));
    EXPECT_EQ(board->pasteboardTypes(), (std::vector<std::string>{"com.facebook.Facebook.FBAppBridgeType"}));
    UIPasteboard::removePasteboardWithName("fb_app_attribution");
    EXPECT_FALSE(UIPasteboard::pasteboardWithName("fb_app_attribution", false));
    UIPasteboard::generalPasteboard()->setString("copied");
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), "copied");
    EXPECT_NE(UIPasteboard::pasteboardWithUniqueName()->name(), UIPasteboard::pasteboardWithUniqueName()->name());
}

// The alert window is rendered on its own first. The pixel 4 points above the panel's bottom, at
// its middle, must be light and opaque, while the corner at (2, 2) is translucent.
TEST_F(Presenters, ARenderedScreenShowsTheAlertPanel) {
    root->view()->setBackgroundColor(UIColor::whiteColor());
    auto alert = UIAlertView::initWithTitle("Saved", "Your photo is in the album", nullptr, "OK", {});
    alert->show();
    auto shot = vb::renderView(vb::alertWindow());
    const CGRect panel = alert->frame();
    const auto inside = vb::pixelAt(shot, size_t(CGRectGetMidX(panel)), size_t(panel.origin.y + panel.size.height - 4));
    const auto outside = vb::pixelAt(shot, 2, 2);
    EXPECT_GT(inside.r, 200);  // the light panel
    EXPECT_EQ(inside.a, 255);
    EXPECT_LT(outside.a, 200);  // the dimmed rest of the screen
    EXPECT_TRUE(vb::writeViewPNG(vb::alertWindow(), vb::test::outputDir("UIKit") + "/alert_panel.png"));
    // The picture of the whole screen has the panel over the dimmed application window.
    auto whole = vb::renderScreen();
    const auto panelPixel = vb::pixelAt(whole, size_t(CGRectGetMidX(panel)), size_t(panel.origin.y + panel.size.height - 4));
    // In the whole-screen picture, the white application window shows through the dimming with a
    // red value between 100 and 200.
    const auto dimmed = vb::pixelAt(whole, 2, 300);
    EXPECT_GT(panelPixel.r, 200);
    EXPECT_GT(dimmed.r, 100);  // the white window shows through
    EXPECT_LT(dimmed.r, 200);  // darkened
    EXPECT_TRUE(vb::writeScreenPNG(vb::test::outputDir("UIKit") + "/alert_screen.png"));
    // Answers the alert so it is not left on screen when the test ends.
    screen().pressButton("OK");
}

}  // namespace
