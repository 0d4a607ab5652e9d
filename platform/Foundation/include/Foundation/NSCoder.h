// Keyed archives: a key -> value map that objects encode themselves into (encodeWithCoder:) and are
// made from (initWithCoder:), stored as an XML property list. An archived object (NSCoding) is a nested
// map that names its class; a reader makes it only through the table of classes it accepts.
//
//   auto coder = NSKeyedArchiver::archiver();  token->encodeWithCoder(*coder);
//   auto data = coder->encodedData();
//   auto reader = NSKeyedUnarchiver::unarchiverWithData(*data); if (reader && reader->containsValueForKey("token")) ...
//   auto layout = reader->decodeObjectOfClasses(layoutClasses, "layout");   // null, and reader->error(), when damaged
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSCoding.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"

class NSCoder : public NSObject {
public:
    NSCoder() : values_(NSDictionary::dictionary()) {}
    explicit NSCoder(std::shared_ptr<NSDictionary> values) : values_(values ? std::move(values) : NSDictionary::dictionary()) {}

    bool containsValueForKey(const std::string& key) const { return values_->containsKey(key); }
    Value decodeObjectForKey(const std::string& key) const { return values_->objectForKey(key); }
    NSInteger decodeIntegerForKey(const std::string& key) const { return values_->objectForKey(key).integerValue(); }
    bool decodeBoolForKey(const std::string& key) const { return values_->objectForKey(key).boolValue(); }
    double decodeDoubleForKey(const std::string& key) const { return values_->objectForKey(key).doubleValue(); }

    void encodeObject(const Value& value, const std::string& key) { values_->setObject(value, key); }
    void encodeInteger(NSInteger value, const std::string& key) { values_->setObject(value, key); }
    void encodeBool(bool value, const std::string& key) { values_->setObject(value, key); }
    void encodeDouble(double value, const std::string& key) { values_->setObject(value, key); }
    void encodeFloat(float value, const std::string& key) { values_->setObject(value, key); }
    // The object's own keys in a nested map under `key`, with its class name under kClassKey.
    void encodeObject(const NSCoding& object, const std::string& key);

    // ---- Checked decoding: a value of the wrong kind fails the coder (see error()) instead of reading as 0.
    // Absent keys give nullopt, 0 or null without failing.
    std::optional<NSNumber> decodeNumberForKey(const std::string& key) const;
    std::optional<std::string> decodeStringForKey(const std::string& key) const;
    float decodeFloatForKey(const std::string& key) const;
    // The archived object under `key`, made by the decoder its class name maps to in `classes`; null (with
    // the coder failed) when it is not an archived object, names another class, or its own keys are damaged.
    std::shared_ptr<NSObject> decodeObjectOfClasses(const NSCodingClasses& classes, const std::string& key) const;
    // An array, or a map from string keys, of such objects (empty when absent or damaged).
    std::vector<std::shared_ptr<NSObject>> decodeArrayOfObjectsOfClasses(const NSCodingClasses& classes,
                                                                         const std::string& key) const;
    std::vector<std::pair<std::string, std::shared_ptr<NSObject>>> decodeDictionaryOfObjectsOfClasses(
        const NSCodingClasses& classes, const std::string& key) const;

    // The first failure of a decoding (NSCocoaErrorDomain, NSCoderReadCorruptError, saying which key and
    // why), or null. Decoders report through failWithError; later failures keep the first.
    const std::shared_ptr<NSError>& error() const { return error_; }
    void failWithError(std::shared_ptr<NSError> error) const;
    // failWithError with a corrupt-archive error whose description names the key.
    void failDamaged(const std::string& key, const std::string& why) const;

    // The key of an archived object's class name.
    static constexpr const char* kClassKey = "$class";
    // The key of a plain value archived as the root (archivedDataWithRootObject:).
    static constexpr const char* kRootKey = "root";

    // Everything encoded so far (shared, not copied).
    const std::shared_ptr<NSDictionary>& values() const { return values_; }

private:
    std::shared_ptr<NSObject> objectOfClasses(const NSCodingClasses& classes, const Value& archived,
                                              const std::string& key) const;

    std::shared_ptr<NSDictionary> values_;
    mutable std::shared_ptr<NSError> error_;
};
