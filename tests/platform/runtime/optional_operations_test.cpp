// Optional operations: what respondsToSelector answers for registered and unregistered classes, and the
// checker that keeps registrations true.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Foundation/NSObject.h"
#include "platform_test_support/override_checker.h"
#include "runtime/runtime.h"

#include <optional>
#include <stdexcept>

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
    static Class cls = objc_registerNativeClass<Base>("OOBase", NSObject::objcClass());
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

// Each registers itself with nothing listed, at the moment its row of the table says.
class ListsNothing : public Base {
public:
    bool didRender(Renderer&, int) override { return true; }
};
class RegistersLate : public Base {
public:
    bool didRender(Renderer&, int) override { return true; }
};
class RegistersLateOverridingNothing : public Base {};
class NeverRegisters : public Base {
public:
    bool didRender(Renderer&, int) override { return true; }
};

// Holds the protocol twice, so which of its two overrides answers cannot be told.
class LeftRenderer : public RendererDelegate {
public:
    int tileCount(Renderer&) override { return 1; }
    bool didRender(Renderer&, int) override { return true; }
};
class RightRenderer : public RendererDelegate {
public:
    int tileCount(Renderer&) override { return 2; }
};
class TwoFaced : public NSObject, public LeftRenderer, public RightRenderer {};

class PlainProtocol {
public:
    virtual ~PlainProtocol() = default;
    bool f() { return false; }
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

TEST(OptionalOperations, ARegisteredClassBecomesTheNearestClassOfItsUnregisteredSubclasses) {
    Class listener = objc_registerNativeClass<Listener>("OOListener", baseClass());
    auto object = std::make_shared<Listener>();
    EXPECT_EQ(object->getClass(), listener);
    EXPECT_TRUE(object->respondsToSelector("rendererTileSize:"));
    EXPECT_TRUE(object->respondsToSelector("renderer:didRenderTile:"));
    // A type registered after an unregistered subclass was asked about becomes its nearest class.
    auto grandchild = std::make_shared<Grandchild>();
    EXPECT_EQ(grandchild->getClass(), listener);
}

TEST(OptionalOperations, CheckerNamesStatementsTheCodeCannotConfirm) {
    using ::testing::ElementsAre;
    using ::testing::HasSubstr;
    using ::testing::IsEmpty;
    EXPECT_THAT(vb::test::registeredSelectorProblems(baseClass()), IsEmpty());

    // A member stated by hand that no protocol declares: taken on trust, so named.
    Class made = objc_allocateClassPair(NSObject::objcClass(), "OOMadeAtRunTime", 0);
    class_addSelector(made, "rendererTileSise:");
    objc_registerClassPair(made);
    EXPECT_TRUE(class_respondsToSelector(made, "rendererTileSise:"));
    EXPECT_THAT(vb::test::registeredSelectorProblems(made), ElementsAre(HasSubstr("\"rendererTileSise:\", which no protocol declares")));
}

TEST(OptionalOperations, AnObjectAnswersWhatItsCodeOverridesForItsWholeLife) {
    struct Case {
        const char* what;
        std::shared_ptr<NSObject> (*make)();
        Class (*registerBefore)();
        Class (*registerAfter)();
        bool didRenderTile;
    } cases[] = {
        {"registered with nothing listed", [] { return std::shared_ptr<NSObject>(std::make_shared<ListsNothing>()); },
         [] { return objc_registerNativeClass<ListsNothing>("OOListsNothing", baseClass()); }, nullptr, true},
        {"registered after it was asked", [] { return std::shared_ptr<NSObject>(std::make_shared<RegistersLate>()); },
         nullptr, [] { return objc_registerNativeClass<RegistersLate>("OORegistersLate", baseClass()); }, true},
        {"registered late, overriding nothing",
         [] { return std::shared_ptr<NSObject>(std::make_shared<RegistersLateOverridingNothing>()); }, nullptr,
         [] { return objc_registerNativeClass<RegistersLateOverridingNothing>("OORegistersLateOverridingNothing", baseClass()); },
         false},
        {"never registered", [] { return std::shared_ptr<NSObject>(std::make_shared<NeverRegisters>()); }, nullptr, nullptr,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.registerBefore) {
            ASSERT_TRUE(c.registerBefore());
        }
        const auto object = c.make();
        const bool first = object->respondsToSelector("renderer:didRenderTile:");
        if (c.registerAfter) {
            ASSERT_TRUE(c.registerAfter());
        }
        EXPECT_EQ(first, c.didRenderTile);
        EXPECT_EQ(object->respondsToSelector("renderer:didRenderTile:"), c.didRenderTile);
        EXPECT_EQ(c.make()->respondsToSelector("renderer:didRenderTile:"), c.didRenderTile);
        EXPECT_TRUE(object->respondsToSelector("rendererTileSize:")) << "inherited from Base";
        EXPECT_FALSE(object->respondsToSelector("renderer:didRenderAtTime:"));
    }
}

TEST(OptionalOperations, WhatCannotBeFoundFromTheCodeFailsLoudly) {
    // Two protocol subobjects: registering the class fails, and it stays unregistered.
    EXPECT_THROW(objc_registerNativeClass<TwoFaced>("OOTwoFaced", NSObject::objcClass()), std::logic_error);
    EXPECT_EQ(NSClassFromString("OOTwoFaced"), nullptr);
    // Stating a declared operation by hand would contradict the code.
    Class made = objc_allocateClassPair(NSObject::objcClass(), "OOStatesAnOperation", 0);
    EXPECT_THROW(class_addSelector(made, "rendererTileSize:"), std::logic_error);
    // A member that is not virtual has no override to find.
    EXPECT_THROW(objc_declareOptionalOperation<&PlainProtocol::f>("plainF"), std::logic_error);
    EXPECT_FALSE(objc_isOperationDeclared("plainF"));
}
