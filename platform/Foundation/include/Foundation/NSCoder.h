// Keyed archives: a key -> value map that objects encode themselves into (encodeWithCoder:) and are
// made from (initWithCoder:), stored as an XML property list.
//
//   auto coder = NSKeyedArchiver::archiver();  token->encodeWithCoder(*coder);
//   auto data = coder->encodedData();
//   auto reader = NSKeyedUnarchiver::unarchiverWithData(*data); if (reader && reader->containsValueForKey("token")) ...
#pragma once

#include <memory>
#include <string>

#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"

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

    // Everything encoded so far (shared, not copied).
    const std::shared_ptr<NSDictionary>& values() const { return values_; }

private:
    std::shared_ptr<NSDictionary> values_;
};

class NSKeyedArchiver : public NSCoder {
public:
    static std::shared_ptr<NSKeyedArchiver> archiver() { return std::make_shared<NSKeyedArchiver>(); }
    // The archive as property-list data; null (with a logged reason) when a value cannot be stored.
    std::shared_ptr<NSData> encodedData() const;
    // archivedDataWithRootObject: for a plain value.
    static std::shared_ptr<NSData> archivedDataWithRootObject(const Value& root);
};

class NSKeyedUnarchiver : public NSCoder {
public:
    using NSCoder::NSCoder;
    // Null when data is not an archive.
    static std::shared_ptr<NSKeyedUnarchiver> unarchiverWithData(const NSData& data);
    // unarchiveObjectWithData: for a plain value; nil when data is not an archive.
    static Value unarchiveObjectWithData(const NSData& data);
};
