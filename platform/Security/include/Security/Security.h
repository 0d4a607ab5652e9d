// The platform's Security library: keychain items and secure random bytes. It is a shared library
// (libSecurity.so) that the social client opens by path at run time; other code may link it.
//
//   #include "Security/Security.h"
//   OSStatus s = SecItemDelete(NSDictionary::with({{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, "k"}}).get());
#pragma once

#include "Security/Keychain.h"
#include "Security/SecItem.h"
#include "Security/SecRandom.h"
