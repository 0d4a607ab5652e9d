/*
 * Checks that opening the Security library by its path gives back the copy this test program
 * already links. It then checks that dlsym on that handle finds each listed string constant,
 * kSecRandomDefault and each listed function at the same value the program reaches through
 * linking. The loop over constants compares the pointers they hold, while the loop over functions
 * compares addresses.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "Security/Security.h"
#include "runtime/library_paths.h"

namespace {

TEST(SecurityLibrary, OpenedByPathItResolvesEverySymbolFromTheLoadedCopy) {
    // This program links the library; its path must name that already loaded file.
    void* handle = dlopen(vb::libraryPath("Security").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "not the copy already loaded: " << dlerror();
    // Constants compare by value: the program may hold a copy of the pointer (a copy relocation), but
    // the text it points to lives in the one loaded library.
    struct Constant {
        const char* name;
        const CFStringRef* linked;
    } constants[] = {
        {"kSecClass", &kSecClass},
        {"kSecAttrService", &kSecAttrService},
        {"kSecAttrAccount", &kSecAttrAccount},
        {"kSecAttrGeneric", &kSecAttrGeneric},
        {"kSecAttrAccessGroup", &kSecAttrAccessGroup},
        {"kSecAttrAccessible", &kSecAttrAccessible},
        {"kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly", &kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly},
        {"kSecValueData", &kSecValueData},
        {"kSecReturnData", &kSecReturnData},
        {"kSecMatchLimit", &kSecMatchLimit},
        {"kSecMatchLimitOne", &kSecMatchLimitOne},
        {"kSecClassGenericPassword", &kSecClassGenericPassword},
    };
    for (const auto& c : constants) {
        auto* found = static_cast<const CFStringRef*>(dlsym(handle, c.name));
        ASSERT_NE(found, nullptr) << c.name;
        // Equal pointers show that both names lead to one string object, not to two equal texts.
        EXPECT_EQ(*found, *c.linked) << c.name;
    }
    auto* random = static_cast<const SecRandomRef*>(dlsym(handle, "kSecRandomDefault"));
    ASSERT_NE(random, nullptr);
    // The library defines the default random source as a null value, which random_test.cpp also
    // expects.
    EXPECT_EQ(*random, nullptr);
    struct Function {
        const char* name;
        const void* linked;
    } functions[] = {
        {"SecItemAdd", reinterpret_cast<const void*>(&SecItemAdd)},
        {"SecItemCopyMatching", reinterpret_cast<const void*>(&SecItemCopyMatching)},
        {"SecItemUpdate", reinterpret_cast<const void*>(&SecItemUpdate)},
        {"SecItemDelete", reinterpret_cast<const void*>(&SecItemDelete)},
        {"SecRandomCopyBytes", reinterpret_cast<const void*>(&SecRandomCopyBytes)},
    };
    for (const auto& f : functions) EXPECT_EQ(dlsym(handle, f.name), f.linked) << f.name;
    EXPECT_STREQ(*static_cast<const CFStringRef*>(dlsym(handle, "kSecClass")), "class");
    // Balances the reference that dlopen added; the library stays loaded because the program links
    // it.
    dlclose(handle);
}

}  // namespace
