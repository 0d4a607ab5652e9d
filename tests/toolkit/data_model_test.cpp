// Counts, global indexes and the attribute cache of the data object; item keys.
#include "fakes.h"

#include "toolkit/RCCollectionViewData.h"
#include "toolkit/RCCollectionViewItemKey.h"

#include <gtest/gtest.h>

namespace {

// The data source field's type accepts both data sources used below. The view and data object are
// built over a layout that counts its calls.
struct DataFixture {
    std::shared_ptr<SectionlessDataSource> dataSource;
    std::shared_ptr<CountingLayout> layout = std::make_shared<CountingLayout>();
    std::shared_ptr<RCCollectionView> cv;

    explicit DataFixture(std::shared_ptr<SectionlessDataSource> source) : dataSource(std::move(source)) {
        // The fake classes are registered before the view is created.
        registerFakeClasses();
        cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), layout);
        cv->setDataSource(dataSource);
    }
    // The data object belongs to the view; this only dereferences it.
    RCCollectionViewData& data() { return *cv->collectionViewData(); }
};

// Sections of 3, 0 and 5 items give 8 in total. Before section 2 there are 3 + 0 = 3 items, and a
// section past the end gives the whole total of 8.
TEST(CollectionViewData, CountsAndGlobalIndexes) {
    DataFixture f(std::make_shared<FakeDataSource>(std::vector<NSInteger>{3, 0, 5}));
    auto& data = f.data();
    EXPECT_EQ(data.numberOfSections(), 3);
    EXPECT_EQ(data.numberOfItems(), 8);
    EXPECT_EQ(data.numberOfItemsBeforeSection(2), 3);
    EXPECT_EQ(data.numberOfItemsBeforeSection(0), 0);
    EXPECT_EQ(data.numberOfItemsBeforeSection(9), 8);
    EXPECT_EQ(data.numberOfItemsInSection(-1), 0);
    EXPECT_EQ(data.numberOfItemsInSection(3), 0);
    // Item 1 of section 2 has global index 3 + 1 = 4.
    EXPECT_EQ(data.globalIndexForItemAtIndexPath(NSIndexPath::indexPathForItem(1, 2)), 4);

    struct Case {
        NSInteger global, item, section;
    } cases[] = {{0, 0, 0}, {2, 2, 0}, {3, 0, 2}, {7, 4, 2}, {8, 0, 3}, {10, 2, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(data.indexPathForItemAtGlobalIndex(c.global), NSIndexPath::indexPathForItem(c.item, c.section)) << c.global;
        // The reverse mapping is checked only for indexes inside the 8 items.
        if (c.global < 8) {
            EXPECT_EQ(data.globalIndexForItemAtIndexPath(NSIndexPath::indexPathForItem(c.item, c.section)), c.global);
        }
    }
    // One question per section, and later reads use the cached counts.
    EXPECT_EQ(f.dataSource->itemQuestions, 3);  // asked once, until invalidated
    data.invalidate();
    EXPECT_EQ(data.numberOfItems(), 8);
    // Invalidation asks all three sections again.
    EXPECT_EQ(f.dataSource->itemQuestions, 6);
}

TEST(CollectionViewData, SectionCountFromTheDataSource) {
    // A data source that does not answer the sections question has exactly one section.
    DataFixture one(std::make_shared<SectionlessDataSource>(std::vector<NSInteger>{4, 9}));
    // Only the first entry, 4, is used; 9 is never read.
    EXPECT_EQ(one.data().numberOfSections(), 1);
    EXPECT_EQ(one.data().numberOfItems(), 4);

    // Negative answers count as nothing rather than corrupting the totals.
    DataFixture negative(std::make_shared<FakeDataSource>(std::vector<NSInteger>{2, -5, 3}));
    EXPECT_EQ(negative.data().numberOfItems(), 5);
    EXPECT_EQ(negative.data().numberOfItemsInSection(1), 0);
    // Section 1 counts as 0, so global 2 is past section 0's 2 items and section 1's 0, landing on
    // item 0 of section 2.
    EXPECT_EQ(negative.data().indexPathForItemAtGlobalIndex(2), NSIndexPath::indexPathForItem(0, 2));

    DataFixture none(std::make_shared<FakeDataSource>(std::vector<NSInteger>{}));
    EXPECT_EQ(none.data().numberOfSections(), 0);
    // With no sections, a global index maps to that item number in section 0.
    EXPECT_EQ(none.data().indexPathForItemAtGlobalIndex(4), NSIndexPath::indexPathForItem(4, 0));
    EXPECT_EQ(none.data().description().find("numItems:0 numSections:0>") != std::string::npos, true);
}

TEST(CollectionViewData, LayoutIsPreparedAndAskedOncePerRectAndInvalidation) {
    DataFixture f(std::make_shared<FakeDataSource>(std::vector<NSInteger>{2}));
    auto& data = f.data();
    const CGRect rect = CGRectMake(0, 100, 320, 480);
    // The same rect twice gives one prepare, one layout question and the same result object.
    const auto first = data.layoutAttributesForElementsInRect(rect);
    const auto second = data.layoutAttributesForElementsInRect(rect);
    EXPECT_EQ(f.layout->prepared, 1);
    EXPECT_EQ(f.layout->asked, 1);
    EXPECT_EQ(first, second);
    ASSERT_EQ(first->size(), 1u);  // the record of an unknown category was dropped
    // The content rect comes from the prepared layout: 320 x 1000.
    EXPECT_EQ(data.collectionViewContentRect(), CGRectMake(0, 0, 320, 1000));

    // A rect differing by one point asks the layout again without preparing it again.
    data.layoutAttributesForElementsInRect(CGRectMake(0, 101, 320, 480));
    EXPECT_EQ(f.layout->asked, 2);
    EXPECT_EQ(f.layout->prepared, 1);

    data.invalidate();
    EXPECT_FALSE(data.layoutIsPrepared());
    // After invalidation, the next query first prepares again and then asks.
    data.layoutAttributesForElementsInRect(CGRectMake(0, 101, 320, 480));
    EXPECT_EQ(f.layout->prepared, 2);
    EXPECT_EQ(f.layout->asked, 3);

    // After invalidation even the null rect is not taken as the cached one.
    data.invalidate();
    data.validateLayoutInRect(CGRectNull);
    data.validateLayoutInRect(CGRectNull);
    // Two calls with the null rect ask once: the first is cached, and the second matches it.
    EXPECT_EQ(f.layout->asked, 4);
}

TEST(CollectionViewItemKey, IdentityHashAndText) {
    const NSIndexPath path = NSIndexPath::indexPathForItem(3, 1);
    auto cell = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(path);
    cell->setFrame(CGRectMake(1, 2, 3, 4));
    // A key made from cell attributes equals the key made directly from the index path and hashes
    // the same; the frame plays no part.
    const auto fromAttributes = RCCollectionViewItemKey::collectionItemKeyForLayoutAttributes(*cell);
    const auto forCell = RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(path);
    EXPECT_EQ(fromAttributes, forCell);
    EXPECT_EQ(fromAttributes.hash(), forCell.hash());

    auto header = RCCollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind("Header", path);
    // Keys for the same index path differ when one belongs to a header.
    EXPECT_FALSE(RCCollectionViewItemKey::collectionItemKeyForLayoutAttributes(*header) == forCell);
    RCCollectionViewItemKey a, b;  // no identifiers on either side still match
    EXPECT_EQ(a, b);

    // An out-of-range type is described as INVALID, while the identifier stays that of a cell.
    RCCollectionViewItemKey odd = forCell.copy();
    odd.setType(5);
    EXPECT_NE(odd.description().find("Type = <INVALID> Identifier=UICollectionElementKindCell"), std::string::npos);
    EXPECT_EQ(RCCollectionViewItemTypeName(1), "Supplementary");
}

}  // namespace
