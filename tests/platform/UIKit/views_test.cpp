/*
 * Covers UIView and its subclasses as seen from outside: subview order, geometry under transforms,
 * coordinate conversion, hit testing, autoresizing and layout, scroll views and their delegates,
 * touch delivery, controls, gesture recognizers and text metrics. Later blocks test per-state
 * button values, image sizing, zoom, code-built nibs, runtime class names and archived geometry.
 * Small subclasses such as CountingView, ScrollRecorder, TouchLog and the delegates record what
 * the toolkit calls on them, and each test compares those records with the expected sequence.
 * Tests that change shared registries or hooks reset them before they return.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "UIKit/UIKit.h"
#include "platform_test_support/main_loop_fixture.h"
#include "platform_test_support/override_checker.h"

namespace {

// Returns raw pointers so the order can be compared with a brace-initialised vector.
std::vector<UIView*> order(const std::shared_ptr<UIView>& v) {
    std::vector<UIView*> out;
    for (const auto& s : v->subviews()) out.push_back(s.get());
    return out;
}

// Counts superview moves and layout passes, so tests can tell a move from a reorder and see which
// views were laid out.
struct CountingView : UIView {
    int moved = 0, layouts = 0;
    void didMoveToSuperview() override { ++moved; }
    void layoutSubviews() override { ++layouts; }
};

TEST(Views, SubviewOrderingOperations) {
    auto parent = UIView::init(), other = UIView::init();
    auto a = std::make_shared<CountingView>(), b = std::make_shared<CountingView>(), c = std::make_shared<CountingView>();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->insertSubviewAtIndex(c, 0);
    EXPECT_EQ(order(parent), (std::vector<UIView*>{c.get(), a.get(), b.get()}));
    // The front is the end of subviews(), so re-adding c moves it from index 0 to the last place.
    parent->addSubview(c);  // re-adding moves to the front
    EXPECT_EQ(order(parent), (std::vector<UIView*>{a.get(), b.get(), c.get()}));
    // c is taken out of the end and placed before a, giving c, a, b.
    parent->insertSubviewBelowSubview(c, a);
    EXPECT_EQ(order(parent), (std::vector<UIView*>{c.get(), a.get(), b.get()}));
    parent->insertSubviewAboveSubview(c, a);
    EXPECT_EQ(order(parent), (std::vector<UIView*>{a.get(), c.get(), b.get()}));
    parent->bringSubviewToFront(a);
    parent->sendSubviewToBack(b);
    EXPECT_EQ(order(parent), (std::vector<UIView*>{b.get(), c.get(), a.get()}));
    // Swapping indices 0 and 2 of b, c, a gives a, c, b.
    parent->exchangeSubviewAtIndex(0, 2);
    EXPECT_EQ(order(parent), (std::vector<UIView*>{a.get(), c.get(), b.get()}));

    other->addSubview(c);  // moves between parents
    EXPECT_EQ(order(parent), (std::vector<UIView*>{a.get(), b.get()}));
    EXPECT_EQ(c->superview(), other);
    // Only the first add and the move to the other parent count; the reorders above call no move
    // hook.
    EXPECT_EQ(c->moved, 2) << "moved in, then to the other parent; reordering is not a move";
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    EXPECT_EQ(c->moved, 3);

    // A cycle, a self-add, an index past the end, and a sibling that is not a subview all throw
    // rather than changing the tree.
    EXPECT_THROW(a->addSubview(parent), NSException) << "a view into its own descendant";
    EXPECT_THROW(a->addSubview(a), NSException);
    EXPECT_THROW(parent->insertSubviewAtIndex(c, 5), NSException);
    EXPECT_THROW(parent->insertSubviewAboveSubview(c, other), NSException) << "sibling not a subview";
    b->setTag(7);
    EXPECT_EQ(parent->viewWithTag(7), b);
}

TEST(Views, FrameBoundsAndCenterUnderTransform) {
    auto v = UIView::initWithFrame(CGRectMake(10, 20, 100, 50));
    EXPECT_EQ(v->center(), CGPointMake(60, 45));
    EXPECT_EQ(v->bounds(), CGRectMake(0, 0, 100, 50));

    // A scale of 2 about the centre (60,45) makes the frame 200×100 centred there, that is, at
    // origin (-40,-5).
    v->setTransform(CGAffineTransformMakeScale(2, 2));
    EXPECT_EQ(v->frame(), CGRectMake(-40, -5, 200, 100)) << "scaled about the centre";
    EXPECT_EQ(v->bounds().size, CGSizeMake(100, 50)) << "bounds ignore the transform";

    // New bounds of 60×40 keep the centre, so the scaled frame is 120×80 at origin (0,5).
    v->setBounds(CGRectMake(0, 0, 60, 40));
    EXPECT_EQ(v->center(), CGPointMake(60, 45)) << "bounds never move the centre";
    EXPECT_EQ(v->frame(), CGRectMake(0, 5, 120, 80));

    // Under scale 2, a 200×100 frame puts the centre at (100,50) and the bounds at half size,
    // 100×50.
    v->setFrame(CGRectMake(0, 0, 200, 100));  // under the transform: centre moves, bounds shrink to match
    EXPECT_EQ(v->center(), CGPointMake(100, 50));
    EXPECT_EQ(v->bounds().size, CGSizeMake(100, 50));

    v->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
    CGRect rotated = v->frame();
    EXPECT_NEAR(rotated.size.width, 50, 1e-9);
    EXPECT_NEAR(rotated.size.height, 100, 1e-9);
    EXPECT_NEAR(CGRectGetMidX(rotated), 100, 1e-9);

    v->setTransform(CGAffineTransformIdentity);
    // With the identity transform and centre (100,50), a 100×50 frame sits at (50,25) whatever the
    // bounds origin is.
    v->setBounds(CGRectMake(30, 40, 100, 50));  // scrolling the bounds origin keeps the frame
    EXPECT_EQ(v->frame(), CGRectMake(50, 25, 100, 50));
}

TEST(Views, ConversionAndHitTestingFollowBoundsOriginAndTransform) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto scroller = UIView::initWithFrame(CGRectMake(10, 10, 200, 200));
    scroller->setBounds(CGRectMake(0, 100, 200, 200));  // scrolled down by 100
    auto cell = UIView::initWithFrame(CGRectMake(0, 150, 50, 50));
    root->addSubview(scroller);
    scroller->addSubview(cell);
    // The scroller's top-left is at (10,10) and its bounds start at y=100. The cell at y=150
    // therefore appears at 10+150-100=60 in root, and its (5,5) becomes (15,65).
    EXPECT_EQ(cell->convertPointToView(CGPointMake(5, 5), root), CGPointMake(15, 65));
    EXPECT_EQ(root->convertPointToView(CGPointMake(15, 65), cell), CGPointMake(5, 5));
    EXPECT_EQ(cell->convertRectToView(cell->bounds(), nullptr), CGRectMake(10, 60, 50, 50));
    EXPECT_EQ(root->hitTest(CGPointMake(15, 65), nullptr), cell);

    auto scaled = UIView::initWithFrame(CGRectMake(100, 300, 20, 20));
    // Scaling the 20×20 view about its centre (110,310) gives a 40×40 area, so root (92,292) maps
    // to ((92-90)/2, (292-290)/2) = (1,1).
    scaled->setTransform(CGAffineTransformMakeScale(2, 2));  // covers 90..130 x 290..330
    root->addSubview(scaled);
    EXPECT_EQ(root->hitTest(CGPointMake(92, 292), nullptr), scaled);
    EXPECT_EQ(scaled->convertPointFromView(CGPointMake(92, 292), root), CGPointMake(1, 1));

    struct Case {
        std::function<void()> change;
        std::shared_ptr<UIView> expected;
    } cases[] = {
        {[&] { cell->setHidden(true); }, scroller},
        {[&] { cell->setAlpha(0.01); }, scroller},
        {[&] { cell->setUserInteractionEnabled(false); }, scroller},
        {[&] { scroller->setUserInteractionEnabled(false); }, root},
    };
    // All four flags are reset before each case, so only the one change under test decides who is
    // hit. A cell that is hidden, nearly transparent or not interactive passes the touch to the
    // scroller, and a non-interactive scroller takes its whole subtree out, leaving the root.
    for (auto& c : cases) {
        cell->setHidden(false);
        cell->setAlpha(1);
        cell->setUserInteractionEnabled(true);
        scroller->setUserInteractionEnabled(true);
        c.change();
        EXPECT_EQ(root->hitTest(CGPointMake(15, 65), nullptr), c.expected);
    }
}

// Counts setBounds calls so the test can show that scrolling goes through the overridden virtual
// method.
struct ScrollRecorder : UIScrollView {
    int boundsCalls = 0;
    void setBounds(CGRect b) override {
        ++boundsCalls;
        UIScrollView::setBounds(b);
    }
};

TEST(Views, BoundsChangeMarksLayoutAndScrollingReachesAnOverriddenSetBounds) {
    auto scroll = std::make_shared<ScrollRecorder>();
    scroll->setFrame(CGRectMake(0, 0, 100, 100));
    auto child = std::make_shared<CountingView>();
    child->setFrame(CGRectMake(10, 10, 80, 30));
    child->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    scroll->addSubview(child);
    scroll->layoutIfNeeded();
    EXPECT_FALSE(scroll->needsLayout());
    // The first layout pass also lays out the newly added child, so its count is 1.
    EXPECT_EQ(child->layouts, 1);

    scroll->setContentSize(CGSizeMake(100, 1000));
    scroll->setContentOffset(CGPointMake(0, 250));
    // One setContentOffset call results in exactly one setBounds call, with the offset as the
    // bounds origin.
    EXPECT_EQ(scroll->boundsCalls, 1);
    EXPECT_EQ(scroll->bounds().origin, CGPointMake(0, 250));
    EXPECT_TRUE(scroll->needsLayout());
    scroll->layoutIfNeeded();
    scroll->setNeedsDisplay();
    EXPECT_FALSE(scroll->needsLayout()) << "needs-display never lays out";

    // The width grows by 50 and the height by 60. The flexible width absorbs the 50 (80→130), and
    // the flexible top margin absorbs the 60 (10→70) while the height stays 30.
    scroll->setFrame(CGRectMake(0, 0, 150, 160));  // width +50, height +60
    EXPECT_EQ(child->frame(), CGRectMake(10, 70, 130, 30)) << "flexible width and top margin take the change";
    EXPECT_TRUE(scroll->needsLayout());
    child->layouts = 0;
    scroll->layoutIfNeeded();
    EXPECT_EQ(child->layouts, 1) << "the child's size changed, so it is laid out too";
}

TEST(Views, ScrollRectToVisibleMakesTheSmallestClampedChange) {
    struct Case {
        CGPoint start;
        CGRect rect;
        CGPoint expected;
    } cases[] = {
        {{0, 0}, {0, 50, 100, 20}, {0, 0}},        // already visible
        {{0, 0}, {0, 250, 100, 20}, {0, 170}},     // below: bottom edge meets
        {{0, 300}, {0, 250, 100, 20}, {0, 250}},   // above: top edge meets
        {{0, 0}, {0, 400, 100, 300}, {0, 400}},    // taller than the view: top aligned
        {{0, 0}, {0, 950, 100, 100}, {0, 900}},    // clamped to the content end
        {{0, 500}, {0, -30, 100, 10}, {0, -20}},   // clamped to the top inset
        {{0, 0}, {150, 0, 40, 10}, {90, 0}},       // horizontally too
    };
    // Every case uses a 100×100 view over 200×1000 content with a 20-point top inset. The offset
    // therefore ranges from -20 to 900 vertically and from 0 to 100 horizontally. For example, a
    // rect at 250..270 seen from offset 0 needs 270-100=170.
    for (const auto& c : cases) {
        auto scroll = UIScrollView::initWithFrame(CGRectMake(0, 0, 100, 100));
        scroll->setContentSize(CGSizeMake(200, 1000));
        scroll->setContentInset(UIEdgeInsetsMake(20, 0, 0, 0));
        scroll->setContentOffset(c.start);
        scroll->scrollRectToVisible(c.rect, true);
        EXPECT_EQ(scroll->contentOffset(), c.expected) << c.rect.origin.y << "," << c.rect.origin.x;
    }
}

// A bar laid over a scroll view at rest pushes its content down instead of covering it; a scrolled view
// keeps its place, and so does one the person is dragging.
TEST(Views, AnInsetChangeMovesOnlyAViewRestingAtItsEdge) {
    struct Case {
        CGPoint start;
        bool dragging;
        CGPoint expected;
    } cases[] = {
        {{0, 0}, false, {-5, -46}},      // at the top: follows the inset
        {{0, 120}, false, {-5, 120}},    // scrolled down: kept
        {{0, 0}, true, {0, 0}},          // under the finger: kept
    };
    for (const auto& c : cases) {
        auto scroll = UIScrollView::initWithFrame(CGRectMake(0, 0, 100, 100));
        scroll->setContentSize(CGSizeMake(100, 1000));
        scroll->setContentOffset(c.start);
        scroll->setDragging(c.dragging);
        scroll->setContentInset(UIEdgeInsetsMake(46, 5, 0, 0));
        EXPECT_EQ(scroll->contentOffset(), c.expected) << c.start.y << (c.dragging ? " dragging" : "");
    }
    auto scroll = UIScrollView::initWithFrame(CGRectMake(0, 0, 100, 100));
    scroll->setContentInset(UIEdgeInsetsMake(46, 0, 0, 0));
    scroll->setContentInset(UIEdgeInsetsMake(66, 0, 0, 0));
    // A view resting at the old -46 top counts as at rest and follows the new inset to -66.
    EXPECT_EQ(scroll->contentOffset().y, -66) << "from one resting top to the next";
}

// Logs each callback with the offset and dragging state, and on willEndDragging moves the target
// offset to 100.
struct DragDelegate : NSObject, UIScrollViewDelegate {
    std::vector<std::string> calls;
    bool scrollViewDidScroll(UIScrollView& s) override {
        calls.push_back("scroll " + std::to_string(static_cast<int>(s.contentOffset().y)) + (s.isDragging() ? " dragging" : ""));
        return true;
    }
    bool scrollViewWillBeginDragging(UIScrollView&) override {
        calls.push_back("willBeginDragging");
        return true;
    }
    bool scrollViewWillEndDragging(UIScrollView&, CGPoint, CGPoint* target) override {
        calls.push_back("willEndDragging");
        target->y = 100;  // snap
        return true;
    }
    bool scrollViewDidEndDragging(UIScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "didEndDragging decelerate" : "didEndDragging");
        return true;
    }
    bool scrollViewDidEndDecelerating(UIScrollView&) override {
        calls.push_back("didEndDecelerating");
        return true;
    }
};

// The expected log has one dragging scroll per played point, then willEnd (where the target
// becomes 100), an end with deceleration, one non-dragging scroll at the snapped 100, and
// didEndDecelerating. Dragging is off afterwards.
TEST(Views, PlayedDragCallsTheDelegateInOrder) {
    auto scroll = UIScrollView::initWithFrame(CGRectMake(0, 0, 100, 100));
    auto delegate = std::make_shared<DragDelegate>();
    scroll->setDelegate(delegate);
    vb::playDrag(*scroll, {CGPointMake(0, 30), CGPointMake(0, 60)}, CGPointMake(0, 2));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willBeginDragging", "scroll 30 dragging", "scroll 60 dragging",
                                                         "willEndDragging", "didEndDragging decelerate", "scroll 100",
                                                         "didEndDecelerating"}));
    EXPECT_FALSE(scroll->isDragging());
}

// A view that records a phase and passes it on, as the toolkit's cells do.
struct TouchLog : UIView {
    std::string name;
    std::vector<std::string>* log;
    bool forward = true;
    void touchesBegan(const UITouchSet& t, UIEvent* e) override {
        log->push_back(name + " began");
        if (forward) UIView::touchesBegan(t, e);
    }
    void touchesEnded(const UITouchSet& t, UIEvent* e) override {
        // The location is in this view's own coordinates, so a tap at window (110,105) reads
        // (10,5) in the cell at (100,100).
        CGPoint p = t.front()->locationInView(self<UIView>());
        log->push_back(name + " ended " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)));
        if (forward) UIView::touchesEnded(t, e);
    }
};

// Records the end phase and does not call the base, so the chain stops at the controller.
struct LoggingController : UIViewController {
    std::vector<std::string>* log;
    void touchesEnded(const UITouchSet&, UIEvent*) override { log->push_back("controller ended"); }
};

TEST(Touches, DeepestInteractiveViewFirstThenUpTheChain) {
    std::vector<std::string> log;
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto controller = std::make_shared<LoggingController>();
    controller->log = &log;
    auto root = std::make_shared<TouchLog>();
    root->name = "root";
    root->log = &log;
    root->setFrame(window->bounds());
    controller->setView(root);
    window->setRootViewController(controller);
    auto cell = std::make_shared<TouchLog>();
    cell->name = "cell";
    cell->log = &log;
    cell->setFrame(CGRectMake(100, 100, 50, 50));
    root->addSubview(cell);
    auto label = UILabel::initWithFrame(CGRectMake(0, 0, 50, 20));  // not interactive: the cell gets it
    cell->addSubview(label);

    window->tap(CGPointMake(110, 105));
    // Began goes from the cell to the root only, since the controller does not override
    // touchesBegan. Ended goes from the cell to the root to the controller, each reporting the
    // point in its own coordinates.
    EXPECT_EQ(log, (std::vector<std::string>{"cell began", "root began", "cell ended 10,5", "root ended 110,105", "controller ended"}));

    log.clear();
    cell->forward = false;
    window->tap(CGPointMake(120, 120));
    // With forwarding off, the cell alone sees both phases.
    EXPECT_EQ(log, (std::vector<std::string>{"cell began", "cell ended 20,20"}));
}

TEST(Touches, ButtonsTrackTouchesAndTapRecognizersFire) {
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(10, 10, 100, 40));
    window->addSubview(button);
    std::vector<std::string> events;
    auto target = std::make_shared<NSObject>();
    // The down handler checks that the button is already highlighted when TouchDown fires.
    button->addTarget(target.get(), [&](UIControl& c) { events.push_back(c.isHighlighted() ? "down(highlighted)" : "down"); },
                      UIControlEventTouchDown);
    button->addTarget(target.get(), [&](UIControl&) { events.push_back("up inside"); }, UIControlEventTouchUpInside);
    button->addTarget(target.get(), [&](UIControl&) { events.push_back("exit"); }, UIControlEventTouchDragExit);
    button->addTarget(target.get(), [&](UIControl&) { events.push_back("up outside"); }, UIControlEventTouchUpOutside);

    window->tap(CGPointMake(20, 20));
    // A touch that starts on the button and ends far outside gives exit and then up outside, and
    // leaves the button unhighlighted.
    window->sendTouch(UITouchPhaseBegan, CGPointMake(20, 20));
    window->sendTouch(UITouchPhaseMoved, CGPointMake(300, 400));
    window->sendTouch(UITouchPhaseEnded, CGPointMake(300, 400));
    EXPECT_EQ(events, (std::vector<std::string>{"down(highlighted)", "up inside", "down(highlighted)", "exit", "up outside"}));
    EXPECT_FALSE(button->isHighlighted());

    button->setEnabled(false);
    events.clear();
    window->tap(CGPointMake(20, 20));
    EXPECT_TRUE(events.empty()) << "a disabled control ignores touches";
    button->setEnabled(true);
    // Removing for all events drops every handler, so the manual send afterwards reaches nobody.
    button->removeTarget(target.get(), UIControlEventAllEvents);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_TRUE(events.empty());

    auto panel = UIView::initWithFrame(CGRectMake(0, 100, 320, 100));
    window->addSubview(panel);
    int taps = 0;
    // The recognizer needs two taps. The first single tap does not fire it, and the touch sent
    // with tap count 2 does.
    auto tap = UITapGestureRecognizer::initWithTarget(nullptr, [&](UIGestureRecognizer& g) {
        ++taps;
        EXPECT_EQ(g.locationInView(nullptr), CGPointMake(50, 30));
    });
    tap->setNumberOfTapsRequired(2);
    panel->addGestureRecognizer(tap);
    window->tap(CGPointMake(50, 130));  // one tap: not enough
    window->sendTouch(UITouchPhaseBegan, CGPointMake(50, 130), 2);
    window->sendTouch(UITouchPhaseEnded, CGPointMake(50, 130), 2);
    EXPECT_EQ(taps, 1);
    // A disabled recognizer does not fire even when a tap is simulated on it.
    tap->setEnabled(false);
    tap->simulateTap();
    EXPECT_EQ(taps, 1);
}

TEST(Text, FixedMetricsAndWrapping) {
    auto font = UIFont::boldSystemFontOfSize(17);
    // The fixed metrics give an advance of half the point size per character. "Saving photo to
    // disk..." has 23 characters at 8.5 each, which is 195.5.
    EXPECT_EQ(font->lineHeight(), 20);
    EXPECT_EQ(UIStringDrawing::sizeWithFont("Saving photo to disk...", font), CGSizeMake(195.5, 20));
    auto small = UIFont::systemFontOfSize(10);  // 5 points a character, 12 a line
    // At 5 points a character, "one two" fits in 40 at 35 points. "abcdefghij" at width 20 breaks
    // every 4 characters.
    EXPECT_EQ(UIStringDrawing::wrap("one two three", small, 40), (std::vector<std::string>{"one two", "three"}));
    EXPECT_EQ(UIStringDrawing::wrap("abcdefghij", small, 20), (std::vector<std::string>{"abcd", "efgh", "ij"}));
    // The height limit of 5 does not cut the result: two wrapped lines of 12 give 24.
    EXPECT_EQ(UIStringDrawing::boundingRectWithSize("one two three", CGSizeMake(40, 5), small), CGRectMake(0, 0, 35, 24));
    // Here the limit is 12, one line high, so only the first line's 35×12 is reported.
    EXPECT_EQ(UIStringDrawing::sizeWithFont("one two three", small, CGSizeMake(40, 12), NSLineBreakByWordWrapping), CGSizeMake(35, 12));
    EXPECT_EQ(UIStringDrawing::sizeWithFont("", small), CGSizeZero);

    auto label = UILabel::initWithFrame(CGRectMake(0, 0, 40, 100));
    label->setFont(small);
    label->setText("one two three four");
    label->setNumberOfLines(2);
    // Two lines at width 40 show "one two" and "three", and "four" is left out.
    EXPECT_EQ(label->displayedLines(), (std::vector<std::string>{"one two", "three"}));
    label->setNumberOfLines(0);
    // With no line limit, sizeToFit gives three lines of 12 (36) and the widest line (35).
    label->sizeToFit();
    EXPECT_EQ(label->bounds().size, CGSizeMake(35, 36)) << "wrapped to its own width";
}

}  // namespace

namespace {

TEST(Buttons, PerStateValuesFallBackToNormal) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    auto red = UIColor::redColor(), blue = UIColor::blueColor();
    button->setTitle("Share", UIControlStateNormal);
    button->setTitle("Sharing", UIControlStateHighlighted);
    button->setTitleColor(red, UIControlStateNormal);
    button->setTitleColor(blue, UIControlStateSelected);
    struct Case {
        bool highlighted, selected, enabled;
        const char* title;
        std::shared_ptr<UIColor> color;
    } cases[] = {
        {false, false, true, "Share", red},
        {true, false, true, "Sharing", red},
        {false, true, true, "Share", blue},
        {true, true, true, "Sharing", red},  // the highlighted title wins over the selected colour's absence
        {false, false, false, "Share", red},
    };
    cases[3].color = blue;
    // Each case sets the three flags, then checks the current title, the colour looked up for the
    // combined state, and the title label's text.
    for (const auto& c : cases) {
        button->setHighlighted(c.highlighted);
        button->setSelected(c.selected);
        button->setEnabled(c.enabled);
        EXPECT_EQ(button->currentTitle(), c.title);
        EXPECT_EQ(button->titleColorForState(button->state()), c.color);
        EXPECT_EQ(button->titleLabel()->text(), c.title) << "the label follows the state";
    }
}

// An image larger than the button is shrunk into its content box; a smaller one keeps its size, centred.
TEST(Buttons, AnImageLargerThanTheButtonIsShrunkIntoIt) {
    // Returns an empty image of the given size at scale 1, since only its size matters here.
    auto imageOf = [](CGFloat w, CGFloat h) {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), false, 1);
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        return image;
    };
    const struct {
        CGSize image;
        CGRect expected;
    } cases[] = {
        {{260, 260}, CGRectMake(0, 0, 50, 50)},
        {{260, 20}, CGRectMake(0, 15, 50, 20)},
        {{24, 24}, CGRectMake(13, 13, 24, 24)},
    };
    // In a 50×50 button, each side longer than 50 is cut to 50, and the result is centred. So
    // 260×20 becomes 50×20 at y=(50-20)/2=15, and 24×24 sits at (50-24)/2=13.
    for (const auto& c : cases) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(0, 0, 50, 50));
        button->setImage(imageOf(c.image.width, c.image.height), UIControlStateNormal);
        button->layoutIfNeeded();
        EXPECT_EQ(button->imageView()->frame(), c.expected) << c.image.width << " x " << c.image.height;
    }
}

// Supplies the view to zoom and counts the zoom callbacks.
struct ZoomDelegate : NSObject, UIScrollViewDelegate {
    std::shared_ptr<UIView> content;
    int zooms = 0;
    std::optional<std::shared_ptr<UIView>> viewForZoomingInScrollView(UIScrollView&) override { return content; }
    bool scrollViewDidZoom(UIScrollView&) override {
        ++zooms;
        return true;
    }
};

TEST(Views, ZoomScalesTheDelegatesViewWithinLimits) {
    auto scroll = UIScrollView::initWithFrame(CGRectMake(0, 0, 100, 100));
    auto delegate = std::make_shared<ZoomDelegate>();
    delegate->content = UIView::initWithFrame(CGRectMake(0, 0, 100, 100));
    scroll->addSubview(delegate->content);
    scroll->setDelegate(delegate);
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(3);
    // A request for 5 is held to the maximum of 3, which scales the 100×100 content, and the
    // content size with it, to 300×300.
    scroll->setZoomScale(5);
    EXPECT_EQ(scroll->zoomScale(), 3) << "clamped to the maximum";
    EXPECT_EQ(scroll->contentSize(), CGSizeMake(300, 300));
    EXPECT_EQ(delegate->content->frame(), CGRectMake(0, 0, 300, 300));
    // Fitting a 50-point square into the 100-point view needs scale 100/50=2, and the rect's
    // origin then lands at 50*2=100.
    scroll->zoomToRect(CGRectMake(50, 50, 50, 50), false);
    EXPECT_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(100, 100));
    EXPECT_EQ(delegate->zooms, 2);
}

// Built with a nib name; view() asks the nib registry for that name.
struct NibScreen : UIViewController {
    using UIViewController::UIViewController;
    std::shared_ptr<UILabel> titleOutlet;
};

struct AwakeView : UIView {
    bool awoke = false;
    void awakeFromNib() override { awoke = true; }
};

TEST(Nibs, ControllersBuildTheirNamedNibsInCode) {
    // The builder gets the owning controller, fills its outlet and returns the top-level objects.
    // The first of these becomes the controller's view and has awakeFromNib called on it.
    UINib::registerNib("NibScreen", [](const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
        auto screen = std::dynamic_pointer_cast<NibScreen>(owner);
        auto root = std::make_shared<AwakeView>();
        screen->titleOutlet = UILabel::initWithFrame(CGRectMake(0, 0, 100, 20));
        root->addSubview(screen->titleOutlet);
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
    auto screen = std::make_shared<NibScreen>("NibScreen");
    auto root = std::dynamic_pointer_cast<AwakeView>(screen->view());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->awoke);
    EXPECT_EQ(screen->titleOutlet->superview(), root);
    EXPECT_EQ(UINib::nibWithNibName("Missing", nullptr), nullptr);
    // A controller whose nib name is not registered still gets a plain view.
    EXPECT_TRUE(std::make_shared<NibScreen>("Missing")->view()) << "no nib: a plain view";
    // Unregistering keeps this registration from reaching other tests.
    UINib::unregisterNib("NibScreen");
}

}  // namespace

namespace {

TEST(Runtime, UIKitClassesAreKnownByName) {
    auto scroll = UIScrollView::initWithFrame(CGRectZero);
    EXPECT_EQ(scroll->className(), "UIScrollView");
    EXPECT_TRUE(scroll->isKindOfClass(NSClassFromString("UIView")));
    EXPECT_TRUE(scroll->isKindOfClass(NSClassFromString("UIResponder")));
    EXPECT_FALSE(scroll->isKindOfClass(NSClassFromString("UIControl")));
    EXPECT_TRUE(NSClassFromString("UIDynamicBehavior"));
    EXPECT_FALSE(NSClassFromString("UICollectionView")) << "the platform's collection view does not exist here";
    EXPECT_TRUE(UIScreen::mainScreen()->respondsToSelector("scale"));
}

// Each built-in class must report its own name and the expected superclass.
TEST(Runtime, EveryClassNamesItselfAndSubclassesAnswerAsTheirBase) {
    struct Case {
        Class cls;
        const char* name;
        const char* superclass;
    } cases[] = {
        {UIResponder::objcClass(), "UIResponder", "NSObject"},
        {UIViewController::objcClass(), "UIViewController", "UIResponder"},
        {UINavigationController::objcClass(), "UINavigationController", "UIViewController"},
        {UIScrollView::objcClass(), "UIScrollView", "UIView"},
        {UILabel::objcClass(), "UILabel", "UIView"},
        {UIImageView::objcClass(), "UIImageView", "UIView"},
        {UIButton::objcClass(), "UIButton", "UIControl"},
        {UIWindow::objcClass(), "UIWindow", "UIView"},
        {UIApplication::objcClass(), "UIApplication", "UIResponder"},
        {UIScreen::objcClass(), "UIScreen", "NSObject"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.cls) << c.name;
        EXPECT_EQ(NSStringFromClass(c.cls), c.name);
        EXPECT_EQ(NSStringFromClass(class_getSuperclass(c.cls)), c.superclass);
    }
    // A controller subclass nobody registered is still a view controller (made before any view exists).
    class Screen : public UIViewController {};
    auto screen = std::make_shared<Screen>();
    EXPECT_EQ(screen->getClass(), UIViewController::objcClass());
    EXPECT_TRUE(screen->isKindOfClass(NSClassFromString("UIResponder")));
    EXPECT_FALSE(screen->isKindOfClass(UIView::objcClass()));
}

TEST(Runtime, ScaleIsAnsweredOnlyWhileTheScreenSaysSo) {
    auto screen = UIScreen::mainScreen();
    // respondsToSelector for "scale" follows the screen's flag. The test leaves the flag set to
    // true.
    screen->setAnswersScale(false);
    EXPECT_FALSE(screen->respondsToSelector("scale"));
    screen->setAnswersScale(true);
    EXPECT_TRUE(screen->respondsToSelector("scale"));
    EXPECT_TRUE(UIDevice::currentDevice()->respondsToSelector("userInterfaceIdiom"));
}

TEST(Runtime, EveryRegisteredClassImplementsWhatItRegisters) {
    // Registers the classes first, so the check below covers all of them.
    UIKitRegisterClasses();
    EXPECT_THAT(vb::test::registeredSelectorProblemsInEveryClass(), ::testing::IsEmpty());
}

}  // namespace

namespace {

// Reads an archiver's encoded data back through a fresh unarchiver, as a stored archive would be
// read.
std::shared_ptr<NSKeyedUnarchiver> readBack(const NSKeyedArchiver& archiver) {
    return NSKeyedUnarchiver::unarchiverWithData(*archiver.encodedData());
}

}  // namespace

// Geometry goes into an archive as text and comes back exactly; text of another shape, or with numbers that
// are not finite, fails the reader and reads as zero.
TEST(ViewArchives, GeometryRoundTripsAndDamagedTextFails) {
    auto archiver = NSKeyedArchiver::archiver();
    encodeCGPoint(*archiver, CGPointMake(-3.5, 1e20), "point");
    encodeCGSize(*archiver, CGSizeMake(0.1, 1.0 / 3), "size");
    encodeCGRect(*archiver, CGRectMake(1, 2, 3, 4.25), "rect");
    encodeUIEdgeInsets(*archiver, UIEdgeInsetsMake(1, -2, 3e-5, 4), "insets");
    // A rect is stored as nested brace text, which is what the reader below must parse back.
    EXPECT_EQ(archiver->decodeObjectForKey("rect").stringValue(), "{{1, 2}, {3, 4.25}}");
    const auto reader = readBack(*archiver);
    EXPECT_EQ(decodeCGPointForKey(*reader, "point"), CGPointMake(-3.5, 1e20));
    EXPECT_EQ(decodeCGSizeForKey(*reader, "size"), CGSizeMake(0.1, 1.0 / 3));
    EXPECT_EQ(decodeCGRectForKey(*reader, "rect"), CGRectMake(1, 2, 3, 4.25));
    EXPECT_EQ(decodeUIEdgeInsetsForKey(*reader, "insets"), UIEdgeInsetsMake(1, -2, 3e-5, 4));
    // A missing key reads as zero without setting an error.
    EXPECT_EQ(decodeCGSizeForKey(*reader, "absent"), CGSizeZero);
    EXPECT_FALSE(reader->error());

    // Each value is malformed text, text with the wrong number of parts, non-finite or hex
    // numbers, text followed by extra characters, or a value that is not text. Each must read as
    // zero and set an error naming the key.
    for (const Value& damaged : {Value("{1, 2"), Value("{1, 2, 3}"), Value("{1, inf}"), Value("{nan, 1}"),
                                 Value("{1, 2} x"), Value("{0x10, 2}"), Value(5), Value(NSArray::with({1, 2}))}) {
        SCOPED_TRACE(damaged.description());
        auto a = NSKeyedArchiver::archiver();
        a->encodeObject(damaged, "UIItemSize");
        const auto r = readBack(*a);
        EXPECT_EQ(decodeCGSizeForKey(*r, "UIItemSize"), CGSizeZero);
        ASSERT_TRUE(r->error());
        EXPECT_NE(r->error()->localizedDescription().find("UIItemSize"), std::string::npos);
    }
}

// A view from an archive: bounds, centre, resizing and its archived subviews, which are plain views only.
TEST(ViewArchives, ViewsDecodeTheirGeometryAndPlainSubviews) {
    auto child = NSKeyedArchiver::archiver();
    encodeCGRect(*child, CGRectMake(0, 0, 10, 10), "UIBounds");
    auto archiver = NSKeyedArchiver::archiver();
    // Bounds 100×50 with centre (60,45) give the frame (10,20,100,50).
    encodeCGRect(*archiver, CGRectMake(0, 0, 100, 50), "UIBounds");
    encodeCGPoint(*archiver, CGPointMake(60, 45), "UICenter");
    archiver->encodeInteger(18, "UIAutoresizingMask");
    child->values()->setObject("UIView", NSCoder::kClassKey);
    // The same child archive is listed twice, so two subviews come back.
    archiver->encodeObject(NSArray::with({child->values(), child->values()}), "UISubviews");
    const auto view = UIView::initWithCoder(*readBack(*archiver));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->frame(), CGRectMake(10, 20, 100, 50));
    EXPECT_EQ(view->autoresizingMask(), 18u);
    ASSERT_EQ(view->subviews().size(), 2u);
    EXPECT_EQ(view->subviews()[1]->bounds(), CGRectMake(0, 0, 10, 10));

    // The subview archive is relabelled with a different class. Decoding then fails, and the error
    // names the UISubviews key.
    child->values()->setObject("UIWebView", NSCoder::kClassKey);
    const auto foreign = readBack(*archiver);
    EXPECT_EQ(UIView::initWithCoder(*foreign), nullptr);
    ASSERT_TRUE(foreign->error());
    EXPECT_NE(foreign->error()->localizedDescription().find("UISubviews"), std::string::npos);
}
