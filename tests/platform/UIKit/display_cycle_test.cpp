// The display cycle: visible windows are laid out and redrawn when the main loop goes idle, and inside
// the clock's advance, as a person's screen would be.
#include <gtest/gtest.h>

#include "UIKit/UIKit.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

struct Counting : UIView {
    using UIView::UIView;
    void layoutSubviews() override {
        ++layouts;
        seenWidth = bounds().size.width;
    }
    void drawRect(CGRect) override { ++draws; }
    int layouts = 0, draws = 0;
    CGFloat seenWidth = 0;
};

// Paints itself green once marked.
struct Swatch : CALayer {
    void drawInContext(const CGContextRef& ctx) override {
        ++draws;
        CGContextSetRGBFillColor(ctx, 0, 1, 0, 1);
        CGContextFillRect(ctx, bounds());
    }
    int draws = 0;
};

class DisplayCycle : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        window = UIWindow::initWithFrame(CGRectMake(0, 0, 100, 100));
        window->makeKeyAndVisible();
        view = std::make_shared<Counting>(CGRectMake(0, 0, 50, 50));
        window->addSubview(view);
        runUntilIdle();
        view->layouts = view->draws = 0;
    }
    void TearDown() override { UIApplication::sharedApplication()->reset(); }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Counting> view;
};

TEST_F(DisplayCycle, AViewMarkedForLayoutIsLaidOutAfterOneIdleTurn) {
    view->setNeedsLayout();
    EXPECT_EQ(view->layouts, 0);  // marking only marks
    runUntilIdle();
    EXPECT_EQ(view->layouts, 1);
    EXPECT_FALSE(view->needsLayout());
    runUntilIdle();
    EXPECT_EQ(view->layouts, 1);  // nothing marked, nothing done

    // Off screen (no window, or a hidden one) waits for an explicit layoutIfNeeded.
    auto loose = std::make_shared<Counting>(CGRectMake(0, 0, 10, 10));
    window->setHidden(true);
    view->setNeedsLayout();
    runUntilIdle();
    EXPECT_EQ(loose->layouts, 0);
    EXPECT_EQ(view->layouts, 1);
    window->setHidden(false);
    runUntilIdle();
    EXPECT_EQ(view->layouts, 2);
}

TEST_F(DisplayCycle, AViewMarkedForDisplayIsRedrawnOnceWhileVisible) {
    view->setNeedsDisplay();
    runUntilIdle();
    EXPECT_EQ(view->draws, 1);
    EXPECT_FALSE(view->needsDisplay());
    runUntilIdle();
    EXPECT_EQ(view->draws, 1);

    view->setAlpha(0);
    view->setNeedsDisplay();
    runUntilIdle();
    EXPECT_EQ(view->draws, 1);  // invisible: drawn when it shows again
    view->setAlpha(1);
    runUntilIdle();
    EXPECT_EQ(view->draws, 2);
}

TEST_F(DisplayCycle, MarkedSelfDrawingLayersGetFreshContents) {
    auto swatch = std::make_shared<Swatch>();
    swatch->setFrame(CGRectMake(0, 0, 4, 4));
    view->layer()->addSublayer(swatch);
    swatch->setNeedsDisplay();
    runUntilIdle();
    EXPECT_EQ(swatch->draws, 1);
    ASSERT_TRUE(swatch->contents());
    EXPECT_FALSE(swatch->needsDisplay());
}

TEST_F(DisplayCycle, AdvanceLaysOutWhatATimerChangedBeforeTheTestLooks) {
    NSTimer::scheduledTimerWithTimeInterval(1, false, [this](NSTimer&) { view->setFrame(CGRectMake(0, 0, 80, 50)); });
    advance(0.5);
    EXPECT_EQ(view->layouts, 0);
    advance(0.5);
    EXPECT_EQ(view->layouts, 1);
    EXPECT_EQ(view->seenWidth, 80);
}

}  // namespace
