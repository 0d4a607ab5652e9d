// Typed look-ups into parsed answers: a missing element, a container of the wrong kind or a value of
// another type reads as nil, never as a wrongly typed value or a crash. Reading from a graph object or
// graph object array goes through its wrapping read, as any other read of it does.
//
//   auto error = FBSafeCollections::dictionaryForKey("error", body);         // null unless a dictionary
//   std::optional<NSNumber> code = FBSafeCollections::numberForKey("code", error);
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"

class FBSafeCollections {
public:
    FBSafeCollections() = delete;

    // The element at index, when container is an array, index is below its count and the element is of
    // the kind (a graph object counts as a dictionary); nil otherwise.
    static Value objectOfKind(Value::Type kind, NSUInteger index, const Value& container);
    // The value under key, when container is a dictionary and the value is of the kind; nil otherwise.
    static Value objectOfKind(Value::Type kind, const std::string& key, const Value& container);

    static std::shared_ptr<NSDictionary> dictionaryAtIndex(NSUInteger index, const Value& array);
    static std::shared_ptr<NSArray> arrayAtIndex(NSUInteger index, const Value& array);
    static std::optional<std::string> stringAtIndex(NSUInteger index, const Value& array);
    static std::optional<NSNumber> numberAtIndex(NSUInteger index, const Value& array);
    static std::shared_ptr<NSDictionary> dictionaryForKey(const std::string& key, const Value& dictionary);
    static std::shared_ptr<NSArray> arrayForKey(const std::string& key, const Value& dictionary);
    static std::optional<std::string> stringForKey(const std::string& key, const Value& dictionary);
    static std::optional<NSNumber> numberForKey(const std::string& key, const Value& dictionary);
};
