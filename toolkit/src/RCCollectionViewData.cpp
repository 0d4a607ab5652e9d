// Counts, global indexes and the per-rect attribute cache of a collection view.
#include "toolkit/RCCollectionViewData.h"

#include "toolkit/RCCollectionView.h"

#include <Foundation/NSString.h>

#include <algorithm>

Class RCCollectionViewData::objcClass() {
    static Class cls = objc_registerNativeClass<RCCollectionViewData>("RCCollectionViewData", NSObject::objcClass());
    return cls;
}

std::shared_ptr<RCCollectionViewData> RCCollectionViewData::initWithCollectionView(
    const std::shared_ptr<RCCollectionView>& collectionView, const std::shared_ptr<RCCollectionViewLayout>& layout) {
    objcClass();
    auto data = std::make_shared<RCCollectionViewData>();
    // collectionView_ and layout_ are read later through lock(), so they are held without
    // ownership and may expire.
    data->collectionView_ = collectionView;
    data->layout_ = layout;
    return data;
}

void RCCollectionViewData::invalidate() {
    itemCountsAreValid_ = false;
    layoutIsPrepared_ = false;
    // A null valid rect forces the next validateLayoutInRect to query the layout again, even for
    // the same rect as before.
    validLayoutRect_ = CGRectNull;
    validLayoutRectIsNull_ = true;
}

void RCCollectionViewData::validateItemCounts() {
    // Counts are computed lazily, once per invalidate.
    if (!itemCountsAreValid_) updateItemCounts();
}

void RCCollectionViewData::updateItemCounts() {
    const auto cv = collectionView_.lock();
    // When the collection view is gone there is no data source: one section with zero items.
    const auto dataSource = cv ? cv->dataSource() : nullptr;
    // One section is the default when the data source lacks the method or returns no value.
    numSections_ = 1;
    if (dataSource && RCRespondsToSelector(dataSource.get(), "numberOfSectionsInCollectionView:")) {
        if (auto answer = dataSource->numberOfSectionsInCollectionView(*cv)) numSections_ = *answer;
    }
    numItems_ = 0;
    // Negative answers would make every count and index below meaningless: they count as 0.
    if (numSections_ < 1) {
        numSections_ = 0;
        sectionItemCounts_.clear();
        sectionItemCounts_.shrink_to_fit();
    } else {
        sectionItemCounts_.resize(static_cast<size_t>(numSections_));
        for (NSInteger section = 0; section < numSections_; ++section) {
            // For example, per-section answers {3, -2, 4} are stored as {3, 0, 4}, so numItems_ is
            // 7.
            const NSInteger answer = dataSource ? dataSource->numberOfItemsInSection(*cv, section) : 0;
            const NSInteger count = std::max<NSInteger>(answer, 0);
            sectionItemCounts_[static_cast<size_t>(section)] = count;
            numItems_ += count;
        }
    }
    itemCountsAreValid_ = true;
}

void RCCollectionViewData::prepareToLoadData() {
    // The layout is prepared once per invalidate. If the layout has expired, contentSize_ keeps
    // its old value, but the layout is still marked prepared.
    if (layoutIsPrepared_) return;
    if (const auto layout = layout_.lock()) {
        layout->prepareLayout();
        contentSize_ = layout->collectionViewContentSize();
    }
    layoutIsPrepared_ = true;
}

void RCCollectionViewData::validateLayoutInRect(CGRect rect) {
    validateItemCounts();
    prepareToLoadData();
    // Cache hit: for the same rect as the last query, with no invalidate in between, the layout is
    // not asked again.
    if (!validLayoutRectIsNull_ && validLayoutRect_ == rect) return;
    validLayoutRect_ = rect;
    validLayoutRectIsNull_ = false;
    const auto layout = layout_.lock();
    const auto answer = layout ? layout->layoutAttributesForElementsInRect(rect) : nullptr;
    // A null answer clears the cache, so callers get null as well.
    if (!answer) {
        cachedLayoutAttributes_ = nullptr;
        return;
    }
    auto kept = std::make_shared<RCLayoutAttributesArray>();
    kept->reserve(answer->size());
    for (const auto& attributes : *answer) {
        // Keeps non-null attributes whose category compares no greater than
        // RCCollectionViewItemTypeDecorationView and drops the rest.
        if (attributes && attributes->elementCategory() <= RCCollectionViewItemTypeDecorationView) kept->push_back(attributes);
    }
    cachedLayoutAttributes_ = std::move(kept);
}

std::shared_ptr<const RCLayoutAttributesArray> RCCollectionViewData::layoutAttributesForElementsInRect(CGRect rect) {
    validateLayoutInRect(rect);
    // The cache is shared, so an array returned earlier stays valid after a query for another rect
    // replaces the member.
    return cachedLayoutAttributes_;
}

CGRect RCCollectionViewData::collectionViewContentRect() const {
    return CGRectMake(0, 0, contentSize_.width, contentSize_.height);
}

NSInteger RCCollectionViewData::numberOfItems() {
    validateItemCounts();
    return numItems_;
}

NSInteger RCCollectionViewData::numberOfSections() {
    validateItemCounts();
    return numSections_;
}

NSInteger RCCollectionViewData::numberOfItemsInSection(NSInteger section) {
    validateItemCounts();
    // A section out of range yields 0 rather than an error.
    if (section < 0 || section >= numSections_ || sectionItemCounts_.empty()) return 0;
    return sectionItemCounts_[static_cast<size_t>(section)];
}

NSInteger RCCollectionViewData::numberOfItemsBeforeSection(NSInteger section) {
    validateItemCounts();
    NSInteger sum = 0;
    // Clamped to the number of sections, and a negative section sums nothing. With counts {3, 0,
    // 4}, section 2 gives 3 and section 5 gives 7.
    const NSInteger end = std::min<NSInteger>(section, static_cast<NSInteger>(sectionItemCounts_.size()));
    for (NSInteger s = 0; s < end; ++s) sum += sectionItemCounts_[static_cast<size_t>(s)];
    return sum;
}

NSInteger RCCollectionViewData::globalIndexForItemAtIndexPath(const NSIndexPath& indexPath) {
    // Nothing checks the item against its section's count. With counts {3, 0, 4}, section 2 item 1
    // maps to 3 + 1 = 4.
    return numberOfItemsBeforeSection(indexPath.section()) + indexPath.item();
}

NSIndexPath RCCollectionViewData::indexPathForItemAtGlobalIndex(NSInteger index) {
    validateItemCounts();
    NSInteger before = 0;
    for (NSInteger section = 0; section < numSections_; ++section) {
        const NSInteger count = sectionItemCounts_[static_cast<size_t>(section)];
        // Linear scan. With counts {3, 0, 4} and index 4: section 0 has 0 + 3 > 4 false, section 1
        // has 3 + 0 > 4 false, section 2 has 3 + 4 > 4 true, giving item 1 in section 2. Empty
        // sections never match.
        if (before + count > index) return NSIndexPath::indexPathForItem(index - before, section);
        before += count;
    }
    // An index past the end lands one section past the last. With counts {3, 0, 4}, index 9 gives
    // item 2 in section 3. A negative index matches the first non-empty section and yields a
    // negative item.
    return NSIndexPath::indexPathForItem(index - before, std::max<NSInteger>(numSections_, 0));
}

std::string RCCollectionViewData::description() const {
    // The counters validate lazily and may update state, hence the const_cast. Printing can
    // therefore query the data source.
    auto* self = const_cast<RCCollectionViewData*>(this);
    return NSString::stringWithFormat("<%@: %p numItems:%ld numSections:%ld>", className(), static_cast<const void*>(this), self->numberOfItems(),
                                      self->numberOfSections());
}
