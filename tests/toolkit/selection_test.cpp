// Selection, highlight and touch tracking against a recording delegate.
#include "collection_view_fixture.h"

#include <UIKit/UIResponder.h>
#include <UIKit/UIWindow.h>

namespace {

using Log = std::vector<std::string>;

// Touches in the collection view's content coordinates (row n spans y 100n .. 100n + 100).
struct Finger {
    // Holds a reference, so the fixture has to outlive the Finger; each test builds both on its
    // stack in that order.
    CollectionFixture& f;
    // x is always 160, so only y chooses the item: y 50 is item 0, y 150 is item 1, y 250 is item
    // 2.
    UITouchSet at(CGFloat y) { return {UITouch::touchInView(f.cv, CGPointMake(160, y))}; }
    void down(CGFloat y) { f.cv->touchesBegan(at(y), nullptr); }
    void move(CGFloat y) { f.cv->touchesMoved(at(y), nullptr); }
    void up(CGFloat y) { f.cv->touchesEnded(at(y), nullptr); }
    void cancel(CGFloat y) { f.cv->touchesCancelled(at(y), nullptr); }
    // No move between down and up, so both events land on the same item.
    void tap(CGFloat y) {
        down(y);
        up(y);
    }
};

}  // namespace

TEST(Selection, TappingAnotherItemRunsTheSixCallsInOrder) {
    CollectionFixture f;
    Finger finger{f};
    // y 50 falls in row 0 (0..100), so this selects item 0.
    finger.tap(50);  // A = item 0
    ASSERT_EQ(f.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{itemPath(0)}));
    // Drops the calls from the first tap, so the checks below see only what the second touch
    // causes.
    f.takeLog();

    // Index paths are logged as section.item, so item 1 of section 0 shows as 0.1.
    finger.down(150);  // B = item 1
    EXPECT_EQ(f.takeLog(), (Log{"shouldHighlight 0.1", "didHighlight 0.1"}));
    // The selected set still holds item 0 (size 1 below); only the old cell's look changes while
    // the finger is down.
    EXPECT_FALSE(f.cell(0)->isSelected());  // looks unselected while the finger is down
    EXPECT_TRUE(f.cell(1)->isHighlighted());
    EXPECT_EQ(f.cv->indexPathsForSelectedItems().size(), 1u);

    finger.up(150);
    // The order is the point: unhighlight, ask to select, deselect the old item, select the new
    // one.
    EXPECT_EQ(f.takeLog(), (Log{"didUnhighlight 0.1", "shouldSelect 0.1", "didDeselect 0.0", "didSelect 0.1"}));
    EXPECT_EQ(f.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{itemPath(1)}));
    EXPECT_TRUE(f.cell(1)->isSelected());
}

TEST(Selection, RefusedSelectionStillDeselectsTheOldItem) {
    CollectionFixture f;
    Finger finger{f};
    finger.tap(50);
    f.delegate->allowSelect = false;
    f.takeLog();
    // shouldSelect 0.1 is refused, yet item 0 is still deselected, and no didSelect follows, so
    // the set ends empty.
    finger.tap(150);
    EXPECT_EQ(f.takeLog(), (Log{"shouldHighlight 0.1", "didHighlight 0.1", "didUnhighlight 0.1", "shouldSelect 0.1",
                                "didDeselect 0.0"}));
    EXPECT_TRUE(f.cv->indexPathsForSelectedItems().empty());
    EXPECT_FALSE(f.cell(0)->isSelected());
    EXPECT_FALSE(f.cell(1)->isSelected());
}

TEST(Selection, TappingTheSelectedItemAgainSelectsItAgainAndKeepsItsHighlight) {
    CollectionFixture f;
    Finger finger{f};
    finger.tap(50);
    f.takeLog();
    // With single selection, tapping the selected item asks shouldSelect, not shouldDeselect, and
    // logs no didDeselect.
    finger.tap(50);
    EXPECT_EQ(f.takeLog(), (Log{"shouldHighlight 0.0", "didHighlight 0.0", "didUnhighlight 0.0", "shouldSelect 0.0", "didSelect 0.0"}));
    EXPECT_TRUE(f.cell(0)->isSelected());
    EXPECT_TRUE(f.cell(0)->isHighlighted());
}

TEST(Selection, MultipleSelectionTogglesWithConsentAndTrimsToOne) {
    CollectionFixture f;
    Finger finger{f};
    f.cv->setAllowsMultipleSelection(true);
    finger.tap(50);
    finger.tap(150);
    finger.tap(250);
    EXPECT_EQ(f.cv->indexPathsForSelectedItems().size(), 3u);
    f.takeLog();

    f.delegate->allowDeselect = false;
    // Deselection is refused, so all three items stay selected.
    finger.tap(150);
    EXPECT_EQ(f.cv->indexPathsForSelectedItems().size(), 3u);
    f.delegate->allowDeselect = true;
    f.takeLog();

    // Turning multiple selection off deselects two of the three items without asking the delegate
    // and keeps item 2.
    f.cv->setAllowsMultipleSelection(false);
    const auto log = f.takeLog();
    // rfind with position 0 is a starts-with test on each log entry.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("didDeselect", 0) == 0; }), 2);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("should", 0) == 0; }), 0);
    EXPECT_EQ(f.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{itemPath(2)}));
}

TEST(Selection, MultipleSelectionTapOnSelectedAsksBeforeDeselecting) {
    CollectionFixture f;
    Finger finger{f};
    f.cv->setAllowsMultipleSelection(true);
    finger.tap(50);
    f.takeLog();
    // In multiple selection, a tap on a selected item asks shouldDeselect and removes it.
    finger.tap(50);
    EXPECT_EQ(f.takeLog(), (Log{"shouldHighlight 0.0", "didHighlight 0.0", "didUnhighlight 0.0", "shouldDeselect 0.0",
                                "didDeselect 0.0"}));
    EXPECT_TRUE(f.cv->indexPathsForSelectedItems().empty());
}

TEST(Selection, RefusedHighlightTracksNothing) {
    CollectionFixture f;
    Finger finger{f};
    f.delegate->allowHighlight = false;
    finger.tap(50);
    // Once highlight is refused, only the question is logged: no select calls follow and no
    // touched index path is kept.
    EXPECT_EQ(f.takeLog(), (Log{"shouldHighlight 0.0"}));
    EXPECT_TRUE(f.cv->indexPathsForSelectedItems().empty());
    EXPECT_FALSE(f.cv->extVars()->touchingIndexPath);
}

TEST(Selection, FingerLeavingAndComingBackUnhighlightsOnceAndHighlightsAgain) {
    CollectionFixture f;
    Finger finger{f};
    finger.down(50);
    // 60 is still in row 0, so this move logs nothing.
    finger.move(60);
    // Leaving row 0 logs one didUnhighlight; the move to 250 adds nothing.
    finger.move(150);
    finger.move(250);
    // Coming back into row 0 asks shouldHighlight again before highlighting.
    finger.move(40);
    EXPECT_EQ(f.takeLog(), (Log{"shouldHighlight 0.0", "didHighlight 0.0", "didUnhighlight 0.0", "shouldHighlight 0.0",
                                "didHighlight 0.0"}));
    // The release lands on the item where the touch began, so item 0 is selected.
    finger.up(40);
    EXPECT_EQ(f.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{itemPath(0)}));

    // Released elsewhere: nothing selected.
    f.cv->deselectItemAtIndexPath(itemPath(0), false);
    finger.down(150);
    finger.move(250);
    // The touch began on item 1 but ends on item 2, so nothing is selected.
    finger.up(250);
    EXPECT_TRUE(f.cv->indexPathsForSelectedItems().empty());
}

TEST(Selection, CancelledTouchRestoresTheSelectedLookAtTheEndOfTheDrag) {
    CollectionFixture f;
    Finger finger{f};
    finger.tap(50);
    finger.down(150);
    EXPECT_FALSE(f.cell(0)->isSelected());
    // The cancel clears item 1's highlight, but touchingIndexPath stays set until the drag below
    // ends.
    finger.cancel(150);
    EXPECT_FALSE(f.cell(1)->isHighlighted());
    EXPECT_TRUE(f.cv->extVars()->touchingIndexPath);  // tracking stays until the drag ends
    vb::playDrag(*f.cv, {CGPointMake(0, 10)}, CGPointMake(0, 0));
    // Ending the drag gives item 0 its selected look again.
    EXPECT_TRUE(f.cell(0)->isSelected());
}

TEST(Selection, ProgrammaticCallsAndAllowsSelection) {
    CollectionFixture f;
    Finger finger{f};
    // Nothing selected before: no delegate calls at all.
    f.cv->selectItemAtIndexPath(itemPath(3), false, RCCollectionViewScrollPositionNone);
    f.cv->deselectItemAtIndexPath(itemPath(3), false);
    EXPECT_TRUE(f.takeLog().empty());

    // Single selection with another item selected: that item is deselected with notification.
    f.cv->selectItemAtIndexPath(itemPath(3), false, RCCollectionViewScrollPositionNone);
    // Item 3 is already selected, so selecting item 4 deselects it and logs only didDeselect 0.3,
    // with no should calls.
    f.cv->selectItemAtIndexPath(itemPath(4), false, RCCollectionViewScrollPositionNone);
    EXPECT_EQ(f.takeLog(), (Log{"didDeselect 0.3"}));

    f.cv->setAllowsSelection(false);
    // With allowsSelection off, a tap makes no delegate calls and leaves item 4 selected.
    finger.tap(50);
    EXPECT_TRUE(f.takeLog().empty());
    EXPECT_EQ(f.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{itemPath(4)}));
    f.cv->selectItemAtIndexPath(itemPath(1), false, RCCollectionViewScrollPositionNone);  // programmatic still works
    EXPECT_EQ(f.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{itemPath(1)}));

    // Selecting an item off screen changes only the set; scrolling to it shows it selected.
    f.cv->selectItemAtIndexPath(itemPath(15), false, RCCollectionViewScrollPositionTop);
    f.cv->layoutIfNeeded();
    ASSERT_TRUE(f.cell(15));
    EXPECT_TRUE(f.cell(15)->isSelected());
}

TEST(Selection, TapDeliveredThroughTheWindowReachesTheGridFromItsCell) {
    CollectionFixture f;
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    window->addSubview(f.cv);
    // Row 3 spans 300..400 in content; after scrolling by 100 it sits at 200..300 in the window,
    // so window y 250 hits item 3.
    f.scrollTo(100);  // row 3 now spans y 200..300 in the window
    f.takeLog();
    // The touch goes through the window's own delivery, not straight to the collection view like
    // the Finger helper.
    window->sendTouch(UITouchPhaseBegan, CGPointMake(160, 250));
    window->sendTouch(UITouchPhaseEnded, CGPointMake(160, 250));
    EXPECT_EQ(f.cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{itemPath(3)}));
    const auto log = f.takeLog();
    ASSERT_FALSE(log.empty());
    // Only the last entry is checked, because highlight calls come before it in the log.
    EXPECT_EQ(log.back(), "didSelect 0.3");
}
