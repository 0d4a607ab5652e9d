/*
 * Gives typed, bounds-checked reads from array and dictionary Values. Every accessor goes through
 * one of the two objectOfKind overloads, which return an empty Value when the container is the
 * wrong kind, the index is out of range, or the element found is not of the requested type. The
 * typed wrappers then unwrap that Value, so a mismatch shows up as null or nullopt instead of a
 * throw.
 */
#include "facebook/FBSafeCollections.h"

#include "facebook/FBGraphObject.h"

namespace {

// Returns the value only on an exact type match; anything else, including a nil element, becomes
// an empty Value.
Value ofKind(Value::Type kind, Value value) { return value.type() == kind ? value : Value(); }

}  // namespace

Value FBSafeCollections::objectOfKind(Value::Type kind, NSUInteger index, const Value& container) {
    const auto array = container.array();
    // A container that is not an array, or an index at or past count, ends here; for example,
    // index 3 of a three-element array returns empty.
    if (!array || index >= array->count()) return Value();
    // Graph object arrays are read through their own objectAtIndex, and graph objects below
    // through their own objectForKey, instead of the base class accessors.
    if (auto graphArray = std::dynamic_pointer_cast<FBGraphObjectArray>(array))
        return ofKind(kind, graphArray->objectAtIndex(index));
    return ofKind(kind, array->objectAtIndex(index));
}

Value FBSafeCollections::objectOfKind(Value::Type kind, const std::string& key, const Value& container) {
    const auto dictionary = container.dictionary();
    if (!dictionary) return Value();
    if (auto graphObject = std::dynamic_pointer_cast<FBGraphObject>(dictionary))
        return ofKind(kind, graphObject->objectForKey(key));
    return ofKind(kind, dictionary->objectForKey(key));
}

std::shared_ptr<NSDictionary> FBSafeCollections::dictionaryAtIndex(NSUInteger index, const Value& array) {
    return objectOfKind(Value::Type::Dictionary, index, array).dictionary();
}

std::shared_ptr<NSArray> FBSafeCollections::arrayAtIndex(NSUInteger index, const Value& array) {
    return objectOfKind(Value::Type::Array, index, array).array();
}

std::optional<std::string> FBSafeCollections::stringAtIndex(NSUInteger index, const Value& array) {
    const Value value = objectOfKind(Value::Type::String, index, array);
    // The string is copied into the optional, so the result does not depend on the temporary
    // Value.
    return value.string() ? std::optional<std::string>(*value.string()) : std::nullopt;
}

std::optional<NSNumber> FBSafeCollections::numberAtIndex(NSUInteger index, const Value& array) {
    return objectOfKind(Value::Type::Number, index, array).number();
}

std::shared_ptr<NSDictionary> FBSafeCollections::dictionaryForKey(const std::string& key, const Value& dictionary) {
    return objectOfKind(Value::Type::Dictionary, key, dictionary).dictionary();
}

std::shared_ptr<NSArray> FBSafeCollections::arrayForKey(const std::string& key, const Value& dictionary) {
    return objectOfKind(Value::Type::Array, key, dictionary).array();
}

std::optional<std::string> FBSafeCollections::stringForKey(const std::string& key, const Value& dictionary) {
    const Value value = objectOfKind(Value::Type::String, key, dictionary);
    return value.string() ? std::optional<std::string>(*value.string()) : std::nullopt;
}

std::optional<NSNumber> FBSafeCollections::numberForKey(const std::string& key, const Value& dictionary) {
    return objectOfKind(Value::Type::Number, key, dictionary).number();
}
