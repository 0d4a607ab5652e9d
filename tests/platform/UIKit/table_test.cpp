/*
 * Drives UITableView through Source, one object acting as both data source and delegate, which
 * serves rows titled "section-row" and records each selection and display call as a string in
 * calls. TableSetup wires a 320 x 200 table to a fresh Source, and the tests tune Source's fields
 * before reloadData to get sections, header titles, heights, refusals or missing cells. The checks
 * cover cell reuse while scrolling, the order of select and deselect calls, touch handling, the
 * frames each cell style gives its labels, header and row geometry, exceptions for bad rows,
 * separators, and UITableViewController acting as its own table's source. Rows without a height
 * from the delegate are 44 points tall, as the expected frames show.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UIKit/UIKit.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

// Formats a path as section then row, so row 3 of section 0 reads "0-3", the form used in every
// recorded call.
std::string str(const NSIndexPath& p) { return std::to_string(p.section()) + "-" + std::to_string(p.row()); }

// Rows counted per section, titled "s-r"; heights and header titles optional; every call recorded.
class Source : public UITableViewDataSource, public UITableViewDelegate {
public:
    // One element per section, holding its row count; the default is a single section of 100 rows.
    std::vector<NSInteger> rows{100};
    // Indexed by section; sections past the end of this vector get no title.
    std::vector<std::string> titles;
    // When unset, heightForRowAtIndexPath answers nullopt and the table keeps its default row
    // height.
    std::function<CGFloat(const NSIndexPath&)> height;
    UITableViewCellStyle style = UITableViewCellStyleDefault;
    bool returnNoCell = false, zeroCellInsets = false;
    // Empty means select the tapped row; a set but empty inner value refuses the selection; a set
    // inner path redirects it to that row.
    std::optional<std::optional<NSIndexPath>> willSelectAnswer;
    std::vector<std::string> calls;
    // Counts every height request, so a test can see how often heights are asked for.
    int heightCalls = 0;

    std::optional<NSInteger> numberOfSectionsInTableView(UITableView&) override { return static_cast<NSInteger>(rows.size()); }
    // Returns the stored count unchanged, including negative counts that a test sets.
    NSInteger numberOfRowsInSection(UITableView&, NSInteger s) override { return rows[s]; }
    std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger s) override {
        if (static_cast<size_t>(s) < titles.size()) return titles[s];
        return std::nullopt;
    }
    // Reuses a queued cell with identifier "row" when the table has one and makes a new one only
    // otherwise.
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& p) override {
        if (returnNoCell) return nullptr;
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = UITableViewCell::initWithStyle(style, "row");
        // The text is the path, which willDisplayCell checks so a reused cell showing a stale row
        // fails the test.
        cell->textLabel()->setText(str(p));
        return cell;
    }
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        ++heightCalls;
        if (!height) return std::nullopt;
        return height(p);
    }
    bool willDisplayCell(UITableView&, const std::shared_ptr<UITableViewCell>& cell, const NSIndexPath& p) override {
        EXPECT_EQ(cell->textLabel()->text(), str(p));
        calls.push_back("display " + str(p));
        // Setting a zero inset here, just before display, lets a test check that a cell's own
        // inset wins over the table's.
        if (zeroCellInsets) cell->setSeparatorInset(UIEdgeInsetsZero);
        return true;
    }
    std::optional<std::optional<NSIndexPath>> willSelectRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        calls.push_back("willSelect " + str(p));
        if (willSelectAnswer) return willSelectAnswer;
        return std::optional<NSIndexPath>(p);
    }
    bool didSelectRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        calls.push_back("didSelect " + str(p));
        return true;
    }
    std::optional<std::optional<NSIndexPath>> willDeselectRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        calls.push_back("willDeselect " + str(p));
        return std::optional<NSIndexPath>(p);
    }
    bool didDeselectRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        calls.push_back("didDeselect " + str(p));
        return true;
    }
};

struct TableSetup {
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<UITableView> table = UITableView::initWithFrame(CGRectMake(0, 0, 320, 200));
    // The same Source serves as data source and delegate, so its calls vector records both kinds
    // of call in one order.
    TableSetup() {
        table->setDataSource(source);
        table->setDelegate(source);
    }
    // Cells among the table's subviews, and whether they are exactly the rows under the bounds.
    size_t cellSubviews() const {
        size_t n = 0;
        // Counts only subviews that are UITableViewCell, so other subviews of the table are not
        // counted.
        for (const auto& v : table->subviews()) n += std::dynamic_pointer_cast<UITableViewCell>(v) != nullptr;
        return n;
    }
};

// Takes the row first and the section second, defaulting to section 0.
NSIndexPath row(NSInteger r, NSInteger s = 0) { return NSIndexPath::indexPathForRow(r, s); }

TEST(TableView, ScrollingDownAndBackMakesNoMoreCellsThanFitPlusOne) {
    TableSetup t;
    t.table->reloadData();
    // Five 44-point rows are needed to cover 200 points; at an offset such as 30 rows 0 to 5 are
    // all partly visible, hence the limit of fit + 1.
    const size_t fit = static_cast<size_t>(std::ceil(200.0 / 44));
    // The largest offset is the content height minus the view height, 4400 - 200 = 4200 for 100
    // rows.
    const CGFloat end = t.table->contentSize().height - 200;
    EXPECT_EQ(end, 100 * 44 - 200);
    auto check = [&](CGFloat y) {
        t.table->setContentOffset(CGPointMake(0, y));
        const auto shown = t.table->indexPathsForVisibleRows();
        ASSERT_FALSE(shown.empty());
        // At y = 7 the first visible row is floor(7 / 44) = 0 and the last is ceil(207 / 44) - 1 =
        // 4.
        EXPECT_EQ(shown.front().row(), static_cast<NSInteger>(std::floor(y / 44))) << y;
        EXPECT_EQ(shown.back().row(), static_cast<NSInteger>(std::ceil((y + 200) / 44)) - 1) << y;
        EXPECT_EQ(t.cellSubviews(), shown.size()) << "only the visible rows are subviews, at " << y;
        for (const auto& p : shown) EXPECT_EQ(t.table->cellForRowAtIndexPath(p)->frame(), CGRectMake(0, p.row() * 44, 320, 44));
    };
    // Steps of 7 down and 13 back up land at many different points within rows, exercising partial
    // rows at both edges.
    for (CGFloat y = 0; y <= end; y += 7) check(y);
    for (CGFloat y = end; y >= 0; y -= 13) check(y);
    // Counts cells ever made, not cells shown, so cells must be reused as rows leave the view.
    EXPECT_LE(t.table->cellsHandedOut(), fit + 1);
    // One reload asks for each of the 100 heights once; no scroll step asks again.
    EXPECT_EQ(t.source->heightCalls, 100) << "heights are summed per reload, not per step";
}

TEST(TableView, SelectionCallsComeInThePlatformsOrder) {
    TableSetup t;
    t.table->reloadData();
    t.source->calls.clear();
    // A tap through vb::tapRow calls the delegate like a touch would, unlike selectRowAtIndexPath.
    vb::tapRow(*t.table, row(1));
    vb::tapRow(*t.table, row(3));
    // A tap on a new row asks willSelect first, then deselects the old row, and only then calls
    // didSelect for the new one.
    EXPECT_EQ(t.source->calls, (std::vector<std::string>{"willSelect 0-1", "didSelect 0-1", "willSelect 0-3", "willDeselect 0-1",
                                                         "didDeselect 0-1", "didSelect 0-3"}));
    EXPECT_EQ(t.table->indexPathForSelectedRow(), row(3));
    EXPECT_TRUE(t.table->cellForRowAtIndexPath(row(3))->isSelected());
    EXPECT_FALSE(t.table->cellForRowAtIndexPath(row(1))->isSelected());

    // willSelect may refuse, or redirect to another row.
    t.source->calls.clear();
    // An empty inner path refuses: only willSelect is called and row 3 stays selected.
    t.source->willSelectAnswer = std::optional<NSIndexPath>();
    vb::tapRow(*t.table, row(2));
    EXPECT_EQ(t.source->calls, (std::vector<std::string>{"willSelect 0-2"}));
    // Redirecting to row 0 deselects row 3 and selects row 0 without a willSelect for row 0.
    t.source->willSelectAnswer = std::optional<NSIndexPath>(row(0));
    t.source->calls.clear();
    vb::tapRow(*t.table, row(2));
    EXPECT_EQ(t.source->calls, (std::vector<std::string>{"willSelect 0-2", "willDeselect 0-3", "didDeselect 0-3", "didSelect 0-0"}));

    // Selecting in code tells the delegate nothing, and scrolls when asked to.
    t.source->calls.clear();
    t.table->selectRowAtIndexPath(row(50), false, UITableViewScrollPositionTop);
    // Only display calls may appear, from rows scrolled into view; no select or deselect call is
    // made.
    for (const auto& c : t.source->calls) EXPECT_TRUE(c.starts_with("display")) << c;
    // Scrolling to the top position puts row 50's top, 50 x 44 = 2200, at the top of the view.
    EXPECT_EQ(t.table->contentOffset().y, 50 * 44);
    EXPECT_TRUE(t.table->cellForRowAtIndexPath(row(50))->isSelected());
    t.table->deselectRowAtIndexPath(row(50), false);
    EXPECT_FALSE(t.table->indexPathForSelectedRow());
    t.table->scrollToRowAtIndexPath(row(99), UITableViewScrollPositionTop, false);
    // Row 99 at the top would need offset 4356, past the end, so the offset stops at 4200.
    EXPECT_EQ(t.table->contentOffset().y, 100 * 44 - 200) << "clamped to the end";
}

TEST(TableView, TouchesOnACellSelectItsRow) {
    // Resets the shared application state before delivering touches through a window.
    UIApplication::sharedApplication()->reset();
    TableSetup t;
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    window->addSubview(t.table);
    // Layout makes the visible cells so the tap has a cell to hit.
    t.table->layoutIfNeeded();
    t.source->calls.clear();
    // The point y = 98 lies in row 2, which spans 88 to 132.
    window->tap(CGPointMake(100, 2 * 44 + 10));
    EXPECT_EQ(t.source->calls, (std::vector<std::string>{"willSelect 0-2", "didSelect 0-2"}));
    // The highlight shown while touching is removed once the tap ends.
    EXPECT_FALSE(t.table->cellForRowAtIndexPath(row(2))->isHighlighted());
}

TEST(TableView, CellStylesPlaceTheirLabels) {
    // A blank 40 x 40 image, used only for its size in the layout.
    auto image = UIImage::imageWithCGImage(CGBitmapContextCreateImage(
        CGBitmapContextCreate(nullptr, 40, 40, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast)));
    auto subtitle = UITableViewCell::initWithStyle(UITableViewCellStyleSubtitle, "s");
    subtitle->setFrame(CGRectMake(0, 0, 320, 60));
    subtitle->textLabel()->setText("Flickr");
    subtitle->detailTextLabel()->setText("signed in");
    subtitle->imageView()->setImage(image);
    subtitle->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    subtitle->layoutIfNeeded();
    // 20-point title line over a 14-point detail line, centred; image, then labels; the chevron at the right.
    EXPECT_EQ(subtitle->imageView()->frame(), CGRectMake(15, 10, 40, 40));
    // Labels start at 70, after the image's 15 + 40 and a 15-point gap, and end 15 points short of
    // the content view's 297 width.
    EXPECT_EQ(subtitle->textLabel()->frame(), CGRectMake(70, 13, 297 - 15 - 70, 20));
    EXPECT_EQ(subtitle->detailTextLabel()->frame(), CGRectMake(70, 33, 297 - 15 - 70, 14));
    // The disclosure indicator takes 23 points of the cell's 320, leaving 297 for the content
    // view.
    EXPECT_EQ(subtitle->contentView()->frame().size.width, 297);

    auto value1 = UITableViewCell::initWithStyle(UITableViewCellStyleValue1, "v");
    value1->setFrame(CGRectMake(0, 0, 320, 44));
    value1->textLabel()->setText("Size");
    value1->detailTextLabel()->setText("Large");  // 5 x 8.5 = 42.5 points
    value1->setIndentationLevel(2);
    value1->layoutIfNeeded();
    // The detail width 42.5 is rounded up to 43 and the label ends at 305, 15 points from the
    // cell's right edge.
    EXPECT_EQ(value1->detailTextLabel()->frame(), CGRectMake(305 - 43, 0, 43, 44));
    EXPECT_EQ(value1->textLabel()->frame().origin.x, 15 + 2 * 10) << "indented by level x width";

    auto plain = UITableViewCell::initWithStyle(UITableViewCellStyleDefault, "d");
    // The default style makes no detail label at all.
    EXPECT_EQ(plain->detailTextLabel(), nullptr);
}

TEST(TableView, SectionsHeadersAndDelegateHeights) {
    TableSetup t;
    t.source->rows = {3, 40};
    t.source->titles = {"Albums", "Photos"};
    // Row 1 of section 0 answers -5 and every other row 30.
    t.source->height = [](const NSIndexPath& p) -> CGFloat { return p.section() == 0 && p.row() == 1 ? -5 : 30; };
    t.table->reloadData();
    // A titled section gets a 22-point header at the top of the section.
    EXPECT_EQ(t.table->rectForHeaderInSection(0), CGRectMake(0, 0, 320, 22));
    EXPECT_EQ(t.table->rectForRowAtIndexPath(row(0)), CGRectMake(0, 22, 320, 30));
    EXPECT_EQ(t.table->rectForRowAtIndexPath(row(1)), CGRectMake(0, 52, 320, 0)) << "a negative height counts as 0";
    EXPECT_EQ(t.table->rectForRowAtIndexPath(row(2)), CGRectMake(0, 52, 320, 30));
    EXPECT_EQ(t.table->rectForHeaderInSection(1), CGRectMake(0, 82, 320, 22));
    // Section 1's header runs from 82 to 104, so its first row starts at 104.
    EXPECT_EQ(t.table->rectForRowAtIndexPath(row(0, 1)).origin.y, 104);
    EXPECT_EQ(t.table->contentSize().height, 104 + 40 * 30);
    EXPECT_EQ(t.table->indexPathForRowAtPoint(CGPointMake(10, 110)), row(0, 1));
    // Point y = 90 falls inside section 1's header, so no row is found.
    EXPECT_FALSE(t.table->indexPathForRowAtPoint(CGPointMake(10, 90))) << "a header is not a row";

    auto header0 = t.table->headerViewForSection(0);
    ASSERT_NE(header0, nullptr);
    // The default header shows its title in a UILabel that is its first subview.
    EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(header0->subviews().front())->text(), "Albums");
    EXPECT_NE(t.table->headerViewForSection(1), nullptr);
    EXPECT_EQ(t.table->cellForRowAtIndexPath(row(1)), nullptr) << "a zero-height row is never shown";
    // At offset 600 the view shows 600 to 800, far below section 0, which ends at 82.
    t.table->setContentOffset(CGPointMake(0, 600));
    EXPECT_EQ(t.table->headerViewForSection(0), nullptr) << "headers leave with their rows";
    // The header is removed from the table, not only hidden.
    EXPECT_EQ(header0->superview(), nullptr);
    auto displayed = [&] {
        return std::count_if(t.source->calls.begin(), t.source->calls.end(), [](const std::string& c) { return c.starts_with("display"); });
    };
    t.source->calls.clear();
    t.table->setContentOffset(CGPointMake(0, 0));
    // Each row that comes into view on the way back gets a willDisplayCell call, which this test
    // counts.
    EXPECT_EQ(displayed(), static_cast<long>(t.table->visibleCells().size())) << "every row coming into view is announced";
}

// A delegate's header is placed as a whole; its subviews keep their frames, whatever their tags.
class ButtonHeaders : public Source {
public:
    // Each header is a 320 x 44 holder with a 300 x 40 button, tagged with its section, at its
    // origin.
    std::optional<std::shared_ptr<UIView>> viewForHeaderInSection(UITableView&, NSInteger section) override {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(0, 0, 300, 40));
        button->setTag(section);
        auto holder = UIView::initWithFrame(CGRectMake(0, 0, 320, 44));
        holder->addSubview(button);
        return holder;
    }
    std::optional<CGFloat> heightForHeaderInSection(UITableView&, NSInteger) override { return 44; }
};

TEST(TableView, DelegateHeadersKeepTheirSubviewsFrames) {
    auto source = std::make_shared<ButtonHeaders>();
    source->rows = {2, 2};
    auto table = UITableView::initWithFrame(CGRectMake(0, 0, 320, 480));
    table->setDataSource(source);
    table->setDelegate(source);
    table->reloadData();
    table->layoutIfNeeded();
    for (NSInteger section : {0, 1}) {
        auto header = table->headerViewForSection(section);
        ASSERT_NE(header, nullptr);
        // The table moves the holder to the header rect as a whole and leaves the button inside it
        // where it was.
        EXPECT_EQ(header->frame(), table->rectForHeaderInSection(section));
        EXPECT_EQ(header->subviews().front()->frame(), CGRectMake(0, 0, 300, 40)) << section;
    }
}

TEST(TableView, BadDataSourcesAndRowsOutOfRangeRaise) {
    TableSetup t;
    t.source->rows = {5};
    t.table->reloadData();
    // With one section of 5 rows, row 5 is past the end, row -1 is negative and section 1 does not
    // exist.
    const NSIndexPath bad[] = {row(5), row(-1), row(0, 1)};
    for (const auto& p : bad) {
        EXPECT_THROW(t.table->selectRowAtIndexPath(p, false, UITableViewScrollPositionNone), NSException) << str(p);
        EXPECT_THROW(t.table->rectForRowAtIndexPath(p), NSException) << str(p);
        EXPECT_THROW(t.table->scrollToRowAtIndexPath(p, UITableViewScrollPositionTop, false), NSException) << str(p);
        EXPECT_THROW(vb::tapRow(*t.table, p), NSException) << str(p);
    }
    try {
        // Row 7 is past the end, which raises NSRangeException.
        t.table->rectForRowAtIndexPath(row(7));
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSRangeException);
    }
    t.source->returnNoCell = true;
    try {
        // reloadData asks for cells at once, so a source that returns no cell raises
        // NSInternalInconsistencyException during the reload itself.
        t.table->reloadData();
        ADD_FAILURE() << "no cell must raise";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInternalInconsistencyException);
    }
    t.source->returnNoCell = false;
    // A negative row count is treated as no rows, leaving zero content height.
    t.source->rows = {-3};
    t.table->reloadData();
    EXPECT_EQ(t.table->numberOfRowsInSection(0), 0);
    EXPECT_EQ(t.table->contentSize().height, 0);
}

TEST(TableView, SeparatorsFollowStyleInsetAndColour) {
    TableSetup t;
    t.table->reloadData();
    auto line = t.table->cellForRowAtIndexPath(row(0))->separatorView();
    EXPECT_FALSE(line->isHidden());
    // The default separator starts 15 points in and sits on the last point of the 44-point row.
    EXPECT_EQ(line->frame(), CGRectMake(15, 43, 305, 1));
    t.table->setSeparatorInset(UIEdgeInsetsMake(0, 0, 0, 0));
    t.table->setSeparatorColor(UIColor::redColor());
    // Changing the table's inset and colour updates the separator of a cell already shown.
    EXPECT_EQ(line->frame(), CGRectMake(0, 43, 320, 1));
    EXPECT_TRUE(line->backgroundColor()->isEqual(*UIColor::redColor()));
    t.table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    EXPECT_TRUE(line->isHidden());

    // A cell's own inset, set just before it is shown, wins over the table's.
    TableSetup full;
    full.source->zeroCellInsets = true;
    full.table->reloadData();
    EXPECT_EQ(full.table->cellForRowAtIndexPath(row(0))->separatorView()->frame(), CGRectMake(0, 43, 320, 1));
    // Class registration is called before the selector lookups below.
    UIKitRegisterClasses();
    EXPECT_TRUE(full.table->respondsToSelector("setSeparatorInset:"));
    EXPECT_TRUE(full.table->cellForRowAtIndexPath(row(0))->respondsToSelector("setSeparatorInset:"));
}

class Settings : public UITableViewController {
public:
    Settings() : UITableViewController(UITableViewStyleGrouped) {}
    // Every section has 3 rows, whatever its number.
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 3; }
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        // Counts cells asked for, so the test can see when the table loads.
        ++made;
        auto cell = t.dequeueReusableCellWithIdentifier("c");
        if (!cell) cell = UITableViewCell::initWithStyle(UITableViewCellStyleSubtitle, "c");
        cell->textLabel()->setText(str(p));
        return cell;
    }
    bool didSelectRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        picked = p;
        return true;
    }
    int made = 0;
    std::optional<NSIndexPath> picked;
};

TEST(TableView, ControllerIsItsTablesSourceAndDelegate) {
    auto settings = std::make_shared<Settings>();
    auto table = settings->tableView();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->style(), UITableViewStyleGrouped);
    // The table holds its data source weakly; locking it gives back the controller itself.
    EXPECT_EQ(table->dataSource().lock().get(), static_cast<UITableViewDataSource*>(settings.get()));
    settings->beginAppearanceTransition(true, false);
    settings->endAppearanceTransition();
    // Appearing loads the table, asking for each of the 3 rows once.
    EXPECT_EQ(settings->made, 3);
    vb::tapRow(*table, row(2));
    EXPECT_EQ(settings->picked, row(2));
    // A person asking the controller finds what it overrides and nothing it left alone.
    EXPECT_TRUE(settings->respondsToSelector("tableView:didSelectRowAtIndexPath:"));
    EXPECT_TRUE(settings->respondsToSelector("tableView:cellForRowAtIndexPath:"));
    EXPECT_FALSE(settings->respondsToSelector("tableView:heightForRowAtIndexPath:"));
    settings->beginAppearanceTransition(false, false);
    settings->endAppearanceTransition();
    // Starting to appear again clears the row picked earlier, even before the transition ends.
    settings->beginAppearanceTransition(true, false);
    EXPECT_FALSE(table->indexPathForSelectedRow()) << "cleared when it appears again";
}

}  // namespace
