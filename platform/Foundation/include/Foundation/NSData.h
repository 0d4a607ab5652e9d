// A shared byte buffer (NSData and NSMutableData are one class here: mutable, held by shared_ptr).
//
//   auto data = NSMutableData::dataWithLength(width * height * 4);   // zero-filled
//   uint8_t* px = data->mutableBytes();
//   data->writeToFile(path, true);                                    // temp file + rename
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"

class NSData : public NSObject {
public:
    static std::shared_ptr<NSData> data() { return std::make_shared<NSData>(); }
    static std::shared_ptr<NSData> dataWithLength(NSUInteger length);
    static std::shared_ptr<NSData> dataWithBytes(const void* bytes, NSUInteger length);
    static std::shared_ptr<NSData> dataWithString(const std::string& utf8);
    static std::shared_ptr<NSData> dataWithVector(std::vector<uint8_t> bytes);
    // Reads a whole file; nullptr when it cannot be read.
    static std::shared_ptr<NSData> dataWithContentsOfFile(const std::string& path);
    // Decodes base64 (whitespace ignored); nullptr when the text is not base64.
    static std::shared_ptr<NSData> dataWithBase64EncodedString(const std::string& text);

    const uint8_t* bytes() const { return bytes_.data(); }
    uint8_t* mutableBytes() { return bytes_.data(); }
    NSUInteger length() const { return bytes_.size(); }
    // Grows with zeros or truncates.
    void setLength(NSUInteger length) { bytes_.resize(length, 0); }
    void increaseLengthBy(NSUInteger extra) { bytes_.resize(bytes_.size() + extra, 0); }
    void appendBytes(const void* bytes, NSUInteger length);
    void appendData(const NSData& other) { appendBytes(other.bytes(), other.length()); }
    void replaceBytesInRange(NSUInteger location, NSUInteger length, const void* bytes);  // throws NSRangeException
    std::shared_ptr<NSData> subdataWithRange(NSUInteger location, NSUInteger length) const;  // throws NSRangeException
    std::shared_ptr<NSData> copy() const { return dataWithBytes(bytes(), length()); }
    std::shared_ptr<NSData> mutableCopy() const { return copy(); }

    const std::vector<uint8_t>& vector() const { return bytes_; }
    std::vector<uint8_t>& vector() { return bytes_; }
    std::string stringValue() const { return std::string(bytes_.begin(), bytes_.end()); }
    std::string base64EncodedString() const;

    // Writes the bytes; atomically means a temp file in the same folder renamed over the target, so a
    // reader never sees half a file. False on any failure (the target is then left as it was).
    bool writeToFile(const std::string& path, bool atomically) const;

    bool isEqual(const NSObject& other) const override;
    size_t hash() const override;
    std::string description() const override;  // "<0102 0304>"

private:
    std::vector<uint8_t> bytes_;
};
using NSMutableData = NSData;
