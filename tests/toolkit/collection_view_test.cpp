// The collection view's set-up, reuse queues, layout pass, queries and scrolling.
#include "collection_view_fixture.h"
#include "toolkit/RCCollectionViewFlowLayout.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSException.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransition.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIGeometryKeyedCoding.h>
#include <UIKit/UINib.h>

#include <algorithm>
#include <cmath>

namespace {

// Collects only the item numbers of the visible index paths, ignoring sections, and sorts them so
// that comparisons do not depend on the order the view returns them in.
std::vector<NSInteger> visibleItems(const RCCollectionView& cv) {
    std::vector<NSInteger> items;
    for (const auto& p : cv.indexPathsForVisibleItems()) items.push_back(p.item());
    std::sort(items.begin(), items.end());
    return items;
}

// Runs f and returns the reason of the NSException it raises, also checking that the name is
// NSInvalidArgumentException; only NSException is caught. If nothing is raised, the returned
// marker text makes the caller's EXPECT_EQ fail with a readable message.
template <class F>
std::string raisedReason(F&& f) {
    try {
        f();
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        return e.reason();
    }
    return "(nothing raised)";
}

}  // namespace

// The fixture's rows are 100 points tall in 480-point bounds. Rows start at 0, 100, 200, 300 and
// 400, so items 0 to 4 are on screen and item 5, starting at 500, is not.
TEST(CollectionView, LayoutPassShowsTheItemsInTheBoundsAndSizesTheContent) {
    CollectionFixture f;
    EXPECT_EQ(visibleItems(*f.cv), (std::vector<NSInteger>{0, 1, 2, 3, 4}));
    EXPECT_EQ(f.cv->contentSize(), CGSizeMake(320, 2000));
    const auto cell = f.cell(2);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->frame(), CGRectMake(0, 200, 320, 100));
    EXPECT_EQ(cell->superview().get(), f.cv.get());
    EXPECT_EQ(cell->reuseIdentifier(), "Cell");
    EXPECT_EQ(cell->collectionView(), f.cv);
    EXPECT_TRUE(cell->isAccessibilityElement());
    EXPECT_TRUE(f.cv->flag(RCCollectionView::kDoneFirstLayout));
}

// Selection is set before scrolling, so the test shows that it is cleared on the queued cell and
// shown again when the item returns.
TEST(CollectionView, ScrollingOutAndBackEndsDisplayOnceAndReusesLastInFirstOut) {
    CollectionFixture f;
    f.cv->selectItemAtIndexPath(itemPath(0), false, RCCollectionViewScrollPositionNone);
    const auto first = f.cell(0), second = f.cell(1);
    // Empties the log so that only the events caused by the scroll below are counted.
    f.takeLog();

    // The visible rect becomes 250 to 730. Rows 0 (0 to 100) and 1 (100 to 200) leave, row 2 (200
    // to 300) stays, and rows 5 to 7 (500 to 800) enter. Row 8 starts at 800, so it stays out.
    f.scrollTo(250);  // rows 0 and 1 leave; 5..7 come in
    const auto log = f.takeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "didEndDisplaying 0.0"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "didEndDisplaying 0.1"), 1);
    EXPECT_EQ(visibleItems(*f.cv), (std::vector<NSInteger>{2, 3, 4, 5, 6, 7}));
    // Off screen, prepared once, queued.
    EXPECT_EQ(first->reuses, 1);
    EXPECT_EQ(second->reuses, 1);
    // A queued cell is taken out of the view hierarchy, not just hidden.
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_FALSE(first->isSelected());

    // Taken before scrolling back, so the data source calls made for the returning items can be
    // counted.
    const int requests = f.source->cellRequests;
    // Back at 0 the visible rect is 0 to 480. Rows 5 to 7 leave, and rows 0 and 1 must come from
    // the queue.
    f.scrollTo(0);
    const auto back = f.takeLog();
    EXPECT_EQ(std::count(back.begin(), back.end(), "didEndDisplaying 0.0"), 0);
    EXPECT_EQ(std::count(back.begin(), back.end(), "didEndDisplaying 0.7"), 1);
    EXPECT_EQ(visibleItems(*f.cv), (std::vector<NSInteger>{0, 1, 2, 3, 4}));
    EXPECT_EQ(f.source->cellRequests, requests + 2);  // only the items that came back
    // The two queued cells came back out, and the returning item shows its selection again.
    EXPECT_TRUE((f.cell(0) == first && f.cell(1) == second) || (f.cell(0) == second && f.cell(1) == first));
    EXPECT_TRUE(f.cell(0)->isSelected());
    EXPECT_FALSE(f.cell(1)->isSelected());
}

// Both dequeues find an empty queue and make new cells. a is queued first and b last, so b comes
// out first and a second.
TEST(CollectionView, ReuseQueueIsLastInFirstOut) {
    CollectionFixture f;
    const auto a = f.cv->dequeueReusableCellWithReuseIdentifier("Cell", itemPath(10));
    const auto b = f.cv->dequeueReusableCellWithReuseIdentifier("Cell", itemPath(11));
    f.cv->reuseCell(a);
    f.cv->reuseCell(b);
    EXPECT_EQ(f.cv->dequeueReusableCellWithReuseIdentifier("Cell", itemPath(12)), b);
    const auto again = f.cv->dequeueReusableCellWithReuseIdentifier("Cell", itemPath(13));
    EXPECT_EQ(again, a);
    // A reused cell keeps identifier and owner; only the attributes are new.
    EXPECT_EQ(again->reuseIdentifier(), "Cell");
    // The layout attributes carry the index path passed to this dequeue, not the one the cell was
    // made for.
    EXPECT_EQ(again->layoutAttributes()->indexPath(), itemPath(13));
}

// Each case must raise NSInvalidArgumentException with the given reason.
TEST(CollectionView, UnregisteredIdentifiersRaiseWithoutChangingState) {
    CollectionFixture f;
    // Pairs a call that must raise with the exact reason expected from it.
    const struct {
        std::function<void()> call;
        const char* reason;
    } cases[] = {
        {[&] { f.cv->dequeueReusableCellWithReuseIdentifier("Nope", itemPath(0)); }, "Class not registered for identifier Nope"},
        {[&] { f.cv->dequeueReusableSupplementaryViewOfKind("Header", "H", itemPath(0)); },
         "Class not registered for kind/identifier Header/H"},
        {[&] { f.cv->dequeueReusableOrCreateDecorationViewOfKind("Shelf", itemPath(0)); }, "Class not registered for identifier Shelf"},
        {[&] { f.cv->makeRect(CGRectZero, 5); },
         "RCCollectionViewScrollPosition: attempt to use a scroll position with multiple vertical positioning styles"},
        {[&] { f.cv->makeRect(CGRectZero, 3); },
         "RCCollectionViewScrollPosition: attempt to use a scroll position with multiple vertical positioning styles"},
        {[&] { f.cv->makeRect(CGRectZero, 6); },
         "RCCollectionViewScrollPosition: attempt to use a scroll position with multiple vertical positioning styles"},
        {[&] { f.cv->makeRect(CGRectZero, 40); },
         "RCCollectionViewScrollPosition: attempt to use a scroll position with multiple horizontal positioning styles"},
        // Vertical is checked first.
        {[&] { f.cv->makeRect(CGRectZero, 5 | 40); },
         "RCCollectionViewScrollPosition: attempt to use a scroll position with multiple vertical positioning styles"},
    };
    // Captured so the test can show that no raising call moved the content.
    const auto before = f.cv->contentOffset();
    // In the scroll-position cases, each failing value sets two bits of one group. 5, 3 and 6 each
    // pair two of the bits 1, 2 and 4, and 40 pairs 8 and 32.
    for (const auto& c : cases) EXPECT_EQ(raisedReason(c.call), c.reason);
    EXPECT_EQ(f.cv->contentOffset(), before);
    // 36 sets one bit from each group (4 and 32), so no conflict is found.
    EXPECT_NO_THROW(f.cv->makeRect(CGRectZero, 36));  // Bottom + Right is one choice each
}

// The rects are worked from the 320 x 480 bounds and the item (10, 600, 100, 100).
TEST(CollectionView, MakeRectPlacesTheItemAndNeverAboveTheTopInset) {
    CollectionFixture f;
    const CGRect item = CGRectMake(10, 600, 100, 100);
    EXPECT_EQ(f.cv->makeRect(item, RCCollectionViewScrollPositionNone), item);
    // Top keeps the item's origin and width and takes the bounds height: (10, 600, 100, 480).
    EXPECT_EQ(f.cv->makeRect(item, RCCollectionViewScrollPositionTop), CGRectMake(10, 600, 100, 480));
    // Bottom aligns the rect's bottom with the item's bottom: y = 600 + 100 - 480 = 220.
    EXPECT_EQ(f.cv->makeRect(item, RCCollectionViewScrollPositionBottom), CGRectMake(10, 220, 100, 480));
    // Centered vertically: y = 650 - 240 = 410. Right, which also takes the bounds width 320: x =
    // 110 - 320 = -210.
    EXPECT_EQ(f.cv->makeRect(item, RCCollectionViewScrollPositionCenteredVertically | RCCollectionViewScrollPositionRight),
              CGRectMake(-210, 410, 320, 480));
    // Bottom for an item near the top clamps at -contentInset.top.
    f.cv->setContentInset(UIEdgeInsetsMake(20, 0, 0, 0));
    // The unclamped y would be 200 - 480 = -280; it stops at -20.
    EXPECT_EQ(f.cv->makeRect(CGRectMake(0, 100, 320, 100), RCCollectionViewScrollPositionBottom).origin.y, -20);

    // Item 10 starts at 10 x 100 = 1000, and Top puts that at the top of the bounds.
    f.cv->scrollToItemAtIndexPath(itemPath(10), RCCollectionViewScrollPositionTop, false);
    EXPECT_EQ(f.cv->contentOffset().y, 1000);
    // The scroll only moves the offset; the layout pass is what creates the cell for item 10.
    f.cv->layoutIfNeeded();
    EXPECT_TRUE(f.cell(10));
}

TEST(CollectionView, QueriesLookOnlyAtInteractiveCellsInTheMap) {
    CollectionFixture f;
    // The point (50, 150) lies in row 1, which spans 100 to 200.
    EXPECT_EQ(f.cv->indexPathForItemAtPoint(CGPointMake(50, 150)), itemPath(1));
    EXPECT_EQ(f.cv->indexPathForCell(f.cell(3)), itemPath(3));
    f.cell(1)->setUserInteractionEnabled(false);
    // The same point now gives nothing, because a cell with interaction disabled is skipped rather
    // than passed over to a lower view.
    EXPECT_EQ(f.cv->indexPathForItemAtPoint(CGPointMake(50, 150)), std::nullopt);
    // y 5000 is past the 2000-point content, so no cell contains it.
    EXPECT_EQ(f.cv->indexPathForItemAtPoint(CGPointMake(50, 5000)), std::nullopt);

    // A cell moved out of the bounds is still in the map: allCells has it, visibleCells not.
    f.cell(4)->setCenter(CGPointMake(160, 900));
    // The new center puts the frame at 850 to 950, outside the 0 to 480 bounds.
    EXPECT_EQ(f.cv->allCells().size(), 5u);
    EXPECT_EQ(f.cv->visibleCells().size(), 4u);
}

// A data source that now reports zero items gives an empty layout answer. The pass still leaves
// the five existing views in place.
TEST(CollectionView, EmptyLayoutAnswerKeepsTheViewsReloadDropsThem) {
    CollectionFixture f;
    f.source->counts = {0};
    f.cv->invalidateLayout();
    f.cv->layoutIfNeeded();
    EXPECT_EQ(f.cv->allCells().size(), 5u);

    // A selection is made so the test can check that reloadData clears it without calling the
    // delegate.
    f.cv->selectItemAtIndexPath(itemPath(0), false, RCCollectionViewScrollPositionNone);
    const auto dropped = f.cell(0);
    f.takeLog();
    f.cv->reloadData();
    EXPECT_TRUE(f.cv->visibleViewsDict().empty());
    EXPECT_TRUE(f.cv->indexPathsForSelectedItems().empty());
    EXPECT_EQ(dropped->superview(), nullptr);
    // A cell dropped by reloadData is not prepared for reuse, so its counter stays at 0.
    EXPECT_EQ(dropped->reuses, 0);          // dropped, not queued
    EXPECT_TRUE(f.takeLog().empty());       // no didDeselect, no didEndDisplaying
}

// A reload during suspension is neither run nor remembered.
TEST(CollectionView, ReloadInsideSuspensionIsDroppedForGood) {
    CollectionFixture f;
    f.cv->suspendReloads();
    f.cv->reloadData();
    EXPECT_EQ(f.cv->allCells().size(), 5u);
    f.cv->resumeReloads();
    // A second resume after one suspend leaves the count at 0, not below it.
    f.cv->resumeReloads();
    EXPECT_EQ(f.cv->reloadingSuspendedCount(), 0);
    EXPECT_EQ(f.cv->allCells().size(), 5u);  // not replayed
}

// The flags record which optional methods the delegate and data source answer. They are set when
// each is assigned, not on every call.
TEST(CollectionView, DelegateAnswersAreAskedOnceWhenSet) {
    CollectionFixture f;
    EXPECT_TRUE(f.cv->flag(RCCollectionView::kDelegateDidSelect));
    EXPECT_FALSE(f.cv->flag(RCCollectionView::kDelegateSupportsMenus));
    EXPECT_TRUE(f.cv->flag(RCCollectionView::kDataSourceNumberOfSections));
    EXPECT_FALSE(f.cv->flag(RCCollectionView::kDataSourceViewForSupplementaryElement));

    // A delegate that declares nothing: no bits, no calls.
    class Silent : public NSObject, public RCCollectionViewDelegate {};
    // A delegate that implements no optional method clears every delegate bit it replaces.
    auto silent = std::make_shared<Silent>();
    f.cv->setDelegate(silent);
    EXPECT_FALSE(f.cv->flag(RCCollectionView::kDelegateDidSelect));
    EXPECT_EQ(f.cv->delegate(), silent);
}

// The layout snaps any proposed offset to the nearest multiple of 100.
TEST(CollectionView, ScrollEventsReachTheDelegateWithTheLayoutsTarget) {
    class SnappingLayout : public ListLayout {
    public:
        CGPoint targetContentOffsetForProposedContentOffset(CGPoint proposed, CGPoint) override {
            // For example, a drag ending at 40 gives round(0.4) x 100 = 0.
            return CGPointMake(0, std::round(proposed.y / 100) * 100);
        }
    };
    CollectionFixture f;
    auto snapping = std::make_shared<SnappingLayout>();
    f.cv->setCollectionViewLayout(snapping);
    f.takeLog();
    vb::playDrag(*f.cv, {CGPointMake(0, 40)}, CGPointMake(0, 0));
    EXPECT_EQ(f.delegate->seenTarget, CGPointMake(0, 0));  // 40 snapped to 0 before the delegate saw it
    EXPECT_EQ(f.cv->contentOffset(), CGPointMake(0, 0));
    // The drag and the snap back each produce one didScroll, and nothing else reaches the log.
    EXPECT_EQ(f.takeLog(), (std::vector<std::string>{"didScroll", "didScroll"}));

    // With no delegate: the defaults.
    f.cv->setDelegate(nullptr);
    // With no delegate, scrolling to the top is allowed and there is no view to zoom.
    EXPECT_TRUE(f.cv->scrollViewShouldScrollToTop(*f.cv));
    EXPECT_EQ(f.cv->viewForZoomingInScrollView(*f.cv), std::shared_ptr<UIView>());
}

// The fixture has already registered a class for "Cell". Registering a nib under the same
// identifier makes later dequeues use the nib instead.
TEST(CollectionView, NibWinsOverClassAndPlatformNamesGiveToolkitViews) {
    CollectionFixture f;
    int made = 0;
    // The nib's factory counts its calls and checks that the collection view is passed as the
    // owner.
    auto nib = std::make_shared<UINib>("CellNib", [&](const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
        ++made;
        EXPECT_EQ(owner, f.cv);
        return std::vector<std::shared_ptr<NSObject>>{RCCollectionViewCell::initWithFrame(CGRectZero)};
    });
    f.cv->registerNib(nib, "Cell");
    const auto cell = f.cv->dequeueReusableCellWithReuseIdentifier("Cell", itemPath(7));
    EXPECT_EQ(made, 1);
    // The cell is a plain toolkit cell from the nib, not a TestCell from the earlier class
    // registration.
    EXPECT_FALSE(std::dynamic_pointer_cast<TestCell>(cell));
    EXPECT_EQ(cell->reuseIdentifier(), "Cell");

    // A class registered under the platform's cell name makes toolkit cells.
    Class platformCell = objc_allocateClassPair(RCCollectionViewCell::objcClass(), "UICollectionViewCell", 0);
    if (platformCell) objc_registerClassPair(platformCell);
    f.cv->registerClass(NSClassFromString("UICollectionViewCell"), "Plain");
    const auto plain = f.cv->dequeueReusableCellWithReuseIdentifier("Plain", itemPath(8));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->contentView());
    // Item 8 in 100-point rows starts at y 800.
    EXPECT_EQ(plain->frame(), CGRectMake(0, 800, 320, 100));
}

// The list layout produces no header attributes, so a registered supplementary kind still yields
// no view.
TEST(CollectionView, SupplementaryViewsWithoutAttributesAreNotMadeAndRaisedZIndexGoesInFront) {
    CollectionFixture f;
    f.cv->registerClass(RCCollectionReusableView::objcClass(), "Header", "H");
    EXPECT_EQ(f.cv->dequeueReusableSupplementaryViewOfKind("Header", "H", itemPath(0)), nullptr);  // the list has no headers

    auto low = RCCollectionReusableView::initWithFrame(CGRectZero);
    auto high = RCCollectionReusableView::initWithFrame(CGRectZero);
    auto lowAttributes = RCCollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind("Header", itemPath(0));
    lowAttributes->setZIndex(10);
    // The copy keeps kind and index path; only the zIndex is changed below.
    auto highAttributes = lowAttributes->copy();
    highAttributes->setZIndex(1);
    low->applyLayoutAttributes(lowAttributes);   // zIndex 10, added first
    high->applyLayoutAttributes(highAttributes);  // zIndex 1, added after
    // Views are added in the order low, high. The expected order shows that placement follows
    // zIndex, not insertion order.
    f.cv->addControlledSubview(low);
    f.cv->addControlledSubview(high);
    const auto& subs = f.cv->subviews();
    EXPECT_EQ(subs.back(), low);
    EXPECT_EQ(subs[subs.size() - 2], high);
    // Both supplementary views sit above the cells in the subview order.
    EXPECT_EQ(std::find(subs.begin(), subs.end(), f.cell(0)) < std::find(subs.begin(), subs.end(), high), true);
}

TEST(CollectionView, ACellFadedToAlphaZeroNeitherHitTestsNorRenders) {
    CollectionFixture f;
    f.cv->setBackgroundColor(UIColor::whiteColor());
    // Red content on rows 0 and 1 over a white background makes a faded row show up as white in
    // the render.
    for (NSInteger i = 0; i < 2; ++i) f.cell(i)->contentView()->setBackgroundColor(UIColor::redColor());
    // The layout gives item 1 an alpha of 0; invalidation makes the next pass apply it.
    f.layout->fadedItem = 1;
    f.cv->invalidateLayout();
    f.cv->layoutIfNeeded();
    const auto shown = f.cell(0), faded = f.cell(1);
    ASSERT_TRUE(faded);
    EXPECT_EQ(faded->alpha(), 0);
    // (160, 50) lies in row 0 and reaches the shown cell.
    EXPECT_TRUE(f.cv->hitTest(CGPointMake(160, 50), nullptr)->isDescendantOfView(shown.get()));
    const auto hit = f.cv->hitTest(CGPointMake(160, 150), nullptr);
    ASSERT_TRUE(hit);
    // (160, 150) lies in row 1, but the hit skips the transparent cell.
    EXPECT_FALSE(hit->isDescendantOfView(faded.get()));
    const auto bitmap = vb::renderView(f.cv);
    EXPECT_EQ(vb::pixelAt(bitmap, 160, 50), (vb::RGBA{255, 0, 0, 255}));
    // Row 1 renders as the white background because the cell at alpha 0 draws nothing.
    EXPECT_EQ(vb::pixelAt(bitmap, 160, 150), (vb::RGBA{255, 255, 255, 255}));
}

TEST(CollectionView, WidthChangeInvalidatesAndCrossFades) {
    CollectionFixture f;
    const int prepared = f.layout->prepared;
    // The width goes from 320 to 480. That sets the fade flag and invalidates the layout, whose
    // prepare count rises in the next pass.
    f.cv->setFrame(CGRectMake(0, 0, 480, 320));
    EXPECT_TRUE(f.cv->flag(RCCollectionView::kFadeCellsForBoundsChange));
    f.cv->layoutIfNeeded();
    EXPECT_GT(f.layout->prepared, prepared);
    // The cross-fade is stored under the layer key "rotationAnimation" as a 0.25-second fade
    // transition. The flag is cleared once the transition is added.
    const auto fade = std::dynamic_pointer_cast<CATransition>(f.cv->layer()->animationForKey("rotationAnimation"));
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->type, kCATransitionFade);
    EXPECT_EQ(fade->duration(), 0.25);
    EXPECT_FALSE(f.cv->flag(RCCollectionView::kFadeCellsForBoundsChange));
}

TEST(CollectionView, BackgroundViewStaysBehindAndFollowsTheVisibleRect) {
    CollectionFixture f;
    auto background = UIView::init();
    // The background view is inserted as the first subview, behind every cell.
    f.cv->setBackgroundView(background);
    EXPECT_EQ(f.cv->subviews().front(), background);
    EXPECT_EQ(background->autoresizingMask(), 18u);
    f.scrollTo(300);
    // After scrolling to 300, the frame matches the visible rect: origin 300 and the full bounds
    // size.
    EXPECT_EQ(background->frame(), CGRectMake(0, 300, 320, 480));
    EXPECT_EQ(f.cv->subviews().front(), background);
}

TEST(CollectionView, HeadersComeFromTheirOwnQueueAndStayInFront) {
    // Sections 3 and 20, with headers turned on in the layout, give each section a header view
    // next to its cells.
    HeaderSource::registerClass();
    auto source = std::make_shared<HeaderSource>(std::vector<NSInteger>{3, 20});
    auto layout = std::make_shared<ListLayout>();
    layout->headers = true;
    auto cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), layout);
    cv->registerClass(TestCell::cls(), "Cell");
    cv->registerClass(RCCollectionReusableView::objcClass(), "Header", "H");
    cv->setDataSource(source);
    cv->layoutIfNeeded();

    // Finds a header in the map by the key built from the layout's attributes for that section's
    // header. It gives null when no view for that key is mapped.
    auto headerOf = [&](NSInteger section) -> std::shared_ptr<RCCollectionReusableView> {
        auto key = RCCollectionViewItemKey::collectionItemKeyForLayoutAttributes(
            *layout->layoutAttributesForSupplementaryViewOfKind("Header", itemPath(0, section)));
        auto it = cv->visibleViewsDict().find(key);
        return it == cv->visibleViewsDict().end() ? nullptr : it->second;
    };
    const auto first = headerOf(0), second = headerOf(1);
    ASSERT_TRUE(first && second);
    // (10, 10) lies inside section 0's header, yet the query answers with item 0 of section 0.
    EXPECT_EQ(cv->indexPathForItemAtPoint(CGPointMake(10, 10)), itemPath(0, 0));  // the header is never the answer

    // An offset of 1000 moves the rect below both headers, so both go to their reuse queue.
    cv->setContentOffset(CGPointMake(0, 1000));  // both headers leave
    cv->layoutIfNeeded();
    EXPECT_FALSE(headerOf(0));
    EXPECT_EQ(first->superview(), nullptr);
    cv->setContentOffset(CGPointZero);
    cv->layoutIfNeeded();
    const auto back0 = headerOf(0), back1 = headerOf(1);
    // The two returning headers come from that queue, in either order.
    EXPECT_TRUE((back0 == first && back1 == second) || (back0 == second && back1 == first));  // reused, none made
    EXPECT_EQ(back0->frame(), CGRectMake(0, 0, 320, 100));
    for (const auto& cell : cv->allCells()) {
        const auto& subs = cv->subviews();
        // Every cell stays behind the header in the subview order.
        EXPECT_LT(std::find(subs.begin(), subs.end(), cell), std::find(subs.begin(), subs.end(), back0));
    }
}

TEST(CollectionView, AwakeFromNibInstallsTheDecodedLayout) {
    auto cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480));
    EXPECT_EQ(cv->collectionViewLayout(), nullptr);
    auto decoded = std::make_shared<ListLayout>();
    // A layout stored in nibLayout is only installed when awakeFromNib runs.
    cv->extVars()->nibLayout = decoded;
    cv->awakeFromNib();
    EXPECT_EQ(cv->collectionViewLayout(), decoded);
    EXPECT_EQ(decoded->collectionView(), cv);
    // awakeFromNib also sets the layout's collection view and clears the stored layout.
    EXPECT_EQ(cv->extVars()->nibLayout, nullptr);
}

namespace {

// Turns the archiver's output into a reader; it gives null when the archiver produced no data.
std::shared_ptr<NSKeyedUnarchiver> readBack(const NSKeyedArchiver& archiver) {
    const auto data = archiver.encodedData();
    return data ? NSKeyedUnarchiver::unarchiverWithData(*data) : nullptr;
}

// A collection view's archive: its bounds, a flow layout of 80 x 80 items, a nib for "Cell" cells and one for
// headers with the external objects of the cell nib.
std::shared_ptr<NSKeyedArchiver> gridArchive() {
    auto archiver = NSKeyedArchiver::archiver();
    encodeCGRect(*archiver, CGRectMake(0, 0, 320, 480), "UIBounds");
    encodeCGPoint(*archiver, CGPointMake(160, 240), "UICenter");
    auto layout = RCCollectionViewFlowLayout::init();
    layout->setItemSize(CGSizeMake(80, 80));
    archiver->encodeObject(*layout, "UICollectionLayout");
    auto cellNibs = NSKeyedArchiver::archiver();
    cellNibs->encodeObject(*UINib::nibWithNibName("ArchivedCell", nullptr), "Cell");
    archiver->encodeObject(cellNibs->values(), "UICollectionViewCellNibDict");
    auto headerNibs = NSKeyedArchiver::archiver();
    // Supplementary nibs are keyed by kind and identifier joined with "/".
    headerNibs->encodeObject(*UINib::nibWithNibName("ArchivedCell", nullptr), UICollectionElementKindSectionHeader + "/Top");
    archiver->encodeObject(headerNibs->values(), "UICollectionViewSupplementaryViewNibDict");
    // External objects are keyed by reuse identifier and handed to that identifier's nib when it
    // instantiates.
    archiver->encodeObject(NSDictionary::with({{"Cell", NSDictionary::with({{"owner", "grid"}})}}),
                           "UICollectionViewCellPrototypeNibExternalObjects");
    archiver->encodeObject(NSDictionary::with({}), "UICollectionViewSupplementaryViewPrototypeNibExternalObjects");
    return archiver;
}

// The nib an archive names, registered for one test; it keeps the options of its last instantiation.
struct ArchivedCellNib {
    // The factory captures this and writes lastOptions into the live object. The destructor
    // removes the registration, so it lasts only for the test that declares the object.
    ArchivedCellNib() {
        UINib::registerNib("ArchivedCell", [this](const std::shared_ptr<NSObject>&, const std::shared_ptr<NSDictionary>& options) {
            lastOptions = options;
            return std::vector<std::shared_ptr<NSObject>>{RCCollectionViewCell::initWithFrame(CGRectZero)};
        });
    }
    ~ArchivedCellNib() { UINib::unregisterNib("ArchivedCell"); }
    std::shared_ptr<NSDictionary> lastOptions;
};

}  // namespace

TEST(CollectionView, DecodesItsLayoutAndNibsFromAKeyedArchive) {
    ArchivedCellNib nib;
    const auto reader = readBack(*gridArchive());
    ASSERT_TRUE(reader);
    const auto cv = RCCollectionView::initWithCoder(*reader);
    // On failure, the reader's error description is printed.
    ASSERT_TRUE(cv) << reader->error()->localizedDescription();
    EXPECT_EQ(cv->frame(), CGRectMake(0, 0, 320, 480));
    // The layout waits for awakeFromNib; until then there is neither a layout nor a data object.
    EXPECT_EQ(cv->collectionViewLayout(), nullptr);
    EXPECT_EQ(cv->collectionViewData(), nullptr);
    // The decoded layout is kept in nibLayout until awakeFromNib runs.
    const auto decoded = std::dynamic_pointer_cast<RCCollectionViewFlowLayout>(cv->extVars()->nibLayout);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->itemSize(), CGSizeMake(80, 80));
    cv->awakeFromNib();
    EXPECT_EQ(cv->collectionViewLayout(), decoded);
    EXPECT_TRUE(cv->collectionViewData());

    // Cells come from the decoded nib, which receives the decoded external objects.
    const auto cell = cv->dequeueReusableCellWithReuseIdentifier("Cell", itemPath(0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "Cell");
    ASSERT_TRUE(nib.lastOptions);
    // The options given to the nib carry the external objects archived under "Cell".
    EXPECT_EQ(nib.lastOptions->objectForKey(UINibExternalObjects), Value(NSDictionary::with({{"owner", "grid"}})));
    // The header nib was archived under the section-header kind with identifier "Top".
    EXPECT_TRUE(cv->dequeueReusableSupplementaryViewOfKind(UICollectionElementKindSectionHeader, "Top", itemPath(0)));
}

// A damaged value, a class the reader does not accept or a nib the program does not have: no view, and an
// error that names the key.
TEST(CollectionView, DamagedOrForeignArchivesGiveNoViewAndAClearError) {
    ArchivedCellNib nib;
    // Builds a dictionary that the reader takes as an archived object of the named class.
    const auto archived = [](const char* cls, std::initializer_list<NSDictionary::Entry> keys) {
        auto d = NSDictionary::with(keys);
        d->setObject(cls, NSCoder::kClassKey);
        return d;
    };
    // Each case overwrites one key of an otherwise readable archive. named is the key the error
    // message must mention.
    const struct Case {
        const char* key;
        Value value;
        const char* named;
    } cases[] = {
        {"UICollectionLayout", 5, "UICollectionLayout"},
        {"UICollectionLayout", archived("NSTask", {}), "UICollectionLayout"},
        {"UICollectionLayout", archived("RCCollectionViewFlowLayout", {{"UIItemSize", "big"}}), "UIItemSize"},
        {"UICollectionViewCellNibDict", "Cell", "UICollectionViewCellNibDict"},
        {"UICollectionViewCellNibDict", NSDictionary::with({{"Cell", archived("UINib", {{"UINibName", "Missing"}})}}),
         "UINibName"},
        {"UICollectionViewSupplementaryViewPrototypeNibExternalObjects", NSDictionary::with({{"k", 3}}),
         "UICollectionViewSupplementaryViewPrototypeNibExternalObjects"},
        {"UICollectionViewCellPrototypeNibExternalObjects", NSArray::with({}), "UICollectionViewCellPrototypeNibExternalObjects"},
        {"UIBounds", "{{0, 0}, {1}}", "UIBounds"},
        {"UISubviews", NSArray::with({archived("UILabel", {})}), "UISubviews"},
    };
    // A fresh archive per case means only one key is damaged at a time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + (" " + c.value.description()));
        auto archiver = gridArchive();
        // Writing an existing key replaces the value gridArchive stored there.
        archiver->encodeObject(c.value, c.key);
        const auto reader = readBack(*archiver);
        ASSERT_TRUE(reader);
        // Decoding fails as a whole: no view, and the reader holds a read-corrupt error in the
        // Cocoa domain.
        EXPECT_EQ(RCCollectionView::initWithCoder(*reader), nullptr);
        ASSERT_TRUE(reader->error());
        EXPECT_EQ(reader->error()->domain(), NSCocoaErrorDomain);
        EXPECT_EQ(reader->error()->code(), NSCoderReadCorruptError);
        EXPECT_NE(reader->error()->localizedDescription().find(c.named), std::string::npos)
            << reader->error()->localizedDescription();
    }
}
