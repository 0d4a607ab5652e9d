// The keyed-archive reader, as a stored session token or cache entry is read back.
#include <Foundation/Foundation.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vb::setLogSink([](const std::string&) {});
    auto bytes = NSData::dataWithBytes(data, size);
    if (auto reader = NSKeyedUnarchiver::unarchiverWithData(*bytes)) {
        for (const char* key : {"root", "token", "expirationDate", "permissions"}) {
            reader->decodeObjectForKey(key).description();
            reader->decodeIntegerForKey(key);
            reader->decodeDoubleForKey(key);
        }
    }
    NSKeyedUnarchiver::unarchiveObjectWithData(*bytes);
    return 0;
}
