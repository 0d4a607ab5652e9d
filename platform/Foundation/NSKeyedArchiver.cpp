/*
 * Serializes the archiver's encoded values as an XML property list and returns null, after
 * logging, when that fails. archivedDataWithRootObject first stores the object under kRootKey.
 */
#include "Foundation/NSKeyedArchiver.h"

#include "Foundation/NSLog.h"
#include "Foundation/NSPropertyListSerialization.h"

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
