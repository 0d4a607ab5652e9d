/*
 * Checks interface-level behaviour. It covers paging targets and a played drag reported to a
 * scroll-view delegate, and rotation callbacks to every visible controller, including refusal when
 * a controller is portrait-only. It also covers NSLayoutConstraint bookkeeping without any
 * solving, and whole-screen pictures of windows in level order with PNG writing. The rest looks up
 * widget classes by name, applies status-bar preferences, and renders a navigation screen with a
 * table and a toolbar. The application, screen and device singletons are reset around the tests
 * that change them. Rotation callbacks go into the global gCalls, which the Rotation fixture
 * clears.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "QuartzCore/CAGradientLayer.h"
#include "UIKit/UIKit.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

// ---- Paging ----

TEST(Paging, DragsComeToRestOnAPage) {
    // start is where the drag began, offset is where it was let go, velocity is the release speed,
    // and page is the expected resting offset.
    struct Case {
        const char* name;
        CGFloat start, offset, velocity, page;
    };
    // Pages of 320 over five pages of content.
    const Case cases[] = {
        {"short drag settles back", 0, 100, 0, 0},
        {"past half settles on the next", 0, 200, 0, 320},
        {"a flick forward takes the next page", 0, 100, 1.5, 320},
        {"a flick back takes the previous page", 320, 300, -0.8, 0},
        {"dragged back but flicked forward stays", 320, 300, 0.8, 320},
        {"never more than one page from the start", 0, 900, 2, 320},
        {"nothing past the last page", 1280, 1350, 2, 1280},
        {"nothing before the first page", 0, -50, -1, 0},
    };
    // Pages are 320 wide and the last one starts at 1600 − 320 = 1280. Without velocity, passing
    // half a page (160) moves to the next page. A flick moves at most one page from the start,
    // never past 1280 and never before 0: 0 → 900 with velocity 2 stops at 320.
    for (const auto& c : cases) {
        // Uses only x. The view size, content size, start, release offset and velocity all go to
        // vb::pagingTargetOffset.
        const CGPoint target =
            vb::pagingTargetOffset(CGSizeMake(320, 480), CGSizeMake(1600, 480), CGPointMake(c.start, 0), CGPointMake(c.offset, 0),
                                   CGPointMake(c.velocity, 0));
        EXPECT_EQ(target, CGPointMake(c.page, 0)) << c.name;
    }
}

// Records delegate calls in order. proposed keeps the target offset the scroll view offers when
// the drag ends.
struct DragLog : UIScrollViewDelegate {
    std::vector<std::string> calls;
    CGPoint proposed;
    // The target is passed by pointer, but this delegate only reads it and leaves it unchanged.
    bool scrollViewWillEndDragging(UIScrollView&, CGPoint, CGPoint* target) override {
        proposed = *target;
        calls.push_back("willEnd");
        return true;
    }
    bool scrollViewDidEndDragging(UIScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "didEnd decelerating" : "didEnd");
        return true;
    }
    bool scrollViewDidEndDecelerating(UIScrollView&) override {
        calls.push_back("didEndDecelerating");
        return true;
    }
};

// A paging scroll view with five 320-point pages. The played drag comes to rest on page 0, and the
// delegate hears willEnd, then didEnd with deceleration, then didEndDecelerating.
TEST(Paging, APlayedDragOnAPagingScrollViewEndsOnAPage) {
    auto pager = UIScrollView::initWithFrame(CGRectMake(0, 0, 320, 480));
    pager->setPagingEnabled(true);
    pager->setContentSize(CGSizeMake(1600, 480));
    auto log = std::make_shared<DragLog>();
    pager->setDelegate(log);
    vb::playDrag(*pager, {CGPointMake(40, 0), CGPointMake(120, 0)}, CGPointZero);
    EXPECT_EQ(log->proposed, CGPointMake(0, 0)) << "the delegate is offered the page";
    EXPECT_EQ(pager->contentOffset(), CGPointMake(0, 0));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"willEnd", "didEnd decelerating", "didEndDecelerating"}));
    // A release velocity of 0.5 takes the next page, 320.
    vb::playDrag(*pager, {CGPointMake(60, 0)}, CGPointMake(0.5, 0));
    EXPECT_EQ(pager->contentOffset(), CGPointMake(320, 0));
}

// ---- Rotation ----

std::vector<std::string> gCalls;

// Logs rotation callbacks into gCalls, using the orientation's numeric value and the duration cut
// to three characters. willAnimate logs the view size at that moment, which shows the bounds are
// already swapped. Layout is logged only when gCalls is not empty and its last entry is not this
// controller's layout, so repeats collapse and layouts before a clear leave no trace.
class Logged : public UIViewController {
public:
    explicit Logged(std::string name, NSUInteger supported = UIInterfaceOrientationMaskAllButUpsideDown)
        : name_(std::move(name)), supported_(supported) {}
    void willRotateToInterfaceOrientation(UIInterfaceOrientation o, NSTimeInterval d) override {
        // std::to_string of a double prints six decimals, for example "0.400000". substr(0, 3)
        // keeps "0.4".
        gCalls.push_back(name_ + " will " + std::to_string(o) + " " + std::to_string(d).substr(0, 3));
    }
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, NSTimeInterval) override {
        const CGSize s = view()->bounds().size;
        gCalls.push_back(name_ + " willAnimate " + std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)));
    }
    void viewDidLayoutSubviews() override {
        if (!gCalls.empty() && gCalls.back() != name_ + " layout") gCalls.push_back(name_ + " layout");
    }
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation o) override { gCalls.push_back(name_ + " did from " + std::to_string(o)); }
    NSUInteger supportedInterfaceOrientations() const override { return supported_; }

private:
    std::string name_;
    NSUInteger supported_;
};

// Resets the three singletons before and after each test and hides the status bar, so the screen
// sizes checked below are full-screen ones.
class Rotation : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        UIApplication::sharedApplication()->reset();
        UIScreen::mainScreen()->reset();
        UIDevice::currentDevice()->reset();
        UIApplication::sharedApplication()->setStatusBarHidden(true);
        gCalls.clear();
    }
    void TearDown() override {
        UIApplication::sharedApplication()->reset();
        UIScreen::mainScreen()->reset();
        UIDevice::currentDevice()->reset();
    }
};

// After the push and the presentation, the visible controllers are the editor and the sheet. Each
// stage is sent to both before the next stage begins: will, willAnimate at 480×320, layout, did.
// The hidden root, home, gets nothing.
TEST_F(Rotation, EveryVisibleControllerHearsTheTurnInOrder) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto home = std::make_shared<Logged>("home");
    auto editor = std::make_shared<Logged>("editor");
    auto nav = UINavigationController::initWithRootViewController(home);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(editor, false);
    auto sheet = std::make_shared<Logged>("sheet");
    editor->presentViewController(sheet, false);
    runUntilIdle();
    gCalls.clear();

    ASSERT_TRUE(vb::rotateInterface(UIInterfaceOrientationLandscapeLeft));
    EXPECT_EQ(gCalls, (std::vector<std::string>{"editor will 4 0.4", "sheet will 4 0.4", "editor willAnimate 480x320",
                                                "sheet willAnimate 480x320", "editor layout", "sheet layout", "editor did from 1",
                                                "sheet did from 1"}))
        << "the root that is no longer shown hears nothing";
    EXPECT_EQ(UIScreen::mainScreen()->bounds(), CGRectMake(0, 0, 480, 320));
    EXPECT_EQ(window->frame(), CGRectMake(0, 0, 480, 320));
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientationLandscapeLeft);
    // Interface landscape-left is reported as device landscape-right.
    EXPECT_EQ(UIDevice::currentDevice()->orientation(), UIDeviceOrientationLandscapeRight);
    // A navigation bar on a phone drops to 32 points high in landscape.
    EXPECT_EQ(nav->navigationBar()->frame().size, CGSizeMake(480, 32)) << "a phone's bar is lower in landscape";

    gCalls.clear();
    // Rotating to the current orientation still returns true, but nobody is called.
    EXPECT_TRUE(vb::rotateInterface(UIInterfaceOrientationLandscapeLeft));
    EXPECT_TRUE(gCalls.empty()) << "no turn, no calls";
    EXPECT_TRUE(vb::rotateInterface(UIInterfaceOrientationPortrait));
    EXPECT_EQ(UIScreen::mainScreen()->bounds(), CGRectMake(0, 0, 320, 480));
}

// The root supports only portrait, so rotateInterface returns false, no controller is called and
// the screen keeps portrait bounds. The device orientation still changes, mirrored to
// landscape-left.
TEST_F(Rotation, AControllerThatOnlyStandsUpKeepsTheInterface) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto camera = std::make_shared<Logged>("camera", UIInterfaceOrientationMaskPortrait);
    window->setRootViewController(camera);
    window->makeKeyAndVisible();
    runUntilIdle();
    gCalls.clear();
    EXPECT_FALSE(vb::rotateInterface(UIInterfaceOrientationLandscapeRight));
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(UIScreen::mainScreen()->bounds(), CGRectMake(0, 0, 320, 480));
    EXPECT_EQ(UIDevice::currentDevice()->orientation(), UIDeviceOrientationLandscapeLeft) << "the device turned all the same";
}

// ---- Constraints ----

class Pinned : public UIViewController {
public:
    // Counts updateViewConstraints calls.
    void updateViewConstraints() override { ++updates; }
    int updates = 0;
};

// Constraints are only recorded, activated and removed here. No frame is ever computed from them.
TEST(Constraints, AreRecordedChangedAndRemoved) {
    auto controller = std::make_shared<Pinned>();
    auto root = controller->view();
    auto slider = UIView::init();
    root->addSubview(slider);
    slider->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto bottom = NSLayoutConstraint::constraintWithItem(slider, NSLayoutAttributeBottom, NSLayoutRelationEqual, root,
                                                         NSLayoutAttributeBottom, 1, -44);
    auto width = NSLayoutConstraint::constraintWithItem(slider, NSLayoutAttributeWidth, NSLayoutRelationGreaterThanOrEqual, nullptr,
                                                        NSLayoutAttributeNotAnAttribute, 1, 200);
    // Both constraints are added to root and become active.
    root->addConstraints({bottom, width});
    EXPECT_EQ(root->constraints().size(), 2u);
    EXPECT_TRUE(bottom->isActive());
    EXPECT_EQ(bottom->firstItem(), slider);
    EXPECT_EQ(bottom->secondAttribute(), NSLayoutAttributeBottom);
    EXPECT_EQ(width->relation(), NSLayoutRelationGreaterThanOrEqual);

    root->layoutIfNeeded();
    // The layoutIfNeeded above cleared the layout flag, so needsLayout being true after this line
    // is caused by the new constant.
    bottom->setConstant(0);
    EXPECT_EQ(bottom->constant(), 0);
    EXPECT_TRUE(root->needsLayout()) << "a changed constant asks for layout";
    EXPECT_EQ(slider->frame(), CGRectZero) << "nothing is solved";

    // Two layoutIfNeeded calls after one request give one update, and it comes before the layout.
    root->setNeedsUpdateConstraints();
    root->layoutIfNeeded();
    root->layoutIfNeeded();
    EXPECT_EQ(controller->updates, 1) << "once per request, before the layout";

    // Removing a constraint from its view deactivates it.
    root->removeConstraint(bottom);
    EXPECT_FALSE(bottom->isActive());
    // Deactivating removes the constraint from root's list, so neither constraint is left on it.
    width->setActive(false);
    EXPECT_TRUE(root->constraints().empty());
    // width has no second item, so reactivating installs it on the superview of its first item,
    // slider, which is root.
    width->setActive(true);
    EXPECT_EQ(root->constraints().size(), 1u) << "activated on the first item's superview";

    // bottom is activated again so that both constraints are in the list passed to
    // removeConstraints.
    bottom->setActive(true);
    root->removeConstraints(root->constraints());
    EXPECT_TRUE(root->constraints().empty()) << "removing the view's own list removes all of it";
    EXPECT_FALSE(bottom->isActive());
    EXPECT_FALSE(width->isActive());
    // A constraint without a first item is refused with an NSException.
    EXPECT_THROW(NSLayoutConstraint::constraintWithItem(nullptr, NSLayoutAttributeTop, NSLayoutRelationEqual, root, NSLayoutAttributeTop, 1, 0),
                 NSException);
}

// ---- Pictures ----

TEST(ScreenPicture, WindowsInLevelOrderUnderAndOverTheStatusBar) {
    // At scale 2 the picture is 640×960 pixels, so pixel coordinates are twice the points. (10,10)
    // is point (5,5) in the status-bar strip. (200,20) is point (100,10), inside the alert's
    // 60–260 span, so the alert is over the status bar. (20,900) is point (10,450), inside the
    // green band at 400–480.
    auto app = UIApplication::sharedApplication();
    app->reset();
    UIScreen::mainScreen()->reset();
    auto alert = UIWindow::initWithFrame(CGRectMake(60, 0, 200, 200));
    alert->setWindowLevel(UIWindowLevelAlert);
    alert->setBackgroundColor(UIColor::redColor());
    alert->makeKeyAndVisible();  // shown first, drawn last
    auto main = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    main->setBackgroundColor(UIColor::blueColor());
    auto band = CAGradientLayer::layer();
    band->setFrame(CGRectMake(0, 400, 320, 80));
    band->setColors({CGColorCreateGenericRGB(0, 1, 0, 1), CGColorCreateGenericRGB(0, 1, 0, 1)});
    main->layer()->addSublayer(band);
    main->makeKeyAndVisible();

    auto shot = vb::renderScreen(2);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(CGBitmapContextGetWidth(shot), 640u);
    EXPECT_EQ(CGBitmapContextGetHeight(shot), 960u);
    EXPECT_EQ(vb::pixelAt(shot, 10, 10), (vb::RGBA{248, 248, 248, 255})) << "the status-bar strip over the main window";
    EXPECT_EQ(vb::pixelAt(shot, 200, 20), (vb::RGBA{255, 0, 0, 255})) << "the alert window covers the status bar";
    EXPECT_EQ(vb::pixelAt(shot, 20, 300), (vb::RGBA{0, 0, 255, 255}));
    EXPECT_EQ(vb::pixelAt(shot, 200, 300), (vb::RGBA{255, 0, 0, 255})) << "the alert level above the normal one";
    EXPECT_EQ(vb::pixelAt(shot, 20, 900), (vb::RGBA{0, 255, 0, 255})) << "a gradient sublayer of the window's layer";

    app->setStatusBarHidden(true);
    // Once the status bar is hidden, the main window's blue shows at the top.
    EXPECT_EQ(vb::pixelAt(vb::renderScreen(1), 5, 5), (vb::RGBA{0, 0, 255, 255}));

    // writeScreenPNG fails, creates neither the directory nor the file, when the parent directory
    // is missing or the scale is 0. The file written at scale 1 reads back as 320×480.
    vb::test::TempDir dir;
    ASSERT_TRUE(vb::writeScreenPNG(dir.file("screen.png"), 1));
    auto image = UIImage::imageWithContentsOfFile(dir.file("screen.png"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), CGSizeMake(320, 480));
    EXPECT_FALSE(vb::writeScreenPNG(dir.file("missing/screen.png"), 1));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    EXPECT_FALSE(vb::writeScreenPNG(dir.file("zero.png"), 0));
    EXPECT_FALSE(std::filesystem::exists(dir.file("zero.png")));
    // Writes a picture to the UIKit output directory; the result is not checked.
    vb::writeScreenPNG(vb::test::outputDir("UIKit") + "/two-windows.png", 1);
    app->reset();
}

}  // namespace

namespace {

// Classes are registered first, then looked up by name, and each one must descend from the
// ancestor listed with it. A table made in C++ also answers isKindOfClass for UIScrollView.
TEST(WidgetClasses, AreFoundByNameAndKnowTheirAncestors) {
    UIKitRegisterClasses();
    struct Case {
        const char* name;
        const char* ancestor;
    };
    const Case cases[] = {{"UITableView", "UIScrollView"}, {"UITableViewController", "UIViewController"}, {"UISlider", "UIControl"},
                          {"UISwitch", "UIControl"},       {"UIToolbar", "UIView"},                     {"UINavigationBar", "UIView"},
                          {"UIPickerView", "UIView"},      {"UITableViewCell", "UIResponder"},          {"UIBarButtonItem", "NSObject"}};
    for (auto c : cases) {
        Class cls = NSClassFromString(c.name);
        ASSERT_NE(cls, nullptr) << c.name;
        EXPECT_TRUE(class_isSubclassOfClass(cls, NSClassFromString(c.ancestor))) << c.name;
    }
    auto table = UITableView::initWithFrame(CGRectZero);
    EXPECT_TRUE(table->isKindOfClass(NSClassFromString("UIScrollView")));
}

// Prefers a hidden status bar while hidden is true, and always prefers light content.
class Fullscreen : public UIViewController {
public:
    bool hidden = true;
    bool prefersStatusBarHidden() const override { return hidden; }
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleLightContent; }
};

// The controller is not in any window, yet its update request sets the application's status bar
// hidden state and style.
TEST(StatusBarAppearance, AControllersUpdateRequestAppliesItsPreferences) {
    auto app = UIApplication::sharedApplication();
    app->reset();
    auto controller = std::make_shared<Fullscreen>();
    controller->setNeedsStatusBarAppearanceUpdate();
    EXPECT_TRUE(app->isStatusBarHidden());
    EXPECT_EQ(app->statusBarStyle(), UIStatusBarStyleLightContent);
    // Changing the preference does nothing on its own. The next update request applies it.
    controller->hidden = false;
    controller->setNeedsStatusBarAppearanceUpdate();
    EXPECT_FALSE(app->isStatusBarHidden());
    app->reset();
}

}  // namespace

namespace {

// Three rows titled "Sharing" per section. Cells are reused under identifier "c". The third row
// gets a switch as its accessory, and the first two get a disclosure indicator.
class SettingsMenu : public UITableViewController {
public:
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 3; }
    std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger) override { return std::string("Sharing"); }
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        auto cell = t.dequeueReusableCellWithIdentifier("c");
        if (!cell) cell = UITableViewCell::initWithStyle(UITableViewCellStyleSubtitle, "c");
        const char* names[] = {"Flickr", "Facebook", "Geotagging"};
        // names has three entries, which matches the three rows returned above.
        cell->textLabel()->setText(names[p.row()]);
        cell->detailTextLabel()->setText(p.row() == 2 ? "on save" : "signed out");
        if (p.row() == 2)
            cell->setAccessoryView(UISwitch::initWithFrame(CGRectZero));
        else
            cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
        return cell;
    }
};

// The table is inset 44 points at the top and bottom and scrolled to −44, so its first row starts
// below the navigation bar and its last row ends above the toolbar.
TEST(WidgetPicture, ANavigationScreenWithATableAndAToolbar) {
    auto app = UIApplication::sharedApplication();
    app->reset();
    UIScreen::mainScreen()->reset();
    app->setStatusBarHidden(true);
    auto menu = std::make_shared<SettingsMenu>();
    menu->setTitle("Settings");
    menu->navigationItem()->setRightBarButtonItem(UIBarButtonItem::initWithTitle("Done", UIBarButtonItemStyleDone, nullptr, nullptr));
    menu->setToolbarItems({UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr),
                           UIBarButtonItem::initWithTitle("Sign out", UIBarButtonItemStylePlain, nullptr, nullptr)});
    auto nav = UINavigationController::initWithRootViewController(menu);
    nav->setToolbarHidden(false);
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    menu->tableView()->setContentInset(UIEdgeInsetsMake(44, 0, 44, 0));
    menu->tableView()->setContentOffset(CGPointMake(0, -44));
    window->layoutIfNeeded();

    auto shot = vb::renderScreen(1);
    // Both bars are checked at pixels 2 points inside the screen's top and bottom edges.
    EXPECT_EQ(vb::pixelAt(shot, 2, 2), (vb::RGBA{248, 248, 248, 255})) << "the navigation bar over the table";
    EXPECT_EQ(vb::pixelAt(shot, 2, 478), (vb::RGBA{248, 248, 248, 255})) << "the toolbar";
    EXPECT_EQ(vb::pixelAt(shot, 100, 44 + 22 + 43), (vb::RGBA{199, 199, 199, 255})) << "the first row's separator";
    // The same separator row at x 5 is white, because the separator starts in from the left edge.
    EXPECT_EQ(vb::pixelAt(shot, 5, 44 + 22 + 43), (vb::RGBA{255, 255, 255, 255})) << "inset from the left";
    // Writes the screen at scale 2 to the output directory; the result is not checked.
    vb::writeScreenPNG(vb::test::outputDir("UIKit") + "/settings-menu.png", 2);
    app->reset();
}

}  // namespace
