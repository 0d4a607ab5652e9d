/*
 * Keeps named tokens in the keychain as generic-password items, one per name under the app's
 * bundle identifier, and moves any value still held in the user defaults into it. Reading a token
 * migrates first and then reads the keychain. Storing and forgetting also clear the defaults
 * entry, so a value left in the defaults cannot come back over a newer one.
 */
#include "sharing/TokenStore.h"

#include <Foundation/Foundation.h>
#include <Security/Security.h>

namespace sharing {

namespace {

std::shared_ptr<NSDictionary> itemQuery(const std::string& name) {
    return NSDictionary::with({{kSecClass, kSecClassGenericPassword},
                               {kSecAttrService, NSBundle::mainBundle()->bundleIdentifier()},
                               {kSecAttrAccount, name}});
}

std::optional<std::string> keychainValue(const std::string& name) {
    auto query = itemQuery(name);
    query->setObject(true, kSecReturnData);
    query->setObject(kSecMatchLimitOne, kSecMatchLimit);
    Value result;
    // Any failure, including no matching item, gives nullopt; an item found without data gives an
    // empty string.
    if (SecItemCopyMatching(query.get(), &result) != errSecSuccess) return std::nullopt;
    auto data = result.data();
    if (!data) return std::string();
    return std::string(reinterpret_cast<const char*>(data->bytes()), data->length());
}

bool keychainStore(const std::string& name, const std::string& value) {
    auto data = NSData::dataWithBytes(value.data(), value.size());
    auto query = itemQuery(name);
    // Updating first keeps an existing item and its attributes; the accessibility class is set
    // only when the item has to be added.
    OSStatus status = SecItemUpdate(query.get(), NSDictionary::with({{kSecValueData, data}}).get());
    if (status == errSecItemNotFound) {
        auto attributes = itemQuery(name);
        attributes->setObject(data, kSecValueData);
        attributes->setObject(kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly, kSecAttrAccessible);
        status = SecItemAdd(attributes.get(), nullptr);
    }
    if (status != errSecSuccess) NSLog("Keychain could not keep %@ (status %d)", name, static_cast<int>(status));
    return status == errSecSuccess;
}

// A value an older version kept in the defaults moves to the keychain; the defaults entry goes only
// once the keychain holds it, so a failed move loses nothing.
void migrateFromDefaults(const std::string& name) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    const Value old = defaults->objectForKey(name);
    if (old.isNil()) return;
    // If the keychain already holds a value, the defaults entry is dropped without overwriting it.
    if (!keychainValue(name) && !keychainStore(name, old.stringValue())) return;
    defaults->removeObjectForKey(name);
    defaults->synchronize();
}

}  // namespace

std::optional<std::string> storedToken(const std::string& name) {
    migrateFromDefaults(name);
    return keychainValue(name);
}

bool storeToken(const std::string& name, const std::string& value) {
    // Dropped first so that, even when the keychain write fails, storedToken cannot migrate the
    // old defaults value back in.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(name);
    return keychainStore(name, value);
}

void forgetToken(const std::string& name) {
    SecItemDelete(itemQuery(name).get());
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (!defaults->objectForKey(name).isNil()) defaults->removeObjectForKey(name);
}

}  // namespace sharing
