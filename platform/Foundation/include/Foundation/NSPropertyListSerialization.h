// XML property lists to and from values: dict (insertion order kept), array, string, integer, real,
// true/false, date and data.
//
//   std::shared_ptr<NSError> error;
//   auto xml = NSPropertyListSerialization::dataWithPropertyList(defaults, NSPropertyListXMLFormat_v1_0, 0, &error);
//   Value back = NSPropertyListSerialization::propertyListWithData(*xml, 0, nullptr, &error);
#pragma once

#include <memory>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "Foundation/Value.h"

enum NSPropertyListFormat : NSUInteger {
    NSPropertyListOpenStepFormat = 1,
    NSPropertyListXMLFormat_v1_0 = 100,
    NSPropertyListBinaryFormat_v1_0 = 200,
};

class NSPropertyListSerialization {
public:
    NSPropertyListSerialization() = delete;

    // True when value and everything inside it can live in a property list: no nil, null or other objects,
    // strings and keys XML can carry (valid UTF-8, no control characters but tab, LF and CR), containers
    // nested at most kMaxValueNesting deep.
    static bool propertyList(const Value& value, NSPropertyListFormat format);
    // XML text of value; null with *error (NSCocoaErrorDomain 3851) when value holds something a
    // property list cannot. Only the XML format is written.
    static std::shared_ptr<NSData> dataWithPropertyList(const Value& value, NSPropertyListFormat format,
                                                        NSUInteger options, std::shared_ptr<NSError>* error);
    // Parses XML; nil with *error (NSCocoaErrorDomain 3840) when data is not a well-formed property list
    // or nests deeper than kMaxValueNesting.
    static Value propertyListWithData(const NSData& data, NSUInteger options, NSPropertyListFormat* format,
                                      std::shared_ptr<NSError>* error);
};
