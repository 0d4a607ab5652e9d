// The overlay's layout arithmetic and its show and hide timing, on the virtual clock.
#include "toolkit/OVProgressHUDLayout.h"
#include "toolkit/OVProgressHUDStateMachine.h"

#include <Foundation/NSRunLoop.h>
#include <gtest/gtest.h>
#include <platform_test_support/main_loop_fixture.h>

#include <string>
#include <vector>

namespace {

// Margin 20, gap 4. The box width is the widest item plus 40. For a label of 100 x 20 that is 140
// x 60. The first item's top is 20 + round((H - content height) / 2), e.g. 20 + round((480 - 77) /
// 2) = 222 for the lone indicator. Empty items get a zero frame at x 160. In the minimum-size case
// the label stays at 230, as if the box were still 60 high. A 100 square fits a height of 140 but
// not 139, which falls back to 100 x 60.
TEST(ProgressHUDLayout, BoxAndItemFrames) {
    const CGSize kNone{};
    struct Case {
        const char* what;
        CGSize bounds, indicator, label, details, minSize;
        bool square;
        CGSize box;
        CGRect indicatorFrame, labelFrame, detailsFrame;
    } cases[] = {
        {"label only: label + 2 x margin", {320, 480}, kNone, {100, 20}, kNone, kNone, false,
         {140, 60}, {160, 230, 0, 0}, {110, 230, 100, 20}, {160, 250, 0, 0}},
        {"indicator only: no gap under it", {320, 480}, {37, 37}, kNone, kNone, kNone, false,
         {77, 77}, {142, 222, 37, 37}, {160, 259, 0, 0}, {160, 259, 0, 0}},
        {"indicator and label: gap 4", {320, 480}, {37, 37}, {100, 20}, kNone, kNone, false,
         {140, 101}, {142, 210, 37, 37}, {110, 251, 100, 20}, {160, 271, 0, 0}},
        {"indicator of height 0 adds no gap", {320, 480}, {37, 0}, {100, 20}, kNone, kNone, false,
         {140, 60}, {142, 230, 37, 0}, {110, 230, 100, 20}, {160, 250, 0, 0}},
        {"details under the label", {320, 480}, kNone, {100, 20}, {180, 30}, kNone, false,
         {220, 94}, {160, 213, 0, 0}, {110, 213, 100, 20}, {70, 237, 180, 30}},
        {"wide label limited to W - 4 x margin", {320, 480}, kNone, {300, 20}, kNone, kNone, false,
         {280, 60}, {160, 230, 0, 0}, {40, 230, 240, 20}, {160, 250, 0, 0}},
        {"minimum size enlarges", {320, 480}, kNone, {60, 20}, kNone, {120, 120}, false,
         {120, 120}, {160, 230, 0, 0}, {130, 230, 60, 20}, {160, 250, 0, 0}},
        {"square where it fits", {320, 140}, kNone, {60, 20}, kNone, kNone, true,
         {100, 100}, {160, 60, 0, 0}, {130, 60, 60, 20}, {160, 80, 0, 0}},
        {"square too tall for the height", {320, 139}, kNone, {60, 20}, kNone, kNone, true,
         {100, 60}, {160, 60, 0, 0}, {130, 60, 60, 20}, {160, 80, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OVHUDLayoutInput in;
        in.bounds = c.bounds;
        in.indicatorSize = c.indicator;
        in.labelSize = c.label;
        // The measuring callback is set only when a case has details. Otherwise the details frame
        // comes out zero-sized under the last item.
        if (c.details.height > 0) in.measureDetails = [&](CGSize) { return c.details; };
        in.minSize = c.minSize;
        in.square = c.square;
        const OVHUDLayout out = OVLayoutHUD(in);
        EXPECT_EQ(out.size, c.box);
        EXPECT_EQ(out.indicatorFrame, c.indicatorFrame);
        EXPECT_EQ(out.labelFrame, c.labelFrame);
        EXPECT_EQ(out.detailsFrame, c.detailsFrame);
    }
}

TEST(ProgressHUDLayout, DetailsAreBoundByWhatIsLeftAndOffsetsMoveEverything) {
    OVHUDLayoutInput in;
    in.bounds = {320, 480};
    in.indicatorSize = {37, 37};
    in.labelSize = {100, 20};
    in.xOffset = 10;
    in.yOffset = -15;
    CGSize asked{};
    in.measureDetails = [&](CGSize bound) {
        asked = bound;
        return CGSizeMake(50, 10);
    };
    const OVHUDLayout out = OVLayoutHUD(in);
    // Width 320 - 4 x 20; height 480 - (37 + 4 + 20) - 4 - 4 x 20.
    EXPECT_EQ(asked, CGSizeMake(240, 335));
    // Box 140 x 115: the first item at 20 + round(182.5) - 15.
    EXPECT_EQ(out.size, CGSizeMake(140, 115));
    // (320 - 37) / 2 = 141.5 rounds to 142, plus xOffset 10. The label follows at 188 + 37 + 4,
    // and the details at 229 + 20 + 4, x 135 + 10.
    EXPECT_EQ(out.indicatorFrame, CGRectMake(152, 188, 37, 37));
    EXPECT_EQ(out.labelFrame, CGRectMake(120, 229, 100, 20));
    EXPECT_EQ(out.detailsFrame, CGRectMake(145, 253, 50, 10));
}

// Records what the machine asks of the view. Like a view animation, an animated hide takes its final
// state at once and reports its end 0.3 s later.
class FakeHost : public NSObject, public OVProgressHUDStateMachine::Host {
public:
    std::vector<std::string> events;
    bool visible = false;
    void presentBox(bool animated) override {
        visible = true;
        events.push_back(animated ? "present animated" : "present");
    }
    // The end callback is scheduled on the main run loop, so a test sees "ended" only after
    // advancing the virtual clock by 0.3 s.
    void dismissBoxAnimated(std::function<void()> finished) override {
        visible = false;
        events.push_back("fade out");
        NSRunLoop::mainRunLoop()->performAfterDelay(this, finished, 0.3);
    }
    void dismissBoxNow() override {
        visible = false;
        events.push_back("gone");
    }
    void hidingEnded() override { events.push_back("ended"); }
    // Counts how many times the machine reported the end of a hiding, whatever else was recorded.
    int ends() const { return static_cast<int>(std::count(events.begin(), events.end(), "ended")); }
};

// Each test gets a fresh host and a machine bound to it, both on the fixture's virtual main loop.
class ProgressHUDTiming : public vb::test::MainLoopTest {
protected:
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<OVProgressHUDStateMachine> machine = OVProgressHUDStateMachine::make(host);
};

// Hiding before the grace time elapses records "gone" and "ended" but never a present. The
// animated hide still produces no "fade out".
TEST_F(ProgressHUDTiming, GraceTimeShowsOnlyWorkStillRunning) {
    // Work that ends within the grace time never shows the box, yet the hiding still ends once.
    machine->setGraceTime(0.5f);
    machine->setTaskInProgress(true);
    machine->show(true);
    advance(0.3);
    machine->setTaskInProgress(false);
    machine->hide(true);
    advance(1);
    EXPECT_EQ(host->events, (std::vector<std::string>{"gone", "ended"}));

    // Work still running when the grace time ends shows the box exactly then.
    host->events.clear();
    // Virtual time so far is 0.3 + 1 = 1.3 s, and the grace wait adds 0.5, so the show starts at
    // kVirtualStart + 1.8.
    machine->setTaskInProgress(true);
    machine->show(false);
    EXPECT_TRUE(machine->graceTimer());
    advance(0.49);
    EXPECT_FALSE(host->visible);
    advance(0.01);
    EXPECT_TRUE(host->visible);
    EXPECT_FALSE(machine->graceTimer());
    ASSERT_TRUE(machine->showStarted());
    EXPECT_DOUBLE_EQ(machine->showStarted()->timeIntervalSince1970(), vb::test::kVirtualStart + 1.8);
}

// Shown at 0 and hidden at 0.3 with a 1.0 s minimum, the box stays until the 1.0 s mark.
// showStarted is then cleared.
TEST_F(ProgressHUDTiming, MinimumShowTimeDelaysTheHide) {
    machine->setMinShowTime(1.0f);
    machine->show(false);
    advance(0.3);
    machine->hide(false);
    EXPECT_TRUE(host->visible);
    EXPECT_TRUE(machine->minShowTimer());
    advance(0.69);
    EXPECT_TRUE(host->visible);
    advance(0.01);  // 0.7 s after the hide, 1.0 s after showing
    EXPECT_FALSE(host->visible);
    EXPECT_EQ(host->ends(), 1);
    EXPECT_FALSE(machine->showStarted());

    // Once the minimum time has passed, a hide is immediate.
    machine->show(false);
    // After 1.5 s on screen the minimum has passed, so the hide dismisses at once and the end
    // count reaches 2.
    advance(1.5);
    machine->hide(false);
    EXPECT_FALSE(host->visible);
    EXPECT_EQ(host->ends(), 2);
}

TEST_F(ProgressHUDTiming, HideAfterDelay) {
    machine->show(false);
    // The delayed hide fires at exactly 1.5 s, not a tick earlier.
    machine->hideAfterDelay(false, 1.5);
    advance(1.49);
    EXPECT_TRUE(host->visible);
    advance(0.01);
    EXPECT_FALSE(host->visible);
    EXPECT_EQ(host->ends(), 1);
}

// Each first cycle leaves a hide pending when the box is shown again at 0.3 s: a minimum-show wait
// due at 1.0 s, a delayed hide due at 0.7 s, or a fade ending at 0.6 s. None of them may take down
// the second showing.
TEST_F(ProgressHUDTiming, NothingLeftFromAnEarlierShowHidesTheNextOne) {
    struct Case {
        const char* what;
        std::function<void(OVProgressHUDStateMachine&)> firstCycle;
    } cases[] = {
        {"minimum-show wait", [](OVProgressHUDStateMachine& m) { m.hide(false); }},
        {"delayed hide", [](OVProgressHUDStateMachine& m) { m.hideAfterDelay(false, 0.5); }},
        {"animated hide still running", [](OVProgressHUDStateMachine& m) {
             // With no minimum, the animated hide starts its fade at once instead of waiting.
             m.setMinShowTime(0);
             m.hide(true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = std::make_shared<FakeHost>();
        auto machine = OVProgressHUDStateMachine::make(host);
        machine->setMinShowTime(1.0f);
        machine->show(false);
        advance(0.2);
        c.firstCycle(*machine);
        advance(0.1);
        machine->show(false);  // shown again before the first cycle's hide came due
        advance(3);
        EXPECT_TRUE(host->visible);
        EXPECT_EQ(host->ends(), 0);
        machine->setMinShowTime(0);
        machine->hide(false);
        EXPECT_EQ(host->ends(), 1);
    }
}

// The first part yields one end, and the two waiting hides add one more, for a total of 2.
TEST_F(ProgressHUDTiming, HidingEndsOncePerShow) {
    // A second hide during the animated one ends the hiding at once; the animation's end is then a no-op.
    machine->show(true);
    machine->hide(true);
    EXPECT_EQ(host->ends(), 0);
    machine->hide(true);
    EXPECT_EQ(host->ends(), 1);
    advance(0.5);
    EXPECT_EQ(host->ends(), 1);

    // Two hides waiting for the minimum show time end it once, at the later one's due time.
    machine->setMinShowTime(1.0f);
    machine->show(false);
    advance(0.2);
    machine->hide(false);
    advance(0.2);
    machine->hide(false);
    advance(2);
    EXPECT_EQ(host->ends(), 2);
}

// After the test drops host and machine, the host is freed even though a grace wait and a 0.2 s
// delayed hide were pending. The grace timer kept here has been invalidated.
TEST_F(ProgressHUDTiming, TimersNeverReachADestroyedOverlay) {
    machine->setMinShowTime(1.0f);
    machine->setGraceTime(0.5f);
    machine->setTaskInProgress(true);
    machine->show(false);
    auto grace = machine->graceTimer();
    machine->hideAfterDelay(false, 0.2);
    std::weak_ptr<FakeHost> weakHost = host;
    host.reset();
    machine.reset();
    EXPECT_TRUE(weakHost.expired());
    EXPECT_FALSE(grace->isValid());
    advance(2);  // nothing left to fire, and nothing may touch the freed objects
}

// Values set on a worker are in effect after the join. The box shows when the 0.25 s grace ends
// and stays until 0.25 + 2.0 = 2.25 s, which is 1.99 + 0.01 after the hide.
TEST_F(ProgressHUDTiming, TimingPropertiesMayBeSetFromAnotherThread) {
    std::thread worker([m = machine] {
        m->setGraceTime(0.25f);
        m->setMinShowTime(2.0f);
        m->setTaskInProgress(true);
    });
    worker.join();
    machine->show(false);
    advance(0.25);
    EXPECT_TRUE(host->visible);
    machine->hide(false);
    advance(1.99);
    EXPECT_TRUE(host->visible);
    advance(0.01);
    EXPECT_FALSE(host->visible);
}

}  // namespace
