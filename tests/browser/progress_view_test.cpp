// The round progress indicator: clamping, animation records, the spin, and what it draws.
#include "browser/CPCircularProgressView.h"

#include <UIKit/UIGraphics.h>

#include "platform_test_support/main_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The main loop fixture supplies advance, which the spin test uses to move time forward.
class ProgressViewTest : public vb::test::MainLoopTest {};

TEST_F(ProgressViewTest, ValuesAreClamped) {
    auto ring = CPCircularProgressView::init();
    // A ring made with init has a 40 x 40 frame.
    EXPECT_EQ(ring->frame(), CGRectMake(0, 0, 40, 40));
    const struct {
        CGFloat in, progress, thickness;
    } cases[] = {{-0.5, 0, 0}, {0.3, 0.3, 0.3}, {1.5, 1, 1}, {2, 1, 1}};
    for (const auto& c : cases) {
        ring->setProgress(c.in);
        ring->setThicknessRatio(c.in);
        EXPECT_DOUBLE_EQ(ring->progress(), c.progress) << c.in;
        EXPECT_DOUBLE_EQ(ring->thicknessRatio(), c.thickness) << c.in;
    }
    // The progress key redraws the layer on every change, so the animation is drawn frame by
    // frame; other keys do not.
    EXPECT_TRUE(ring->circularProgressLayer()->needsDisplayForKey("progress"));
    EXPECT_FALSE(ring->circularProgressLayer()->needsDisplayForKey("opacity"));
}

TEST_F(ProgressViewTest, AnimatedChangeLastsTheDistance) {
    auto ring = CPCircularProgressView::init();
    const struct {
        CGFloat from, to, seconds;
    } cases[] = {{0.2, 0.7, 0.5}, {0.7, 0.7, 0}, {1, 0, 1}, {0.4, 3, 0.6}};
    for (const auto& c : cases) {
        ring->setProgress(c.from);
        ring->setProgress(c.to, true);
        auto animation = std::dynamic_pointer_cast<CABasicAnimation>(ring->circularProgressLayer()->animationForKey("progress"));
        ASSERT_TRUE(animation);
        EXPECT_EQ(animation->keyPath(), "progress");
        EXPECT_NEAR(animation->duration(), c.seconds, 1e-6) << c.from << " -> " << c.to;
        EXPECT_EQ(animation->timingFunction(), kCAMediaTimingFunctionEaseInEaseOut);
        EXPECT_FLOAT_EQ(animation->fromValue.floatValue(), float(c.from));
        EXPECT_DOUBLE_EQ(ring->progress(), std::min<CGFloat>(c.to, 1));
    }
    ring->setProgress(0.1);
    EXPECT_FALSE(ring->circularProgressLayer()->animationForKey("progress")) << "a plain set drops the animation";
}

TEST_F(ProgressViewTest, SpinRunsUntilProgressOrASecondCall) {
    auto ring = CPCircularProgressView::init();
    // Any non-zero argument starts the spin when none is running: -1 reads back as 1.
    ring->setIndeterminate(-1);
    ASSERT_EQ(ring->indeterminate(), 1);
    auto spin = std::dynamic_pointer_cast<CABasicAnimation>(ring->layer()->animationForKey("indeterminateAnimation"));
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->keyPath(), "transform.rotation");
    // One full turn backwards, -2 pi, every 2 seconds.
    EXPECT_FLOAT_EQ(spin->byValue.floatValue(), float(-2 * M_PI));
    EXPECT_DOUBLE_EQ(spin->duration(), 2.0);
    // Sixty seconds of main-loop time pass and the spin is still there.
    advance(60);
    EXPECT_EQ(ring->indeterminate(), 1) << "repeats without end";
    ring->setIndeterminate(1);
    EXPECT_EQ(ring->indeterminate(), 0) << "a second non-zero call stops it";

    ring->setIndeterminate(1);
    ring->setProgress(0.5, true);
    EXPECT_EQ(ring->indeterminate(), 0) << "any progress stops it";
}

// Renders a 40 x 40 ring with opaque colours and answers the pixel at (x, y).
class RenderedRing {
public:
    // Opaque blue track and red progress, so each pixel reads as plainly one colour or, with alpha
    // 0, as empty.
    RenderedRing(CGFloat progress, CGFloat thickness, NSInteger rounded, CGRect frame = CGRectMake(0, 0, 40, 40)) {
        ring = CPCircularProgressView::initWithFrame(frame);
        ring->setTrackTintColor(UIColor::blueColor());
        ring->setProgressTintColor(UIColor::redColor());
        ring->setThicknessRatio(thickness);
        ring->setRoundedCorners(rounded);
        ring->setProgress(progress);
        bitmap = vb::renderView(ring);
    }
    vb::RGBA at(size_t x, size_t y) const { return vb::pixelAt(bitmap, x, y); }
    // The thresholds accept near-pure red or blue with near-full alpha.
    bool red(size_t x, size_t y) const { auto p = at(x, y); return p.r > 200 && p.b < 50 && p.a > 200; }
    bool blue(size_t x, size_t y) const { auto p = at(x, y); return p.b > 200 && p.r < 50 && p.a > 200; }
    bool clear(size_t x, size_t y) const { return at(x, y).a == 0; }

    std::shared_ptr<CPCircularProgressView> ring;
    CGContextRef bitmap;
};

TEST_F(ProgressViewTest, DrawsARingFromTheTopClockwise) {
    // In a 40 x 40 ring the centre is (20, 20). At 0.25 the red runs clockwise from the top to
    // three o'clock, and the rest is blue track.
    RenderedRing quarter(0.25, 0.3, 0);
    EXPECT_TRUE(quarter.red(21, 1)) << "the top, just right of the start";
    EXPECT_TRUE(quarter.red(38, 19)) << "three o'clock";
    EXPECT_TRUE(quarter.blue(20, 38)) << "six o'clock is still track";
    EXPECT_TRUE(quarter.blue(1, 20)) << "nine o'clock is still track";
    EXPECT_TRUE(quarter.clear(20, 20)) << "the middle is punched out";
    EXPECT_TRUE(quarter.clear(0, 0)) << "outside the disc";

    RenderedRing full(1, 0.3, 0);
    // At 1 the sector closes, so just left of the top is red too.
    EXPECT_TRUE(full.red(18, 1)) << "the sector closes up at the top";
    EXPECT_TRUE(full.red(1, 20));

    // Thickness 1 leaves no hole: at 0.5 the right half is red and the left half blue.
    RenderedRing pie(0.5, 1, 0);
    EXPECT_TRUE(pie.red(24, 20)) << "thickness 1: a pie, right half";
    EXPECT_TRUE(pie.blue(15, 20));

    // Thickness 0 removes the whole ring, track included.
    RenderedRing none(0.5, 0, 0);
    EXPECT_TRUE(none.clear(38, 20)) << "thickness 0: nothing remains";
    EXPECT_TRUE(none.clear(1, 20));
}

TEST_F(ProgressViewTest, RoundedCapsOnlyWithProgress) {
    // With rounded corners on but progress 0, no cap covers the track at the top.
    RenderedRing empty(0, 0.3, 1);
    EXPECT_TRUE(empty.blue(20, 2)) << "no caps at progress 0";
    // A quarter ends at three o'clock; its round end reaches below the sector's edge there.
    RenderedRing capped(0.25, 0.3, 1), square(0.25, 0.3, 0);
    EXPECT_TRUE(capped.red(37, 21));
    EXPECT_TRUE(square.blue(37, 21));
    // And the start cap reaches left of the top.
    EXPECT_TRUE(capped.red(19, 2));
    EXPECT_TRUE(square.blue(19, 2));
}

TEST_F(ProgressViewTest, ANonSquareRingStaysCentred) {
    // In a 60 x 40 frame the circle keeps a 40 diameter centred at x = 30: (5, 20) lies outside it
    // and (11, 20) on the track.
    RenderedRing wide(0.25, 0.3, 0, CGRectMake(0, 0, 60, 40));
    EXPECT_TRUE(wide.clear(30, 20)) << "the hole is in the middle";
    EXPECT_TRUE(wide.red(31, 1));
    EXPECT_TRUE(wide.clear(5, 20)) << "nothing drawn outside the circle";
    EXPECT_TRUE(wide.blue(11, 20));
}

}  // namespace
