// The layout base: neutral answers, invalidation, decoration registry and batch-update attributes.
#include "toolkit/RCCollectionViewLayout.h"

#include "toolkit/RCCollectionReusableView.h"
#include "toolkit/RCCollectionView.h"
#include "toolkit/RCCollectionViewData.h"

Class RCCollectionViewLayout::objcClass() {
    static Class cls = objc_registerNativeClass<RCCollectionViewLayout>("RCCollectionViewLayout", NSObject::objcClass());
    return cls;
}

void RCCollectionViewLayout::setCollectionView(const std::shared_ptr<RCCollectionView>& collectionView) {
    // The view is held weakly; it is reassigned only when the pointer differs, so repeated calls
    // with the same view change nothing.
    if (collectionView_.lock() != collectionView) collectionView_ = collectionView;
}

void RCCollectionViewLayout::invalidateLayout() {
    const auto cv = collectionView();
    if (!cv) return;
    // The view's cached data is marked invalid before layout is requested, so the next pass does
    // not reuse it; with no collection view nothing at all happens.
    if (const auto& data = cv->collectionViewData()) data->invalidate();
    cv->setNeedsLayout();
}

bool RCCollectionViewLayout::shouldInvalidateLayoutForBoundsChange(CGRect newBounds) {
    const auto cv = collectionView();
    const CGSize current = cv ? cv->bounds().size : CGSizeZero;
    // Only a change of size invalidates, so a bounds change that only moves the origin, as
    // scrolling does, returns false. With no collection view the current size counts as zero, so
    // any non-zero new size returns true.
    return newBounds.size.width != current.width || newBounds.size.height != current.height;
}

RCLayoutAttributesClass RCCollectionViewLayout::layoutAttributesClass() const {
    return &RCLayoutAttributesClassOf<RCCollectionViewLayoutAttributes>;
}

std::shared_ptr<RCLayoutAttributesArray> RCCollectionViewLayout::layoutAttributesForElementsInRect(CGRect) {
    // The base layout describes no elements, so callers get null, not an empty array, and must
    // check for it.
    return nullptr;
}

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionViewLayout::layoutAttributesForItemAtIndexPath(
    const NSIndexPath&) {
    return nullptr;
}

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionViewLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string&, const NSIndexPath&) {
    return nullptr;
}

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionViewLayout::layoutAttributesForDecorationViewOfKind(
    const std::string&, const NSIndexPath&) {
    return nullptr;
}

CGPoint RCCollectionViewLayout::targetContentOffsetForProposedContentOffset(CGPoint proposedContentOffset, CGPoint) {
    // Scrolling ends where it was proposed to; the second point is not used.
    return proposedContentOffset;
}

namespace {

// The stored record is left unchanged and a faded copy is returned, so the same entry can still be
// handed out at full alpha elsewhere.
std::shared_ptr<RCCollectionViewLayoutAttributes> copyWithAlphaZero(const RCCollectionViewLayoutAttributes& attributes) {
    auto copy = attributes.copy();
    copy->setAlpha(0);
    return copy;
}

}  // namespace

// Fills the initial and final attribute maps and the inserted and deleted section sets for one
// batch. finalizeCollectionViewUpdates clears all four, so it must follow each batch, or this
// batch's entries answer the next batch's lookups.
void RCCollectionViewLayout::prepareForCollectionViewUpdates(
    const std::vector<std::shared_ptr<RCCollectionViewUpdateItem>>& updateItems) {
    const auto cv = collectionView();
    if (!cv) return;
    // update can be null; then the final-attributes step is skipped, but the visible-view step and
    // the update-item step still run.
    const auto update = cv->currentUpdate();

    // What is on screen now starts where it is, under its pre-update index path.
    for (const auto& [key, view] : cv->visibleViewsDict()) {
        if (!view || !view->layoutAttributes()) continue;
        auto copy = view->layoutAttributes()->copy();
        // Keyed by the copy's own category, kind and index path, so a later view with the same key
        // replaces an earlier one.
        initialAnimationLayoutAttributesDict_[RCCollectionViewItemKey::collectionItemKeyForLayoutAttributes(*copy)] = copy;
    }

    // What will be on screen ends up, seen from the old data, at its old index path with alpha 0.
    const auto& data = cv->collectionViewData();
    const auto finalAttributes = data ? data->layoutAttributesForElementsInRect(cv->visibleBoundRects()) : nullptr;
    if (finalAttributes && update && update->oldModel) {
        const auto& newToOld = update->newToOldIndexMap;
        for (const auto& attributes : *finalAttributes) {
            if (!attributes->isCell() || !attributes->indexPath()) continue;
            const NSInteger newIndex = data->globalIndexForItemAtIndexPath(*attributes->indexPath());
            // Items without an old position (inserted ones, marked NSNotFound) and indexes outside the
            // map have no old place to end at.
            if (newIndex < 0 || newIndex >= static_cast<NSInteger>(newToOld.size())) continue;
            // Example: with newToOld = {0, NSNotFound, 1}, the item at new global index 2 came
            // from old global index 1, whose index path is taken from oldModel; new index 1 was
            // inserted and was skipped above.
            const NSInteger oldIndex = newToOld[static_cast<size_t>(newIndex)];
            if (oldIndex == NSNotFound || oldIndex < 0) continue;
            auto copy = attributes->copy();
            copy->setIndexPath(update->oldModel->indexPathForItemAtGlobalIndex(oldIndex));
            copy->setAlpha(0);
            finalAnimationLayoutAttributesDict_[RCCollectionViewItemKey::collectionItemKeyForLayoutAttributes(*copy)] = copy;
        }
    }

    for (const auto& item : updateItems) {
        if (!item) continue;
        const auto& before = item->indexPathBeforeUpdate();
        const auto& after = item->indexPathAfterUpdate();
        const RCCollectionUpdateAction action = item->updateAction();
        // Section operations record only section numbers and never touch the maps: a reload counts
        // as deleting its old section and inserting its new one, and a move is recorded only as a
        // deletion of its old section.
        if (item->isSectionOperation()) {
            if (action == RCCollectionUpdateActionInsert) {
                if (after) insertedSectionsSet_.addIndex(static_cast<NSUInteger>(after->section()));
            } else if (action == RCCollectionUpdateActionReload) {
                if (before) deletedSectionsSet_.addIndex(static_cast<NSUInteger>(before->section()));
                if (after) insertedSectionsSet_.addIndex(static_cast<NSUInteger>(after->section()));
            } else if (action == RCCollectionUpdateActionDelete || action == RCCollectionUpdateActionMove) {
                if (before) deletedSectionsSet_.addIndex(static_cast<NSUInteger>(before->section()));
            }
            continue;
        }
        if (action == RCCollectionUpdateActionDelete && before) {
            const auto key = RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(*before);
            const auto it = finalAnimationLayoutAttributesDict_.find(key);
            // Only an existing entry is faded; no entry is created for a deleted cell that has
            // none, so the lookup then returns null.
            if (it != finalAnimationLayoutAttributesDict_.end()) it->second = copyWithAlphaZero(*it->second);
        } else if ((action == RCCollectionUpdateActionInsert || action == RCCollectionUpdateActionReload) && after) {
            const auto key = RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(*after);
            const auto it = initialAnimationLayoutAttributesDict_.find(key);
            // Looked up by the post-update path in the map filled from the views on screen now; a
            // match is replaced by a transparent copy so the cell fades in from there.
            if (it != initialAnimationLayoutAttributesDict_.end()) it->second = copyWithAlphaZero(*it->second);
        }
    }
}

namespace {

// Returns the stored record, or a faded copy when the element's section is in the given set, so
// each element of an inserted or deleted section starts or ends at alpha 0. A missing or null
// entry gives null, and a negative section skips the set check.
std::shared_ptr<RCCollectionViewLayoutAttributes> lookUp(const RCLayoutAttributesByKey& dict,
                                                         const RCCollectionViewItemKey& key, const RCIndexSet& sections,
                                                         NSInteger section) {
    const auto it = dict.find(key);
    if (it == dict.end() || !it->second) return nullptr;
    if (section >= 0 && sections.containsIndex(static_cast<NSUInteger>(section))) return copyWithAlphaZero(*it->second);
    return it->second;
}

}  // namespace

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(
    const NSIndexPath& indexPath) {
    return lookUp(initialAnimationLayoutAttributesDict_, RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(indexPath),
                  insertedSectionsSet_, indexPath.section());
}

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(
    const NSIndexPath& indexPath) {
    return lookUp(finalAnimationLayoutAttributesDict_, RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(indexPath),
                  deletedSectionsSet_, indexPath.section());
}

std::shared_ptr<RCCollectionViewLayoutAttributes>
RCCollectionViewLayout::initialLayoutAttributesForInsertedSupplementaryElementOfKind(const std::string& kind,
                                                                                    const NSIndexPath& indexPath) {
    // Built field by field because the two factories make only cell keys or copy the kind from an
    // attributes record.
    RCCollectionViewItemKey key;
    key.setType(RCCollectionViewItemTypeSupplementaryView);
    key.setIndexPath(indexPath);
    key.setIdentifier(kind);
    return lookUp(initialAnimationLayoutAttributesDict_, key, insertedSectionsSet_, indexPath.section());
}

std::shared_ptr<RCCollectionViewLayoutAttributes>
RCCollectionViewLayout::finalLayoutAttributesForDeletedSupplementaryElementOfKind(const std::string&, const NSIndexPath&) {
    // The base layout gives deleted supplementary elements no final attributes, even though the
    // maps may hold them.
    return nullptr;
}

void RCCollectionViewLayout::finalizeCollectionViewUpdates() {
    // Both maps and both sets are emptied together; leaving any one filled would let the next
    // batch match this batch's keys or sections.
    initialAnimationLayoutAttributesDict_.clear();
    finalAnimationLayoutAttributesDict_.clear();
    deletedSectionsSet_.removeAllIndexes();
    insertedSectionsSet_.removeAllIndexes();
}

void RCCollectionViewLayout::registerClass(ViewClass viewClass, const std::string& decorationViewKind) {
    // Registering a kind again replaces the earlier class; the class and nib maps are separate, so
    // one kind can be in both.
    decorationViewClassDict_[decorationViewKind] = viewClass;
}

void RCCollectionViewLayout::registerNib(const Nib& nib, const std::string& decorationViewKind) {
    decorationViewNibDict_[decorationViewKind] = nib;
}
