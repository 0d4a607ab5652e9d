// Optional operations: what respondsToSelector answers for registered and unregistered classes, and the
// checker that keeps registrations true.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Foundation/NSObject.h"
#include "platform_test_support/override_checker.h"
#include "runtime/runtime.h"

#include <optional>

namespace {

class Renderer;

// A small protocol: one required operation, two optional ones (one of them overloaded).
class RendererDelegate {
public:
    virtual ~RendererDelegate() = default;
    virtual int tileCount(Renderer&) = 0;
    virtual std::optional<int> tileSize(Renderer&) { return std::nullopt; }
    virtual bool didRender(Renderer&, int) { return false; }
    virtual bool didRender(Renderer&, double) { return false; }
};

inline const bool kRendererDelegateOperations =
    objc_declareRequiredOperation<RendererDelegate>("rendererTileCount:") &&
    objc_declareOptionalOperation<&RendererDelegate::tileSize>("rendererTileSize:") &&
    objc_declareOptionalOperation<static_cast<bool (RendererDelegate::*)(Renderer&, int)>(&RendererDelegate::didRender)>(
        "renderer:didRenderTile:") &&
    objc_declareOptionalOperation<static_cast<bool (RendererDelegate::*)(Renderer&, double)>(&RendererDelegate::didRender)>(
        "renderer:didRenderAtTime:");

class Base : public NSObject, public RendererDelegate {
public:
    int tileCount(Renderer&) override { return 4; }
    std::optional<int> tileSize(Renderer&) override { return 256; }
};
Class baseClass() {
    static Class cls = objc_registerNativeClass<Base>("OOBase", NSObject::objcClass(), {"rendererTileCount:", "rendererTileSize:"});
    return cls;
}
// Nobody registers these.
class Quiet : public NSObject, public RendererDelegate {
public:
    int tileCount(Renderer&) override { return 1; }
};
class Listener : public Base {
public:
    bool didRender(Renderer&, int) override { return true; }
};
class Grandchild : public Listener {};
// Two C++ bases, the registered one second: still found.
class Mixin {
public:
    virtual ~Mixin() = default;
};
class Mixed : public Mixin, public Base {};

// Registers an operation that it does not override, and one nobody declares.
class Boastful : public NSObject, public RendererDelegate {
public:
    int tileCount(Renderer&) override { return 0; }
};

}  // namespace

TEST(OptionalOperations, UnregisteredSubclassAnswersAsItsNearestRegisteredAncestor) {
    Class base = baseClass();
    struct Case {
        std::shared_ptr<NSObject> object;
        Class expectedClass;
        bool tileSize, didRenderTile, didRenderAtTime;
    } cases[] = {
        {std::make_shared<Base>(), base, true, false, false},
        {std::make_shared<Listener>(), base, true, true, false},    // its own override is found too
        {std::make_shared<Grandchild>(), base, true, true, false},  // overridden two levels up
        {std::make_shared<Mixed>(), base, true, false, false},
        {std::make_shared<Quiet>(), NSObject::objcClass(), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object->className());
        EXPECT_EQ(c.object->getClass(), c.expectedClass);
        EXPECT_TRUE(c.object->isKindOfClass(c.expectedClass));
        EXPECT_TRUE(c.object->respondsToSelector("rendererTileCount:"));  // required: every delegate has it
        EXPECT_EQ(c.object->respondsToSelector("rendererTileSize:"), c.tileSize);
        EXPECT_EQ(c.object->respondsToSelector("renderer:didRenderTile:"), c.didRenderTile);
        EXPECT_EQ(c.object->respondsToSelector("renderer:didRenderAtTime:"), c.didRenderAtTime);
        EXPECT_FALSE(c.object->respondsToSelector("undeclared:"));
    }
    // A plain object is no delegate at all.
    EXPECT_FALSE(std::make_shared<NSObject>()->respondsToSelector("rendererTileCount:"));
}

TEST(OptionalOperations, ARegisteredClassIsAnsweredByItsRegistrationAlone) {
    // Listener registered with nothing of its own: what it overrides is not claimed, as it chose.
    Class listener = objc_registerNativeClass<Listener>("OOListener", baseClass(), {});
    auto object = std::make_shared<Listener>();
    EXPECT_EQ(object->getClass(), listener);
    EXPECT_TRUE(object->respondsToSelector("rendererTileSize:")) << "inherited registration";
    EXPECT_FALSE(object->respondsToSelector("renderer:didRenderTile:"));
    // A type registered after an unregistered subclass was asked about becomes its nearest class.
    auto grandchild = std::make_shared<Grandchild>();
    EXPECT_EQ(grandchild->getClass(), listener);
}

TEST(OptionalOperations, CheckerNamesEveryRegistrationThatIsNotTrue) {
    using ::testing::ElementsAre;
    using ::testing::HasSubstr;
    using ::testing::IsEmpty;
    EXPECT_THAT(vb::test::registeredSelectorProblems(baseClass()), IsEmpty());

    Class boastful = objc_registerNativeClass<Boastful>("OOBoastful", NSObject::objcClass(),
                                                        {"rendererTileCount:", "rendererTileSize:", "rendererTileSise:"});
    EXPECT_THAT(vb::test::registeredSelectorProblems(boastful),
                ElementsAre(HasSubstr("\"rendererTileSise:\", which no protocol declares"),
                            HasSubstr("\"rendererTileSize:\" but does not implement it")));

    // Without a way to make an instance nothing can be checked, and that is said too.
    Class made = objc_allocateClassPair(NSObject::objcClass(), "OOMadeAtRunTime", 0);
    class_addSelector(made, "rendererTileSize:");
    objc_registerClassPair(made);
    EXPECT_THAT(vb::test::registeredSelectorProblems(made), ElementsAre(HasSubstr("cannot make an instance")));
}
