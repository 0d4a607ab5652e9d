// JSON with the platform's rules over the value type: containers only at the top level unless
// fragments are allowed, and writing refuses what JSON cannot hold.
//
//   std::shared_ptr<NSError> error;
//   Value result = NSJSONSerialization::JSONObjectWithData(*body, 0, &error);   // nil + error when invalid
//   auto data = NSJSONSerialization::dataWithJSONObject(params, NSJSONWritingPrettyPrinted, &error);
#pragma once

#include <memory>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "Foundation/Value.h"

enum NSJSONReadingOptions : NSUInteger {
    NSJSONReadingMutableContainers = 1,  // containers are always mutable here
    NSJSONReadingMutableLeaves = 2,
    NSJSONReadingAllowFragments = 4,
};
enum NSJSONWritingOptions : NSUInteger { NSJSONWritingPrettyPrinted = 1 };

class NSJSONSerialization {
public:
    NSJSONSerialization() = delete;

    // True for an array or dictionary holding only strings, finite numbers, null and such containers.
    static bool isValidJSONObject(const Value& value);
    // Nil with *error (NSCocoaErrorDomain 3840) for text that is not JSON, and for a top-level scalar
    // unless NSJSONReadingAllowFragments is set.
    static Value JSONObjectWithData(const NSData& data, NSUInteger options, std::shared_ptr<NSError>* error);
    // UTF-8 JSON text; raises NSInvalidArgumentException for a value that isValidJSONObject rejects, as
    // the platform does.
    static std::shared_ptr<NSData> dataWithJSONObject(const Value& value, NSUInteger options, std::shared_ptr<NSError>* error);
};
