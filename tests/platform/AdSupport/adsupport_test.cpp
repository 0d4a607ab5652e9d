/*
 * Checks that the advertising identifier manager, reached by opening the library by path and
 * calling the class's sharedManager, reports no identifier and tracking off until
 * vb::AdSupportControl scripts them, and reverts to that after reset.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "AdSupport/AdSupport.h"
#include "runtime/library_paths.h"

namespace {

// The manager as the social client reaches it: the class found by name in the library opened by path.
std::shared_ptr<ASIdentifierManager> sharedManagerByPath() {
    void* handle = dlopen(vb::libraryPath("AdSupport").c_str(), RTLD_LAZY);
    if (!handle) return nullptr;
    auto cls = static_cast<Class>(dlsym(handle, "ASIdentifierManager"));
    if (!cls) return nullptr;
    // class_getMethod yields a callable for the class method, or null when the class lacks it.
    auto shared = class_getMethod<std::shared_ptr<NSObject>()>(cls, "sharedManager");
    return shared ? std::static_pointer_cast<ASIdentifierManager>(shared()) : nullptr;
}

class AdSupportTest : public ::testing::Test {
protected:
    // Clears scripted values even when an assertion ends the test early, so later tests see the
    // defaults.
    void TearDown() override { vb::AdSupportControl::reset(); }
};

TEST_F(AdSupportTest, NoIdentifierAndNoTrackingUnlessATestSetsThem) {
    auto manager = sharedManagerByPath();
    ASSERT_TRUE(manager) << dlerror();
    EXPECT_EQ(manager->advertisingIdentifier(), nullptr);
    EXPECT_FALSE(manager->isAdvertisingTrackingEnabled());

    auto id = NSUUID::UUIDWithString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    vb::AdSupportControl::setAdvertisingIdentifier(id);
    vb::AdSupportControl::setAdvertisingTrackingEnabled(true);
    ASSERT_TRUE(manager->advertisingIdentifier());
    EXPECT_EQ(manager->advertisingIdentifier()->UUIDString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_TRUE(manager->isAdvertisingTrackingEnabled());
    // A second lookup by path must give the very same object.
    EXPECT_EQ(sharedManagerByPath(), manager) << "one shared manager";

    // The reset shows through the manager already held, not only through new lookups.
    vb::AdSupportControl::reset();
    EXPECT_EQ(manager->advertisingIdentifier(), nullptr);
    EXPECT_FALSE(manager->isAdvertisingTrackingEnabled());
}

}  // namespace
