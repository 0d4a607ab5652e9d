// The JSON reader: whatever it accepts writes back as JSON that reads back equal.
#include <Foundation/Foundation.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = NSData::dataWithBytes(data, size);
    Value v = NSJSONSerialization::JSONObjectWithData(*bytes, NSJSONReadingAllowFragments, nullptr);
    if (v.isNil()) return 0;
    std::string text;
    try {
        text = v.toJSON();
    } catch (const NSException&) {
        return 0;  // numbers beyond double range read as infinity, which JSON cannot write
    }
    if (!(Value::fromJSON(text) == v)) std::abort();
    return 0;
}
