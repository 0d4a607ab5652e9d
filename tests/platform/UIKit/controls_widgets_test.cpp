/*
 * Checks widget geometry and event sending without a main-loop fixture. The areas are UISlider
 * track and thumb rectangles, clamping and played drags, UISwitch sizing and taps, and
 * UIPickerView's data source and delegate, its selection bounds, and drawing that stays inside the
 * wheel. EventLog attaches one closure per control event and records the event names in the order
 * they are sent. Albums acts as both data source and delegate for the pickers, and subclasses of
 * it change only the row height. The rendering tests draw a white window with vb::renderView and
 * count pixels whose red channel is below 200 as ink.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UIKit/UIKit.h"

namespace {

// Builds a w×h image from a new RGBA bitmap context. The tests use it only for its size.
std::shared_ptr<UIImage> blankImage(size_t w, size_t h) {
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(
        CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast)));
}

// Records the control events it is sent, by name.
struct EventLog {
    // Event names in the order the control sent them.
    std::vector<std::string> events;
    // Registers four closures with no target. Each closure captures this, so the log must outlive
    // any event the control sends.
    void watch(UIControl& control) {
        const std::pair<NSUInteger, const char*> names[] = {{UIControlEventTouchDown, "down"},
                                                            {UIControlEventValueChanged, "changed"},
                                                            {UIControlEventTouchUpInside, "up inside"},
                                                            {UIControlEventTouchUpOutside, "up outside"}};
        for (auto [event, name] : names) control.addTarget(nullptr, [this, name = std::string(name)](UIControl&) { events.push_back(name); }, event);
    }
};

// The track is the full 200-point width. A 28-point thumb leaves 172 points of travel over the
// range of 200, so 0 maps to 86, 50 maps to 129, and values past either end are held at 0 or 172.
TEST(Slider, ThumbRectsAtMinimumMiddleAndMaximum) {
    auto slider = UISlider::initWithFrame(CGRectMake(0, 0, 200, 31));
    slider->setMinimumValue(-100);
    slider->setMaximumValue(100);
    const CGRect track = slider->trackRectForBounds(slider->bounds());
    EXPECT_EQ(track, CGRectMake(0, 15, 200, 2));
    struct Case {
        float value;
        CGFloat x;
    };
    // The thumb's left edge travels 200 - 28 points over the range; values outside it stay at the ends.
    const Case cases[] = {{-100, 0}, {0, 86}, {100, 172}, {50, 129}, {-250, 0}, {900, 172}};
    // The whole rectangle is compared, and the value is added to the failure message.
    for (auto c : cases) EXPECT_EQ(slider->thumbRectForBounds(slider->bounds(), track, c.value), CGRectMake(c.x, 2, 28, 28)) << c.value;

    slider->setThumbImage(blankImage(20, 24), UIControlStateNormal);
    slider->setMinimumTrackImage(blankImage(4, 6), UIControlStateNormal);
    // The track takes the 6-point height of the track image, centred in the 31-point height. (31 −
    // 6) / 2 = 12.5 comes out as 13.
    const CGRect imageTrack = slider->trackRectForBounds(slider->bounds());
    EXPECT_EQ(imageTrack, CGRectMake(0, 13, 200, 6)) << "as high as the track image";
    // The thumb takes the image's 20×24 size. Travel becomes 180, so the middle value sits at x
    // 90, and (31 − 24) / 2 = 3.5 comes out as 4.
    EXPECT_EQ(slider->thumbRectForBounds(slider->bounds(), imageTrack, 0), CGRectMake(90, 4, 20, 24)) << "the thumb image's size";
}

// Out-of-range values are held at the ends, infinities included, and NaN becomes the minimum.
TEST(Slider, ValuesAreClampedAndNotANumberIsTheMinimum) {
    auto slider = UISlider::initWithFrame(CGRectMake(0, 0, 200, 31));
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    struct Case {
        float in, out;
    };
    const Case cases[] = {{42, 42}, {-5, 0}, {150, 100}, {NAN, 0}, {INFINITY, 100}, {-INFINITY, 0}};
    for (auto c : cases) {
        // Passing animated as true still makes value() return the clamped value straight away.
        slider->setValue(c.in, true);
        EXPECT_EQ(slider->value(), c.out) << c.in;
    }
    slider->setValue(80);
    // The value 80 is above the new maximum 50, so it drops to 50.
    slider->setMaximumValue(50);
    EXPECT_EQ(slider->value(), 50) << "a lower maximum pulls the value in";
    // A minimum of 70 above the maximum of 50 lifts the maximum to 70, and the value 50 follows it
    // up to 70.
    slider->setMinimumValue(70);
    EXPECT_EQ(slider->maximumValue(), 70) << "a minimum above the maximum raises it";
    EXPECT_EQ(slider->value(), 70);
}

// The played points are thumb-centre x positions. Value 0 puts the centre at 86 + 14 = 100.
TEST(Slider, DragSendsDownThenAChangePerMoveThenUp) {
    auto slider = UISlider::initWithFrame(CGRectMake(0, 0, 200, 31));
    slider->setMinimumValue(-100);
    slider->setMaximumValue(100);
    slider->setValue(0);
    EventLog log;
    log.watch(*slider);
    // Thumb centre at 100; 43 points of the 172-point travel are a quarter of the range.
    vb::playSliderDrag(*slider, {100, 110, 130, 143});
    // The first point sends down, each of the three later points sends one changed, and the
    // release sends up inside. 143 − 100 = 43 points, which is 43/172 = a quarter of the 200-point
    // range, so the value moves from 0 to 50.
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "changed", "changed", "changed", "up inside"}));
    EXPECT_FLOAT_EQ(slider->value(), 50);
    // x 600 lies far past the end of travel, so the value stops at the maximum, 100.
    vb::playSliderDrag(*slider, {143, 600});
    EXPECT_EQ(slider->value(), 100) << "the thumb stops at the end";

    // A non-continuous slider sends a single changed, at release, however many moves come before
    // it.
    slider->setContinuous(false);
    log.events.clear();
    // 186 is the thumb centre at value 100 (172 + 14), so the drag starts on the thumb.
    vb::playSliderDrag(*slider, {186, 150, 100});
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "changed", "up inside"}));
    log.events.clear();
    // A disabled slider sends no events at all.
    slider->setEnabled(false);
    vb::playSliderDrag(*slider, {100, 0});
    EXPECT_TRUE(log.events.empty());
}

// A switch ignores the size it is given and keeps only its origin. setOn called in code sends
// nothing. A tap at (220, 110), inside 200–251 × 100–131, turns it off and sends down, changed and
// up inside.
TEST(Switch, ATapFlipsItAndSetOnSendsNothing) {
    UIApplication::sharedApplication()->reset();
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto toggle = UISwitch::initWithFrame(CGRectMake(200, 100, 10, 10));
    EXPECT_EQ(toggle->frame(), CGRectMake(200, 100, 51, 31)) << "a switch has one size";
    window->addSubview(toggle);
    EventLog log;
    log.watch(*toggle);
    toggle->setOn(true, false);
    EXPECT_TRUE(log.events.empty());
    window->tap(CGPointMake(220, 110));
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(log.events, (std::vector<std::string>{"down", "changed", "up inside"}));
}

// Two wheels of 5 and 3 rows, 40-point rows, and titles of the form "album <component>.<row>".
// rows is public so a test can change the counts before reloading. picked records each delegate
// selection as "component.row".
class Albums : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    std::vector<NSInteger> rows{5, 3};
    std::vector<std::string> picked;
    NSInteger numberOfComponentsInPickerView(UIPickerView&) override { return static_cast<NSInteger>(rows.size()); }
    NSInteger numberOfRowsInComponent(UIPickerView&, NSInteger c) override { return rows[c]; }
    std::optional<std::string> titleForRow(UIPickerView&, NSInteger r, NSInteger c) override {
        return "album " + std::to_string(c) + "." + std::to_string(r);
    }
    std::optional<CGFloat> rowHeightForComponent(UIPickerView&, NSInteger) override { return 40; }
    bool didSelectRow(UIPickerView&, NSInteger r, NSInteger c) override {
        picked.push_back(std::to_string(c) + "." + std::to_string(r));
        return true;
    }
};

// A zero frame gets a 320×216 picker. Each of the two components gets half the width, 160 points,
// with the delegate's 40-point row height.
TEST(Picker, APickedRowReachesTheDelegate) {
    UIApplication::sharedApplication()->reset();
    auto albums = std::make_shared<Albums>();
    auto picker = UIPickerView::initWithFrame(CGRectZero);
    EXPECT_EQ(picker->bounds().size, CGSizeMake(320, 216));
    picker->setDataSource(albums);
    picker->setDelegate(albums);
    EXPECT_EQ(picker->numberOfComponents(), 2);
    EXPECT_EQ(picker->numberOfRowsInComponent(0), 5);
    EXPECT_EQ(picker->rowSizeForComponent(1), CGSizeMake(160, 40));
    EXPECT_EQ(picker->titleForRow(2, 0), "album 0.2");

    // selectRow moves the selection without calling the delegate. vb::pickRow does call it.
    picker->selectRow(2, 0, false);
    EXPECT_EQ(picker->selectedRowInComponent(0), 2);
    EXPECT_TRUE(albums->picked.empty()) << "selecting in code tells nobody";
    vb::pickRow(*picker, 4, 0);
    EXPECT_EQ(albums->picked, (std::vector<std::string>{"0.4"}));

    // A tap one row below the middle of the right wheel picks the next row there.
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    window->addSubview(picker);
    // The wheel's middle is at 216 / 2 = 108, so y 148 is one 40-point row below it. x 240 is in
    // the right half, component 1, which moves from row 0 to row 1.
    window->tap(CGPointMake(240, 108 + 40));
    EXPECT_EQ(picker->selectedRowInComponent(1), 1);
    EXPECT_EQ(albums->picked.back(), "1.1");

    // Row 5 is past the last of 5 rows, component 2 does not exist, and row −1 is negative, so
    // each call throws.
    EXPECT_THROW(picker->selectRow(5, 0, false), NSException);
    EXPECT_THROW(picker->selectRow(0, 2, false), NSException);
    EXPECT_THROW(picker->selectRow(-1, 1, false), NSException);
    // After the reload, component 0's selection at row 4 drops to 1, the last of its 2 rows.
    // Component 1 now has no rows and reports −1.
    albums->rows = {2, 0};
    picker->reloadAllComponents();
    EXPECT_EQ(picker->selectedRowInComponent(0), 1) << "moved to the last row left";
    EXPECT_EQ(picker->selectedRowInComponent(1), -1) << "no rows, no selection";
}

// Rows of 42 points in a 216-point wheel: the ones half in view are cut at its edges, so nothing lands on
// the buttons under the wheel or the screen above it.
TEST(Picker, RowsAreDrawnOnlyInsideTheWheel) {
    // With 40 rows of 42 points and row 20 selected, there are rows above and below the middle
    // that reach past the wheel's edges.
    struct Tall : Albums {
        std::optional<CGFloat> rowHeightForComponent(UIPickerView&, NSInteger) override { return 42; }
    };
    auto tall = std::make_shared<Tall>();
    tall->rows = {40};
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    window->setBackgroundColor(UIColor::whiteColor());
    // The wheel covers y 132 to 348 of the 480-point window.
    auto picker = UIPickerView::initWithFrame(CGRectMake(0, 132, 320, 216));
    picker->setDataSource(tall);
    picker->setDelegate(tall);
    picker->selectRow(20, 0, false);
    window->addSubview(picker);
    auto bitmap = vb::renderView(window, 1.0);
    ASSERT_TRUE(bitmap);
    // Counts dark pixels across the full width for rows y0 up to, but not including, y1.
    auto ink = [&](size_t y0, size_t y1) {
        int n = 0;
        for (size_t y = y0; y < y1; ++y)
            for (size_t x = 0; x < 320; ++x) n += vb::pixelAt(bitmap, x, y).r < 200;
        return n;
    };
    // The selected row's band runs from 108 − 21 = 87 to 129 inside the wheel. Rows 90–126 stay
    // clear of its edges.
    EXPECT_GT(ink(132 + 90, 132 + 126), 30) << "the selected row";
    EXPECT_GT(ink(132, 132 + 20), 0) << "the rows near the top";
    EXPECT_EQ(ink(0, 132), 0) << "above the wheel";
    EXPECT_EQ(ink(132 + 216, 480), 0) << "below the wheel";
}

// A wheel shows each of its rows once: three rows, none repeated above or below them, whichever is selected.
// (A wheel that seems endless gets its repeats from a data source that lists its rows many times.)
TEST(Picker, AWheelShowsEachRowOnce) {
    // Three 42-point rows, so there is nothing to repeat above or below them.
    struct Three : Albums {
        std::optional<CGFloat> rowHeightForComponent(UIPickerView&, NSInteger) override { return 42; }
    };
    auto three = std::make_shared<Three>();
    three->rows = {3};
    // Bands of 42 points from the top of a 216-point wheel: the selected row's band is the middle one (87-129).
    const struct {
        NSInteger selected;
        std::vector<bool> inked;  // bands 3-45, 45-87, 87-129, 129-171, 171-213
    } cases[] = {
        {0, {false, false, true, true, true}},
        {1, {false, true, true, true, false}},
        {2, {true, true, true, false, false}},
    };
    // Each case gets a fresh window and picker, so no earlier drawing carries over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 216));
        window->setBackgroundColor(UIColor::whiteColor());
        auto picker = UIPickerView::initWithFrame(CGRectMake(0, 0, 320, 216));
        picker->setDataSource(three);
        picker->setDelegate(three);
        picker->selectRow(c.selected, 0, false);
        window->addSubview(picker);
        auto bitmap = vb::renderView(window, 1.0);
        ASSERT_TRUE(bitmap);
        // Selecting row 0 puts the rows in bands 2–4, and selecting row 2 puts them in bands 0–2.
        // The bands left empty prove that no row is drawn twice.
        for (size_t band = 0; band < c.inked.size(); ++band) {
            int ink = 0;
            // Inside the band, clear of the selection lines at its edges.
            for (size_t y = 3 + 42 * band + 4; y < 3 + 42 * (band + 1) - 4; ++y)
                for (size_t x = 0; x < 320; ++x) ink += vb::pixelAt(bitmap, x, y).r < 200;
            EXPECT_EQ(ink > 0, c.inked[band]) << "band " << band;
        }
    }
}

}  // namespace
