// Start-up aliasing of the collection classes on the class registry.
#include "toolkit/RCCollectionView.h"
#include "toolkit/RCCollectionViewAliases.h"

#include <Foundation/NSLog.h>

#include <gtest/gtest.h>

namespace {

// Rows over fresh names, so that each case starts from a registry without them.
struct Names {
    // One case's names: a platform class, an intermediate ending in _ like RCUICollectionView_,
    // and an alias.
    std::string platform, intermediate, alias;
};
// Each test passes its own tag, so no two tests register the same class names in the runtime
// registry they all share.
Names fresh(const std::string& tag) { return {"TKPlatform" + tag, "TKIntermediate" + tag + "_", "TKAlias" + tag}; }

// Allocates and registers a class. extraBytes adds to the instance size inherited from the
// superclass, which the size cases rely on.
Class makeClass(const std::string& name, Class superclass, size_t extraBytes) {
    Class cls = objc_allocateClassPair(superclass, name, extraBytes);
    objc_registerClassPair(cls);
    return cls;
}

}  // namespace

TEST(Aliases, MissingPlatformNamesResolveToToolkitClasses) {
    // With the platform names absent, registration creates UICollectionView under the intermediate
    // RCUICollectionView_, which sits under RCCollectionView. It also puts the alias
    // RCUICollectionView under the same intermediate, and both platform names then instantiate
    // toolkit objects.
    RCRegisterCollectionViewAliases();
    Class platform = NSClassFromString("UICollectionView");
    Class intermediate = NSClassFromString("RCUICollectionView_");
    ASSERT_TRUE(platform && intermediate);
    EXPECT_EQ(class_getSuperclass(platform), intermediate);
    EXPECT_EQ(class_getSuperclass(intermediate), RCCollectionView::objcClass());
    EXPECT_EQ(class_getSuperclass(NSClassFromString("RCUICollectionView")), intermediate);
    EXPECT_TRUE(std::dynamic_pointer_cast<RCCollectionView>(RCInstantiateClass(platform, CGRectMake(0, 0, 320, 480))));
    EXPECT_TRUE(std::dynamic_pointer_cast<RCCollectionViewCell>(RCInstantiateClass(NSClassFromString("UICollectionViewCell"))));
    // Every row of the built-in table must end with its alias registered and its platform name
    // instantiable.
    for (const auto& row : RCCollectionViewAliasRows()) {
        EXPECT_TRUE(NSClassFromString(row.aliasName)) << row.aliasName;
        EXPECT_TRUE(RCInstantiateClass(NSClassFromString(row.platformName))) << row.platformName;
    }
}

TEST(Aliases, SentinelSuppressesEveryRegistration) {
    const auto n = fresh("Sentinel");
    Class intermediate = makeClass(n.intermediate, RCCollectionReusableView::objcClass(), 0);
    // Once a class with the sentinel's name exists, registration does nothing: no platform or
    // alias class appears, and the intermediate keeps its superclass.
    makeClass("TKSentinelClass", NSObject::objcClass(), 0);
    RCRegisterCollectionViewAliases({{n.platform, intermediate, n.alias}}, "TKSentinelClass");
    EXPECT_EQ(NSClassFromString(n.platform), nullptr);
    EXPECT_EQ(NSClassFromString(n.alias), nullptr);
    EXPECT_EQ(class_getSuperclass(intermediate), RCCollectionReusableView::objcClass());
}

TEST(Aliases, PlatformClassesNotLargerBecomeTheBase) {
    const struct {
        const char* tag;
        long sizeDifference;  // platform minus intermediate
        bool reparented;
    } cases[] = {{"Equal", 0, true}, {"Smaller", -8, true}, {"Larger", 8, false}};
    Class base = RCCollectionReusableView::objcClass();
    const size_t baseSize = class_getInstanceSize(base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto n = fresh(c.tag);
        Class intermediate = makeClass(n.intermediate, base, 0);
        Class platformRoot = makeClass(n.platform + "Root", NSObject::objcClass(), 0);
        // Sizes the platform class so its instance size differs from the base by sizeDifference.
        // With a 64-byte base and an 8-byte root, Smaller asks for 48 extra bytes and ends at 56;
        // the ASSERT checks the result.
        Class platform = makeClass(n.platform, platformRoot, baseSize + c.sizeDifference - class_getInstanceSize(platformRoot));
        ASSERT_EQ(static_cast<long>(class_getInstanceSize(platform)) - static_cast<long>(baseSize), c.sizeDifference);
        vb::LogCapture log;
        RCRegisterCollectionViewAliases({{n.platform, intermediate, n.alias}}, "TKNoSuchSentinel");
        // Only a platform class no larger than the base becomes the intermediate's superclass. A
        // larger one leaves the intermediate on the base and logs the size warning.
        EXPECT_EQ(class_getSuperclass(intermediate), c.reparented ? platform : base);
        EXPECT_EQ(log.contains("Warning! ivar size mismatch in " + n.intermediate + " - can't change the superclass."), !c.reparented);
        EXPECT_EQ(NSClassFromString(n.platform), platform);  // the platform's own class stays
        EXPECT_EQ(class_getSuperclass(NSClassFromString(n.alias)), intermediate);
    }
}

TEST(Aliases, TakenNamesAreSkippedSilently) {
    const auto n = fresh("Taken");
    Class intermediate = makeClass(n.intermediate, RCCollectionReusableView::objcClass(), 0);
    // The alias name is already taken by an unrelated class. Registration leaves that class as it
    // is and logs nothing, but still creates the missing platform class under the intermediate.
    Class squatter = makeClass(n.alias, NSObject::objcClass(), 0);
    vb::LogCapture log;
    RCRegisterCollectionViewAliases({{n.platform, intermediate, n.alias}}, "TKNoSuchSentinel");
    EXPECT_EQ(NSClassFromString(n.alias), squatter);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(class_getSuperclass(NSClassFromString(n.platform)), intermediate);
}
