/*
 * Tests toolbar and navigation bar layout and behaviour. vb::toolbarItemFrames is checked against
 * hand-computed frames for a 320 by 44 bar. Real UIToolbar and UINavigationController views are
 * then checked against the same layout rules, against taps that fire or skip item handlers, and
 * against push and pop. The helpers build plain, space and custom-view items. The NavigationBars
 * fixture builds a window whose navigation controller starts on a "Photos" screen, with a "Detail"
 * screen ready to push.
 */
#include <gtest/gtest.h>

#include "UIKit/UIKit.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

using Items = std::vector<std::shared_ptr<UIBarButtonItem>>;

// A width of 0 is passed on as given, which here leaves the button at its width from the title, as
// the cases below rely on.
std::shared_ptr<UIBarButtonItem> button(const std::string& title, CGFloat width = 0) {
    auto item = UIBarButtonItem::initWithTitle(title, UIBarButtonItemStylePlain, nullptr, nullptr);
    item->setWidth(width);
    return item;
}
std::shared_ptr<UIBarButtonItem> flexible() {
    return UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr);
}
std::shared_ptr<UIBarButtonItem> fixed(CGFloat width) {
    auto item = UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemFixedSpace, nullptr, nullptr);
    item->setWidth(width);
    return item;
}
std::shared_ptr<UIBarButtonItem> custom(CGFloat w, CGFloat h) {
    return UIBarButtonItem::initWithCustomView(UIView::initWithFrame(CGRectMake(0, 0, w, h)));
}

// A one-letter title is 8.5 points at 17 points, so its button is 9 + 2 x 8 = 25 wide; "Done" is 34 + 16.
TEST(Toolbar, ItemFramesFollowMarginsSpacesAndButtons) {
    struct Case {
        const char* name;
        Items items;
        std::vector<CGRect> frames;
    };
    // The bar is 320 wide with 12-point margins, so 296 points are laid out. A gap of 8 lies only
    // between two neighbouring buttons, and there is none beside spaces. Two flexibles: 296 - 3 x
    // 25 = 221, split into 110.5 each. The custom view is centred at y = (44 - 30) / 2 = 7. In the
    // last case 200 + 100 exceeds 296, so the flexible space gets 0 and B runs past the right
    // margin to 312.
    const Case cases[] = {
        {"one button at the left margin", {button("A")}, {CGRectMake(12, 0, 25, 44)}},
        {"fixed 32 then a button", {fixed(32), button("Done")}, {CGRectMake(12, 0, 32, 44), CGRectMake(44, 0, 50, 44)}},
        {"flexible pushes a button to the right margin", {flexible(), button("AB")}, {CGRectMake(12, 0, 263, 44), CGRectMake(275, 0, 33, 44)}},
        {"two flexibles share the rest",
         {button("A"), flexible(), button("B"), flexible(), button("C")},
         {CGRectMake(12, 0, 25, 44), CGRectMake(37, 0, 110.5, 44), CGRectMake(147.5, 0, 25, 44), CGRectMake(172.5, 0, 110.5, 44),
          CGRectMake(283, 0, 25, 44)}},
        {"neighbouring buttons keep their spacing", {button("A"), button("B", 60)}, {CGRectMake(12, 0, 25, 44), CGRectMake(45, 0, 60, 44)}},
        {"custom view keeps its height, centred",
         {fixed(32), flexible(), custom(40, 30)},
         {CGRectMake(12, 0, 32, 44), CGRectMake(44, 0, 224, 44), CGRectMake(268, 7, 40, 30)}},
        {"no room left: flexible is zero wide", {button("A", 200), flexible(), button("B", 100)},
         {CGRectMake(12, 0, 200, 44), CGRectMake(212, 0, 0, 44), CGRectMake(212, 0, 100, 44)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vb::toolbarItemFrames(c.items, CGRectMake(0, 0, 320, 44)), c.frames) << c.name;
    }
}

TEST(Toolbar, ShowsButtonViewsWhoseTapsFireTheirItems) {
    UIApplication::sharedApplication()->reset();
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto bar = UIToolbar::initWithFrame(CGRectMake(0, 436, 320, 44));
    window->addSubview(bar);
    int grid = 0, action = 0;
    auto gridItem = UIBarButtonItem::initWithTitle("Grid", UIBarButtonItemStylePlain, nullptr, [&](UIBarButtonItem&) { ++grid; });
    auto actionItem = UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemAction, nullptr, [&](UIBarButtonItem&) { ++action; });
    bar->setItems({gridItem, flexible(), actionItem}, false);
    bar->layoutIfNeeded();
    // Only the two buttons get subviews, because the flexible space has no view.
    ASSERT_EQ(bar->subviews().size(), 2u) << "spaces have no view";
    const auto frames = vb::toolbarItemFrames(bar->items(), bar->bounds());
    EXPECT_EQ(gridItem->itemView()->frame(), frames[0]);
    EXPECT_EQ(actionItem->itemView()->frame(), frames[2]);
    // The flexible space pushes the action item flush against the right margin.
    EXPECT_EQ(CGRectGetMaxX(frames[2]), 320 - UIBarEdgeMargin);

    window->tap(CGPointMake(CGRectGetMidX(frames[0]), 450));
    window->tap(CGPointMake(CGRectGetMidX(frames[2]), 450));
    actionItem->setEnabled(false);
    // This third tap lands on the now-disabled action item.
    window->tap(CGPointMake(CGRectGetMidX(frames[2]), 450));
    EXPECT_EQ(grid, 1);
    EXPECT_EQ(action, 1) << "a disabled item does not fire";

    auto gap = fixed(32);
    bar->setItems({gap, actionItem}, false);
    bar->layoutIfNeeded();
    // Replacing the items removes the views of items no longer listed from the bar.
    EXPECT_EQ(gridItem->itemView()->superview(), nullptr) << "items taken away leave the bar";
    gap->setWidth(64);
    // A space's width change alone marks the bar for layout, with no new setItems call.
    EXPECT_TRUE(bar->needsLayout()) << "a space's new width moves the items after it";
    bar->layoutIfNeeded();
    // 12 is the left margin plus the 64-point gap; no spacing follows a space.
    EXPECT_EQ(actionItem->itemView()->frame().origin.x, 12 + 64);
}

TEST(Toolbar, AppearanceProxiesRecordAndChangeNothing) {
    // Recorded calls are cleared first so that earlier appearance calls do not show up in the list
    // checked below.
    auto proxy = UIToolbar::appearance();
    proxy->clearRecordedCalls();
    proxy->setBackgroundImage(nullptr, UIBarPositionAny, UIBarMetricsDefault);
    proxy->setBackgroundImage(nullptr, UIBarPositionAny, UIBarMetricsLandscapePhone);
    EXPECT_EQ(proxy->recordedCalls(), (std::vector<std::string>{"setBackgroundImage:forToolbarPosition:barMetrics:",
                                                                "setBackgroundImage:forToolbarPosition:barMetrics:"}));
    EXPECT_NE(UIToolbar::appearance(), UINavigationBar::appearance());
    // Each class keeps one proxy, returned on every call.
    EXPECT_EQ(UIToolbar::appearance(), proxy);
}

class Screen : public UIViewController {
public:
    explicit Screen(const std::string& title, const std::string& right) {
        setTitle(title);
        // An empty string means the screen gets no right bar button.
        if (!right.empty()) navigationItem()->setRightBarButtonItem(button(right));
    }
};

class NavigationBars : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        UIApplication::sharedApplication()->reset();
        // The status bar is hidden before the window is built; the bar frame checked later starts
        // at y 0.
        UIApplication::sharedApplication()->setStatusBarHidden(true);
        window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
        nav = UINavigationController::initWithRootViewController(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        runUntilIdle();
    }
    void TearDown() override { UIApplication::sharedApplication()->reset(); }

    // The item counts as shown only while its view is a direct subview of this controller's
    // navigation bar.
    bool shows(const std::shared_ptr<UIBarButtonItem>& item) const { return item->itemView()->superview() == nav->navigationBar(); }

    // Each test builds new screens, so item and title changes do not carry over between tests.
    std::shared_ptr<Screen> root = std::make_shared<Screen>("Photos", "Edit");
    std::shared_ptr<Screen> detail = std::make_shared<Screen>("Detail", "Share");
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> nav;
};

TEST_F(NavigationBars, BarShowsTheTopItemAfterPushAndPop) {
    auto bar = nav->navigationBar();
    EXPECT_EQ(bar->superview(), nav->view());
    EXPECT_EQ(bar->frame(), CGRectMake(0, 0, 320, 44));
    EXPECT_EQ(bar->titleLabel()->text(), "Photos");
    EXPECT_EQ(bar->backButton(), nullptr) << "the root has nothing to go back to";
    EXPECT_TRUE(shows(root->navigationItem()->rightBarButtonItem()));

    nav->pushViewController(detail, true);
    EXPECT_EQ(bar->items().size(), 2u);
    EXPECT_EQ(bar->topItem(), detail->navigationItem());
    EXPECT_EQ(bar->titleLabel()->text(), "Detail");
    ASSERT_NE(bar->backButton(), nullptr);
    // With no back item of its own, the back button takes its title from the previous controller's
    // title.
    EXPECT_EQ(bar->backButton()->currentTitle(), "Photos");
    EXPECT_TRUE(shows(detail->navigationItem()->rightBarButtonItem()));
    EXPECT_FALSE(shows(root->navigationItem()->rightBarButtonItem()));
    EXPECT_EQ(nav->view()->subviews().back(), nav->toolbar()) << "bars stay in front of the pushed view";
    // Lets the push animation finish before the back button is tapped.
    advance(UINavigationControllerTransitionDuration);

    // The back button pops, as a person's tap would.
    const CGRect back = bar->backButton()->frame();
    window->tap(CGPointMake(CGRectGetMidX(back), CGRectGetMidY(back)));
    advance(UINavigationControllerTransitionDuration);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(bar->titleLabel()->text(), "Photos");
    EXPECT_EQ(bar->backButton(), nullptr);
    EXPECT_TRUE(shows(root->navigationItem()->rightBarButtonItem()));
    EXPECT_FALSE(shows(detail->navigationItem()->rightBarButtonItem()));
}

TEST_F(NavigationBars, BackTitleTitleAttributesAndHiding) {
    root->navigationItem()->setBackBarButtonItem(button("List"));
    nav->pushViewController(detail, false);
    auto bar = nav->navigationBar();
    // A back item on the previous controller overrides its title.
    EXPECT_EQ(bar->backButton()->currentTitle(), "List");
    detail->navigationItem()->setHidesBackButton(true);
    detail->setTitle("Renamed");
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->backButton(), nullptr);
    // The new title shows only after layout.
    EXPECT_EQ(bar->titleLabel()->text(), "Renamed") << "the controller's title is its item's";

    bar->setBarTintColor(UIColor::blackColor());
    bar->setTitleTextAttributes(NSDictionary::with({{NSForegroundColorAttributeName, Value(UIColor::whiteColor())}}));
    bar->layoutIfNeeded();
    // The foreground colour in the title attributes reaches the title label after layout.
    EXPECT_TRUE(bar->titleLabel()->textColor()->isEqual(*UIColor::whiteColor()));

    nav->setNavigationBarHidden(true, false);
    EXPECT_TRUE(bar->isHidden());
    nav->setNavigationBarHidden(false, false);
    EXPECT_FALSE(bar->isHidden());
}

TEST_F(NavigationBars, ToolbarShowsTheTopControllersItemsUnlessItHidesTheBottomBar) {
    auto tools = nav->toolbar();
    EXPECT_TRUE(tools->isHidden()) << "hidden by default";
    auto grid = button("Grid");
    // The toolbar shows the top controller's toolbar items, and its views become subviews of the
    // toolbar.
    root->setToolbarItems({grid});
    nav->setToolbarHidden(false);
    EXPECT_FALSE(tools->isHidden());
    // With the navigation bar at the top, the toolbar sits at the bottom of the 480-point window:
    // 480 - 44 = 436.
    EXPECT_EQ(tools->frame(), CGRectMake(0, 436, 320, 44));
    EXPECT_EQ(grid->itemView()->superview(), tools);

    detail->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(detail, false);
    // While a controller that hides the bottom bar is on top, the toolbar is hidden and holds no
    // items.
    EXPECT_TRUE(tools->isHidden());
    EXPECT_TRUE(tools->items().empty());
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(tools->isHidden());
    // Popping back brings back the root's items and shows the toolbar again.
    EXPECT_EQ(tools->items(), Items{grid});
}

}  // namespace
