// A sorted set of indexes, a value type (NSIndexSet and NSMutableIndexSet are one class here).
//
//   NSIndexSet sections = NSIndexSet::indexSetWithIndexesInRange(NSMakeRange(0, 2));
//   sections.shiftIndexesStartingAtIndex(1, 1);   // {0, 2}
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "Foundation/NSString.h"

class NSIndexSet {
public:
    NSIndexSet() = default;
    static NSIndexSet indexSet() { return {}; }
    static NSIndexSet indexSetWithIndex(NSUInteger index);
    static NSIndexSet indexSetWithIndexesInRange(NSRange range);

    NSUInteger count() const { return indexes_.size(); }
    bool containsIndex(NSUInteger index) const { return indexes_.count(index) != 0; }
    // NSNotFound when there is none.
    NSUInteger firstIndex() const;
    NSUInteger lastIndex() const;
    NSUInteger indexGreaterThanIndex(NSUInteger index) const;
    NSUInteger indexLessThanIndex(NSUInteger index) const;

    void addIndex(NSUInteger index) { indexes_.insert(index); }
    void addIndexesInRange(NSRange range);
    void addIndexes(const NSIndexSet& other) { indexes_.insert(other.indexes_.begin(), other.indexes_.end()); }
    void removeIndex(NSUInteger index) { indexes_.erase(index); }
    void removeAllIndexes() { indexes_.clear(); }
    // Moves every index >= index by delta (negative removes those shifted below index), as the
    // platform's shiftIndexesStartingAtIndex:by: does.
    void shiftIndexesStartingAtIndex(NSUInteger index, NSInteger delta);

    // Ascending order; stop set to true ends the walk.
    void enumerateIndexesUsingBlock(const std::function<void(NSUInteger index, bool& stop)>& block) const;
    std::set<NSUInteger>::const_iterator begin() const { return indexes_.begin(); }
    std::set<NSUInteger>::const_iterator end() const { return indexes_.end(); }
    bool operator==(const NSIndexSet&) const = default;
    std::string description() const;

private:
    std::set<NSUInteger> indexes_;
};
using NSMutableIndexSet = NSIndexSet;
