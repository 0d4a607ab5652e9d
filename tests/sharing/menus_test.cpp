/*
 * Tests the share-and-save screen, the share menu on phone and iPad and the output-size list, all
 * driven against the fixture's editor delegate. The editor records each delegate call as a
 * selector-like string in calls, and the navigation stack depth at that moment in stackDepths; a
 * depth of 1 shows that every pushed screen was popped before the report. The helpers find header
 * buttons and the icon-grid buttons in a table, and build tagged buttons to pass straight to
 * action methods. The last tests check that every registered selector is implemented and that each
 * screen class can be made by name.
 */
#include <gtest/gtest.h>

#include <UIKit/UIGraphics.h>
#include <UIKit/UIInterfaceDriver.h>

#include "sharing/OutputSizeTableViewController.h"
#include "sharing/ShareAndSaveViewController.h"
#include "sharing/SharePhotoTableViewController.h"
#include "platform_test_support/override_checker.h"
#include "sharing_fixture.h"

namespace {

using sharing_test::SharingTest;
using Calls = std::vector<std::string>;

std::shared_ptr<UIButton> headerButton(UITableView& table, NSInteger section) {
    // Returns null when the section's header is not a UIButton, as with the plain "Share Photo"
    // header in section 0.
    return std::dynamic_pointer_cast<UIButton>(table.headerViewForSection(section));
}

std::vector<std::shared_ptr<UIButton>> iconButtons(UITableView& table) {
    std::vector<std::shared_ptr<UIButton>> out;
    // The icon grid is the accessory view of the first row of the first section; without that cell
    // or accessory the result is empty, and subviews other than buttons are skipped.
    auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    if (!cell || !cell->accessoryView()) return out;
    for (const auto& v : cell->accessoryView()->subviews())
        if (auto b = std::dynamic_pointer_cast<UIButton>(v)) out.push_back(b);
    return out;
}

// A bare custom button that carries only a tag, for action methods that decide what to do from
// their sender's tag.
std::shared_ptr<UIButton> withTag(NSInteger tag) {
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setTag(tag);
    return b;
}

class ShareAndSaveTest : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        showEditor();
        screen = std::make_shared<ShareAndSaveViewController>();
        screen->setDelegate(editor);
        // An input of 2000 x 1500 yields the six output sizes the save list shows.
        screen->setInputResolution(CGSizeMake(2000, 1500));
        push(screen);
        runUntilIdle();
    }
    std::shared_ptr<ShareAndSaveViewController> screen;
};

// The save header pushes the size list on top of the screen; a tapped row reports its truncated
// size only after both the list and the screen have been popped.
TEST_F(ShareAndSaveTest, SavePhotoListsTheSizesAndOneChoiceReturnsToTheEditor) {
    auto save = headerButton(*screen->tableView(), 1);
    ASSERT_TRUE(save);
    save->sendActionsForControlEvents(UIControlEventTouchDown);
    settle();
    auto list = std::dynamic_pointer_cast<ShareAndSaveDetailViewController>(nav->topViewController());
    ASSERT_TRUE(list);
    // Editor, screen and list: three controllers.
    EXPECT_EQ(nav->viewControllers().size(), 3u);  // nothing popped on the way in
    EXPECT_EQ(list->title(), "Save Photo");
    EXPECT_EQ(list->settingIndex(), 0);
    EXPECT_EQ(list->outputSizes().size(), 6u);
    auto cell = list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "1500 x 1124   (1.7 megapixels)");

    vb::tapRow(*list->tableView(), NSIndexPath::indexPathForRow(1, 0));
    settle();
    EXPECT_EQ(editor->calls, (Calls{"saveImageWithOutputWidth:1500 outputHeight:1124"}));
    EXPECT_EQ(editor->stackDepths, (std::vector<long>{1}));  // both screens popped before the report
    EXPECT_EQ(nav->topViewController(), editor);
}

// The size list is rebuilt from the input resolution current at each tap: 1024 x 768 gives three
// sizes where the first push gave six.
TEST_F(ShareAndSaveTest, ASecondSaveListsTheNewSizes) {
    headerButton(*screen->tableView(), 1)->sendActionsForControlEvents(UIControlEventTouchDown);
    settle();
    nav->popToViewController(editor, false);
    settle();
    // The editor keeps the screen and pushes it again with the size of the photo as now edited.
    screen->setInputResolution(CGSizeMake(1024, 768));
    push(screen);
    runUntilIdle();
    headerButton(*screen->tableView(), 1)->sendActionsForControlEvents(UIControlEventTouchDown);
    settle();
    auto list = std::dynamic_pointer_cast<ShareAndSaveDetailViewController>(nav->topViewController());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->outputSizes().size(), 3u);
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0))->textLabel()->text(),
              "576 x 431   (0.2 megapixels)");
}

// Tags 0 to 3 pick Facebook, Instagram, Flickr and Twitter, and each pops to the editor before
// reporting. Any other tag, such as 4, 9 or -1, reports nothing and leaves the screen on top.
TEST_F(ShareAndSaveTest, IconTagsPickTheServiceAfterThePop) {
    const struct {
        NSInteger tag;
        Calls calls;
    } cases[] = {{0, {"shareOnFacebook"}}, {1, {"shareOnInstagram"}}, {2, {"shareOnFlickr"}}, {3, {"shareOnTwitter"}},
                 {4, {}},                  {9, {}},                    {-1, {}}};
    for (const auto& c : cases) {
        editor->calls.clear();
        editor->stackDepths.clear();
        screen->sharePhotoClicked(withTag(c.tag));
        settle();
        EXPECT_EQ(editor->calls, c.calls) << "tag " << c.tag;
        if (c.calls.empty()) {
            EXPECT_EQ(nav->topViewController(), screen) << "tag " << c.tag;
        } else {
            EXPECT_EQ(editor->stackDepths, (std::vector<long>{1})) << "tag " << c.tag;
            // A valid tag has popped the screen, so it is pushed again for the next case.
            push(screen);
        }
    }
}

TEST_F(ShareAndSaveTest, TheGridsButtonsReportTheirTags) {
    auto buttons = iconButtons(*screen->tableView());
    ASSERT_EQ(buttons.size(), 4u);
    // The grid's second button carries tag 1, so it reports Instagram.
    buttons[1]->sendActionsForControlEvents(UIControlEventTouchDown);
    settle();
    EXPECT_EQ(editor->calls, (Calls{"shareOnInstagram"}));
}

// sectionTapped ignores tags 0 and 7, while the Open In header in section 2 pops to the editor and
// then reports openInOtherApp.
TEST_F(ShareAndSaveTest, HeadersShareDoesNothingOpenInPopsThenReports) {
    auto table = screen->tableView();
    EXPECT_FALSE(headerButton(*table, 0));  // "Share Photo" is a plain view
    screen->sectionTapped(withTag(0));
    screen->sectionTapped(withTag(7));
    settle();
    EXPECT_TRUE(editor->calls.empty());
    EXPECT_EQ(nav->topViewController(), screen);

    headerButton(*table, 2)->sendActionsForControlEvents(UIControlEventTouchDown);
    settle();
    EXPECT_EQ(editor->calls, (Calls{"openInOtherApp"}));
    EXPECT_EQ(editor->stackDepths, (std::vector<long>{1}));
}

// The shown view follows the status bar orientation. A face-up or face-down device with an unknown
// status bar orientation keeps the previous layout: landscape after the landscape-right turn,
// portrait after the upside-down turn.
TEST_F(ShareAndSaveTest, LayoutFollowsTheStatusBarOnEachTurn) {
    auto app = UIApplication::sharedApplication();
    auto device = UIDevice::currentDevice();
    auto portrait = screen->portraitView();
    ASSERT_TRUE(portrait);
    EXPECT_EQ(screen->view(), portrait);
    const struct {
        UIInterfaceOrientation statusBar;
        UIDeviceOrientation device;
        bool landscape;
    } turns[] = {
        {UIInterfaceOrientationLandscapeLeft, UIDeviceOrientationLandscapeRight, true},
        {UIInterfaceOrientationPortrait, UIDeviceOrientationPortrait, false},
        {UIInterfaceOrientationLandscapeRight, UIDeviceOrientationLandscapeLeft, true},
        {UIInterfaceOrientationUnknown, UIDeviceOrientationFaceUp, true},  // face up: nothing changes
        {UIInterfaceOrientationPortraitUpsideDown, UIDeviceOrientationPortraitUpsideDown, false},
        {UIInterfaceOrientationUnknown, UIDeviceOrientationFaceDown, false},
    };
    for (const auto& t : turns) {
        app->setStatusBarOrientation(t.statusBar);
        device->setOrientation(t.device);
        EXPECT_EQ(screen->view(), t.landscape ? screen->landscapeView() : portrait) << "status bar " << t.statusBar;
        // The shown layout is the one in the navigation controller's view.
        EXPECT_TRUE(screen->view()->superview()) << "status bar " << t.statusBar;
    }
}

// Landscape splits the portrait table's three sections over two tables. The share table has one
// section holding the grid row, and the save table has two header-only sections.
TEST_F(ShareAndSaveTest, LandscapeTablesSplitTheSections) {
    auto share = screen->shareTableView();
    auto save = screen->saveTableView();
    EXPECT_EQ(share->numberOfSections(), 1);
    EXPECT_EQ(share->numberOfRowsInSection(0), 1);
    EXPECT_EQ(save->numberOfSections(), 2);
    EXPECT_EQ(save->numberOfRowsInSection(0), 0);
    EXPECT_EQ(save->numberOfRowsInSection(1), 0);
    EXPECT_EQ(screen->tableView()->numberOfSections(), 3);

    UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeRight);
    screen->landscapeView()->layoutIfNeeded();
    save->layoutIfNeeded();
    share->layoutIfNeeded();
    // Both save headers are tappable, with the disclosure arrow, and carry their keys as tags.
    for (NSInteger section : {0, 1}) {
        auto header = headerButton(*save, section);
        ASSERT_TRUE(header) << section;
        // The save table's sections 0 and 1 carry tags 1 and 2, the section numbers of the same
        // headers in the portrait table, so the same tag handling serves both layouts.
        EXPECT_EQ(header->tag(), section + 1);
        bool arrow = false;
        for (const auto& v : header->subviews())
            if (std::dynamic_pointer_cast<UIImageView>(v) && CGRectEqualToRect(v->frame(), CGRectMake(279, 20, 10, 16))) arrow = true;
        EXPECT_TRUE(arrow) << section;
    }
    // The first landscape save header opens the size list, just as portrait section 1 does.
    headerButton(*save, 0)->sendActionsForControlEvents(UIControlEventTouchDown);
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ShareAndSaveDetailViewController>(nav->topViewController()));
    EXPECT_EQ(iconButtons(*share).size(), 4u);
}

// For a width of 320 the grid is two columns by two rows: 63-point icons at x 81 and 208 and y 24
// and 156. Each 87-wide caption is centred under its icon and 10 points below it; for example, 81
// + 63 / 2 = 69 + 87 / 2 = 112.5, and 24 + 63 + 10 = 97.
TEST_F(ShareAndSaveTest, IconGridAndHeaderGeometry) {
    const auto icons = sharing::shareIconGrid(320);
    const struct {
        NSInteger tag;
        CGRect icon, caption;
        const char* text;
    } expected[] = {
        {0, CGRectMake(81, 24, 63, 63), CGRectMake(69, 97, 87, 20), "Facebook"},
        {1, CGRectMake(208, 24, 63, 63), CGRectMake(196, 97, 87, 20), "Instagram"},
        {2, CGRectMake(81, 156, 63, 63), CGRectMake(69, 229, 87, 20), "Flickr"},
        {3, CGRectMake(208, 156, 63, 63), CGRectMake(196, 229, 87, 20), "Twitter"},
    };
    ASSERT_EQ(icons.size(), 4u);
    auto buttons = iconButtons(*screen->tableView());
    ASSERT_EQ(buttons.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(icons[i].tag, expected[i].tag);
        EXPECT_TRUE(CGRectEqualToRect(icons[i].frame, expected[i].icon)) << i;
        EXPECT_TRUE(CGRectEqualToRect(icons[i].captionFrame, expected[i].caption)) << i;
        EXPECT_EQ(icons[i].caption, expected[i].text);
        EXPECT_EQ(buttons[i]->tag(), expected[i].tag);
        EXPECT_TRUE(CGRectEqualToRect(buttons[i]->frame(), expected[i].icon)) << i;
    }
    // The Save Photo header has its label at x 31 and a one-point rule from x 15 to 305 at y 50.
    auto header = headerButton(*screen->tableView(), 1);
    ASSERT_TRUE(header);
    bool label = false, rule = false;
    for (const auto& v : header->subviews()) {
        if (auto l = std::dynamic_pointer_cast<UILabel>(v)) label = l->text() == "Save Photo" && v->frame().origin.x == 31;
        if (CGRectEqualToRect(v->frame(), CGRectMake(15, 50, 290, 1))) rule = true;
    }
    EXPECT_TRUE(label);
    EXPECT_TRUE(rule);
}

// On a 320 x 568 screen, the grid fills the first cell at 320 x 282. Both layouts are written at
// scale 2 as PNGs to the sharing output directory.
TEST_F(SharingTest, ShareAndSaveRendersBothOrientationsForAPerson) {
    UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 320, 568));
    showEditor();
    auto screen = std::make_shared<ShareAndSaveViewController>();
    screen->setDelegate(editor);
    push(screen);
    runUntilIdle();
    auto grid = screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))->accessoryView();
    EXPECT_TRUE(CGRectEqualToRect(grid->frame(), CGRectMake(0, 0, 320, 282)));
    const std::string out = vb::test::outputDir("sharing");
    EXPECT_TRUE(vb::writeScreenPNG(out + "/share_save_portrait.png", 2));
    ASSERT_TRUE(vb::rotateInterface(UIInterfaceOrientationLandscapeLeft));
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeRight);
    runUntilIdle();
    EXPECT_EQ(screen->view(), screen->landscapeView());
    EXPECT_TRUE(vb::writeScreenPNG(out + "/share_save_landscape.png", 2));
}

class ShareMenuTest : public SharingTest {};

// On a phone the five rows keep this order, and each tap pops back to the editor before reporting,
// so every call is made at depth 1.
TEST_F(ShareMenuTest, FiveRowsPopFirstOnPhones) {
    showEditor();
    auto menu = std::make_shared<SharePhotoTableViewController>();
    menu->setDelegate(editor);
    push(menu);
    runUntilIdle();
    EXPECT_TRUE(CGSizeEqualToSize(menu->preferredContentSize(), CGSizeMake(320, 225)));
    const Calls expected{"shareOnFacebook", "shareOnTwitter", "shareOnFlickr", "shareOnInstagram", "openInOtherApp"};
    const char* texts[] = {"Share on Facebook", "Share on Twitter", "Share on Flickr", "Share on Instagram", "Open in other app"};
    ASSERT_EQ(menu->tableView()->numberOfRowsInSection(0), 5);
    for (NSInteger row = 0; row < 5; ++row) {
        auto cell = menu->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), texts[row]);
    }
    for (NSInteger row = 0; row < 5; ++row) {
        // The previous tap popped the menu, so it is pushed back only when it is no longer on top.
        if (nav->topViewController() != menu) push(menu);
        vb::tapRow(*menu->tableView(), NSIndexPath::indexPathForRow(row, 0));
        settle();
    }
    EXPECT_EQ(editor->calls, expected);
    EXPECT_EQ(editor->stackDepths, std::vector<long>(5, 1));
}

// On iPad the menu is not popped before the report, so the call is made with the menu still pushed
// at depth 2.
TEST_F(ShareMenuTest, OnIPadTheMenuStaysForThePopoverOwner) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    showEditor();
    auto menu = std::make_shared<SharePhotoTableViewController>();
    menu->setDelegate(editor);
    push(menu);
    vb::tapRow(*menu->tableView(), NSIndexPath::indexPathForRow(3, 0));
    settle();
    EXPECT_EQ(editor->calls, (Calls{"shareOnInstagram"}));
    EXPECT_EQ(editor->stackDepths, (std::vector<long>{2}));
}

// On iPad the size list is not popped either: both taps report their truncated sizes in tap order,
// and the list stays on top.
TEST_F(ShareMenuTest, IPadSizeListReportsTruncatedAndStaysOpen) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    showEditor();
    auto list = std::make_shared<OutputSizeTableViewController>(UITableViewStylePlain);
    list->setDelegate(editor);
    list->setInputResolution(CGSizeMake(2000, 1500));
    push(list);
    runUntilIdle();
    EXPECT_TRUE(CGSizeEqualToSize(list->preferredContentSize(), CGSizeMake(320, 235)));
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 6);
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(5, 0))->textLabel()->text(),
              "474 x 355   (0.2 megapixels)");
    vb::tapRow(*list->tableView(), NSIndexPath::indexPathForRow(3, 0));
    vb::tapRow(*list->tableView(), NSIndexPath::indexPathForRow(1, 0));
    settle();
    EXPECT_EQ(editor->calls, (Calls{"saveImageWithOutputWidth:843 outputHeight:632", "saveImageWithOutputWidth:1500 outputHeight:1124"}));
    EXPECT_EQ(nav->topViewController(), list);
}

TEST_F(ShareMenuTest, RegisteredSelectorsAreImplemented) {
    // The first check gives one overall failure; the loop then reports each problem on its own
    // line.
    EXPECT_TRUE(vb::test::registeredSelectorProblemsInEveryClass().empty());
    for (const auto& problem : vb::test::registeredSelectorProblemsInEveryClass()) ADD_FAILURE() << problem;
}

TEST_F(ShareMenuTest, ScreensAreFoundByName) {
    // Each screen class can be found by its name, and an instance made from it is a
    // UIViewController of exactly that class.
    for (const char* name : {"OutputSizeTableViewController", "ShareAndSaveDetailViewController", "ShareAndSaveViewController",
                             "SharePhotoTableViewController"}) {
        Class cls = NSClassFromString(name);
        ASSERT_TRUE(cls) << name;
        auto made = std::dynamic_pointer_cast<UIViewController>(class_createInstance(cls));
        ASSERT_TRUE(made) << name;
        EXPECT_EQ(made->getClass(), cls) << name;
    }
}

}  // namespace
