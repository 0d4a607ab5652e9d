// Keychain items: generic passwords kept by the platform for the application, found by their attributes.
//
//   auto query = NSDictionary::with({{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "com.example.photo"},
//                                    {kSecAttrGeneric, "token"}, {kSecReturnData, true}, {kSecMatchLimit, kSecMatchLimitOne}});
//   Value result;   if (SecItemCopyMatching(query.get(), &result) == errSecSuccess) use(result.data());
#pragma once

#include <cstdint>

#include "Foundation/NSDictionary.h"

typedef int32_t OSStatus;
typedef const char* CFStringRef;           // the attribute names and values below
typedef const NSDictionary* CFDictionaryRef;
typedef Value CFTypeRef;                   // what a call hands back through its result slot

enum : OSStatus {
    errSecSuccess = 0,
    errSecIO = -36,                        // the keychain file could not be written; nothing changed
    errSecParam = -50,
    errSecDuplicateItem = -25299,
    errSecItemNotFound = -25300,
};

// The library's symbols carry C linkage so that a loader finds them by name with dlsym.
extern "C" {

// Attribute names.
extern const CFStringRef kSecClass;
extern const CFStringRef kSecAttrService;
extern const CFStringRef kSecAttrAccount;
extern const CFStringRef kSecAttrGeneric;        // a string or data
extern const CFStringRef kSecAttrAccessGroup;
extern const CFStringRef kSecAttrAccessible;
extern const CFStringRef kSecValueData;          // data
extern const CFStringRef kSecReturnData;         // boolean
extern const CFStringRef kSecMatchLimit;
// Attribute values.
extern const CFStringRef kSecClassGenericPassword;
extern const CFStringRef kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly;
extern const CFStringRef kSecMatchLimitOne;

// An item is identified by its class, service, account, generic attribute and access group; an absent
// attribute counts as empty. A query matches the items that agree with every identifying attribute it
// names. Every call answers errSecParam for a missing dictionary, a missing or unknown class, an
// attribute of the wrong type or an attribute the call does not take.

// Adds one item (errSecDuplicateItem when its identity is taken); with kSecReturnData, *result is its data.
OSStatus SecItemAdd(CFDictionaryRef attributes, CFTypeRef* result);
// The first matching item; with kSecReturnData, *result is its data, else nil. errSecItemNotFound when none.
OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result);
// Sets attributes (and kSecValueData) on every matching item; errSecItemNotFound when none matches,
// errSecDuplicateItem when the change would give two items one identity.
OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate);
// Removes every matching item; errSecItemNotFound when none matches.
OSStatus SecItemDelete(CFDictionaryRef query);

}  // extern "C"
