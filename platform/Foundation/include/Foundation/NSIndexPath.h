// Index paths: a small value type with equality, ordering and hashing.
//
//   NSIndexPath path = NSIndexPath::indexPathForItem(3, 0);
//   std::unordered_set<NSIndexPath> selected{path};
//   if (path.section() == 0 && path.item() == 3) ...
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "Foundation/NSString.h"

// Stores a list of NSUInteger positions in a vector. The two-level helpers put the section first
// and the item second, so indexPathForItem(3, 0) holds {0, 3}; a negative item or section is cast
// to NSUInteger and wraps to a very large value. Reading past the end gives NSNotFound instead of
// failing, so section() and item() of an empty or one-index path return NSNotFound converted to
// NSInteger. Equality compares the whole vector, operator< uses compare, and the std::hash
// specialisation forwards to hash(), so paths serve as keys in sorted and unordered containers.
class NSIndexPath {
public:
    NSIndexPath() = default;
    explicit NSIndexPath(std::vector<NSUInteger> indexes) : indexes_(std::move(indexes)) {}
    static NSIndexPath indexPathWithIndex(NSUInteger index) { return NSIndexPath({index}); }
    static NSIndexPath indexPathWithIndexes(std::vector<NSUInteger> indexes) { return NSIndexPath(std::move(indexes)); }
    static NSIndexPath indexPathForItem(NSInteger item, NSInteger section) {
        return NSIndexPath({static_cast<NSUInteger>(section), static_cast<NSUInteger>(item)});
    }
    static NSIndexPath indexPathForRow(NSInteger row, NSInteger section) { return indexPathForItem(row, section); }

    NSUInteger length() const { return indexes_.size(); }
    // NSNotFound past the end, as the platform answers.
    NSUInteger indexAtPosition(NSUInteger position) const {
        return position < indexes_.size() ? indexes_[position] : static_cast<NSUInteger>(NSNotFound);
    }
    NSInteger section() const { return static_cast<NSInteger>(indexAtPosition(0)); }
    NSInteger item() const { return static_cast<NSInteger>(indexAtPosition(1)); }
    NSInteger row() const { return item(); }
    NSIndexPath indexPathByAddingIndex(NSUInteger index) const;
    NSIndexPath indexPathByRemovingLastIndex() const;
    const std::vector<NSUInteger>& indexes() const { return indexes_; }

    // Position by position; a prefix orders before the longer path.
    NSComparisonResult compare(const NSIndexPath& other) const;
    bool operator==(const NSIndexPath& other) const { return indexes_ == other.indexes_; }
    bool operator<(const NSIndexPath& other) const { return compare(other) == NSOrderedAscending; }
    size_t hash() const;
    std::string description() const;  // "{length = 2, path = 0 - 3}"

private:
    std::vector<NSUInteger> indexes_;
};

template <>
struct std::hash<NSIndexPath> {
    size_t operator()(const NSIndexPath& p) const { return p.hash(); }
};
