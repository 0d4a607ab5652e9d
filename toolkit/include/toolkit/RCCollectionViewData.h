// What a collection view knows of its data and layout: section and item counts from the data source,
// the layout's content size, and the attributes of the elements in the last rect asked for.
//
//   auto data = RCCollectionViewData::initWithCollectionView(cv, layout);
//   NSInteger g = data->globalIndexForItemAtIndexPath(NSIndexPath::indexPathForItem(1, 2));
//   auto attrs = data->layoutAttributesForElementsInRect(cv->bounds());   // the layout is asked once per rect
//
// Counts are asked once per invalidation; the layout is prepared once per invalidation. Neither the
// collection view nor the layout is owned.
#pragma once

#include "toolkit/RCCollectionViewLayout.h"

#include <Foundation/NSIndexPath.h>
#include <Foundation/NSObject.h>
#include <CoreGraphics/CGGeometry.h>

#include <memory>
#include <vector>

class RCCollectionView;

class RCCollectionViewData : public NSObject {
public:
    static std::shared_ptr<RCCollectionViewData> initWithCollectionView(const std::shared_ptr<RCCollectionView>& collectionView,
                                                                        const std::shared_ptr<RCCollectionViewLayout>& layout);

    // Counts and layout become stale; the next asked rect is never taken as the cached one.
    void invalidate();
    // Asks the data source unless the counts are valid.
    void validateItemCounts();
    // Asks the data source for the number of sections (1 when it does not answer) and each section's
    // count. Negative answers count as 0.
    void updateItemCounts();
    // Prepares the layout and takes its content size, once per invalidation.
    void prepareToLoadData();
    // Counts, prepares, and asks the layout for the rect's elements unless that rect is the cached one.
    void validateLayoutInRect(CGRect rect);
    // The cached elements of the rect (null when the layout answered none).
    std::shared_ptr<const RCLayoutAttributesArray> layoutAttributesForElementsInRect(CGRect rect);
    // (0, 0, contentSize) as stored; neither counts nor prepares.
    CGRect collectionViewContentRect() const;

    NSInteger numberOfItems();
    NSInteger numberOfSections();
    // 0 for a section that is negative or past the last.
    NSInteger numberOfItemsInSection(NSInteger section);
    // Sum of the counts of the sections before `section`; sections past the last add nothing.
    NSInteger numberOfItemsBeforeSection(NSInteger section);
    // Position of the item when all sections are laid end to end.
    NSInteger globalIndexForItemAtIndexPath(const NSIndexPath& indexPath);
    // The path of a global index; an index at or past numberOfItems gives (index - numItems, numSections).
    NSIndexPath indexPathForItemAtGlobalIndex(NSInteger index);
    CGRect rectForItemAtIndexPath(const NSIndexPath&) const { return CGRectZero; }

    bool layoutIsPrepared() const { return layoutIsPrepared_; }
    void setLayoutIsPrepared(bool prepared) { layoutIsPrepared_ = prepared; }
    CGSize contentSize() const { return contentSize_; }

    // "<RCCollectionViewData: 0x... numItems:7 numSections:1>"
    std::string description() const override;
    static Class objcClass();

private:
    // The cached rect; "null" is an explicit state so that no asked rect can ever equal it.
    CGRect validLayoutRect_{};
    bool validLayoutRectIsNull_ = false;
    NSInteger numItems_ = 0;
    NSInteger numSections_ = 0;
    std::vector<NSInteger> sectionItemCounts_;
    CGSize contentSize_{};
    bool itemCountsAreValid_ = false;
    bool layoutIsPrepared_ = false;
    std::weak_ptr<RCCollectionView> collectionView_;
    std::weak_ptr<RCCollectionViewLayout> layout_;
    std::shared_ptr<const RCLayoutAttributesArray> cachedLayoutAttributes_;
};
