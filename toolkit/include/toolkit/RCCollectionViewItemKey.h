// The key that names one element of a collection view: its type, index path and identifier.
//
//   auto k = RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(path);
//   visible[k] = view;                                   // std::unordered_map<RCCollectionViewItemKey, ...>
//   bool same = k == RCCollectionViewItemKey::collectionItemKeyForLayoutAttributes(*attributes);
//
// A small value: copying a key copies its three fields.
#pragma once

#include "toolkit/RCCollectionViewLayoutAttributes.h"

#include <Foundation/NSIndexPath.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// "Cell", "Supplementary", "Decoration", or "<INVALID>" for any other value.
std::string RCCollectionViewItemTypeName(RCCollectionViewItemType type);

class RCCollectionViewItemKey {
public:
    RCCollectionViewItemKey() = default;

    // Type cell, identifier "UICollectionElementKindCell".
    static RCCollectionViewItemKey collectionItemKeyForCellWithIndexPath(const NSIndexPath& indexPath);
    // The record's index path, category and kind.
    static RCCollectionViewItemKey collectionItemKeyForLayoutAttributes(
        const RCCollectionViewLayoutAttributes& attributes);

    RCCollectionViewItemType type() const { return type_; }
    void setType(RCCollectionViewItemType type) { type_ = type; }
    const std::optional<NSIndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(const std::optional<NSIndexPath>& indexPath) { indexPath_ = indexPath; }
    // Empty stands for no identifier; two keys without one match.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(const std::string& identifier) { identifier_ = identifier; }

    bool isEqual(const RCCollectionViewItemKey& other) const;
    bool operator==(const RCCollectionViewItemKey& other) const { return isEqual(other); }
    // ((hash(indexPath) + type) * 31 + hash(identifier)), wrapping.
    uint64_t hash() const;
    RCCollectionViewItemKey copy() const { return *this; }
    // "<RCCollectionViewItemKey: 0x... Type = Cell Identifier=... IndexPath = ...>"
    std::string description() const;

private:
    RCCollectionViewItemType type_ = RCCollectionViewItemTypeCell;
    std::optional<NSIndexPath> indexPath_;
    std::string identifier_;
};

template <>
struct std::hash<RCCollectionViewItemKey> {
    size_t operator()(const RCCollectionViewItemKey& key) const noexcept { return key.hash(); }
};
