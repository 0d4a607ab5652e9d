// Row breaking and row placement of the grid model.
#include "toolkit/toolkit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds the map of common-row and last-row alignment values, in the form the flow layout's setter
// also takes.
RCRowAlignmentOptionsRef alignment(int64_t common, int64_t last) {
    return std::make_shared<const RCRowAlignmentOptions>(RCRowAlignmentOptions{
        {UIFlowLayoutCommonRowHorizontalAlignmentKey, common}, {UIFlowLayoutLastRowHorizontalAlignmentKey, last}});
}

// Holds one grid info with a single section. fixed() describes every item by one shared size,
// while widths() adds items that each carry their own frame. Tests call computeLayout on the
// section after using one of them.
struct Grid {
    std::shared_ptr<RCGridLayoutInfo> info = RCGridLayoutInfo::init();
    std::shared_ptr<RCGridLayoutSection> section;

    Grid(CGFloat dimension, RCRowAlignmentOptionsRef options, CGFloat spacing, bool horizontal = false) {
        info->setDimension(dimension);
        info->setHorizontal(horizontal);
        info->setRowAlignmentOptions(std::move(options));
        section = info->addSection();
        section->setHorizontalInterstice(spacing);
        section->setVerticalInterstice(spacing);
    }
    // A fixed-size section keeps a count and no item objects, which is why its rows describe as
    // items:().
    void fixed(CGSize size, int64_t count) {
        section->setFixedItemSize(true);
        section->setItemSize(size);
        section->setItemsCount(count);
    }
    void widths(const std::vector<CGFloat>& widths, CGFloat height = 50) {
        for (CGFloat w : widths) section->addItem()->setItemFrame(CGRectMake(0, 0, w, height));
    }
    // Returns one row's item x origins, which are relative to the row: the per-item test finds
    // item 1 at 110 in a row that starts at 7.
    std::vector<CGFloat> xs(size_t row) {
        std::vector<CGFloat> out;
        for (const CGRect& r : section->rows().at(row)->itemRects()) out.push_back(r.origin.x);
        return out;
    }
};

TEST(GridLayoutModel, JustifiedRowsAndShortLastRowKeepTheColumns) {
    Grid g(320, alignment(3, 3), 10);
    g.fixed(CGSizeMake(50, 50), 7);
    g.section->computeLayout();

    ASSERT_EQ(g.section->rows().size(), 2u);
    EXPECT_EQ(g.xs(0), (std::vector<CGFloat>{0, 67.5, 135, 202.5, 270}));
    EXPECT_EQ(g.xs(1), (std::vector<CGFloat>{0, 67.5}));
    EXPECT_EQ(g.section->rows()[1]->rowFrame(), CGRectMake(0, 60, 117.5, 50));
    EXPECT_EQ(g.section->frame(), CGRectMake(0, 0, 320, 110));
    EXPECT_EQ(g.section->itemsByRowCount(), 5);

    const std::string info = g.info->description();
    EXPECT_EQ(info.rfind("<RCGridLayoutInfo: 0x", 0), 0u) << info;
    // The content size is still zero here, since computeLayout ran on the section alone.
    EXPECT_NE(info.find(" dimension:320.0 horizontal:0 contentSize:{0, 0} sections:("), std::string::npos) << info;
    EXPECT_NE(info.find("itemCount:7 frame:{{0, 0}, {320, 110}} rows:("), std::string::npos) << info;
    EXPECT_NE(info.find("frame:{{0, 60}, {117.5, 50}} index:1 items:()>"), std::string::npos) << info;
}

// A row takes items while their widths plus spacing fit the dimension. In the third case, 25 x 4 =
// 100 fills the first row. Next, 30 + 4 x 10 = 70 fits, then adding 60 overflows, so that row
// closes at five. Finally 60 + 40 fills the last row.
TEST(GridLayoutModel, RowBreakingCountsAndLineSpacing) {
    struct Case {
        const char* name;
        CGFloat dimension, spacing;
        std::vector<CGFloat> widths;
        std::vector<int64_t> rowCounts;
        CGFloat height;  // 50-high rows with line spacing only between rows
    } cases[] = {
        {"exact fit is one row", 320, 5, {60, 60, 60, 60, 60}, {5}, 50},
        {"one past exact fit wraps", 320, 5, {60, 60, 60, 60, 60, 60}, {5, 1}, 105},
        {"rows of 4, 5 and 2", 100, 0, {25, 25, 25, 25, 30, 10, 10, 10, 10, 60, 40}, {4, 5, 2}, 150},
        {"overlong item sits alone", 100, 10, {150, 20}, {1, 1}, 110},
        {"three rows, spacing after the first two", 100, 10, {45, 45, 45, 45, 45}, {2, 2, 1}, 170},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(c.dimension, alignment(0, 0), c.spacing);
        g.widths(c.widths);
        g.section->computeLayout();
        std::vector<int64_t> counts;
        for (const auto& row : g.section->rows()) counts.push_back(row->itemCount());
        EXPECT_EQ(counts, c.rowCounts);
        EXPECT_EQ(g.section->frame().size.height, c.height);
        const auto& rows = g.section->rows();
        // Only the last row is incomplete, and its index is reported.
        EXPECT_EQ(g.section->indexOfImcompleteRow(), static_cast<int64_t>(rows.size()) - 1);
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]->complete(), i + 1 < rows.size());
    }
    Grid g(100, alignment(0, 0), 0);
    g.widths({25, 25, 25, 25, 30, 10, 10, 10, 10, 60, 40});
    g.section->computeLayout();
    // With rows of 4, 5 and 2, the section reports 5, the count of its fullest row.
    EXPECT_EQ(g.section->itemsByRowCount(), 5);
}

TEST(GridLayoutModel, AlignmentPlacesTheLeftover) {
    // Row of three 50-wide items in 200 with spacing 10: 170 used, 30 left. The last row has one item.
    struct Case {
        int64_t common;
        std::vector<CGFloat> firstRow;
    } cases[] = {
        {0, {0, 60, 120}},
        {1, {15, 75, 135}},
        {2, {30, 90, 150}},
        {3, {0, 75, 150}},
        {9, {0, 60, 120}},  // unknown values place from the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.common);
        // Last-row alignment 0 puts the lone fourth item at the start in every case.
        Grid g(200, alignment(c.common, 0), 10);
        g.fixed(CGSizeMake(50, 50), 4);
        g.section->computeLayout();
        EXPECT_EQ(g.xs(0), c.firstRow);
        EXPECT_EQ(g.xs(1), (std::vector<CGFloat>{0}));
    }
    // End alignment on a row that is not the last: its last item ends at the available length.
    Grid g(200, alignment(2, 0), 10);
    g.fixed(CGSizeMake(50, 50), 4);
    g.section->computeLayout();
    const CGRect last = g.section->rows()[0]->itemRects().back();
    // 150 + 50 ends exactly at the dimension of 200.
    EXPECT_EQ(last.origin.x + last.size.width, 200);
    // Justify with room for a single item centres it; without alignment options every row starts at 0.
    Grid single(80, alignment(3, 3), 10);
    single.fixed(CGSizeMake(50, 50), 1);
    single.section->computeLayout();
    // 80 minus 50 leaves 30, and half of it goes before the item.
    EXPECT_EQ(single.xs(0), (std::vector<CGFloat>{15}));
    Grid bare(200, nullptr, 10);
    bare.fixed(CGSizeMake(50, 50), 4);
    bare.section->computeLayout();
    // Null options place items as alignment 0 does.
    EXPECT_EQ(bare.xs(0), (std::vector<CGFloat>{0, 60, 120}));
}

// Margins of 7 on each side leave 186, which 100 + 10 + 76 fills exactly, so the 40-wide item
// wraps. The second row's y is 5 + 30 + 10 = 45, and the section is 45 + 30 + 3 = 78 high.
TEST(GridLayoutModel, PerItemSizesRecordRowAndPlace) {
    Grid g(200, alignment(0, 0), 10);
    g.section->setSectionMargins(UIEdgeInsetsMake(5, 7, 3, 7));
    g.widths({100, 76, 40}, 30);
    g.section->computeLayout();

    const auto& items = g.section->items();
    const auto& rows = g.section->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(items[0]->rowObject(), rows[0]);
    EXPECT_EQ(items[1]->rowObject(), rows[0]);
    EXPECT_EQ(items[2]->rowObject(), rows[1]);
    EXPECT_EQ(items[1]->itemFrame(), CGRectMake(110, 0, 76, 30));
    EXPECT_EQ(items[2]->index(), 2);
    EXPECT_EQ(rows[0]->rowFrame(), CGRectMake(7, 5, 186, 30));
    EXPECT_EQ(rows[1]->rowFrame(), CGRectMake(7, 45, 40, 30));
    EXPECT_EQ(g.section->frame(), CGRectMake(0, 0, 186, 78));
}

// With no items there are no rows. The section is just header, margins and footer: 71 high and 0
// wide. The footer sits at 40 + 5 + 6 = 51 and spans the full 320.
TEST(GridLayoutModel, HeaderFooterAndEmptySection) {
    Grid g(320, alignment(3, 3), 10);
    g.section->setHeaderDimension(40);
    g.section->setFooterDimension(20);
    g.section->setSectionMargins(UIEdgeInsetsMake(5, 0, 6, 0));
    g.fixed(CGSizeMake(50, 50), 0);
    g.section->computeLayout();
    EXPECT_TRUE(g.section->rows().empty());
    EXPECT_EQ(g.section->frame(), CGRectMake(0, 0, 0, 40 + 5 + 6 + 20));
    EXPECT_EQ(g.section->headerFrame(), CGRectMake(0, 0, 320, 40));
    EXPECT_EQ(g.section->footerFrame(), CGRectMake(0, 51, 320, 20));
}

// In horizontal mode the dimension is the height, and rows become columns laid along x after a
// 30-wide header. The second column starts at 30 + 40 + 10 = 80, and the section is 80 + 40 = 120
// wide.
TEST(GridLayoutModel, HorizontalColumnsRunDownTheHeight) {
    Grid g(200, alignment(3, 3), 10, /*horizontal=*/true);
    g.section->setHeaderDimension(30);
    g.fixed(CGSizeMake(40, 50), 5);
    g.section->computeLayout();
    // Columns of 3 (50 + 2 x 60 = 170 <= 200), 30 left: justified gaps of 10 + 15.
    ASSERT_EQ(g.section->rows().size(), 2u);
    std::vector<CGFloat> ys;
    for (const CGRect& r : g.section->rows()[0]->itemRects()) ys.push_back(r.origin.y);
    EXPECT_EQ(ys, (std::vector<CGFloat>{0, 75, 150}));
    EXPECT_EQ(g.section->rows()[0]->rowFrame(), CGRectMake(30, 0, 40, 200));
    EXPECT_EQ(g.section->rows()[1]->rowFrame().origin.x, 80);
    EXPECT_EQ(g.section->headerFrame(), CGRectMake(0, 0, 30, 200));
    EXPECT_EQ(g.section->frame(), CGRectMake(0, 0, 120, 200));
}

TEST(GridLayoutModel, ZeroLengthItemsTerminateAndStayInTheLayout) {
    // Zero-width slots with zero spacing would never fill a last row.
    Grid fixed(320, alignment(3, 3), 0);
    // All three zero-width slots must land in the single row, with one rect each.
    fixed.fixed(CGSizeMake(0, 50), 3);
    fixed.section->computeLayout();
    ASSERT_EQ(fixed.section->rows().size(), 1u);
    EXPECT_EQ(fixed.section->rows()[0]->itemCount(), 3);
    EXPECT_EQ(fixed.section->rows()[0]->itemRects().size(), 3u);

    // Zero-length items at the start of a section join the first row instead of getting no place.
    Grid perItem(100, alignment(0, 0), 0);
    // The two zero-width items and the first 60 fit in 100, and the second 60 overflows. Item 2
    // sits at x 0 because the items before it take no length.
    perItem.widths({0, 0, 60, 60});
    perItem.section->computeLayout();
    ASSERT_EQ(perItem.section->rows().size(), 2u);
    EXPECT_EQ(perItem.section->rows()[0]->itemCount(), 3);
    EXPECT_EQ(perItem.section->items()[0]->rowObject(), perItem.section->rows()[0]);
    EXPECT_EQ(perItem.section->items()[2]->itemFrame().origin.x, 0);
}

}  // namespace
