// Batch updates (index maps, animation and completion on the virtual clock) and layout switching.
#include "collection_view_fixture.h"

#include <Foundation/NSException.h>
#include <platform_test_support/main_loop_fixture.h>

namespace {

constexpr NSInteger NF = NSNotFound;

class BatchUpdate : public vb::test::MainLoopTest {};

}  // namespace

TEST_F(BatchUpdate, DeleteAndInsertGiveTheIndexMapsBothWays) {
    CollectionFixture f({5});
    const auto oldCells = std::vector<std::shared_ptr<TestCell>>{f.cell(0), f.cell(1), f.cell(2), f.cell(3), f.cell(4)};
    // One delete plus one insert keeps the item count at 5, so the data source's counts are left
    // unchanged.
    f.cv->performBatchUpdates([&] {
        f.cv->deleteItemsAtIndexPaths({itemPath(1)});
        f.cv->insertItemsAtIndexPaths({itemPath(3)});
        // Nothing is applied before the updates callback ends.
        EXPECT_EQ(f.cv->currentUpdate(), nullptr);
        EXPECT_EQ(f.cv->cellForItemAtIndexPath(itemPath(1)), oldCells[1]);
    }, nullptr);

    ASSERT_TRUE(f.layout->seenUpdate);
    // Old 1 is deleted, old 2 and 3 move up one, and the insert at new 3 pushes old 4 back to 4.
    // That gives old to new {0, NF, 1, 2, 4} and new to old {0, 2, 3, NF, 4}.
    EXPECT_EQ(f.layout->seenUpdate->oldToNewIndexMap, (std::vector<NSInteger>{0, NF, 1, 2, 4}));
    EXPECT_EQ(f.layout->seenUpdate->newToOldIndexMap, (std::vector<NSInteger>{0, 2, 3, NF, 4}));
    EXPECT_EQ(f.cv->currentUpdate(), nullptr);  // only while applying
    // Both the updating flag and the reload suspension are undone once the batch has been applied.
    EXPECT_FALSE(f.cv->flag(RCCollectionView::kUpdating));
    EXPECT_EQ(f.cv->reloadingSuspendedCount(), 0);

    // The survivors moved to their new index paths and places; item 3 is a new cell.
    EXPECT_EQ(f.cell(1), oldCells[2]);
    EXPECT_EQ(f.cell(2), oldCells[3]);
    EXPECT_EQ(f.cell(4), oldCells[4]);
    // Rows are 100 high, so old item 2, now at index 1, sits at y 100.
    EXPECT_EQ(f.cell(1)->frame(), CGRectMake(0, 100, 320, 100));
    ASSERT_TRUE(f.cell(3));
    EXPECT_NE(f.cell(3), oldCells[1]);

    // The deleted cell fades out in place and is queued only when the animation ends.
    EXPECT_EQ(oldCells[1]->layer()->opacity(), 0.0f);
    EXPECT_EQ(oldCells[1]->superview(), f.cv);
    EXPECT_EQ(oldCells[1]->reuses, 0);
    // kUpdatingLayout stays set while the 0.3 s update animation runs; the deleted cell is reused
    // and removed only when it ends.
    EXPECT_TRUE(f.cv->flag(RCCollectionView::kUpdatingLayout));
    advance(0.3);
    EXPECT_EQ(oldCells[1]->reuses, 1);
    EXPECT_EQ(oldCells[1]->superview(), nullptr);
    EXPECT_FALSE(f.cv->flag(RCCollectionView::kUpdatingLayout));
}

TEST_F(BatchUpdate, SingleCallsApplyAtOnceAndSkipWhatStaysOutOfView) {
    CollectionFixture f({20});
    const int requests = f.source->cellRequests;
    f.source->counts = {21};
    // At rows of 100, item 15 starts at 1500, well below the shown bounds, so the data source is
    // not asked for a cell.
    f.cv->insertItemsAtIndexPaths({itemPath(15)});  // ends below the bounds: no cell
    EXPECT_EQ(f.source->cellRequests, requests);
    EXPECT_EQ(f.cv->cellForItemAtIndexPath(itemPath(15)), nullptr);
    EXPECT_EQ(f.cv->numberOfItemsInSection(0), 21);

    // A reload is a delete of the old cell and an insert of a new one at the same path.
    const auto old = f.cell(2);
    f.cv->reloadItemsAtIndexPaths({itemPath(2)});
    // A reload keeps 2 mapped to 2 in the index map but swaps in a new cell; the old cell is
    // reused after the animation.
    EXPECT_EQ(f.layout->seenUpdate->oldToNewIndexMap[2], 2);
    ASSERT_TRUE(f.cell(2));
    EXPECT_NE(f.cell(2), old);
    advance(0.3);
    EXPECT_EQ(old->reuses, 1);

    f.cv->moveItemAtIndexPath(itemPath(0), itemPath(3));
    // Moving 0 to 3 shifts old 1 into new slot 0.
    EXPECT_EQ(f.layout->seenUpdate->oldToNewIndexMap[0], 3);
    EXPECT_EQ(f.layout->seenUpdate->newToOldIndexMap[0], 1);
}

TEST_F(BatchUpdate, CompletionRunsOnceWhenItsOwnAnimationEnds) {
    CollectionFixture f({5});
    std::vector<std::string> calls;
    f.source->counts = {6};
    f.cv->performBatchUpdates([&] { f.cv->insertItemsAtIndexPaths({itemPath(0)}); },
                              [&](bool finished) { calls.push_back(finished ? "first finished" : "first"); });
    // The first batch's animation has not yet ended after 0.2 s.
    advance(0.2);
    EXPECT_TRUE(calls.empty());
    // A second batch before the first has ended neither replaces nor triggers the first completion.
    f.source->counts = {7};
    f.cv->performBatchUpdates([&] { f.cv->insertItemsAtIndexPaths({itemPath(0)}); },
                              [&](bool finished) { calls.push_back(finished ? "second finished" : "second"); });
    // At 0.3 s the first animation ends and its completion runs with finished true. The second
    // batch, started at 0.2, ends at 0.5.
    advance(0.1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first finished"}));
    advance(0.2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first finished", "second finished"}));
    // A further second of main-loop time brings no repeat call of either completion.
    advance(1);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(BatchUpdate, ReloadInsideABatchIsIgnored) {
    CollectionFixture f({5});
    const auto cell = f.cell(0);
    // reloadData during the batch leaves the cells in place and leaves no reload suspension
    // behind.
    f.cv->performBatchUpdates([&] { f.cv->reloadData(); }, nullptr);
    EXPECT_EQ(f.cell(0), cell);
    EXPECT_EQ(f.cv->reloadingSuspendedCount(), 0);
}

TEST_F(BatchUpdate, InconsistentBatchesAreRefusedWithoutTouchingTheScreen) {
    const struct {
        const char* name;
        std::vector<NSInteger> newCounts;
        std::function<void(RCCollectionView&)> record;
    } cases[] = {
        {"delete past the end", {4}, [](RCCollectionView& cv) { cv.deleteItemsAtIndexPaths({itemPath(9)}); }},
        {"insert past the end", {6}, [](RCCollectionView& cv) { cv.insertItemsAtIndexPaths({itemPath(7)}); }},
        // One item fewer and no delete recorded: the last position has no place in the new data.
        {"unrecorded removal", {4}, [](RCCollectionView&) {}},
        {"section missing", {5}, [](RCCollectionView& cv) { cv.deleteItemsAtIndexPaths({itemPath(0, 3)}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionFixture f({5});
        const auto cell = f.cell(1);
        f.source->counts = c.newCounts;
        bool completed = false;
        // Each case sets the data source's new counts first, then records updates that cannot turn
        // the old 5 items into them; performBatchUpdates must throw NSInvalidArgumentException.
        try {
            f.cv->performBatchUpdates([&] { c.record(*f.cv); }, [&](bool) { completed = true; });
            ADD_FAILURE() << "no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
        }
        // A refused batch resets the update flag, the suspension count and the current update, and
        // keeps cell 1 as it was. Its completion never runs, even after the animation time has
        // passed.
        EXPECT_FALSE(f.cv->flag(RCCollectionView::kUpdating));
        EXPECT_EQ(f.cv->reloadingSuspendedCount(), 0);
        EXPECT_EQ(f.cv->currentUpdate(), nullptr);
        EXPECT_EQ(f.cell(1), cell);
        advance(0.3);
        EXPECT_FALSE(completed);
        // The view recovers: a reload shows the data source's counts.
        f.cv->reloadData();
        f.cv->layoutIfNeeded();
        EXPECT_EQ(f.cv->numberOfItemsInSection(0), c.newCounts[0]);
    }
}

TEST_F(BatchUpdate, SectionsDeletedOutsideABatchLeaveMatchingCounts) {
    CollectionFixture f({3, 4});
    // Counts {3, 4} number rows 0 to 6 across the sections; item 0 of section 1 is row 3, at y
    // 300, inside the 480 bounds.
    const auto doomed = f.cell(0, 1);  // global row 3, on screen
    f.source->counts = {3};
    f.cv->deleteSections(NSIndexSet::indexSetWithIndex(1));
    EXPECT_EQ(f.cv->numberOfSections(), 1);
    // Deleting section 1 maps its four rows, 3 to 6, to NF and leaves rows 0 to 2 in place.
    EXPECT_EQ(f.layout->seenUpdate->oldToNewIndexMap, (std::vector<NSInteger>{0, 1, 2, NF, NF, NF, NF}));
    EXPECT_EQ(f.layout->seenUpdate->newToOldIndexMap, (std::vector<NSInteger>{0, 1, 2}));
    EXPECT_EQ(f.cv->cellForItemAtIndexPath(itemPath(0, 1)), nullptr);
    EXPECT_EQ(doomed->layer()->opacity(), 0.0f);
    advance(0.3);
    EXPECT_EQ(doomed->reuses, 1);
    f.cv->layoutIfNeeded();
    // After the fade and a layout pass, only the three items of section 0 have cells.
    EXPECT_EQ(f.cv->allCells().size(), 3u);
}

TEST_F(BatchUpdate, AnInsertedSectionBringsItsItemsWithoutInsertsOfTheirOwn) {
    CollectionFixture f({2});
    f.source->counts = {2, 3};
    f.cv->performBatchUpdates([&] {
        f.cv->insertSections(NSIndexSet::indexSetWithIndex(1));
        f.cv->insertItemsAtIndexPaths({itemPath(0, 1), itemPath(1, 1), itemPath(2, 1)});
    }, nullptr);
    // The two old items keep 0 and 1; the three items of the new section map to no old item.
    EXPECT_EQ(f.layout->seenUpdate->newToOldIndexMap, (std::vector<NSInteger>{0, 1, NF, NF, NF}));
    for (NSInteger i = 0; i < 3; ++i) EXPECT_TRUE(f.cell(i, 1)) << i;
    // The layout still hears of every recorded insert.
    EXPECT_EQ(f.layout->seenItems.size(), 4u);
}

TEST_F(BatchUpdate, LayoutSwitchBeforeTheFirstPassWaitsForIt) {
    // No layoutIfNeeded runs before the switch, so the collection view has never laid out with the
    // first layout.
    RecordingSource::registerClass();
    auto source = std::make_shared<RecordingSource>(std::vector<NSInteger>{20});
    auto first = std::make_shared<ListLayout>(), second = std::make_shared<ListLayout>();
    second->rowHeight = 50;
    auto cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), first);
    cv->registerClass(TestCell::cls(), "Cell");
    cv->setDataSource(source);
    UIView::clearRecordedAnimations();
    // An animated switch before the first pass installs the new layout at once and detaches the
    // old one. It records no animation, because nothing is on screen.
    cv->setCollectionViewLayout(second, true);
    EXPECT_EQ(cv->collectionViewLayout(), second);
    EXPECT_EQ(first->collectionView(), nullptr);
    EXPECT_TRUE(cv->subviews().empty());
    EXPECT_TRUE(UIView::recordedAnimationDurations().empty());
    cv->layoutIfNeeded();
    // A 480-high view over rows of 50 touches rows 0 to 9, hence ten cells.
    EXPECT_EQ(cv->allCells().size(), 10u);  // rows of 50 fill 480
}

TEST_F(BatchUpdate, AnimatedLayoutSwitchKeepsTheCentreItemCentred) {
    const struct {
        CGFloat offset;
        CGPoint target;
        NSInteger centre;
    } cases[] = {
        {1000, CGPointMake(0, 385), 12},  // item 12 (600..650 after) centred: 625 - 240
        {0, CGPointMake(0, 0), 2},        // item 2 would need -115: held at 0
    };
    // The centre item is the one under offset + 240. The new offset puts that item's middle back
    // at the middle of the bounds, held at 0 from below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        CollectionFixture f({20});
        f.scrollTo(c.offset);
        const auto centreCell = f.cell(c.centre);
        auto compact = std::make_shared<ListLayout>();
        compact->rowHeight = 50;
        f.cv->setCollectionViewLayout(compact, true);
        EXPECT_EQ(f.cv->collectionViewLayout(), compact);
        EXPECT_EQ(f.cv->contentOffset(), c.target);
        // 20 rows of 50 give a content height of 1000.
        EXPECT_EQ(f.cv->contentSize(), CGSizeMake(320, 1000));
        // The centre cell is kept, not replaced, and already has its new-layout frame while the
        // animation runs.
        EXPECT_EQ(f.cell(c.centre), centreCell);
        EXPECT_EQ(centreCell->frame(), CGRectMake(0, static_cast<CGFloat>(c.centre) * 50, 320, 50));
        EXPECT_TRUE(f.cv->flag(RCCollectionView::kUpdatingLayout));
        advance(0.3);
        EXPECT_FALSE(f.cv->flag(RCCollectionView::kUpdatingLayout));
        EXPECT_FALSE(centreCell->isInUpdateAnimation());
        // Everything now on screen belongs to the new layout's visible rect.
        for (const auto& cell : f.cv->allCells()) EXPECT_TRUE(CGRectIntersectsRect(cell->frame(), f.cv->bounds()));
    }
}
