/*
 * Parses data as a property list whose top level must be a dictionary, returning null otherwise.
 * It then reads the object stored under kRootKey, or gives a nil Value when parsing fails.
 */
#include "Foundation/NSKeyedUnarchiver.h"

#include "Foundation/NSPropertyListSerialization.h"

std::shared_ptr<NSKeyedUnarchiver> NSKeyedUnarchiver::unarchiverWithData(const NSData& data) {
    Value v = NSPropertyListSerialization::propertyListWithData(data, 0, nullptr, nullptr);
    if (!v.dictionary()) return nullptr;
    return std::make_shared<NSKeyedUnarchiver>(v.dictionary());
}

Value NSKeyedUnarchiver::unarchiveObjectWithData(const NSData& data) {
    auto u = unarchiverWithData(data);
    return u ? u->decodeObjectForKey(kRootKey) : Value();
}
