// An ordered array of values, shared by reference (NSArray and NSMutableArray are one class here).
//
//   auto list = NSMutableArray::array();
//   list->addObject("assets-library://asset/asset.JPG?id=1&ext=JPG");
//   for (const Value& v : *list) NSLog("%@", v);
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Foundation/Value.h"

class NSArray : public NSObject {
public:
    NSArray() = default;
    ~NSArray() override;
    static std::shared_ptr<NSArray> array() { return std::make_shared<NSArray>(); }
    static std::shared_ptr<NSArray> with(std::initializer_list<Value> values);
    static std::shared_ptr<NSArray> arrayWithVector(std::vector<Value> values);

    NSUInteger count() const { return items_.size(); }
    // Throws NSRangeException beyond the end, as the platform does.
    const Value& objectAtIndex(NSUInteger index) const;
    Value firstObject() const { return items_.empty() ? Value() : items_.front(); }
    Value lastObject() const { return items_.empty() ? Value() : items_.back(); }
    // Index of the first equal value; NSNotFound when absent.
    NSUInteger indexOfObject(const Value& v) const;
    bool containsObject(const Value& v) const { return indexOfObject(v) != static_cast<NSUInteger>(NSNotFound); }

    // Adding nil throws NSInvalidArgumentException; indexes past the end throw NSRangeException.
    void addObject(Value v);
    void addObjectsFromArray(const NSArray& other);
    void insertObject(Value v, NSUInteger index);
    void removeObjectAtIndex(NSUInteger index);
    void removeObject(const Value& v);  // every equal value
    void removeLastObject();
    void removeAllObjects() { items_.clear(); }
    void replaceObjectAtIndex(NSUInteger index, Value v);
    void exchangeObjectAtIndex(NSUInteger a, NSUInteger b);
    void sortUsingComparator(const std::function<NSComparisonResult(const Value&, const Value&)>& cmp);

    std::shared_ptr<NSArray> mutableCopy() const { return arrayWithVector(items_); }
    std::vector<Value>::const_iterator begin() const { return items_.begin(); }
    std::vector<Value>::const_iterator end() const { return items_.end(); }
    const std::vector<Value>& vector() const { return items_; }

    bool isEqual(const NSObject& other) const override;
    std::string description() const override;

private:
    friend struct ContainerTeardown;
    std::vector<Value> items_;
};
using NSMutableArray = NSArray;
