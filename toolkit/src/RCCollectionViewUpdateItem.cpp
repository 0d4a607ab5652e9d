/*
 * Records one change of a batch update: the index path before, the index path after and the
 * action, with the path that does not exist left absent for inserts and deletes. An item of
 * NSNotFound in either path marks a change to a whole section. The comparators order deletes by
 * their old path and inserts by their new path, and the two free functions wrap them as strict
 * orderings for sorting.
 */
#include "toolkit/RCCollectionViewUpdateItem.h"

#include <Foundation/NSString.h>

Class RCCollectionViewUpdateItem::objcClass() {
    static Class cls = objc_registerNativeClass<RCCollectionViewUpdateItem>("RCCollectionViewUpdateItem",
                                                                             NSObject::objcClass());
    return cls;
}

std::shared_ptr<RCCollectionViewUpdateItem> RCCollectionViewUpdateItem::initWithInitialIndexPath(
    const std::optional<NSIndexPath>& initialIndexPath, const std::optional<NSIndexPath>& finalIndexPath,
    RCCollectionUpdateAction updateAction) {
    objcClass();
    auto item = std::make_shared<RCCollectionViewUpdateItem>();
    item->initialIndexPath_ = initialIndexPath;
    item->finalIndexPath_ = finalIndexPath;
    item->updateAction_ = updateAction;
    return item;
}

std::shared_ptr<RCCollectionViewUpdateItem> RCCollectionViewUpdateItem::initWithAction(RCCollectionUpdateAction action,
                                                                                       const NSIndexPath& indexPath) {
    switch (action) {
        case RCCollectionUpdateActionInsert: return initWithInitialIndexPath(std::nullopt, indexPath, action);
        case RCCollectionUpdateActionDelete: return initWithInitialIndexPath(indexPath, std::nullopt, action);
        case RCCollectionUpdateActionReload: return initWithInitialIndexPath(indexPath, indexPath, action);
        // Moves need two distinct paths and any other action gives null; moves are built with
        // initWithOldIndexPath.
        default: return nullptr;
    }
}

std::shared_ptr<RCCollectionViewUpdateItem> RCCollectionViewUpdateItem::initWithOldIndexPath(
    const NSIndexPath& oldIndexPath, const NSIndexPath& newIndexPath) {
    return initWithInitialIndexPath(oldIndexPath, newIndexPath, RCCollectionUpdateActionMove);
}

bool RCCollectionViewUpdateItem::isSectionOperation() const {
    // E.g. a path for section 2 with item NSNotFound makes the item a section operation, whichever
    // side holds it.
    return (initialIndexPath_ && initialIndexPath_->item() == NSNotFound) ||
           (finalIndexPath_ && finalIndexPath_->item() == NSNotFound);
}

NSComparisonResult RCCollectionViewUpdateItem::compareIndexPaths(const RCCollectionViewUpdateItem& other) const {
    const std::optional<NSIndexPath>* mine = nullptr;
    const std::optional<NSIndexPath>* theirs = nullptr;
    if (updateAction_ == RCCollectionUpdateActionDelete) {
        mine = &initialIndexPath_;
        theirs = &other.initialIndexPath_;
    } else if (updateAction_ == RCCollectionUpdateActionInsert) {
        mine = &finalIndexPath_;
        theirs = &other.finalIndexPath_;
    }
    // Reload and move items, and pairs missing the compared path on either side, compare as the
    // same. Only the receiver's action picks the path, so the other item is read the same way
    // whatever its own action is.
    if (!mine || !*mine || !*theirs) return NSOrderedSame;
    if (isSectionOperation()) {
        const NSInteger a = (*mine)->section();
        const NSInteger b = (*theirs)->section();
        // Section operations compare by section number alone, since their item is NSNotFound.
        return a < b ? NSOrderedAscending : (a > b ? NSOrderedDescending : NSOrderedSame);
    }
    return (*mine)->compare(**theirs);
}

NSComparisonResult RCCollectionViewUpdateItem::inverseCompareIndexPaths(const RCCollectionViewUpdateItem& other) const {
    // Negating swaps ascending and descending and keeps same, which relies on Foundation's values
    // -1, 0 and 1.
    return static_cast<NSComparisonResult>(-static_cast<NSInteger>(compareIndexPaths(other)));
}

std::string RCCollectionViewUpdateItem::description() const {
    static const char* const words[] = {"insert", "delete", "reload", "move"};
    // The action value is used as an index: 0 prints insert, 3 prints move, and any other value
    // gives a null word.
    const char* word = updateAction_ >= 0 && updateAction_ <= 3 ? words[updateAction_] : nullptr;
    return NSString::stringWithFormat("Index path before update (%@) index path after update (%@) action (%@).",
                                      initialIndexPath_ ? initialIndexPath_->description() : "(null)",
                                      finalIndexPath_ ? finalIndexPath_->description() : "(null)", word);
}

bool RCCollectionViewUpdateItemOrder(const std::shared_ptr<RCCollectionViewUpdateItem>& a,
                                     const std::shared_ptr<RCCollectionViewUpdateItem>& b) {
    // True only for strictly ascending, as std::sort needs; equal or incomparable pairs are left
    // in no set order.
    return a->compareIndexPaths(*b) == NSOrderedAscending;
}

bool RCCollectionViewUpdateItemInverseOrder(const std::shared_ptr<RCCollectionViewUpdateItem>& a,
                                            const std::shared_ptr<RCCollectionViewUpdateItem>& b) {
    return a->inverseCompareIndexPaths(*b) == NSOrderedAscending;
}
