/*
 * Builds, compares and prints the keys that identify one collection element by category, kind
 * string and index path, used to file and find layout attributes. A key comes either from an index
 * path alone, always as a cell of the cell kind, or from an attributes record's represented
 * category and kind. Equality checks all three fields, and the hash mixes the same three, so equal
 * keys hash equal.
 */
#include "toolkit/RCCollectionViewItemKey.h"

#include <Foundation/NSString.h>

std::string RCCollectionViewItemTypeName(RCCollectionViewItemType type) {
    switch (type) {
        case RCCollectionViewItemTypeCell: return "Cell";
        case RCCollectionViewItemTypeSupplementaryView: return "Supplementary";
        case RCCollectionViewItemTypeDecorationView: return "Decoration";
        // Any value outside the three categories gives this placeholder instead of failing, so
        // description still prints for a corrupt key.
        default: return "<INVALID>";
    }
}

RCCollectionViewItemKey RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(const NSIndexPath& indexPath) {
    RCCollectionViewItemKey key;
    key.indexPath_ = indexPath;
    key.type_ = RCCollectionViewItemTypeCell;
    key.identifier_ = UICollectionElementKindCell;
    return key;
}

RCCollectionViewItemKey RCCollectionViewItemKey::collectionItemKeyForLayoutAttributes(
    const RCCollectionViewLayoutAttributes& attributes) {
    RCCollectionViewItemKey key;
    key.indexPath_ = attributes.indexPath();
    key.type_ = attributes.representedElementCategory();
    key.identifier_ = attributes.representedElementKind();
    return key;
}

bool RCCollectionViewItemKey::isEqual(const RCCollectionViewItemKey& other) const {
    return type_ == other.type_ && indexPath_ == other.indexPath_ && identifier_ == other.identifier_;
}

uint64_t RCCollectionViewItemKey::hash() const {
    // A missing index path or an empty identifier adds 0 for that part; e.g. path hash 10, type
    // value 1 and empty identifier give (10 + 1) * 31 = 341.
    const uint64_t pathHash = indexPath_ ? indexPath_->hash() : 0;
    const uint64_t identifierHash = identifier_.empty() ? 0 : std::hash<std::string>()(identifier_);
    return (pathHash + type_) * 31u + identifierHash;
}

std::string RCCollectionViewItemKey::description() const {
    return NSString::stringWithFormat("<%@: %p Type = %@ Identifier=%@ IndexPath = %@>", "RCCollectionViewItemKey", static_cast<const void*>(this),
                                      RCCollectionViewItemTypeName(type_), identifier_.empty() ? "(null)" : identifier_,
                                      indexPath_ ? indexPath_->description() : "(null)");
}
