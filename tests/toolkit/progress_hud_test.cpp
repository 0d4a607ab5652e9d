// The progress overlay and its indicators as views: class operations, executing variants, layout with
// the fixed text metrics, indicator changes, cross-thread properties, orientation and a rendered picture.
#include "toolkit/OVProgressHUD.h"
#include "toolkit/OVProgressViews.h"

#include <Foundation/NSThread.h>
#include <UIKit/UIKit.h>
#include <gtest/gtest.h>
#include <platform_test_support/main_loop_fixture.h>
#include <support/test_paths.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

class CountingDelegate : public OVProgressHUDDelegate {
public:
    int hidden = 0;
    bool hudWasHidden(const std::shared_ptr<OVProgressHUD>&) override {
        ++hidden;
        return true;
    }
};

class ProgressHUDTest : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        UIApplication::sharedApplication()->reset();
        UIScreen::mainScreen()->reset();
        view = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    }
    void TearDown() override { UIApplication::sharedApplication()->reset(); }

    std::shared_ptr<UIView> view;
};

TEST_F(ProgressHUDTest, IndicatorsRedrawOnEveryPropertyAndNothingElse) {
    auto round = OVRoundProgressView::init();
    auto bar = OVBarProgressView::init();
    EXPECT_EQ(round->bounds(), CGRectMake(0, 0, 37, 37));
    EXPECT_EQ(bar->bounds(), CGRectMake(0, 0, 120, 20));
    EXPECT_FALSE(round->isOpaque());
    const std::function<void()> changes[] = {
        [&] { round->setProgress(0.5f); },
        [&] { round->setAnnular(true); },
        [&] { round->setProgressTintColor(UIColor::redColor()); },
        [&] { round->setBackgroundTintColor(UIColor::redColor()); },
        [&] { bar->setProgress(0.5f); },
        [&] { bar->setLineColor(UIColor::redColor()); },
        [&] { bar->setProgressColor(UIColor::redColor()); },
        [&] { bar->setProgressRemainingColor(UIColor::redColor()); },
    };
    int i = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(i++);
        round->layoutIfNeeded();
        bar->layoutIfNeeded();
        // Render once to clear the display marks.
        vb::renderView(round);
        vb::renderView(bar);
        ASSERT_FALSE(round->needsDisplay());
        ASSERT_FALSE(bar->needsDisplay());
        change();
        EXPECT_TRUE(round->needsDisplay() || bar->needsDisplay());
        EXPECT_FALSE(round->needsLayout() || bar->needsLayout());
    }
}

TEST_F(ProgressHUDTest, ClassOperationsFindAndHideTheTopmostOverlay) {
    EXPECT_FALSE(OVProgressHUD::hideHUDForView(view, false));
    EXPECT_EQ(OVProgressHUD::hideAllHUDsForView(view, false), 0u);
    EXPECT_EQ(OVProgressHUD::HUDForView(view), nullptr);

    auto first = OVProgressHUD::showHUDAddedTo(view, false);
    view->addSubview(UIView::initWithFrame(CGRectZero));  // not an overlay
    auto second = OVProgressHUD::showHUDAddedTo(view, false);
    EXPECT_EQ(first->frame(), view->bounds());
    EXPECT_EQ(OVProgressHUD::HUDForView(view), second);
    EXPECT_EQ(OVProgressHUD::allHUDsForView(view), (std::vector<std::shared_ptr<OVProgressHUD>>{first, second}));

    EXPECT_TRUE(OVProgressHUD::hideHUDForView(view, false));
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(first->superview(), view);
    EXPECT_EQ(first->alpha(), 1);

    auto third = OVProgressHUD::showHUDAddedTo(view, false);
    EXPECT_EQ(OVProgressHUD::hideAllHUDsForView(view, false), 2u);
    EXPECT_TRUE(OVProgressHUD::allHUDsForView(view).empty());
}

TEST_F(ProgressHUDTest, AnimatedShowAndHideOfTheEditorsOverlay) {
    auto hud = OVProgressHUD::showHUDAddedTo(view, true);
    hud->setLabelText("Saving photo to disk...");
    EXPECT_EQ(hud->alpha(), 1);  // model value at once; the fade takes 0.3 s
    EXPECT_FALSE(hud->isHidden());
    ASSERT_TRUE(hud->showStarted());

    advance(0.5);
    OVProgressHUD::hideHUDForView(view, true);
    EXPECT_EQ(hud->alpha(), 0.02);  // fading out
    EXPECT_FALSE(hud->isHidden());
    EXPECT_FALSE(hud->showStarted());
    EXPECT_EQ(hud->superview(), view);
    advance(0.29);
    EXPECT_EQ(hud->superview(), view);
    advance(0.01);
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_TRUE(hud->isHidden());
}

TEST_F(ProgressHUDTest, ZoomAnimationsScaleAboutTheRotation) {
    struct Case {
        OVProgressHUDAnimation type;
        CGFloat showFrom, hideTo;
    } cases[] = {{OVProgressHUDAnimationZoomOut, 1.5, 0.5}, {OVProgressHUDAnimationZoomIn, 0.5, 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto hud = OVProgressHUD::initWithView(view);
        view->addSubview(hud);
        hud->setAnimationType(c.type);
        hud->show(true);
        EXPECT_EQ(hud->transform(), CGAffineTransformIdentity);  // animated back to the rotation
        hud->hide(true);
        EXPECT_EQ(hud->transform(), CGAffineTransformMakeScale(c.hideTo, c.hideTo));
        advance(0.3);
        hud->removeFromSuperview();
    }
    EXPECT_EQ(UIView::recordedAnimationDurations().back(), 0.30);
}

TEST_F(ProgressHUDTest, WorkEndingWithinTheGraceTimeNeverShowsTheBox) {
    auto hud = OVProgressHUD::initWithView(view);
    view->addSubview(hud);
    auto delegate = std::make_shared<CountingDelegate>();
    hud->setDelegate(delegate);
    hud->setGraceTime(0.5f);
    int completions = 0;
    hud->showAnimated(true, [] {}, nullptr, [&] { ++completions; });
    EXPECT_TRUE(hud->taskInProgress());
    EXPECT_TRUE(hud->isHidden());
    runUntilIdle();  // the work ran on the global queue and reported back on main
    EXPECT_FALSE(hud->taskInProgress());
    advance(1);
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_TRUE(hud->isHidden());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(delegate->hidden, 1);
    EXPECT_FALSE(hud->completionBlock());
}

TEST_F(ProgressHUDTest, CompletionAndDelegateOncePerHiding) {
    auto hud = OVProgressHUD::initWithView(view);
    view->addSubview(hud);
    auto delegate = std::make_shared<CountingDelegate>();
    hud->setDelegate(delegate);
    int completions = 0;
    hud->setCompletionBlock([&] { ++completions; });
    hud->show(true);
    hud->hide(true);
    hud->hide(true);  // during the fade: ends the hiding at once
    advance(0.5);     // the fade's end then changes nothing
    EXPECT_EQ(delegate->hidden, 1);
    EXPECT_EQ(completions, 1);
    hud->show(false);
    hud->hide(false);
    EXPECT_EQ(delegate->hidden, 2);
    EXPECT_EQ(completions, 1);  // the completion is cleared once it has run

    // A minimum-show wait left pending when the overlay goes away never reaches it.
    hud->setMinShowTime(1.0f);
    hud->show(false);
    hud->hide(false);
    ASSERT_TRUE(hud->minShowTimer());
    std::weak_ptr<OVProgressHUD> weak = hud;
    hud->removeFromSuperview();
    hud.reset();
    EXPECT_TRUE(weak.expired());
    advance(2);
    EXPECT_EQ(delegate->hidden, 2);
}

TEST_F(ProgressHUDTest, ShowWhileExecutingRunsTheWorkOnItsOwnThread) {
    auto hud = OVProgressHUD::initWithView(view);
    view->addSubview(hud);
    auto target = std::make_shared<NSObject>();
    auto object = std::make_shared<NSObject>();
    std::atomic<bool> ranOnMain{true};
    std::atomic<bool> sawObject{false};
    std::weak_ptr<NSObject> weakTarget = target;
    hud->showWhileExecuting(
        [&](NSObject&, const std::shared_ptr<NSObject>& o) {
            ranOnMain = NSThread::isMainThread();
            sawObject = o == object;
        },
        target, object, false);
    target.reset();
    EXPECT_EQ(hud->alpha(), 1);
    ASSERT_TRUE(runUntil([&] { return !hud->taskInProgress(); }));
    EXPECT_FALSE(ranOnMain);
    EXPECT_TRUE(sawObject);
    EXPECT_EQ(hud->alpha(), 0);  // cleaned up on main: hidden with the show's (absent) animation
    EXPECT_TRUE(weakTarget.expired());
}

TEST_F(ProgressHUDTest, LayoutWithTheFixedTextMetrics) {
    // Bold 16: 8 points per character, lines 19 high. "Saving photo to disk..." is 23 characters.
    // The first item sits at 20 + round((480 - box height) / 2), halves rounding away from zero.
    struct Case {
        const char* what;
        OVProgressHUDMode mode;
        std::string label, details;
        CGSize minSize;
        bool square;
        CGSize box;
        CGRect labelFrame;
    } cases[] = {
        {"text only: label + 40", OVProgressHUDModeText, "Saving photo to disk...", "", {}, false, {224, 59},
         {68, 231, 184, 19}},
        {"spinner over the label", OVProgressHUDModeSpinner, "Saving photo to disk...", "", {}, false, {224, 100},
         {68, 251, 184, 19}},
        {"empty label: zero size, no gap", OVProgressHUDModeSpinner, "", "", {}, false, {77, 77}, {160, 259, 0, 0}},
        {"minimum size", OVProgressHUDModeText, "Done", "", {120, 120}, false, {120, 120}, {144, 231, 32, 19}},
        {"square", OVProgressHUDModeText, "Done", "", {}, true, {72, 72}, {144, 231, 32, 19}},
        // Details: bold 12 is 6 points per character and 14 per line; 240 points hold 40 characters, so the
        // 56 characters wrap into a full line and a short one: 240 x 28 under the label, gap 4.
        {"details wrap under the label", OVProgressHUDModeText, "Done",
         "Sharing photo on Flickr, this may take a little while...", {}, false, {280, 91}, {144, 215, 32, 19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto hud = OVProgressHUD::initWithView(view);
        view->addSubview(hud);
        hud->setMode(c.mode);
        hud->setLabelText(c.label);
        hud->setDetailsLabelText(c.details);
        hud->setMinSize(c.minSize);
        hud->setSquare(c.square);
        view->layoutIfNeeded();
        EXPECT_EQ(hud->size(), c.box);
        EXPECT_EQ(hud->label()->frame(), c.labelFrame);
        hud->removeFromSuperview();
    }
}

TEST_F(ProgressHUDTest, IndicatorFollowsTheMode) {
    auto hud = OVProgressHUD::initWithView(view);
    view->addSubview(hud);
    EXPECT_TRUE(std::dynamic_pointer_cast<UIActivityIndicatorView>(hud->indicator()));

    hud->setMode(OVProgressHUDModeRing);
    auto round = std::dynamic_pointer_cast<OVRoundProgressView>(hud->indicator());
    ASSERT_TRUE(round);
    EXPECT_TRUE(round->isAnnular());
    hud->setMode(OVProgressHUDModePie);
    EXPECT_EQ(hud->indicator(), round);  // the same view, still a ring
    EXPECT_TRUE(round->isAnnular());

    // Progress reaches the indicator without a relayout.
    view->layoutIfNeeded();
    hud->setProgress(0.4f);
    EXPECT_EQ(round->progress(), 0.4f);
    EXPECT_FALSE(hud->needsLayout());

    hud->setMode(OVProgressHUDModeBar);
    auto bar = std::dynamic_pointer_cast<OVBarProgressView>(hud->indicator());
    ASSERT_TRUE(bar);
    EXPECT_EQ(round->superview(), nullptr);
    hud->setMode(OVProgressHUDModeBar);
    EXPECT_NE(hud->indicator(), bar);  // a new bar every time

    auto check = UIView::initWithFrame(CGRectMake(0, 0, 30, 30));
    hud->setCustomView(check);
    hud->setMode(OVProgressHUDModeCustomView);
    EXPECT_EQ(hud->indicator(), check);
    EXPECT_EQ(check->superview(), hud);

    hud->setMode(OVProgressHUDModeText);
    EXPECT_EQ(hud->indicator(), nullptr);
    EXPECT_EQ(check->superview(), nullptr);

    // In spinner mode a progress value has nowhere to go.
    hud->setMode(OVProgressHUDModeSpinner);
    hud->setProgress(0.9f);
    EXPECT_EQ(hud->progress(), 0.9f);
}

TEST_F(ProgressHUDTest, PropertiesSetOnAnotherThreadRelayOutOnMain) {
    auto hud = OVProgressHUD::initWithView(view);
    view->addSubview(hud);
    view->layoutIfNeeded();
    std::thread worker([hud] {
        hud->setLabelText("Sharing photo on Flickr...");
        hud->setMode(OVProgressHUDModeText);
        hud->setOpacity(0.5f);
    });
    worker.join();
    EXPECT_EQ(hud->labelText(), "Sharing photo on Flickr...");
    EXPECT_EQ(hud->label()->text(), "");  // the label changes on the main thread only
    runUntilIdle();
    EXPECT_EQ(hud->label()->text(), "Sharing photo on Flickr...");
    EXPECT_EQ(hud->indicator(), nullptr);
    EXPECT_TRUE(hud->needsLayout());
    EXPECT_EQ(hud->opacity(), 0.5f);
}

TEST_F(ProgressHUDTest, FollowsTheStatusBarInAWindow) {
    struct Case {
        UIInterfaceOrientation orientation;
        CGFloat angle;
        CGSize bounds;
    } cases[] = {
        {UIInterfaceOrientationPortrait, 0, {320, 480}},
        {UIInterfaceOrientationLandscapeRight, M_PI_2, {480, 320}},
        {UIInterfaceOrientationLandscapeLeft, -M_PI_2, {480, 320}},
        {UIInterfaceOrientationPortraitUpsideDown, M_PI, {320, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        UIApplication::sharedApplication()->setStatusBarOrientation(c.orientation);
        auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
        auto hud = OVProgressHUD::showHUDAddedTo(window, false);
        EXPECT_EQ(hud->rotationTransform(), CGAffineTransformMakeRotation(c.angle));
        EXPECT_EQ(hud->transform(), hud->rotationTransform());
        EXPECT_EQ(hud->bounds().size, c.bounds);
    }
    // Under a plain view an orientation change only takes the parent's bounds.
    auto hud = OVProgressHUD::showHUDAddedTo(view, false);
    view->setBounds(CGRectMake(0, 0, 480, 320));
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    EXPECT_EQ(hud->bounds().size, CGSizeMake(480, 320));
    EXPECT_EQ(hud->transform(), CGAffineTransformIdentity);
    UIDevice::currentDevice()->reset();
}

TEST_F(ProgressHUDTest, BrowserOverlayIsHiddenExactlyWhileNotUp) {
    // The photo browser keeps one overlay and shows it again only when it reports hidden.
    auto hud = OVProgressHUD::initWithView(view);
    view->addSubview(hud);
    hud->setMinSize(CGSizeMake(120, 120));
    hud->setMinShowTime(1.0f);
    hud->setCustomView(UIView::initWithFrame(CGRectMake(0, 0, 37, 37)));
    EXPECT_TRUE(hud->isHidden());

    hud->setLabelText("Saving...");
    hud->show(true);
    EXPECT_FALSE(hud->isHidden());
    advance(0.4);
    hud->setLabelText("Saved");
    hud->setMode(OVProgressHUDModeCustomView);
    hud->hide(true, 1.5);
    advance(1.5 + 0.3);
    EXPECT_TRUE(hud->isHidden());
    EXPECT_EQ(hud->superview(), view);  // kept for the next action

    // Shown again before an earlier delayed hide came due: it stays up.
    hud->show(true);
    hud->hide(true, 1.5);
    advance(0.5);
    hud->show(true);
    advance(3);
    EXPECT_FALSE(hud->isHidden());
    EXPECT_EQ(hud->alpha(), 1);
}

TEST_F(ProgressHUDTest, RendersOverAView) {
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    window->setBackgroundColor(UIColor::colorWithRed(0.2, 0.6, 1.0, 1));
    auto content = UIView::initWithFrame(CGRectMake(20, 20, 280, 440));
    content->setBackgroundColor(UIColor::whiteColor());
    window->addSubview(content);

    auto hud = OVProgressHUD::showHUDAddedTo(content, false);
    hud->setMode(OVProgressHUDModePie);
    hud->setProgress(0.25f);
    hud->setLabelText("Saving photo to disk...");
    window->layoutIfNeeded();

    const std::string png = vb::test::outputDir("toolkit") + "/progress_hud.png";
    ASSERT_TRUE(vb::writeViewPNG(window, png));
    auto bitmap = vb::renderView(window);
    // Box 224 x 100 centred in the content view: x 28..252, y 170..270 in the content, +20 in the window.
    EXPECT_EQ(vb::pixelAt(bitmap, 5, 5), (vb::RGBA{51, 153, 255, 255}));   // the window
    EXPECT_EQ(vb::pixelAt(bitmap, 30, 30), (vb::RGBA{255, 255, 255, 255}));  // content, outside the box
    EXPECT_EQ(vb::pixelAt(bitmap, 60, 200), (vb::RGBA{51, 51, 51, 255}));    // black at 0.8 over white
    // The pie: its disc centre sits at (160, 230) in the window; the top-right quadrant is filled white.
    EXPECT_EQ(vb::pixelAt(bitmap, 166, 222), (vb::RGBA{255, 255, 255, 255}));
    const vb::RGBA bottomLeft = vb::pixelAt(bitmap, 154, 238);
    EXPECT_LT(bottomLeft.r, 90);  // background disc: white at 0.1 over the box
    EXPECT_GT(bottomLeft.r, 51);
}

}  // namespace
