// Layout attributes, the layout base and its batch-update attributes, and update items.
#include "fakes.h"

#include "toolkit/RCCollectionReusableView.h"
#include "toolkit/RCCollectionViewUpdateItem.h"

#include <Foundation/NSException.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Builds an index path with the item first and the section second; P(NSNotFound, s) names a whole
// section in the update tests below.
NSIndexPath P(NSInteger item, NSInteger section) { return NSIndexPath::indexPathForItem(item, section); }

// Frame, center and size are stored apart. Frame (10, 20, 30, 40) gives center (10 + 15, 20 + 20)
// = (25, 40). Moving the center to the origin keeps the size, so the origin becomes (-15, -20).
TEST(LayoutAttributes, FrameCenterAndSizeStayConsistent) {
    auto a = RCCollectionViewLayoutAttributes::init();
    a->setFrame(CGRectMake(10, 20, 30, 40));
    EXPECT_EQ(a->center(), CGPointMake(25, 40));
    EXPECT_EQ(a->size(), CGSizeMake(30, 40));
    a->setCenter(CGPointMake(0, 0));
    EXPECT_EQ(a->frame(), CGRectMake(-15, -20, 30, 40));
    // setSize keeps the stored origin and the stored center. The frame becomes (-15, -20, 10, 10),
    // whose midpoint would be (-10, -15), yet center still reads (0, 0).
    a->setSize(CGSizeMake(10, 10));
    EXPECT_EQ(a->frame(), CGRectMake(-15, -20, 10, 10));
    EXPECT_EQ(a->center(), CGPointMake(0, 0));

    // A copy holds every field as stored, even with center and frame apart after setSize.
    a->setAlpha(0.25);
    a->setZIndex(3);
    a->setHidden(true);
    a->setTransform3D(CATransform3DMakeScale(2, 2, 1));
    a->setIndexPath(P(1, 2));
    a->setElementKind("Badge");
    a->setElementCategory(RCCollectionViewItemTypeDecorationView);
    // The copy must be a separate object: the pointer check on the next line fails if the same
    // instance is handed back.
    const auto c = a->copy();
    EXPECT_NE(c.get(), a.get());
    EXPECT_EQ(c->frame(), a->frame());
    EXPECT_EQ(c->center(), a->center());
    EXPECT_EQ(c->size(), a->size());
    EXPECT_EQ(c->transform3D(), a->transform3D());
    EXPECT_EQ(c->alpha(), 0.25);
    EXPECT_EQ(c->zIndex(), 3);
    EXPECT_TRUE(c->isHidden());
    EXPECT_TRUE(c->isDecorationView());
    // Equality holds here because the copy keeps category, kind and path. The next test shows
    // those are all isEqual compares.
    EXPECT_TRUE(c->isEqual(*a));
}

// Equality and hash ignore frame and alpha. Two cells at item 3 of section 0 stay equal after one
// is moved and faded.
TEST(LayoutAttributes, IdentityIsCategoryKindAndPath) {
    auto a = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(P(3, 0));
    auto b = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(P(3, 0));
    b->setFrame(CGRectMake(5, 5, 99, 99));
    b->setAlpha(0);
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    // Same kind string and same path, but a supplementary category, so it is not equal to the
    // cell.
    auto header = RCCollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(UICollectionElementKindCell, P(3, 0));
    EXPECT_FALSE(a->isEqual(*header));
    EXPECT_FALSE(a->isEqual(*RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(P(3, 1))));
    // An object that is not layout attributes at all compares unequal rather than failing.
    EXPECT_FALSE(a->isEqual(*RCCollectionViewLayout::init()));

    a->setFrame(CGRectMake(0, 0, 50, 50));
    const std::string text = a->description();
    // rfind with start 0 matches only at position 0, so this checks that the description begins
    // with the class name and a hex address.
    EXPECT_EQ(text.rfind("<RCCollectionViewLayoutAttributes: 0x", 0), 0u) << text;
    // The frame prints as {{x, y}, {w, h}} with integer values. It is followed by the path's own
    // description and the element kind.
    EXPECT_NE(text.find(" frame:{{0, 0}, {50, 50}} indexPath:" + P(3, 0).description() +
                        " elementKind:UICollectionElementKindCell>"),
              std::string::npos)
        << text;
}

// A single leading underscore maps to the getter of the plain name, so "_alpha" and "alpha" both
// answer 0.5. A bare underscore, a double underscore, an unknown name and a setter selector all
// throw instead.
TEST(LayoutAttributes, UnderscoreNamesReachTheGetterOfTheSameName) {
    auto a = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(P(1, 0));
    a->setAlpha(0.5);
    EXPECT_EQ(std::get<double>(a->perform("_alpha")), 0.5);
    EXPECT_EQ(std::get<double>(a->perform("alpha")), 0.5);
    EXPECT_EQ(std::get<NSIndexPath>(a->perform("_indexPath")), P(1, 0));
    for (const char* name : {"_bogus", "bogus", "_", "__alpha", "setAlpha:"}) {
        try {
            a->perform(name);
            ADD_FAILURE() << name;
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
            EXPECT_NE(e.reason().find("unrecognized selector"), std::string::npos);
        }
    }
}

// An empty subclass gives the registration below a distinct native class to store for a decoration
// kind.
class BadgeView : public RCCollectionReusableView {};

// The base layout answers neutrally: no attributes for a rect or a path, a zero content size, and
// the proposed offset unchanged whatever the velocity.
TEST(LayoutBase, NeutralAnswersAndInvalidation) {
    registerFakeClasses();
    auto layout = RCCollectionViewLayout::init();
    auto cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), layout);
    auto dataSource = std::make_shared<FakeDataSource>(std::vector<NSInteger>{4});
    cv->setDataSource(dataSource);
    EXPECT_EQ(layout->collectionView(), cv);
    EXPECT_FALSE(layout->layoutAttributesForElementsInRect(cv->bounds()));
    EXPECT_FALSE(layout->layoutAttributesForItemAtIndexPath(P(0, 0)));
    EXPECT_EQ(layout->collectionViewContentSize(), CGSizeZero);
    EXPECT_EQ(layout->targetContentOffsetForProposedContentOffset(CGPointMake(3, 4), CGPointMake(9, 9)), CGPointMake(3, 4));
    // Moving the origin from y 0 to 500 at the same size does not invalidate. Widening by one
    // point, from 320 to 321, does.
    EXPECT_FALSE(layout->shouldInvalidateLayoutForBoundsChange(CGRectMake(0, 500, 320, 480)));
    EXPECT_TRUE(layout->shouldInvalidateLayoutForBoundsChange(CGRectMake(0, 0, 321, 480)));

    // Validation prepares the layout. invalidateLayout must then undo that and mark the collection
    // view as needing layout.
    cv->collectionViewData()->validateLayoutInRect(cv->bounds());
    ASSERT_TRUE(cv->collectionViewData()->layoutIsPrepared());
    layout->invalidateLayout();
    EXPECT_FALSE(cv->collectionViewData()->layoutIsPrepared());
    EXPECT_TRUE(cv->needsLayout());

    // registerClass keys the class by its decoration kind in decorationViewClassDict.
    const Class badge = objc_registerNativeClass<BadgeView>("BadgeView", NSObject::objcClass());
    layout->registerClass(badge, "Badge");
    EXPECT_EQ(layout->decorationViewClassDict().at("Badge"), badge);
}

TEST(LayoutBase, BatchUpdateStartAndEndAttributes) {
    // Before: items A, B in one section. After an insert at the front: new, A, B.
    registerFakeClasses();
    // This view has no layout. It only supplies the old data model, with two items, for the
    // update's oldModel.
    auto oldSource = std::make_shared<FakeDataSource>(std::vector<NSInteger>{2});
    auto oldView = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), nullptr);
    oldView->setDataSource(oldSource);

    auto newSource = std::make_shared<FakeDataSource>(std::vector<NSInteger>{3});
    auto layout = RCCollectionViewFlowLayout::init();
    auto cv = TestCollectionView::make(CGRectMake(0, 0, 320, 480), layout);
    cv->setDataSource(newSource);

    // Places A and B as on-screen views at x 0 and 67.5. The start attributes below are read from
    // these views.
    for (NSInteger i = 0; i < 2; ++i) {
        auto view = std::make_shared<RCCollectionReusableView>();
        auto attributes = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(P(i, 0));
        attributes->setFrame(CGRectMake(67.5 * static_cast<double>(i), 0, 50, 50));
        view->applyLayoutAttributes(attributes);
        cv->visibleViews()[RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(P(i, 0))] = view;
    }
    auto update = std::make_shared<RCCollectionViewUpdate>();
    update->oldModel = oldView->collectionViewData();
    update->newModel = cv->collectionViewData();
    // Each old item moves one place on: old 0 goes to new 1 and old 1 to new 2. New item 0 has no
    // old counterpart, so its entry is NSNotFound.
    update->oldToNewIndexMap = {1, 2};
    update->newToOldIndexMap = {NSNotFound, 0, 1};
    cv->setUpdate(update);

    layout->prepareForCollectionViewUpdates({RCCollectionViewUpdateItem::initWithAction(RCCollectionUpdateActionInsert, P(0, 0))});

    // The inserted item has no old place: nothing ends under a made-up path such as item -1.
    const auto& finals = layout->finalAnimationLayoutAttributesDict();
    // Two final entries, one per old item. The inserted item, having no old index, adds none.
    ASSERT_EQ(finals.size(), 2u);
    // Final attributes are looked up by old path. Old (0, 0) is A, which ends where new item 1
    // lies, faded to alpha 0.
    const auto endOfA = layout->finalLayoutAttributesForDisappearingItemAtIndexPath(P(0, 0));
    ASSERT_TRUE(endOfA);
    EXPECT_EQ(endOfA->frame().origin, CGPointMake(67.5, 0));  // A moves to the second column
    EXPECT_EQ(endOfA->alpha(), 0);
    EXPECT_EQ(layout->finalLayoutAttributesForDisappearingItemAtIndexPath(P(1, 0))->frame().origin, CGPointMake(135, 0));
    // There was no old item 2, so nothing is answered.
    EXPECT_FALSE(layout->finalLayoutAttributesForDisappearingItemAtIndexPath(P(2, 0)));

    // Start attributes are what is on screen; the inserted path's entry fades in from alpha 0.
    EXPECT_EQ(layout->initialAnimationLayoutAttributesDict().size(), 2u);
    EXPECT_EQ(layout->initialLayoutAttributesForAppearingItemAtIndexPath(P(0, 0))->alpha(), 0);
    const auto startOfB = layout->initialLayoutAttributesForAppearingItemAtIndexPath(P(1, 0));
    EXPECT_EQ(startOfB->alpha(), 1);
    // Compared as shared pointers, this checks that the very object stored under B's cell key is
    // returned, not a copy.
    EXPECT_EQ(startOfB, layout->initialAnimationLayoutAttributesDict().at(
                            RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(P(1, 0))));

    // A section reload marks the section on both sides; lookups in it answer alpha-0 copies.
    layout->prepareForCollectionViewUpdates(
        {RCCollectionViewUpdateItem::initWithAction(RCCollectionUpdateActionReload, P(NSNotFound, 0))});
    // A reload with NSNotFound as the item covers section 0 on both sides of the update.
    EXPECT_TRUE(layout->insertedSectionsSet().containsIndex(0));
    EXPECT_TRUE(layout->deletedSectionsSet().containsIndex(0));
    // Inside a reloaded section the answer is a new alpha-0 object, so B's stored start attributes
    // stay untouched.
    const auto faded = layout->initialLayoutAttributesForAppearingItemAtIndexPath(P(1, 0));
    EXPECT_NE(faded, startOfB);
    EXPECT_EQ(faded->alpha(), 0);

    // A map shorter than the new data is not read past its end.
    auto shortUpdate = std::make_shared<RCCollectionViewUpdate>(*update);
    // One entry for three new items. Preparing must stop at the map's end instead of indexing new
    // items 1 and 2.
    shortUpdate->newToOldIndexMap = {NSNotFound};
    cv->setUpdate(shortUpdate);
    // Finalizing first clears what the reload left, so the emptiness checked below comes from this
    // preparation alone.
    layout->finalizeCollectionViewUpdates();
    layout->prepareForCollectionViewUpdates({});
    EXPECT_TRUE(layout->finalAnimationLayoutAttributesDict().empty());

    // Finalizing empties both attribute dictionaries and both section sets.
    layout->finalizeCollectionViewUpdates();
    EXPECT_TRUE(layout->initialAnimationLayoutAttributesDict().empty());
    EXPECT_TRUE(layout->finalAnimationLayoutAttributesDict().empty());
    EXPECT_EQ(layout->insertedSectionsSet().count(), 0u);
    EXPECT_EQ(layout->deletedSectionsSet().count(), 0u);
}

// Each case gives the action, whether an item is built, and whether it carries a before and an
// after path. Actions 3 and 7 yield no item from initWithAction.
TEST(UpdateItem, ConstructionPerAction) {
    struct Case {
        RCCollectionUpdateAction action;
        bool made, before, after;
    } cases[] = {{0, true, false, true}, {1, true, true, false}, {2, true, true, true}, {3, false, false, false},
                 {7, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const auto item = RCCollectionViewUpdateItem::initWithAction(c.action, P(2, 0));
        ASSERT_EQ(static_cast<bool>(item), c.made);
        if (!item) continue;
        EXPECT_EQ(item->indexPathBeforeUpdate().has_value(), c.before);
        EXPECT_EQ(item->indexPathAfterUpdate().has_value(), c.after);
        // A real item index, here 2, never makes a section operation.
        EXPECT_FALSE(item->isSectionOperation());
        EXPECT_EQ(item->action(), c.action);
    }
    // A move keeps both paths: indexPath answers the old one and newIndexPath the new one.
    const auto move = RCCollectionViewUpdateItem::initWithOldIndexPath(P(1, 0), P(4, 2));
    EXPECT_EQ(move->updateAction(), RCCollectionUpdateActionMove);
    EXPECT_EQ(*move->indexPath(), P(1, 0));
    EXPECT_EQ(*move->newIndexPath(), P(4, 2));

    const auto reload = RCCollectionViewUpdateItem::initWithAction(RCCollectionUpdateActionReload, P(4, 0));
    const std::string path = P(4, 0).description();
    EXPECT_EQ(reload->description(),
              "Index path before update (" + path + ") index path after update (" + path + ") action (reload).");
    // With no after path and action 9, both of those print as "(null)".
    EXPECT_EQ(RCCollectionViewUpdateItem::initWithInitialIndexPath(P(1, 1), std::nullopt, 9)->description(),
              "Index path before update (" + P(1, 1).description() + ") index path after update ((null)) action ((null)).");
}

TEST(UpdateItem, SortOrder) {
    const auto sectionInsert = [](NSInteger s) {
        return RCCollectionViewUpdateItem::initWithAction(RCCollectionUpdateActionInsert, P(NSNotFound, s));
    };
    EXPECT_TRUE(sectionInsert(3)->isSectionOperation());
    // Section operations order by section: 3 against 1 is descending, and the inverse comparison
    // flips it.
    EXPECT_EQ(sectionInsert(3)->compareIndexPaths(*sectionInsert(1)), NSOrderedDescending);
    EXPECT_EQ(sectionInsert(3)->inverseCompareIndexPaths(*sectionInsert(1)), NSOrderedAscending);

    std::vector<std::shared_ptr<RCCollectionViewUpdateItem>> deletes;
    for (const auto& p : {P(1, 0), P(5, 0), P(0, 1)})
        deletes.push_back(RCCollectionViewUpdateItem::initWithAction(RCCollectionUpdateActionDelete, p));
    // Inverse order puts higher sections first, then higher items. That gives (0, 1), then (5, 0),
    // then (1, 0).
    std::stable_sort(deletes.begin(), deletes.end(), RCCollectionViewUpdateItemInverseOrder);
    EXPECT_EQ(*deletes[0]->indexPath(), P(0, 1));
    EXPECT_EQ(*deletes[1]->indexPath(), P(5, 0));
    EXPECT_EQ(*deletes[2]->indexPath(), P(1, 0));

    // Reloads compare as the same as everything; a stable sort keeps their given order.
    std::vector<std::shared_ptr<RCCollectionViewUpdateItem>> reloads;
    for (const auto& p : {P(3, 0), P(1, 0), P(2, 0)})
        reloads.push_back(RCCollectionViewUpdateItem::initWithAction(RCCollectionUpdateActionReload, p));
    const auto given = reloads;
    std::stable_sort(reloads.begin(), reloads.end(), RCCollectionViewUpdateItemOrder);
    // The vectors compare pointer by pointer, so this checks the exact original order.
    EXPECT_EQ(reloads, given);
}

}  // namespace
