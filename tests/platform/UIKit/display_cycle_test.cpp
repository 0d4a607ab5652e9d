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

// Paints its bounds in `colour`, which it does not watch: only a mark gets a new picture of it.
struct Painter : UIView {
    using UIView::UIView;
    void drawRect(CGRect) override {
        ++draws;
        colour->setFill();
        CGContextFillRect(UIGraphicsGetCurrentContext(), bounds());
    }
    std::shared_ptr<UIColor> colour = UIColor::redColor();
    int draws = 0;
};

const vb::RGBA kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};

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

// Pictures are composed from what each view last drew; drawRect runs once per mark, in the cycle.
TEST_F(DisplayCycle, PicturesShowWhatAViewLastDrewAndOnlyAMarkRedrawsIt) {
    struct Case {
        const char* what;
        std::function<void(Painter&)> change;
        int draws;  // by the cycle and two pictures after the change
        vb::RGBA seen;
    } cases[] = {
        {"nothing changed", [](Painter&) {}, 0, kRed},
        {"state changed without a mark", [](Painter& p) { p.colour = UIColor::blueColor(); }, 0, kRed},
        {"setNeedsDisplay", [](Painter& p) { p.colour = UIColor::blueColor(); p.setNeedsDisplay(); }, 1, kBlue},
        {"setNeedsDisplayInRect", [](Painter& p) { p.colour = UIColor::blueColor(); p.setNeedsDisplayInRect(CGRectMake(0, 0, 1, 1)); }, 1, kBlue},
        {"a new size", [](Painter& p) { p.colour = UIColor::blueColor(); p.setFrame(CGRectMake(0, 0, 60, 50)); }, 1, kBlue},
        {"a new size made on the layer", [](Painter& p) { p.colour = UIColor::blueColor(); p.layer()->setBounds(CGRectMake(0, 0, 60, 50)); }, 1, kBlue},
        {"a move", [](Painter& p) { p.colour = UIColor::blueColor(); p.setCenter(CGPointMake(30, 30)); }, 0, kRed},
    };
    for (const auto& c : cases) {
        auto painter = std::make_shared<Painter>(CGRectMake(0, 0, 50, 50));
        window->addSubview(painter);
        runUntilIdle();
        EXPECT_EQ(painter->draws, 1) << c.what;
        EXPECT_TRUE(painter->layer()->contents()) << c.what << ": the cycle draws into the layer's contents";
        painter->draws = 0;
        c.change(*painter);
        runUntilIdle();
        auto first = vb::renderView(window), second = vb::renderView(window);
        EXPECT_EQ(painter->draws, c.draws) << c.what;
        EXPECT_EQ(vb::pixelAt(first, 20, 20), c.seen) << c.what;
        EXPECT_EQ(vb::pixelAt(second, 20, 20), c.seen) << c.what;
        painter->removeFromSuperview();
    }
    EXPECT_FALSE(window->layer()->contents()) << "a view that paints nothing keeps no bitmap";
}

// A view outside any window has no cycle: the first picture draws it, at that picture's scale.
TEST(DisplayCycleOffScreen, APictureDrawsAViewMarkedSinceOnceAtItsScale) {
    auto painter = std::make_shared<Painter>(CGRectMake(0, 0, 10, 10));
    vb::renderView(painter, 2);
    EXPECT_EQ(painter->draws, 1);
    ASSERT_TRUE(painter->layer()->contents());
    EXPECT_EQ(painter->layer()->contents()->width(), 20u);
    painter->colour = UIColor::blueColor();
    EXPECT_EQ(vb::pixelAt(vb::renderView(painter, 2), 5, 5), kRed);
    EXPECT_EQ(painter->draws, 1);
    painter->setNeedsDisplay();
    EXPECT_EQ(vb::pixelAt(vb::renderView(painter, 2), 5, 5), kBlue);
    EXPECT_EQ(painter->draws, 2);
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
