// The property-list reader: whatever it accepts writes back as a property list that reads back equal
// (what user defaults rely on to never lose a setting).
#include <Foundation/Foundation.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = NSData::dataWithBytes(data, size);
    Value v = NSPropertyListSerialization::propertyListWithData(*bytes, 0, nullptr, nullptr);
    if (v.isNil()) return 0;
    auto written = NSPropertyListSerialization::dataWithPropertyList(v, NSPropertyListXMLFormat_v1_0, 0, nullptr);
    if (!written) std::abort();
    if (!(NSPropertyListSerialization::propertyListWithData(*written, 0, nullptr, nullptr) == v)) std::abort();
    return 0;
}
