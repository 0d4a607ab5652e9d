/*
 * Checks the timed side of the UIKit layer on a fixture whose clock only moves through advance()
 * and whose queued work runs on runUntilIdle(). It covers block-style and begin/commit view
 * animations, CATransaction completion order and layer animation removal, and the appearance
 * callbacks that controllers get during navigation pushes, pops and modal presentation. It also
 * covers UIApplication's URL hand-offs, window ordering and status bar frame. The UIKitTimed
 * fixture resets the shared application around every test and turns off instant animations, so a
 * completion only runs once its full duration has passed on the test clock.
 */
#include <gtest/gtest.h>

#include "UIKit/UIKit.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

class UIKitTimed : public vb::test::MainLoopTest {
protected:
    // Resets first because the application singleton keeps windows and state from earlier tests.
    // Instant animations must be off, or the duration checks below would pass after a single
    // drain.
    void SetUp() override {
        UIApplication::sharedApplication()->reset();
        UIView::setInstantAnimations(false);
        UIView::setAnimationsEnabled(true);
    }
    // Resets again so that windows made visible here do not show up in the window lists of later
    // tests.
    void TearDown() override { UIApplication::sharedApplication()->reset(); }
};

// Animations write the model value at once, and their completion waits for the duration: 0.29 s
// gives nothing, 0.30 s runs the block completion, and 0.5 s runs the begin/commit callback.
TEST_F(UIKitTimed, AnimationsSetValuesAtOnceAndCompleteAfterTheirDuration) {
    auto v = UIView::initWithFrame(CGRectMake(0, 0, 10, 10));
    std::vector<std::string> done;
    // Records "cut" when the completion reports an unfinished run, so the expected "block" also
    // proves that the animation was not interrupted.
    UIView::animateWithDuration(0.3, [&] { v->setAlpha(0); }, [&](bool finished) { done.push_back(finished ? "block" : "cut"); });
    EXPECT_EQ(v->alpha(), 0) << "model first";
    UIView::beginAnimations("fade", nullptr);
    UIView::setAnimationDuration(0.5);
    UIView::setAnimationDidStopCallback([&](const std::string& id, bool, void*) { done.push_back("old " + id); });
    v->setCenter(CGPointMake(50, 50));
    UIView::commitAnimations();
    EXPECT_EQ(v->center(), CGPointMake(50, 50));

    // 0.29 s is just short of the block animation's 0.3 s.
    advance(0.29);
    EXPECT_TRUE(done.empty());
    // The total is now 0.30 s, exactly the block's duration, and the 0.5 s animation is still
    // running.
    advance(0.01);
    EXPECT_EQ(done, (std::vector<std::string>{"block"}));
    // The total is now 0.5 s, which ends the begin/commit animation. Its callback gets the
    // identifier passed to beginAnimations.
    advance(0.2);
    EXPECT_EQ(done, (std::vector<std::string>{"block", "old fade"}));
    // No beginAnimations is open any more, so a second commit is an error.
    EXPECT_THROW(UIView::commitAnimations(), NSException);
    EXPECT_EQ(UIView::recordedAnimationDurations().back(), 0.5);
}

// Both animations last 0.3 s, yet the transaction's completion block runs before the completion of
// the view animation made inside it.
TEST_F(UIKitTimed, TransactionCompletesBeforeTheViewAnimationsInsideIt) {
    std::vector<std::string> done;
    CATransaction::begin();
    CATransaction::setAnimationDuration(0.3);
    CATransaction::setCompletionBlock([&] { done.push_back("transaction"); });
    UIView::animateWithDuration(0.3, [] {}, [&](bool) { done.push_back("view"); });
    CATransaction::commit();
    advance(0.3);
    EXPECT_EQ(done, (std::vector<std::string>{"transaction", "view"}));

    // A layer animation of 1 s stays under its key at the halfway point. At 1 s it is removed and
    // didStop reports finished.
    auto layer = CALayer::layer();
    auto anim = CABasicAnimation::animationWithKeyPath("opacity");
    anim->setDuration(1);
    bool stopped = false;
    anim->didStop = [&](CAAnimation&, bool finished) { stopped = finished; };
    layer->addAnimation(anim, "fade");
    advance(0.5);
    EXPECT_EQ(layer->animationForKey("fade"), anim);
    advance(0.5);
    EXPECT_EQ(layer->animationForKey("fade"), nullptr) << "removed on completion";
    EXPECT_TRUE(stopped);
    // The only transaction begun in this test was already committed, so this commit has nothing to
    // close.
    EXPECT_THROW(CATransaction::commit(), NSException);
}

// With instant animations on, a 5 s animation still does not complete inside the call. It
// completes when the queue is next drained.
TEST_F(UIKitTimed, InstantAnimationsCompleteAtTheNextDrain) {
    UIView::setInstantAnimations(true);
    bool done = false;
    UIView::animateWithDuration(5, [] {}, [&](bool) { done = true; });
    EXPECT_FALSE(done);
    runUntilIdle();
    EXPECT_TRUE(done);
    UIView::setInstantAnimations(false);
}

// Logs each appearance callback as "<name> <event>". Only willAppear adds "animated", so the tests
// can tell animated transitions from plain ones. The log vector is not owned and must outlive the
// controller.
struct Screen : UIViewController {
    std::string name;
    std::vector<std::string>* log;
    Screen(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void viewDidLoad() override { log->push_back(name + " didLoad"); }
    void viewWillAppear(bool a) override { log->push_back(name + " willAppear" + (a ? " animated" : "")); }
    void viewDidAppear(bool) override { log->push_back(name + " didAppear"); }
    void viewWillDisappear(bool) override { log->push_back(name + " willDisappear"); }
    void viewDidDisappear(bool) override { log->push_back(name + " didDisappear"); }
};

TEST_F(UIKitTimed, NavigationPushAndPopRunTheAppearanceSequence) {
    std::vector<std::string> log;
    auto entry = std::make_shared<Screen>("entry", &log);
    auto editor = std::make_shared<Screen>("editor", &log);
    auto nav = UINavigationController::initWithRootViewController(entry);
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->setRootViewController(nav);
    // Setting the root controller loads its view, but nothing appears until makeKeyAndVisible.
    EXPECT_EQ(log, (std::vector<std::string>{"entry didLoad"})) << "loaded, but nothing appears before the window is shown";
    window->makeKeyAndVisible();
    EXPECT_EQ(log, (std::vector<std::string>{"entry didLoad", "entry willAppear", "entry didAppear"}));
    EXPECT_TRUE(window->isKeyWindow());

    log.clear();
    // An animated push loads the editor and sends both "will" callbacks at once. The "did"
    // callbacks wait for UINavigationControllerTransitionDuration.
    nav->pushViewController(editor, true);
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(editor->navigationController(), nav);
    EXPECT_EQ(log, (std::vector<std::string>{"editor didLoad", "entry willDisappear", "editor willAppear animated"}));
    advance(UINavigationControllerTransitionDuration);
    EXPECT_EQ(log, (std::vector<std::string>{"editor didLoad", "entry willDisappear", "editor willAppear animated",
                                             "entry didDisappear", "editor didAppear"}));
    // Once the transition ends, the editor's view is inside the navigation controller's view and
    // the entry's view has been taken out.
    EXPECT_EQ(editor->view()->superview(), nav->view());
    EXPECT_EQ(entry->view()->superview(), nullptr);
    EXPECT_TRUE(nav->lastTransitionAnimated());

    log.clear();
    // A pop without animation sends all four callbacks inside the call, with both "will" callbacks
    // before both "did" callbacks, and returns the popped controller.
    EXPECT_EQ(nav->popViewControllerAnimated(false), editor);
    EXPECT_EQ(log, (std::vector<std::string>{"editor willDisappear", "entry willAppear", "editor didDisappear", "entry didAppear"}));
    EXPECT_EQ(editor->parentViewController(), nullptr);
    // Popping when only the root is left returns nullptr and leaves the stack as it is.
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root stays";
    nav->pushViewController(editor, false);
    // The editor is already on the stack after the line above, so pushing it again throws.
    EXPECT_THROW(nav->pushViewController(editor, false), NSException);
    // The result holds the controllers that were popped, here only the editor.
    EXPECT_EQ(nav->popToRootViewControllerAnimated(false).size(), 1u);
}

// Even without animation, the presentation completion waits for a drain. The sheet's willAppear
// comes before the base's willDisappear, and the sheet's didAppear comes before the base's
// didDisappear.
TEST_F(UIKitTimed, PresentationAndContainment) {
    std::vector<std::string> log;
    auto base = std::make_shared<Screen>("base", &log);
    auto sheet = std::make_shared<Screen>("sheet", &log);
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->setRootViewController(base);
    window->makeKeyAndVisible();
    log.clear();
    bool presented = false;
    base->presentViewController(sheet, false, [&] { presented = true; });
    EXPECT_FALSE(presented) << "completion after the transition";
    runUntilIdle();
    EXPECT_TRUE(presented);
    EXPECT_EQ(base->presentedViewController(), sheet);
    EXPECT_EQ(sheet->view()->window(), window);
    EXPECT_EQ(log, (std::vector<std::string>{"sheet didLoad", "sheet willAppear", "base willDisappear", "sheet didAppear",
                                             "base didDisappear"}));
    // An animated dismissal takes the navigation transition duration before the sheet's view
    // leaves the hierarchy.
    sheet->dismissViewControllerAnimated(true);
    advance(UINavigationControllerTransitionDuration);
    EXPECT_EQ(base->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->view()->superview(), nullptr);

    auto child = std::make_shared<Screen>("child", &log);
    // Adding a child sets its parent, and removeFromParentViewController empties the parent's
    // child list again.
    base->addChildViewController(child);
    EXPECT_EQ(child->parentViewController(), base);
    child->removeFromParentViewController();
    EXPECT_TRUE(base->childViewControllers().empty());
}

// openURL returns true only for schemes set as openable, yet every attempt is recorded, which is
// why the count is 2. The window list is ordered by level, not by the order windows were shown:
// the alert window was shown first but is listed after the normal one. The key window is the one
// made key last.
TEST_F(UIKitTimed, ApplicationRecordsHandOffsAndOrdersWindows) {
    auto app = UIApplication::sharedApplication();
    app->setOpenableSchemes({"instagram"});
    EXPECT_TRUE(app->openURL(NSURL::URLWithString("instagram://app")));
    EXPECT_FALSE(app->openURL(NSURL::URLWithString("itms-apps://itunes.example/app")));
    EXPECT_EQ(app->openedURLs().size(), 2u);
    auto normal = UIWindow::initWithFrame(CGRectMake(0, 0, 10, 10));
    auto alert = UIWindow::initWithFrame(CGRectMake(0, 0, 10, 10));
    alert->setWindowLevel(UIWindowLevelAlert);
    alert->makeKeyAndVisible();
    normal->makeKeyAndVisible();
    EXPECT_EQ(app->windows(), (std::vector<std::shared_ptr<UIWindow>>{normal, alert}));
    EXPECT_EQ(app->keyWindow(), normal);
    // In landscape the status bar spans the 480-point long side and stays 20 points high.
    app->setStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
    EXPECT_EQ(app->statusBarFrame(), CGRectMake(0, 0, 480, 20));
    // The fixture resets only the application, so the device idiom is reset here by hand.
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    EXPECT_EQ(UI_USER_INTERFACE_IDIOM(), UIUserInterfaceIdiomPad);
    UIDevice::currentDevice()->reset();
}

}  // namespace
