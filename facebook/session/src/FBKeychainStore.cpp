/*
 * Stores raw data, archived dictionaries and strings in the system keychain as generic-password
 * items. Each item is keyed by service plus a per-item key, with an optional access group. Every
 * call builds the same base query, using keychain constants loaded through the dynamic framework
 * loader. Writes update in place and add only when the item is missing, while a null value
 * deletes. The typed setters and getters convert to and from bytes and go through setData and
 * dataForKey.
 */
#include "facebook/FBKeychainStore.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSCoder.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "facebook/FBDynamicFrameworkLoader.h"

using L = FBDynamicFrameworkLoader;

std::shared_ptr<FBKeychainStore> FBKeychainStore::initWithService(const std::optional<std::string>& service) {
    return initWithService(service, std::nullopt);
}

std::shared_ptr<FBKeychainStore> FBKeychainStore::initWithService(const std::optional<std::string>& service,
                                                                  const std::optional<std::string>& accessGroup) {
    auto store = std::make_shared<FBKeychainStore>();
    // With no service given, the app's bundle identifier is used, so stores created without one in
    // the same app share items.
    store->service_ = service ? *service : NSBundle::mainBundle()->bundleIdentifier();
    store->accessGroup_ = accessGroup;
    return store;
}

std::shared_ptr<NSDictionary> FBKeychainStore::_queryForKey(const std::string& key) const {
    auto query = NSDictionary::with({{L::loadkSecClass(), L::loadkSecClassGenericPassword()},
                                     {L::loadkSecAttrService(), service_},
                                     {L::loadkSecAttrGeneric(), key}});
    if (accessGroup_) query->setObject(*accessGroup_, L::loadkSecAttrAccessGroup());
    return query;
}

bool FBKeychainStore::setData(const std::shared_ptr<NSData>& value, const std::optional<std::string>& key,
                              CFStringRef accessibility) {
    // Without a key, nothing is written and the call reports failure.
    if (!key) return false;
    auto query = _queryForKey(*key);
    OSStatus status;
    if (value) {
        auto update = NSDictionary::with({{L::loadkSecValueData(), value}});
        status = FBDynamicSecItemUpdate(query.get(), update.get());
        // Update first, then add on not-found. Accessibility is applied only when the item is
        // created, so an existing item keeps its old accessibility.
        if (status == errSecItemNotFound) {
            if (accessibility) query->setObject(accessibility, L::loadkSecAttrAccessible());
            query->setObject(value, L::loadkSecValueData());
            status = FBDynamicSecItemAdd(query.get(), nullptr);
        }
    } else {
        status = FBDynamicSecItemDelete(query.get());
        // Deleting a missing item counts as success, so clearing twice is harmless.
        if (status == errSecItemNotFound) status = errSecSuccess;
    }
    return status == errSecSuccess;
}

std::shared_ptr<NSData> FBKeychainStore::dataForKey(const std::optional<std::string>& key) {
    if (!key) return nullptr;
    auto query = _queryForKey(*key);
    query->setObject(true, L::loadkSecReturnData());
    query->setObject(L::loadkSecMatchLimitOne(), L::loadkSecMatchLimit());
    Value result;
    if (FBDynamicSecItemCopyMatching(query.get(), &result) != errSecSuccess) return nullptr;
    auto data = result.data();
    // A result that is not data yields null; otherwise a copy of the bytes is returned.
    return data ? data->copy() : nullptr;
}

bool FBKeychainStore::setDictionary(const std::shared_ptr<NSDictionary>& value, const std::optional<std::string>& key,
                                    CFStringRef accessibility) {
    std::shared_ptr<NSData> data;
    if (value) {
        data = NSKeyedArchiver::archivedDataWithRootObject(value);
        if (!data) return false;  // something in it cannot be archived: keep the item as it was
    }
    return setData(data, key, accessibility);
}

std::shared_ptr<NSDictionary> FBKeychainStore::dictionaryForKey(const std::optional<std::string>& key) {
    auto data = dataForKey(key);
    if (!data) return nullptr;
    // Bytes that do not unarchive to a dictionary give null.
    return NSKeyedUnarchiver::unarchiveObjectWithData(*data).dictionary();
}

bool FBKeychainStore::setString(const std::optional<std::string>& value, const std::optional<std::string>& key,
                                CFStringRef accessibility) {
    // A null string becomes null data, which deletes the item.
    return setData(value ? NSData::dataWithString(*value) : nullptr, key, accessibility);
}

std::optional<std::string> FBKeychainStore::stringForKey(const std::optional<std::string>& key) {
    auto data = dataForKey(key);
    if (!data) return std::nullopt;
    return data->stringValue();
}
