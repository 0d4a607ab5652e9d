#include "Foundation/NSCoder.h"

#include "Foundation/NSLog.h"
#include "Foundation/NSPropertyListSerialization.h"

namespace {
constexpr const char* kRootKey = "root";
}

std::shared_ptr<NSData> NSKeyedArchiver::encodedData() const {
    std::shared_ptr<NSError> error;
    auto data = NSPropertyListSerialization::dataWithPropertyList(values(), NSPropertyListXMLFormat_v1_0, 0, &error);
    if (!data) NSLog("NSKeyedArchiver: %@", error ? error->description() : std::string("cannot archive"));
    return data;
}

std::shared_ptr<NSData> NSKeyedArchiver::archivedDataWithRootObject(const Value& root) {
    auto a = archiver();
    a->encodeObject(root, kRootKey);
    return a->encodedData();
}

std::shared_ptr<NSKeyedUnarchiver> NSKeyedUnarchiver::unarchiverWithData(const NSData& data) {
    Value v = NSPropertyListSerialization::propertyListWithData(data, 0, nullptr, nullptr);
    if (!v.dictionary()) return nullptr;
    return std::make_shared<NSKeyedUnarchiver>(v.dictionary());
}

Value NSKeyedUnarchiver::unarchiveObjectWithData(const NSData& data) {
    auto u = unarchiverWithData(data);
    return u ? u->decodeObjectForKey(kRootKey) : Value();
}
