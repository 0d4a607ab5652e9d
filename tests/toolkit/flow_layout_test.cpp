// The flow layout over a collection view: model building, queries and invalidation.
#include "fakes.h"

#include <Foundation/NSArray.h>
#include <UIKit/UIGeometryKeyedCoding.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Collects each record's frame origin in list order, so a test can compare a whole placement with
// one vector equality.
std::vector<CGPoint> origins(const std::vector<std::shared_ptr<RCCollectionViewLayoutAttributes>>& list) {
    std::vector<CGPoint> out;
    for (const auto& a : list) out.push_back(a->frame().origin);
    return out;
}

// With no delegate the layout uses 50-point items and 10-point spacing, the defaults the decoding
// test reads back. Five items take 250 + 4 x 10 = 290 of 320, and the 30 left over, spread across
// four gaps, give a 67.5 stride. The seventh item starts a second row at y 50 + 10 = 60 and keeps
// the first row's columns, so the content is 110 high. With no sections the content size is zero.
TEST(FlowLayout, DefaultLayoutOfA320PointWideView) {
    struct Case {
        std::vector<NSInteger> counts;
        std::vector<CGPoint> origins;
        CGSize contentSize;
    } cases[] = {
        {{7}, {{0, 0}, {67.5, 0}, {135, 0}, {202.5, 0}, {270, 0}, {0, 60}, {67.5, 60}}, {320, 110}},
        {{5}, {{0, 0}, {67.5, 0}, {135, 0}, {202.5, 0}, {270, 0}}, {320, 50}},
        {{}, {}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts.size());
        // Each case builds a fresh view and layout, so no model from an earlier case carries over.
        FlowFixture f(c.counts);
        EXPECT_EQ(f.layout->collectionViewContentSize(), c.contentSize);
        const auto cells = f.all();
        EXPECT_EQ(origins(cells), c.origins);
        for (size_t i = 0; i < cells.size(); ++i) {
            // Cells of one section come back in item order, so position i must hold item i.
            EXPECT_EQ(*cells[i]->indexPath(), NSIndexPath::indexPathForItem(static_cast<NSInteger>(i), 0));
            EXPECT_EQ(cells[i]->size(), CGSizeMake(50, 50));
        }
    }
}

TEST(FlowLayout, DelegateSizedGrid) {
    // 75-point squares, gutter 4, insets 4 all round in section 0 and (10, 10, 0, 10) in section 1.
    // Section 0: 75 + 3 x 79 = 312 fills 320 - 8 exactly: rows of 4, 4, 2 at y 4, 83, 162; height 241.
    // Section 1: 300 wide holds 3 slots with 67 left, justified by 33.5; its row sits at 241 + 10.
    FlowFixture f({10, 3});
    // The delegate is attached after the fixture has built the view, and the first query below
    // still takes its sizes and insets.
    auto delegate = std::make_shared<FakeSizingDelegate>();
    delegate->insets = {UIEdgeInsetsMake(4, 4, 4, 4), UIEdgeInsetsMake(10, 10, 0, 10)};
    f.cv->setDelegate(delegate);

    // Section 0 is 241 high. Section 1 adds its top inset of 10 and one 75-point row; its bottom
    // inset is 0, so the total is 241 + 10 + 75 = 326.
    EXPECT_EQ(f.layout->collectionViewContentSize(), CGSizeMake(320, 326));
    EXPECT_EQ(origins(f.all()), (std::vector<CGPoint>{{4, 4}, {83, 4}, {162, 4}, {241, 4},
                                                      {4, 83}, {83, 83}, {162, 83}, {241, 83},
                                                      {4, 162}, {83, 162},
                                                      {10, 251}, {122.5, 251}, {235, 251}}));
    // One size question per item, 10 + 3, across both the size query and the rect query, so
    // building the model asks each item only once.
    EXPECT_EQ(delegate->sizeQuestions, 13);

    // A delegate that implements none of the questions leaves the layout's own values.
    auto silent = std::make_shared<SilentSizingDelegate>();
    f.cv->setDelegate(silent);
    // The explicit invalidation drops the model built from the first delegate's answers, so the
    // next query rebuilds it from the layout's defaults. Section 0's ten items then make rows of 5
    // and 5, which is 50 + 10 + 50 = 110.
    f.layout->invalidateLayout();
    EXPECT_EQ(f.layout->collectionViewContentSize(), CGSizeMake(320, 160));  // 50-point defaults: 110 + 50
}

// A rect returns every cell of each row whose frame it meets with positive area. Merely touching a
// row's edge, as at y 50 and y 60, brings nothing.
TEST(FlowLayout, RectQueryTakesWholeRowsThatMeetTheRect) {
    FlowFixture f({12});  // rows of 5, 5, 2 at y 0, 60, 120
    struct Case {
        CGRect rect;
        std::vector<NSInteger> items;
    } cases[] = {
        {CGRectMake(300, 70, 5, 5), {5, 6, 7, 8, 9}},     // a corner of the second row brings the whole row
        {CGRectMake(0, 50, 320, 10), {}},                 // the gap between rows touches both, meets neither
        {CGRectMake(0, 100, 320, 30), {5, 6, 7, 8, 9, 10, 11}},
        {CGRectMake(0, 200, 320, 100), {}},
    };
    for (const auto& c : cases) {
        std::vector<NSInteger> items;
        // In the third case, y 100 to 130 cuts the second row (60 to 110) and the third (120 to
        // 170), giving items 5 to 11. The last case lies wholly below 170, past the content.
        for (const auto& a : f.cells(c.rect)) items.push_back(a->indexPath()->item());
        EXPECT_EQ(items, c.items) << c.rect.origin.y;
    }

    // Negative line spacing stacks rows upwards (y 0, -10, -20) and overlaps them.
    auto overlapping = RCCollectionViewFlowLayout::init();
    // A line spacing of minus 60 against 50-point rows puts each row 10 points above the previous
    // one.
    overlapping->setMinimumLineSpacing(-60);
    FlowFixture o({12}, overlapping);
    std::vector<NSInteger> items;
    // A one-point rect at y 25 lies inside all three rows (0..50, -10..40 and -20..30), so all 12
    // cells return.
    for (const auto& a : o.cells(CGRectMake(0, 25, 320, 1))) items.push_back(a->indexPath()->item());
    EXPECT_EQ(items.size(), 12u);  // the section ends at 30: 50 - 60 + 50 - 60 + 50
}

TEST(FlowLayout, HeadersAndFooters) {
    auto layout = RCCollectionViewFlowLayout::init();
    layout->setHeaderReferenceSize(CGSizeMake(320, 40));
    layout->setFooterReferenceSize(CGSizeMake(0, 15));
    // Section 0 places its header at 0..40, rows at 40 and 100, and its footer at 150..165. The
    // empty section 1 still adds its 40 + 15, which is why the content is 220 high.
    FlowFixture f({7, 0}, layout);

    const auto list = f.layout->layoutAttributesForElementsInRect(CGRectMake(0, 0, 320, 1000));
    // Section 1 has no items, so its frame has no width and no rect meets it: its header and footer are
    // not in the rect query (the supplementary query still answers them).
    ASSERT_EQ(list->size(), 1u + 7u + 1u);
    // The header record comes before the cells of its section and carries index path (0, 0).
    const auto& header = list->front();
    EXPECT_TRUE(header->isSupplementaryView());
    EXPECT_EQ(header->elementKind(), UICollectionElementKindSectionHeader);
    EXPECT_EQ(header->frame(), CGRectMake(0, 0, 320, 40));
    EXPECT_EQ(*header->indexPath(), NSIndexPath::indexPathForItem(0, 0));
    EXPECT_EQ((*list)[1]->frame().origin, CGPointMake(0, 40));
    // Entry 6 is item 5, the first item of the second row, 60 points below the first row.
    EXPECT_EQ((*list)[6]->frame().origin, CGPointMake(0, 100));
    EXPECT_EQ((*list)[8]->elementKind(), UICollectionElementKindSectionFooter);
    // The footer spans the view's full 320 width although its reference width is 0; in this
    // vertical layout only the reference height is used.
    EXPECT_EQ((*list)[8]->frame(), CGRectMake(0, 150, 320, 15));
    EXPECT_EQ(f.layout->collectionViewContentSize(), CGSizeMake(320, 165 + 55));

    // Supplementary queries answer at item 0 whatever item is asked, and null outside the model.
    const auto footer = f.layout->layoutAttributesForSupplementaryViewOfKind(UICollectionElementKindSectionFooter,
                                                                            NSIndexPath::indexPathForItem(3, 1));
    // Asking for item 3 of section 1 returns that section's footer, placed at 165 + 40, just under
    // section 1's header.
    ASSERT_TRUE(footer);
    EXPECT_EQ(*footer->indexPath(), NSIndexPath::indexPathForItem(0, 1));
    EXPECT_EQ(footer->frame(), CGRectMake(0, 165 + 40, 320, 15));
    // Section 2 lies past the two sections and -1 lies before them; an unknown kind has no
    // records. All three queries give null.
    EXPECT_FALSE(f.layout->layoutAttributesForSupplementaryViewOfKind(UICollectionElementKindSectionHeader,
                                                                      NSIndexPath::indexPathForItem(0, 2)));
    EXPECT_FALSE(f.layout->layoutAttributesForSupplementaryViewOfKind(UICollectionElementKindSectionHeader,
                                                                      NSIndexPath::indexPathForItem(0, -1)));
    EXPECT_FALSE(f.layout->layoutAttributesForSupplementaryViewOfKind("Other", NSIndexPath::indexPathForItem(0, 0)));

    // A zero header size gives no header record.
    FlowFixture plain({3});
    // A default layout has zero header and footer sizes, so the rect query holds only the three
    // cells.
    EXPECT_FALSE(plain.layout->layoutAttributesForSupplementaryViewOfKind(UICollectionElementKindSectionHeader,
                                                                          NSIndexPath::indexPathForItem(0, 0)));
    EXPECT_EQ(plain.layout->layoutAttributesForElementsInRect(CGRectMake(0, 0, 320, 480))->size(), 3u);
}

// Each case changes one thing that moves cells: the alignment of common or last rows, per-item
// sizes from the delegate, or horizontal scrolling. All 17 items must get the same frame from the
// single-item query as from the rect query.
TEST(FlowLayout, ItemQueryAgreesWithRectQuery) {
    struct Case {
        const char* name;
        int64_t common, last;
        bool delegateSizes;
        RCCollectionViewScrollDirection direction;
    } cases[] = {
        {"fixed, justified", 3, 3, false, 0},
        {"fixed, last row from the start", 3, 0, false, 0},
        {"fixed, last row centred", 0, 1, false, 0},
        {"delegate sizes", 3, 0, true, 0},
        {"horizontal", 3, 3, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = RCCollectionViewFlowLayout::init();
        // Alignment values 0 to 3 mean start, centre, end and justify, as the grid model's
        // alignment test shows.
        layout->setRowAlignmentOptions(std::make_shared<const RCRowAlignmentOptions>(RCRowAlignmentOptions{
            {UIFlowLayoutCommonRowHorizontalAlignmentKey, c.common}, {UIFlowLayoutLastRowHorizontalAlignmentKey, c.last}}));
        layout->setScrollDirection(c.direction);
        layout->setSectionInset(UIEdgeInsetsMake(3, 5, 3, 5));
        FlowFixture f({13, 4}, layout);
        auto delegate = std::make_shared<FakeSizingDelegate>();
        // Widths cycle through 30, 37, 44 and 51 by item, so rows break at uneven points. They
        // apply only when the case sets delegateSizes.
        delegate->sizeOf = [](const NSIndexPath& p) { return CGSizeMake(30 + 7 * (p.item() % 4), 40); };
        if (c.delegateSizes) f.cv->setDelegate(delegate);

        const auto cells = f.all();
        ASSERT_EQ(cells.size(), 17u);
        for (const auto& a : cells) {
            const auto one = f.layout->layoutAttributesForItemAtIndexPath(*a->indexPath());
            ASSERT_TRUE(one);
            EXPECT_EQ(one->frame(), a->frame()) << a->indexPath()->description();
        }
    }
    FlowFixture f({3});
    // A one-section view has no section 1, so there is no record for it.
    EXPECT_FALSE(f.layout->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 1)));
    // Past the end of a section: a zero-size record at the section's origin.
    EXPECT_EQ(f.layout->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(9, 0))->frame(), CGRectZero);
}

// With vertical scrolling (0) only a width change rebuilds the model; with horizontal scrolling
// (1) only a height change does. Moving the bounds' origin alone never rebuilds.
TEST(FlowLayout, OnlyChangesAcrossTheScrollAxisInvalidate) {
    struct Case {
        RCCollectionViewScrollDirection direction;
        CGSize newSize;
        bool invalidates;
    } cases[] = {
        {0, {320, 600}, false}, {0, {480, 480}, true},
        {1, {480, 480}, false}, {1, {320, 600}, true},
        {5, {480, 480}, true},  // builds a vertical model, so a width change rebuilds it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        auto layout = RCCollectionViewFlowLayout::init();
        layout->setScrollDirection(c.direction);
        FlowFixture f({20}, layout);
        // Building the model first through the data object makes data() non-null, so the check
        // after the bounds change shows whether the model was dropped.
        f.cv->collectionViewData()->validateLayoutInRect(f.cv->bounds());
        ASSERT_TRUE(f.layout->data());
        // The origin of y 100 also scrolls the view; only the new size decides whether the layout
        // is invalidated.
        f.cv->setBounds(CGRectMake(0, 100, c.newSize.width, c.newSize.height));
        EXPECT_EQ(f.layout->data() == nullptr, c.invalidates);
        // Every bounds change marks a view for layout; whether the layout was dropped shows in the data object.
        EXPECT_EQ(f.cv->collectionViewData()->layoutIsPrepared(), !c.invalidates);
        if (c.invalidates) {
            // A layout that was invalidated records the new bounds as its visible bounds.
            EXPECT_EQ(f.layout->visibleBounds(), f.cv->bounds());
        }
    }

    // Scrolling never rebuilds; a rotation to 480 wide does, and rows then hold 8 items.
    FlowFixture f({20});
    // At 320 wide five items fill a row, so item 5 starts the second row at y 60.
    EXPECT_EQ(f.all()[5]->frame().origin, CGPointMake(0, 60));
    const auto model = f.layout->data();
    f.cv->setBounds(CGRectMake(0, 50, 320, 480));
    // Scrolling keeps the very same model object.
    EXPECT_EQ(f.layout->data(), model);
    f.cv->setBounds(CGRectMake(0, 0, 480, 320));
    // At 480 wide, 8 x 50 + 7 x 10 = 470 fits, so item 8 now starts the second row.
    EXPECT_EQ(f.all()[8]->frame().origin, CGPointMake(0, 60));

    // Setting the inset it already has does not invalidate; a new one does.
    f.layout->setSectionInset(UIEdgeInsetsZero);
    // The default inset is already zero, so setting zero again keeps the model.
    EXPECT_TRUE(f.layout->data());
    f.layout->setSectionInset(UIEdgeInsetsMake(0, 1, 0, 0));
    EXPECT_FALSE(f.layout->data());
}

// What an archiver wrote, read back from its bytes.
std::shared_ptr<NSKeyedUnarchiver> readBack(const NSKeyedArchiver& archiver) {
    // Returns null when the archiver has produced no encoded bytes; each caller asserts on the
    // result.
    const auto data = archiver.encodedData();
    return data ? NSKeyedUnarchiver::unarchiverWithData(*data) : nullptr;
}

// Only line spacing and section inset are encoded. Item size and interitem spacing fall back to 50
// x 50 and 10, and no alignment options are decoded.
TEST(FlowLayout, DecodedLayoutKeepsDefaultsAndHasNoAlignment) {
    auto archiver = NSKeyedArchiver::archiver();
    archiver->encodeFloat(4.5f, "UILineSpacing");
    encodeUIEdgeInsets(*archiver, UIEdgeInsetsMake(0, 10, 0, 10), "UISectionInset");
    const auto reader = readBack(*archiver);
    ASSERT_TRUE(reader);
    auto layout = RCCollectionViewFlowLayout::initWithCoder(*reader);
    // On failure, the reader's error description is printed with the assertion.
    ASSERT_TRUE(layout) << reader->error()->localizedDescription();
    EXPECT_EQ(layout->itemSize(), CGSizeMake(50, 50));
    EXPECT_EQ(layout->minimumInteritemSpacing(), 10);
    EXPECT_EQ(layout->minimumLineSpacing(), 4.5);
    EXPECT_FALSE(layout->rowAlignmentOptions());

    auto again = NSKeyedArchiver::archiver();
    layout->encodeWithCoder(*again);
    const auto back = readBack(*again);
    ASSERT_TRUE(back);
    EXPECT_EQ(decodeUIEdgeInsetsForKey(*back, "UISectionInset"), UIEdgeInsetsMake(0, 10, 0, 10));
    // The first archive held no scroll direction, so 0 is the layout's default written back.
    EXPECT_EQ(back->decodeIntegerForKey("UIScrollDirection"), 0);

    // Without alignment options every row starts at its beginning: 300 wide holds 5 items, 20 left over.
    FlowFixture f({6}, layout);
    // Insets of 10 on each side leave 300. Five items use 290, and the 10 left over stay at the
    // end of the row. The second row starts 50 + 4.5 below the first.
    EXPECT_EQ(origins(f.all()), (std::vector<CGPoint>{{10, 0}, {70, 0}, {130, 0}, {190, 0}, {250, 0}, {10, 54.5}}));
}

// encodeWithCoder writes all seven keys, which a new layout reads back through the archive's bytes unchanged.
TEST(FlowLayout, RoundTripsThroughAKeyedArchive) {
    // The values include a fraction, a huge height, a negative spacing and a zero height, so any
    // rounding or clamping in the round trip would show in the comparisons below.
    auto layout = RCCollectionViewFlowLayout::init();
    layout->setItemSize(CGSizeMake(0.1, 1e20));
    layout->setMinimumInteritemSpacing(2.25);
    layout->setMinimumLineSpacing(-3.5);
    layout->setFooterReferenceSize(CGSizeMake(320, 44));
    layout->setHeaderReferenceSize(CGSizeMake(1.0 / 3, 0));
    layout->setSectionInset(UIEdgeInsetsMake(1, 2, 3, 4));
    layout->setScrollDirection(RCCollectionViewScrollDirectionHorizontal);
    auto archiver = NSKeyedArchiver::archiver();
    layout->encodeWithCoder(*archiver);
    // The keys must come back in the order encodeWithCoder writes them.
    EXPECT_EQ(archiver->values()->allKeys(),
              (std::vector<std::string>{"UIItemSize", "UIInteritemSpacing", "UILineSpacing", "UIFooterReferenceSize",
                                        "UIHeaderReferenceSize", "UISectionInset", "UIScrollDirection"}));
    const auto reader = readBack(*archiver);
    ASSERT_TRUE(reader);
    const auto back = RCCollectionViewFlowLayout::initWithCoder(*reader);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->itemSize(), layout->itemSize());
    EXPECT_EQ(back->minimumInteritemSpacing(), 2.25);
    EXPECT_EQ(back->minimumLineSpacing(), -3.5);
    EXPECT_EQ(back->footerReferenceSize(), layout->footerReferenceSize());
    EXPECT_EQ(back->headerReferenceSize(), layout->headerReferenceSize());
    EXPECT_EQ(back->sectionInset(), layout->sectionInset());
    EXPECT_EQ(back->scrollDirection(), RCCollectionViewScrollDirectionHorizontal);
}

// A present value of the wrong kind or shape ends the decoding with an error naming its key.
TEST(FlowLayout, DamagedArchiveValuesGiveNoLayoutAndAClearError) {
    // Each case damages one key: a bare number where a size string is expected, an unclosed size
    // string, a non-finite one, a two-value inset, an array, and text where a number is expected.
    const std::pair<const char*, Value> cases[] = {
        {"UIItemSize", 50},
        {"UIItemSize", "{50, 50"},
        {"UIItemSize", "{50, nan}"},
        {"UISectionInset", "{1, 2}"},
        {"UIHeaderReferenceSize", NSArray::with({1, 2})},
        {"UILineSpacing", "ten"},
        {"UIScrollDirection", "horizontal"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key + (" " + value.description()));
        auto archiver = NSKeyedArchiver::archiver();
        // A valid interitem spacing sits beside the damaged key, so the failure can be tied only
        // to the damaged one.
        archiver->encodeFloat(4.5f, "UIInteritemSpacing");
        archiver->encodeObject(value, key);
        const auto reader = readBack(*archiver);
        ASSERT_TRUE(reader);
        EXPECT_EQ(RCCollectionViewFlowLayout::initWithCoder(*reader), nullptr);
        ASSERT_TRUE(reader->error());
        EXPECT_EQ(reader->error()->code(), NSCoderReadCorruptError);
        // A substring match is enough: the key need only appear somewhere in the message.
        EXPECT_NE(reader->error()->localizedDescription().find(key), std::string::npos);
    }
}

// A record subclass whose newInstance gives a new SquareAttributes; the test expects records and
// their copies to be of this class.
class SquareAttributes : public RCCollectionViewLayoutAttributes {
protected:
    std::shared_ptr<RCCollectionViewLayoutAttributes> newInstance() const override {
        return std::make_shared<SquareAttributes>();
    }
};

class SquareLayout : public RCCollectionViewFlowLayout {
public:
    // Points the flow layout at SquareAttributes, so every record the layout creates is expected
    // to be one.
    RCLayoutAttributesClass layoutAttributesClass() const override { return &RCLayoutAttributesClassOf<SquareAttributes>; }
};

TEST(FlowLayout, RecordsAreOfTheLayoutsAttributesClass) {
    auto layout = std::make_shared<SquareLayout>();
    // A header of zero width but height 10 still counts in a vertical layout, so the rect query
    // holds one header and two cells.
    layout->setHeaderReferenceSize(CGSizeMake(0, 10));
    FlowFixture f({2}, layout);
    const auto list = f.layout->layoutAttributesForElementsInRect(CGRectMake(0, 0, 320, 480));
    ASSERT_EQ(list->size(), 3u);
    for (const auto& a : *list) EXPECT_TRUE(dynamic_cast<SquareAttributes*>(a.get()));
    EXPECT_TRUE(dynamic_cast<SquareAttributes*>(f.layout->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(1, 0)).get()));
    // A copy of a record keeps the subclass.
    EXPECT_TRUE(dynamic_cast<SquareAttributes*>((*list)[1]->copy().get()));
}

}  // namespace
