/*
 * Checks where the runtime looks for the platform's libraries, and that those libraries work when
 * they are only opened with dlopen. By default each path points at build/lib beside the program.
 * setLibraryPath overrides one name, and an empty path or resetLibraryPaths brings back the
 * default. The fixture's TearDown clears every override so that one test's setting cannot reach
 * the next. The later tests load Security, Accounts and AdSupport by path and use their exported
 * symbols and classes through the headers alone.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

#include <future>

#include "Accounts/Accounts.h"
#include "AdSupport/AdSupport.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/Sandbox.h"
#include "Security/SecItem.h"
#include "runtime/library_paths.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

class LibraryPaths : public ::testing::Test {
protected:
    // Runs after every test, including one that stopped at a failed assertion while an override
    // was still set.
    void TearDown() override { vb::resetLibraryPaths(); }
};

TEST_F(LibraryPaths, DefaultsNameTheLibrariesBuiltBesideTheProgram) {
    // Test programs run from build/bin; the platform's libraries are built into build/lib.
    const std::string dir = vb::programLibraryDirectory();
    EXPECT_EQ(fs::path(dir).filename(), "lib");
    // Each platform library is named lib<Name>.so in that directory; for example Security gives
    // dir + "/libSecurity.so", and the file must exist there.
    for (const char* name : {"Security", "Accounts", "AdSupport"}) {
        EXPECT_EQ(vb::libraryPath(name), dir + "/lib" + name + ".so");
        EXPECT_TRUE(fs::exists(vb::libraryPath(name))) << name;
    }
    // sqlite3 is not built here. Its default is a bare soname, so dlopen searches the system
    // loader's paths, and finding sqlite3_open_v2 shows that the right library loaded.
    EXPECT_EQ(vb::libraryPath("sqlite3"), "libsqlite3.so.0");
    void* sqlite = dlopen(vb::libraryPath("sqlite3").c_str(), RTLD_LAZY);
    ASSERT_NE(sqlite, nullptr) << dlerror();
    EXPECT_NE(dlsym(sqlite, "sqlite3_open_v2"), nullptr);
    dlclose(sqlite);
}

TEST_F(LibraryPaths, AMissingPathOpensNothingAndResetRestoresTheDefault) {
    const std::string builtIn = vb::libraryPath("AdSupport");
    // Overrides only AdSupport, with a path that does not exist: libraryPath returns it unchanged
    // and dlopen fails.
    vb::setLibraryPath("AdSupport", "/nonexistent/libAdSupport.so");
    EXPECT_EQ(vb::libraryPath("AdSupport"), "/nonexistent/libAdSupport.so");
    EXPECT_EQ(dlopen(vb::libraryPath("AdSupport").c_str(), RTLD_LAZY), nullptr);
    EXPECT_EQ(vb::libraryPath("Security"), vb::programLibraryDirectory() + "/libSecurity.so") << "others keep theirs";
    // An empty path clears this one override instead of storing an empty path.
    vb::setLibraryPath("AdSupport", "");
    EXPECT_EQ(vb::libraryPath("AdSupport"), builtIn);
    vb::setLibraryPath("AdSupport", "/elsewhere/libAdSupport.so");
    // Clears every override at once, including the one just set.
    vb::resetLibraryPaths();
    EXPECT_EQ(vb::libraryPath("AdSupport"), builtIn);
}

// This program does not link Security, as the social client does not: the library opened by path must
// still keep its keychain in the program's sandbox.
TEST_F(LibraryPaths, ALibraryOnlyOpenedByPathSharesTheProgramsSandbox) {
    vb::test::TempDir dir;
    // The sandbox root is set before the library is opened, so the keychain file it writes must
    // land in the temporary directory.
    vb::Sandbox::setRoot(dir.path());
    void* security = dlopen(vb::libraryPath("Security").c_str(), RTLD_LAZY);
    ASSERT_NE(security, nullptr) << dlerror();
    // Found by name and cast to the header's function type; nothing links SecItemAdd at build
    // time.
    auto add = reinterpret_cast<decltype(&SecItemAdd)>(dlsym(security, "SecItemAdd"));
    // Each key constant is an exported CFStringRef variable: dlsym gives its address and the value
    // is read through it.
    auto key = [&](const char* name) { return *static_cast<const CFStringRef*>(dlsym(security, name)); };
    ASSERT_TRUE(add);
    auto item = NSDictionary::with({{key("kSecClass"), key("kSecClassGenericPassword")},
                                    {key("kSecAttrGeneric"), "k"},
                                    {key("kSecValueData"), NSData::dataWithString("v")}});
    EXPECT_EQ(add(item.get(), nullptr), errSecSuccess);
    // A keychain file under the test's sandbox shows that the loaded library used the program's
    // sandbox root.
    EXPECT_TRUE(fs::exists(dir.path() + "/Library/Keychains/keychain.plist"));
    // Left open, as a loader keeps it: the library's process-wide stores live until the program ends.
}

// The classes are usable through their headers alone: this program links none of the libraries.
TEST_F(LibraryPaths, ClassesOfLibrariesOnlyOpenedByPathWork) {
    void* accounts = dlopen(vb::libraryPath("Accounts").c_str(), RTLD_LAZY);
    ASSERT_NE(accounts, nullptr) << dlerror();
    auto* appIdKey = static_cast<const CFStringRef*>(dlsym(accounts, "ACFacebookAppIdKey"));
    ASSERT_NE(appIdKey, nullptr);
    // The exported key's value is its own name.
    EXPECT_STREQ(*appIdKey, "ACFacebookAppIdKey");
    // The class object is exported under the class name; create() builds an instance, which is
    // cast to the type the header declares.
    auto storeClass = static_cast<Class>(dlsym(accounts, "ACAccountStore"));
    ASSERT_NE(storeClass, nullptr);
    auto store = std::static_pointer_cast<ACAccountStore>(storeClass->create());
    // The answer arrives through a callback; the promise makes the test wait for it however the
    // store delivers it.
    std::promise<std::shared_ptr<NSError>> refused;
    store->requestAccessToAccountsWithType(store->accountTypeWithAccountTypeIdentifier("com.apple.facebook"), nullptr,
                                           [&](bool, std::shared_ptr<NSError> error) { refused.set_value(error); });
    auto error = refused.get_future().get();
    ASSERT_TRUE(error) << "an unscripted device has no account";
    EXPECT_EQ(error->code(), ACErrorAccountNotFound);

    void* adSupport = dlopen(vb::libraryPath("AdSupport").c_str(), RTLD_LAZY);
    ASSERT_NE(adSupport, nullptr) << dlerror();
    auto managerClass = static_cast<Class>(dlsym(adSupport, "ASIdentifierManager"));
    ASSERT_NE(managerClass, nullptr);
    auto manager = std::static_pointer_cast<ASIdentifierManager>(managerClass->create());
    // With no scripted device there is no advertising identifier, and tracking is off.
    EXPECT_EQ(manager->advertisingIdentifier(), nullptr);
    EXPECT_FALSE(manager->isAdvertisingTrackingEnabled());
}

}  // namespace
