// Reads a keyed archive back: the coder objects are made from (initWithCoder:).
//
//   auto reader = NSKeyedUnarchiver::unarchiverWithData(*data);   // null when data is not an archive
//   if (reader && reader->containsValueForKey("token")) ...
#pragma once

#include <memory>

#include "Foundation/NSCoder.h"

class NSKeyedUnarchiver : public NSCoder {
public:
    using NSCoder::NSCoder;
    // Null when data is not an archive.
    static std::shared_ptr<NSKeyedUnarchiver> unarchiverWithData(const NSData& data);
    // unarchiveObjectWithData: for a plain value; nil when data is not an archive.
    static Value unarchiveObjectWithData(const NSData& data);
};
