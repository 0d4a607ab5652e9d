// Writes a keyed archive: what objects encode into it, as XML property-list data.
//
//   auto coder = NSKeyedArchiver::archiver();  token->encodeWithCoder(*coder);
//   auto data = coder->encodedData();   // null, with a logged reason, when a value cannot be stored
#pragma once

#include <memory>

#include "Foundation/NSCoder.h"

class NSKeyedArchiver : public NSCoder {
public:
    static std::shared_ptr<NSKeyedArchiver> archiver() { return std::make_shared<NSKeyedArchiver>(); }
    // The archive as property-list data; null (with a logged reason) when a value cannot be stored.
    std::shared_ptr<NSData> encodedData() const;
    // archivedDataWithRootObject: for a plain value.
    static std::shared_ptr<NSData> archivedDataWithRootObject(const Value& root);
};
