// One requested change of a batch update: insert, delete, reload or move of an item or a whole section.
//
//   auto del = RCCollectionViewUpdateItem::initWithAction(RCCollectionUpdateActionDelete, path);
//   std::stable_sort(deletes.begin(), deletes.end(), RCCollectionViewUpdateItemInverseOrder);
//
// A section is written as the index path (item NSNotFound, section).
#pragma once

#include <Foundation/NSIndexPath.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <optional>
#include <string>

using RCCollectionUpdateAction = NSInteger;
inline constexpr RCCollectionUpdateAction RCCollectionUpdateActionInsert = 0;
inline constexpr RCCollectionUpdateAction RCCollectionUpdateActionDelete = 1;
inline constexpr RCCollectionUpdateAction RCCollectionUpdateActionReload = 2;
inline constexpr RCCollectionUpdateAction RCCollectionUpdateActionMove = 3;

class RCCollectionViewUpdateItem : public NSObject {
public:
    // Stores both paths and the action as given.
    static std::shared_ptr<RCCollectionViewUpdateItem> initWithInitialIndexPath(
        const std::optional<NSIndexPath>& initialIndexPath, const std::optional<NSIndexPath>& finalIndexPath,
        RCCollectionUpdateAction updateAction);
    // Insert keeps the path as the after-update path, delete as the before-update path, reload as both.
    // Null for any other action.
    static std::shared_ptr<RCCollectionViewUpdateItem> initWithAction(RCCollectionUpdateAction action,
                                                                      const NSIndexPath& indexPath);
    // A move from oldIndexPath to newIndexPath.
    static std::shared_ptr<RCCollectionViewUpdateItem> initWithOldIndexPath(const NSIndexPath& oldIndexPath,
                                                                            const NSIndexPath& newIndexPath);

    const std::optional<NSIndexPath>& indexPathBeforeUpdate() const { return initialIndexPath_; }
    const std::optional<NSIndexPath>& indexPath() const { return initialIndexPath_; }
    const std::optional<NSIndexPath>& indexPathAfterUpdate() const { return finalIndexPath_; }
    const std::optional<NSIndexPath>& newIndexPath() const { return finalIndexPath_; }
    void setNewIndexPath(const std::optional<NSIndexPath>& indexPath) { finalIndexPath_ = indexPath; }
    RCCollectionUpdateAction updateAction() const { return updateAction_; }
    RCCollectionUpdateAction action() const { return updateAction_; }
    // Carried for callers; nothing in the toolkit reads it.
    const std::shared_ptr<NSObject>& gap() const { return gap_; }
    void setGap(std::shared_ptr<NSObject> gap) { gap_ = std::move(gap); }

    // A present path (before or after) whose item is NSNotFound.
    bool isSectionOperation() const;
    // Order in which updates are applied: deletes by before-update path, inserts by after-update path,
    // section operations by section only; reloads and moves compare as the same as everything. A path
    // absent on either side also compares as the same.
    NSComparisonResult compareIndexPaths(const RCCollectionViewUpdateItem& other) const;
    NSComparisonResult inverseCompareIndexPaths(const RCCollectionViewUpdateItem& other) const;

    // "Index path before update (...) index path after update (...) action (insert)."
    std::string description() const override;
    static Class objcClass();

private:
    std::optional<NSIndexPath> initialIndexPath_;
    std::optional<NSIndexPath> finalIndexPath_;
    RCCollectionUpdateAction updateAction_ = RCCollectionUpdateActionInsert;
    std::shared_ptr<NSObject> gap_;
};

// Strict weak orders for std::stable_sort, which keeps the given order of items that compare the same
// (reloads and moves): ascending by compareIndexPaths, and highest first for deletes.
bool RCCollectionViewUpdateItemOrder(const std::shared_ptr<RCCollectionViewUpdateItem>& a,
                                     const std::shared_ptr<RCCollectionViewUpdateItem>& b);
bool RCCollectionViewUpdateItemInverseOrder(const std::shared_ptr<RCCollectionViewUpdateItem>& a,
                                            const std::shared_ptr<RCCollectionViewUpdateItem>& b);
