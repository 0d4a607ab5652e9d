/*
 * Immutable path of indexes: adding or removing an index copies the vector into a new path, while
 * compare, hash and description each walk the indexes in order.
 */
#include "Foundation/NSIndexPath.h"

NSIndexPath NSIndexPath::indexPathByAddingIndex(NSUInteger index) const {
    std::vector<NSUInteger> next = indexes_;
    next.push_back(index);
    return NSIndexPath(std::move(next));
}

NSIndexPath NSIndexPath::indexPathByRemovingLastIndex() const {
    std::vector<NSUInteger> next = indexes_;
    // Removing from an empty path yields another empty path instead of failing.
    if (!next.empty()) next.pop_back();
    return NSIndexPath(std::move(next));
}

NSComparisonResult NSIndexPath::compare(const NSIndexPath& other) const {
    size_t n = std::min(indexes_.size(), other.indexes_.size());
    for (size_t i = 0; i < n; ++i)
        if (indexes_[i] != other.indexes_[i]) return indexes_[i] < other.indexes_[i] ? NSOrderedAscending : NSOrderedDescending;
    // When every shared position matches, the shorter path sorts first: [1,2] is ascending against
    // [1,2,0].
    if (indexes_.size() == other.indexes_.size()) return NSOrderedSame;
    return indexes_.size() < other.indexes_.size() ? NSOrderedAscending : NSOrderedDescending;
}

size_t NSIndexPath::hash() const {
    // Seeding with the length keeps paths of different lengths apart before the indexes are mixed
    // in.
    size_t h = indexes_.size();
    for (NSUInteger i : indexes_) h = h * 1000003u ^ std::hash<NSUInteger>()(i);
    return h;
}

std::string NSIndexPath::description() const {
    std::string path;
    for (size_t i = 0; i < indexes_.size(); ++i) path += (i ? " - " : "") + std::to_string(indexes_[i]);
    return "{length = " + std::to_string(indexes_.size()) + ", path = " + path + "}";
}
