/*
 * Keeps a sorted set of indexes, filled by the factory methods and addIndexesInRange. Ordered
 * queries answer NSNotFound when nothing fits, and shiftIndexesStartingAtIndex rebuilds the whole
 * set.
 */
#include "Foundation/NSIndexSet.h"

NSIndexSet NSIndexSet::indexSetWithIndex(NSUInteger index) {
    NSIndexSet s;
    s.addIndex(index);
    return s;
}

NSIndexSet NSIndexSet::indexSetWithIndexesInRange(NSRange range) {
    NSIndexSet s;
    s.addIndexesInRange(range);
    return s;
}

void NSIndexSet::addIndexesInRange(NSRange range) {
    // Each index is inserted singly, so a length of zero adds nothing and an index already present
    // stays single.
    for (NSUInteger i = 0; i < range.length; ++i) indexes_.insert(range.location + i);
}

NSUInteger NSIndexSet::firstIndex() const {
    return indexes_.empty() ? static_cast<NSUInteger>(NSNotFound) : *indexes_.begin();
}

NSUInteger NSIndexSet::lastIndex() const {
    return indexes_.empty() ? static_cast<NSUInteger>(NSNotFound) : *indexes_.rbegin();
}

NSUInteger NSIndexSet::indexGreaterThanIndex(NSUInteger index) const {
    auto it = indexes_.upper_bound(index);
    return it == indexes_.end() ? static_cast<NSUInteger>(NSNotFound) : *it;
}

NSUInteger NSIndexSet::indexLessThanIndex(NSUInteger index) const {
    // lower_bound finds the first index not below the argument; stepping back once gives the
    // greatest index below it.
    auto it = indexes_.lower_bound(index);
    if (it == indexes_.begin()) return static_cast<NSUInteger>(NSNotFound);
    return *--it;
}

void NSIndexSet::shiftIndexesStartingAtIndex(NSUInteger index, NSInteger delta) {
    std::set<NSUInteger> next;
    for (NSUInteger i : indexes_) {
        if (i < index) {
            // Shifting down overwrites the gap just below the start.
            if (delta < 0 && static_cast<NSInteger>(i) >= static_cast<NSInteger>(index) + delta) continue;
            next.insert(i);
            continue;
        }
        // Indexes at or above the start move by delta, and any that would fall below zero are
        // dropped. Shifting {3,5} at 5 by -2 drops 3 into the gap and moves 5 to 3, leaving {3}.
        NSInteger moved = static_cast<NSInteger>(i) + delta;
        if (moved >= 0) next.insert(static_cast<NSUInteger>(moved));
    }
    indexes_ = std::move(next);
}

void NSIndexSet::enumerateIndexesUsingBlock(const std::function<void(NSUInteger, bool&)>& block) const {
    bool stop = false;
    for (NSUInteger i : indexes_) {
        block(i, stop);
        // Setting stop inside the block ends the walk before the next index.
        if (stop) return;
    }
}

std::string NSIndexSet::description() const {
    std::string out = "(";
    bool first = true;
    for (NSUInteger i : indexes_) {
        out += (first ? "" : " ") + std::to_string(i);
        first = false;
    }
    return out + ")";
}
