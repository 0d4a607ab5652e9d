/*
 * A mutable ordered array of Values that refuses nil and checks bounds, raising
 * NSInvalidArgumentException or NSRangeException. Mutators that take an index validate it through
 * objectAtIndex before touching storage. Equality compares element by element with each Value's
 * isEqual. Teardown and description go through the shared helpers, which avoid recursion, so deep
 * nesting cannot exhaust the stack.
 */
#include "Foundation/NSArray.h"

#include <algorithm>

#include "ContainerSupport.h"
#include "Foundation/NSException.h"

NSArray::~NSArray() {
    // Only arrays that hold nested containers use the work-list teardown; flat arrays are
    // destroyed normally.
    if (ContainerTeardown::holdsContainer(items_)) ContainerTeardown::release(std::move(items_));
}

std::shared_ptr<NSArray> NSArray::with(std::initializer_list<Value> values) {
    auto a = array();
    for (const Value& v : values) a->addObject(v);
    return a;
}

std::shared_ptr<NSArray> NSArray::arrayWithVector(std::vector<Value> values) {
    auto a = array();
    for (Value& v : values) a->addObject(std::move(v));
    return a;
}

const Value& NSArray::objectAtIndex(NSUInteger index) const {
    if (index >= items_.size())
        NSException::raise(NSRangeException, "index %lu beyond bounds for array of count %lu", index, items_.size());
    return items_[index];
}

NSUInteger NSArray::indexOfObject(const Value& v) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].isEqual(v)) return i;
    // Linear search for the first equal element; returns NSNotFound when there is none.
    return static_cast<NSUInteger>(NSNotFound);
}

void NSArray::addObject(Value v) {
    if (v.isNil()) throw NSException(NSInvalidArgumentException, "attempt to insert nil object into an array");
    items_.push_back(std::move(v));
}

void NSArray::addObjectsFromArray(const NSArray& other) {
    // The copy keeps the source range valid, because inserting into items_ may reallocate it.
    std::vector<Value> copy = other.items_;  // other may be this array
    items_.insert(items_.end(), copy.begin(), copy.end());
}

void NSArray::insertObject(Value v, NSUInteger index) {
    if (v.isNil()) throw NSException(NSInvalidArgumentException, "attempt to insert nil object into an array");
    // An index equal to count is allowed and appends.
    if (index > items_.size())
        NSException::raise(NSRangeException, "index %lu beyond bounds for array of count %lu", index, items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(v));
}

void NSArray::removeObjectAtIndex(NSUInteger index) {
    // Called only for its bounds check, which raises before the erase.
    objectAtIndex(index);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void NSArray::removeObject(const Value& v) {
    // Removes every equal element, not just the first.
    std::erase_if(items_, [&](const Value& x) { return x.isEqual(v); });
}

void NSArray::removeLastObject() {
    // Does nothing on an empty array instead of raising.
    if (!items_.empty()) items_.pop_back();
}

void NSArray::replaceObjectAtIndex(NSUInteger index, Value v) {
    if (v.isNil()) throw NSException(NSInvalidArgumentException, "attempt to insert nil object into an array");
    objectAtIndex(index);
    items_[index] = std::move(v);
}

void NSArray::exchangeObjectAtIndex(NSUInteger a, NSUInteger b) {
    objectAtIndex(a);
    objectAtIndex(b);
    std::swap(items_[a], items_[b]);
}

void NSArray::sortUsingComparator(const std::function<NSComparisonResult(const Value&, const Value&)>& cmp) {
    // The sort is stable, so elements the comparator reports as equal keep their original order.
    std::stable_sort(items_.begin(), items_.end(),
                     [&](const Value& a, const Value& b) { return cmp(a, b) == NSOrderedAscending; });
}

bool NSArray::isEqual(const NSObject& other) const {
    auto* a = dynamic_cast<const NSArray*>(&other);
    if (!a || a->items_.size() != items_.size()) return false;
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].isEqual(a->items_[i])) return false;
    return true;
}

std::string NSArray::description() const { return vb::describeContainer(this, nullptr); }
