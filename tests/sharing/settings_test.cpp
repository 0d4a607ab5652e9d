/*
 * Tests the settings popover's background layout and the settings screen: its effect and
 * slider-preset lists, the social networking screen, the geotagging switch, popover sizing on
 * iPad, outward links and the invitation mail. The fixture installs the feedback and store
 * settings, and TearDown resets them and turns mail off again. The screen stores its values in
 * NSUserDefaults under StartWithEffect, ShowSliderPresets and UseGeotagging, which the tests read
 * back through stored(). Section 0 rows open the effect list, the social networking screen and the
 * preset list; section 1 rows open the feedback page, the review page and the invitation mail.
 */
#include <gtest/gtest.h>

#include <Foundation/NSLog.h>
#include <Foundation/NSProcessInfo.h>
#include <MessageUI/MessageUI.h>
#include <UIKit/UIGraphics.h>

#include "sharing/SettingsPopoverBackgroundView.h"
#include "sharing/SettingsViewController.h"
#include "sharing/SharingSettings.h"
#include "sharing_fixture.h"

namespace {

using sharing_test::SharingTest;

bool rectIs(CGRect r, CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRectEqualToRect(r, CGRectMake(x, y, w, h)); }

// The arrow is 29 by 34 and is centred along its side, then clamped 9 points from the ends. Down
// with offset 0: x = (290 - 29) / 2 = 130.5, shown as 131; with offset 1000 it stops at 290 - 29 -
// 9 = 252. Up puts the arrow at 290 - 29 = 261 whatever the offset. Left centres it at y = (307 -
// 29) / 2 = 139. Any direction other than these four puts the arrow at the origin and uses the
// downward background.
TEST(SettingsPopoverLayout, ArrowAndBackgroundPerDirection) {
    const struct {
        CGFloat w, h;
        UIPopoverArrowDirection direction;
        CGFloat offset;
        CGRect arrow, background;
    } cases[] = {
        {290, 307, UIPopoverArrowDirectionDown, 0, CGRectMake(131, 273, 29, 34), CGRectMake(0, 0, 290, 275)},
        {290, 307, UIPopoverArrowDirectionDown, 1000, CGRectMake(252, 273, 29, 34), CGRectMake(0, 0, 290, 275)},
        {290, 307, UIPopoverArrowDirectionDown, -1000, CGRectMake(9, 273, 29, 34), CGRectMake(0, 0, 290, 275)},
        {290, 307, UIPopoverArrowDirectionDown, -0.5, CGRectMake(130, 273, 29, 34), CGRectMake(0, 0, 290, 275)},
        // Up: at the right end of the top whatever the offset; the background overlaps the arrow by 6.
        {290, 307, UIPopoverArrowDirectionUp, -50, CGRectMake(261, 0, 29, 34), CGRectMake(0, 28, 290, 273)},
        {290, 307, UIPopoverArrowDirectionLeft, 0, CGRectMake(0, 139, 34, 29), CGRectMake(32, 0, 256, 307)},
        {290, 307, UIPopoverArrowDirectionLeft, 1000, CGRectMake(0, 269, 34, 29), CGRectMake(32, 0, 256, 307)},
        {290, 307, UIPopoverArrowDirectionRight, -1000, CGRectMake(256, 9, 34, 29), CGRectMake(0, 0, 258, 307)},
        {290, 307, UIPopoverArrowDirectionAny, 40, CGRectMake(0, 0, 29, 34), CGRectMake(0, 0, 290, 275)},
        {290, 307, 0, 0, CGRectMake(0, 0, 29, 34), CGRectMake(0, 0, 290, 275)},
    };
    for (const auto& c : cases) {
        const auto l = sharing::settingsPopoverLayout(c.w, c.h, c.direction, c.offset);
        EXPECT_TRUE(CGRectEqualToRect(l.arrow, c.arrow)) << c.direction << " " << c.offset << ": " << l.arrow.origin.x << ", " << l.arrow.origin.y;
        EXPECT_TRUE(CGRectEqualToRect(l.background, c.background)) << c.direction << " " << c.offset;
    }
}

// The view reports the same arrow size that the layout function uses, and laying out after each
// change of direction or offset places its two image views exactly as that function computes.
TEST(SettingsPopoverLayout, TheViewLaysOutWhenTheArrowChanges) {
    auto view = SettingsPopoverBackgroundView::initWithFrame(CGRectMake(0, 0, 290, 307));
    EXPECT_EQ(view->arrowBase(), 29);
    EXPECT_EQ(view->arrowHeight(), 34);
    const UIEdgeInsets insets = view->contentViewInsets();
    EXPECT_EQ(insets.top, 8);
    EXPECT_EQ(insets.bottom, 18);
    view->setArrowDirection(UIPopoverArrowDirectionDown);
    view->setArrowOffset(0);
    view->layoutIfNeeded();
    EXPECT_TRUE(rectIs(view->arrowImageView()->frame(), 131, 273, 29, 34));
    EXPECT_TRUE(rectIs(view->popoverBackgroundImageView()->frame(), 0, 0, 290, 275));
    view->setArrowOffset(1000);
    view->layoutIfNeeded();
    EXPECT_TRUE(rectIs(view->arrowImageView()->frame(), 252, 273, 29, 34));
}

class SettingsTest : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        SharingSettings settings;
        settings.feedbackPageAddress = "http://feedback.example/kzd/feedback.html";
        settings.storeHost = "store.example";
        settings.storeIdentifier = "123456";
        SharingSettings::setCurrent(settings);
    }
    void TearDown() override {
        SharingSettings::reset();
        MFMailComposeViewController::setCanSendMail(false);
        SharingTest::TearDown();
    }
    void showSettings() {
        showEditor();
        settings = std::make_shared<SettingsViewController>();
        push(settings);
        runUntilIdle();
    }
    void tap(NSInteger section, NSInteger row) {
        vb::tapRow(*settings->tableView(), NSIndexPath::indexPathForRow(row, section));
        runUntilIdle();
    }
    std::shared_ptr<SettingsDetailViewController> detail() {
        return std::dynamic_pointer_cast<SettingsDetailViewController>(nav->topViewController());
    }
    // A missing key reads as 0.
    NSInteger stored(const char* key) { return NSUserDefaults::standardUserDefaults()->integerForKey(key); }
    std::shared_ptr<SettingsViewController> settings;
};

// Picking a row in the effect list stores it at once with one log line and leaves the list open,
// with the checkmark accessory on the picked row only. Leaving the settings screen saves every
// setting again: it overwrites the outside change back to 6 and writes UseGeotagging as false even
// with no switch.
TEST_F(SettingsTest, GrungeIsStoredAtOnceAndAgainOnGoingBack) {
    showSettings();
    tap(0, 0);
    auto list = detail();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "Start with Effect");
    EXPECT_EQ(settings->settingIdx(), 0);
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 7);
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(6, 0))->textLabel()->text(), "Grunge");

    vb::LogCapture log;
    vb::tapRow(*list->tableView(), NSIndexPath::indexPathForRow(6, 0));
    EXPECT_EQ(stored("StartWithEffect"), 6);
    EXPECT_EQ(nav->topViewController(), list);  // the list stays open
    EXPECT_TRUE(list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(6, 0))->accessoryView());
    EXPECT_FALSE(list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))->accessoryView());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Sticky settings saved"}));

    // Another store behind the screen's back is overwritten by the save on the way back.
    NSUserDefaults::standardUserDefaults()->setInteger(2, "StartWithEffect");
    nav->popViewControllerAnimated(false);
    settle();
    nav->popViewControllerAnimated(false);  // leaving the settings saves them all
    settle();
    EXPECT_EQ(stored("StartWithEffect"), 6);
    EXPECT_EQ(stored("ShowSliderPresets"), 0);
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->boolForKey("UseGeotagging"));
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey("UseGeotagging"));
}

// With nothing stored, both lists open with their first row selected and checked.
TEST_F(SettingsTest, MissingKeysOpenOnTheFirstRows) {
    showSettings();
    const struct {
        NSInteger row;
        const char* checked;
    } lists[] = {{0, "None"}, {2, "Show Presets Only"}};
    for (const auto& l : lists) {
        tap(0, l.row);
        auto list = detail();
        ASSERT_TRUE(list);
        auto selected = list->tableView()->indexPathForSelectedRow();
        ASSERT_TRUE(selected) << l.checked;
        EXPECT_EQ(selected->row(), 0);
        auto cell = list->tableView()->cellForRowAtIndexPath(*selected);
        EXPECT_EQ(cell->textLabel()->text(), l.checked);
        EXPECT_TRUE(cell->accessoryView());
        nav->popViewControllerAnimated(false);
        settle();
    }
}

// A stored 9 is read as is but matches none of the three rows, so nothing is selected or checked;
// tapping a row stores that row's index.
TEST_F(SettingsTest, StoredValuesOutsideTheListSelectNothing) {
    NSUserDefaults::standardUserDefaults()->setInteger(9, "ShowSliderPresets");
    showSettings();
    EXPECT_EQ(settings->showSliderPresets(), 9);
    tap(0, 2);
    auto list = detail();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());
    for (NSInteger row = 0; row < 3; ++row)
        EXPECT_FALSE(list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0))->accessoryView());
    vb::tapRow(*list->tableView(), NSIndexPath::indexPathForRow(1, 0));
    EXPECT_EQ(stored("ShowSliderPresets"), 1);
}

// The social networking row opens its own screen and sets settingIdx to -1. A row report while it
// is -1 only saves, so the effect and preset values read at start survive.
TEST_F(SettingsTest, SocialNetworkingLeavesTheSettingsAlone) {
    NSUserDefaults::standardUserDefaults()->setInteger(4, "StartWithEffect");
    NSUserDefaults::standardUserDefaults()->setInteger(2, "ShowSliderPresets");
    showSettings();
    tap(0, 0);
    nav->popViewControllerAnimated(false);
    settle();
    tap(0, 1);
    auto social = std::dynamic_pointer_cast<SocialSettingsDetailViewController>(nav->topViewController());
    ASSERT_TRUE(social);
    EXPECT_EQ(social->title(), "Social Networking");
    EXPECT_EQ(settings->settingIdx(), -1);
    settings->selectedRowIs(1);  // a stray report while no list is open changes nothing but saves
    EXPECT_EQ(settings->defaultEffect(), 4);
    EXPECT_EQ(settings->showSliderPresets(), 2);
    EXPECT_EQ(stored("StartWithEffect"), 4);
}

// With no switch, saving writes UseGeotagging as false.
TEST_F(SettingsTest, TheGeotaggingSwitchIsReadAndWrittenWhenThereIsOne) {
    NSUserDefaults::standardUserDefaults()->setBool(true, "UseGeotagging");
    auto screen = std::make_shared<SettingsViewController>();
    auto control = UISwitch::initWithFrame(CGRectZero);
    screen->setGeotaggingSwitch(control);
    screen->ReadStickySettings();
    EXPECT_TRUE(control->isOn());
    control->setOn(false);
    screen->SaveStickySettings();
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->boolForKey("UseGeotagging"));
    control->setOn(true);
    screen->SaveStickySettings();
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->boolForKey("UseGeotagging"));
    screen->setGeotaggingSwitch(nullptr);
    screen->SaveStickySettings();
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->boolForKey("UseGeotagging"));
}

// The settings screen is made by name, wrapped in a navigation controller inside a popover with
// the custom background, and given its parent popover through the method registered for that
// selector. The effect list grows the popover to 290 x 442, and the other two rows to 290 x 383.
// Going back through a list's own button sets 290 x 351.
TEST_F(SettingsTest, PopoverSizesFollowTheOpenList) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 1024, 768));
    showEditor();
    // As the entry and capture screens open it: by name, in a navigation controller in a popover.
    Class cls = NSClassFromString("SettingsViewController");
    ASSERT_TRUE(cls);
    auto made = std::dynamic_pointer_cast<SettingsViewController>(class_createInstance(cls));
    ASSERT_TRUE(made);
    settings = made;
    auto inner = UINavigationController::initWithRootViewController(settings);
    auto popover = UIPopoverController::initWithContentViewController(inner);
    popover->setPopoverBackgroundViewClass(NSClassFromString("SettingsPopoverBackgroundView"));
    settings->setPreferredContentSize(CGSizeMake(290, 307));
    popover->setPopoverContentSize(CGSizeMake(290, 307));
    auto setParent = class_getMethod<void(NSObject&, const std::shared_ptr<UIPopoverController>&)>(cls, "setParentPopOverController:");
    ASSERT_TRUE(setParent);
    setParent(*settings, popover);
    ASSERT_EQ(settings->parentPopOverController(), popover);
    auto anchor = UIView::initWithFrame(CGRectMake(900, 700, 44, 44));
    window->addSubview(anchor);
    popover->presentPopoverFromRect(anchor->bounds(), anchor, UIPopoverArrowDirectionAny, true);
    runUntilIdle();
    EXPECT_TRUE(vb::writeViewPNG(vb::alertWindow(), vb::test::outputDir("sharing") + "/settings_popover_ipad.png"));

    const struct {
        NSInteger row;
        CGSize size;
    } rows[] = {{0, CGSizeMake(290, 442)}, {1, CGSizeMake(290, 383)}, {2, CGSizeMake(290, 383)}};
    for (const auto& r : rows) {
        vb::tapRow(*settings->tableView(), NSIndexPath::indexPathForRow(r.row, 0));
        runUntilIdle();
        EXPECT_TRUE(CGSizeEqualToSize(popover->popoverContentSize(), r.size)) << r.row;
        if (auto list = std::dynamic_pointer_cast<SettingsDetailViewController>(inner->topViewController())) {
            EXPECT_EQ(list->parentPopOverController(), popover);
            ASSERT_TRUE(list->backButton());
            EXPECT_FALSE(list->backButton()->isHidden());  // no navigation bar in the popover
            list->backButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
            EXPECT_TRUE(CGSizeEqualToSize(popover->popoverContentSize(), CGSizeMake(290, 351))) << r.row;
        } else {
            // The social networking screen is not a SettingsDetailViewController, so it is popped
            // through the navigation controller instead.
            inner->popViewControllerAnimated(false);
        }
        runUntilIdle();
        EXPECT_EQ(inner->topViewController(), settings) << r.row;
    }
    popover->dismissPopoverAnimated(false);
}

// The feedback row opens the configured page. The review link depends on the system's major
// version: 6 gets the store's review page for the identifier, and 7 and later get the app/id form.
TEST_F(SettingsTest, OutwardLinksByRowAndSystemVersion) {
    showSettings();
    auto app = UIApplication::sharedApplication();
    tap(1, 0);
    ASSERT_EQ(app->openedURLs().size(), 1u);
    EXPECT_EQ(app->openedURLs()[0]->absoluteString(), "http://feedback.example/kzd/feedback.html");

    const struct {
        NSOperatingSystemVersion version;
        const char* address;
    } versions[] = {
        {{6, 1, 0},
         "itms-apps://store.example/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=123456&onlyLatestVersion=true&pageNumber=0"
         "&sortOrdering=1&type=Purple+Software"},
        {{7, 0, 0}, "itms-apps://store.example/app/id123456"},
        {{8, 3, 0}, "itms-apps://store.example/app/id123456"},
    };
    for (const auto& v : versions) {
        NSProcessInfo::processInfo()->setOperatingSystemVersion(v.version);
        tap(1, 1);
        EXPECT_EQ(app->openedURLs().back()->absoluteString(), v.address) << v.version.majorVersion;
    }
    // Puts the version back to 8.3 so later tests start from it.
    NSProcessInfo::processInfo()->setOperatingSystemVersion({8, 3, 0});
}

// Without a mail account, the invitation row shows the untitled ERROR_NO_EMAIL_ACCOUNT alert and
// makes no composer. With one, it presents a plain-text composer using the default subject and
// message keys. Sending dismisses it and logs the result, while a finish that carries an error
// logs the error line instead of the result line.
TEST_F(SettingsTest, InvitationMailOrTheNoAccountAlert) {
    showSettings();
    tap(1, 2);
    auto alert = device::Presenter::shared().top();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->kind, device::PresentationKind::Alert);
    EXPECT_EQ(alert->title, "");
    EXPECT_EQ(alert->message, "ERROR_NO_EMAIL_ACCOUNT");
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"OK_BUTTON"}));
    EXPECT_FALSE(settings->mailComposer());
    device::Presenter::shared().pressButton("OK_BUTTON");
    runUntilIdle();

    MFMailComposeViewController::setCanSendMail(true);
    tap(1, 2);
    settle();
    auto mail = settings->mailComposer();
    ASSERT_TRUE(mail);
    EXPECT_EQ(settings->presentedViewController(), mail);
    EXPECT_EQ(mail->subject(), "DEFAULT_EMAIL_SUBJECT");
    EXPECT_EQ(mail->messageBody(), "DEFAULT_EMAIL_MESSAGE");
    EXPECT_FALSE(mail->isHTML());
    vb::LogCapture log;
    device::Presenter::shared().pressButton("Send");
    settle();
    EXPECT_TRUE(log.contains("Sending email result: 2"));
    EXPECT_FALSE(settings->presentedViewController());

    log.clear();
    settings->mailComposeControllerDidFinishWithResult(*mail, MFMailComposeResultCancelled, NSError::errorWithDomain(MFMailComposeErrorDomain, 1));
    EXPECT_FALSE(log.contains("Sending email result"));
    EXPECT_TRUE(log.contains("Sending email error: "));
}

}  // namespace
