/*
 * Keyed archiving into a dictionary and checked decoding out of it. Each encoded object becomes a
 * nested dictionary that records its class name under kClassKey. Decoding looks that name up in
 * the caller's table of accepted classes and builds the object from a nested coder over those
 * keys. Failures are recorded instead of thrown: the first error is kept, and decode methods
 * return nullopt, nullptr or empty results.
 */
#include "Foundation/NSCoder.h"

#include "Foundation/NSArray.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSPropertyListSerialization.h"

// ---- Archived objects and checked decoding

void NSCoder::encodeObject(const NSCoding& object, const std::string& key) {
    // A fresh coder collects the object's keys, and its dictionary is then stored under key in
    // this coder.
    NSCoder nested;
    nested.values_->setObject(object.classNameForCoder(), kClassKey);
    object.encodeWithCoder(nested);
    values_->setObject(nested.values_, key);
}

void NSCoder::failWithError(std::shared_ptr<NSError> error) const {
    // Keeps only the first error; later failures, including ones passed up from nested coders, do
    // not replace it.
    if (!error_) error_ = std::move(error);
}

void NSCoder::failDamaged(const std::string& key, const std::string& why) const {
    failWithError(NSError::errorWithDomain(
        NSCocoaErrorDomain, NSCoderReadCorruptError,
        NSDictionary::with({{NSLocalizedDescriptionKey, "The archive is damaged: \"" + key + "\" " + why + "."}})));
}

std::optional<NSNumber> NSCoder::decodeNumberForKey(const std::string& key) const {
    const Value v = values_->objectForKey(key);
    // A missing key is not an error. Only a value of the wrong type marks the archive damaged.
    if (v.isNil()) return std::nullopt;
    if (!v.number()) {
        failDamaged(key, "is not a number");
        return std::nullopt;
    }
    return v.number();
}

std::optional<std::string> NSCoder::decodeStringForKey(const std::string& key) const {
    const Value v = values_->objectForKey(key);
    if (v.isNil()) return std::nullopt;
    if (!v.string()) {
        failDamaged(key, "is not a string");
        return std::nullopt;
    }
    return *v.string();
}

float NSCoder::decodeFloatForKey(const std::string& key) const {
    const std::optional<NSNumber> n = decodeNumberForKey(key);
    // A missing value and a damaged one both read as 0.
    return n ? n->floatValue() : 0.0f;
}

std::shared_ptr<NSObject> NSCoder::objectOfClasses(const NSCodingClasses& classes, const Value& archived,
                                                   const std::string& key) const {
    const std::shared_ptr<NSDictionary> keys = archived.dictionary();
    const Value name = keys ? keys->objectForKey(kClassKey) : Value();
    // The archived value must be a dictionary whose class key holds a string; anything else is
    // treated as damage.
    if (!name.string()) {
        failDamaged(key, "is not an archived object");
        return nullptr;
    }
    const auto decoder = classes.find(*name.string());
    if (decoder == classes.end()) {
        failDamaged(key, "names a class not accepted here");
        return nullptr;
    }
    // The decoder runs against a separate coder over the object's own keys, and that coder's first
    // error is copied up into this one.
    const NSCoder nested(keys);
    std::shared_ptr<NSObject> object = decoder->second(nested);
    if (nested.error_) {
        failWithError(nested.error_);
        return nullptr;
    }
    // A decoder that returns nullptr without recording an error still counts as damage.
    if (!object) failDamaged(key, "could not be made");
    return object;
}

std::shared_ptr<NSObject> NSCoder::decodeObjectOfClasses(const NSCodingClasses& classes, const std::string& key) const {
    const Value v = values_->objectForKey(key);
    return v.isNil() ? nullptr : objectOfClasses(classes, v, key);
}

std::vector<std::shared_ptr<NSObject>> NSCoder::decodeArrayOfObjectsOfClasses(const NSCodingClasses& classes,
                                                                              const std::string& key) const {
    const Value v = values_->objectForKey(key);
    std::vector<std::shared_ptr<NSObject>> objects;
    if (v.isNil()) return objects;
    const std::shared_ptr<NSArray> items = v.array();
    if (!items) {
        failDamaged(key, "is not an array");
        return objects;
    }
    for (NSUInteger i = 0; i < items->count(); ++i) {
        std::shared_ptr<NSObject> object = objectOfClasses(classes, items->objectAtIndex(i), key);
        // One bad element empties the whole result instead of returning part of it;
        // objectOfClasses has already recorded the error.
        if (!object) return {};
        objects.push_back(std::move(object));
    }
    return objects;
}

std::vector<std::pair<std::string, std::shared_ptr<NSObject>>> NSCoder::decodeDictionaryOfObjectsOfClasses(
    const NSCodingClasses& classes, const std::string& key) const {
    const Value v = values_->objectForKey(key);
    std::vector<std::pair<std::string, std::shared_ptr<NSObject>>> objects;
    if (v.isNil()) return objects;
    const std::shared_ptr<NSDictionary> entries = v.dictionary();
    if (!entries) {
        failDamaged(key, "is not a dictionary");
        return objects;
    }
    // Entries are visited in the dictionary's iteration order. Errors name the outer key, not the
    // entry's name.
    for (const auto& [name, archived] : *entries) {
        std::shared_ptr<NSObject> object = objectOfClasses(classes, archived, key);
        if (!object) return {};
        objects.emplace_back(name, std::move(object));
    }
    return objects;
}
