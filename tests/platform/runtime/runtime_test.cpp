/*
 * Tests the class registry that maps C++ types to runtime classes. It covers registering native
 * classes and classes built at run time, lookup by name and by alias, changing a superclass,
 * selectors stated by hand, methods added and replaced, and associated objects tied to an owner's
 * life. widgetClass() and fancyClass() register their classes once, on first call, through
 * function-local statics, so the tests may run in any order; each test that needs them calls one
 * first. Class names are shared across the process, so a second allocation under a taken name
 * fails.
 */
#include <gtest/gtest.h>

#include "Foundation/NSObject.h"
#include "runtime/runtime.h"

namespace {

class Widget : public NSObject {};
class FancyWidget : public Widget {};
class Plain : public NSObject {};

// Each states one plain member that no protocol declares.
Class widgetClass() {
    // Registered once, on first call; the lambda also states widgetDidChange:, a selector that no
    // protocol declares.
    static Class cls = [] {
        Class c = objc_registerNativeClass<Widget>("TestWidget", NSObject::objcClass());
        class_addSelector(c, "widgetDidChange:");
        return c;
    }();
    return cls;
}
Class fancyClass() {
    static Class cls = [] {
        // Registering the subclass calls widgetClass() first, so its superclass is registered
        // before it.
        Class c = objc_registerNativeClass<FancyWidget>("TestFancyWidget", widgetClass());
        class_addSelector(c, "fancy");
        return c;
    }();
    return cls;
}

TEST(ClassRegistry, LookupSuperclassSizeAndTakenNames) {
    Class fancy = fancyClass();
    EXPECT_EQ(NSClassFromString("TestFancyWidget"), fancy);
    EXPECT_EQ(class_getSuperclass(fancy), widgetClass());
    // A native class's instance size is the size of its C++ type.
    EXPECT_EQ(class_getInstanceSize(fancy), sizeof(FancyWidget));
    EXPECT_TRUE(class_isSubclassOfClass(fancy, NSObject::objcClass()));
    EXPECT_FALSE(class_isSubclassOfClass(widgetClass(), fancy));
    EXPECT_EQ(NSClassFromString("NoSuchClass"), nullptr);

    EXPECT_EQ(objc_allocateClassPair(widgetClass(), "TestWidget", 0), nullptr) << "a taken name must fail";
    // Asks for 16 extra bytes; the class stays out of name lookup until objc_registerClassPair.
    Class made = objc_allocateClassPair(widgetClass(), "TestMadeAtRunTime", 16);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(NSClassFromString("TestMadeAtRunTime"), nullptr) << "invisible until registered";
    objc_registerClassPair(made);
    EXPECT_EQ(NSClassFromString("TestMadeAtRunTime"), made);
    // The superclass's C++ size plus the 16 extra bytes.
    EXPECT_EQ(class_getInstanceSize(made), sizeof(Widget) + 16);
}

TEST(ClassRegistry, AliasResolvesToItsClassAndReparentingMoves) {
    Class widget = widgetClass();
    // An alias is a second name for the same class; NSStringFromClass still gives the real name.
    EXPECT_TRUE(objc_registerClassAlias("TestWidgetAlias", widget));
    EXPECT_EQ(NSClassFromString("TestWidgetAlias"), widget);
    EXPECT_FALSE(objc_registerClassAlias("TestWidgetAlias", fancyClass())) << "alias already taken";
    EXPECT_EQ(NSStringFromClass(NSClassFromString("TestWidgetAlias")), "TestWidget");

    Class base = objc_allocateClassPair(NSObject::objcClass(), "TestNewBase", 0);
    objc_registerClassPair(base);
    // Both classes start as direct subclasses of NSObject.
    Class child = objc_allocateClassPair(NSObject::objcClass(), "TestChild", 0);
    objc_registerClassPair(child);
    // class_setSuperclass returns the superclass it replaced, here NSObject.
    EXPECT_EQ(class_setSuperclass(child, base), NSObject::objcClass());
    EXPECT_TRUE(class_isSubclassOfClass(child, base));
}

TEST(ClassRegistry, RespondsToSelectorFollowsRegisteredSelectorsUpTheChain) {
    // Called only for its side effect: Widget and FancyWidget must be registered before the
    // objects are asked.
    fancyClass();
    auto fancy = std::make_shared<FancyWidget>();
    auto plain = std::make_shared<Plain>();
    EXPECT_TRUE(fancy->respondsToSelector("fancy"));
    EXPECT_TRUE(fancy->respondsToSelector("widgetDidChange:")) << "inherited";
    EXPECT_FALSE(fancy->respondsToSelector("somethingElse"));
    EXPECT_FALSE(plain->respondsToSelector("fancy"));
    EXPECT_TRUE(fancy->isKindOfClass(widgetClass()));
    // isMemberOfClass wants the exact class, while isKindOfClass also accepts ancestors.
    EXPECT_FALSE(fancy->isMemberOfClass(widgetClass()));
    EXPECT_EQ(fancy->className(), "TestFancyWidget");
    // Plain was never registered, so it answers as NSObject.
    EXPECT_EQ(plain->getClass(), NSObject::objcClass());
}

TEST(ClassRegistry, ReplacedMethodIsFoundOnSubclassesAndReturnsThePrevious) {
    using Op = void(NSObject&);
    Class widget = widgetClass();
    std::vector<std::string> calls;
    // Added on Widget only; FancyWidget must find it through its superclass.
    class_addMethod(widget, "setNeedsLayout", std::function<Op>([&](NSObject&) { calls.push_back("original"); }));
    IMP original = class_getMethodImplementation(widget, "setNeedsLayout");
    // The replacement captures the previous implementation and calls it after recording "guard",
    // so one call records guard and then original.
    IMP previous = class_replaceMethod(widget, "setNeedsLayout", std::function<Op>([&, original](NSObject& self) {
                                           calls.push_back("guard");
                                           std::any_cast<std::function<Op>>(original)(self);
                                       }));
    // class_replaceMethod hands back the implementation it replaced, which is non-empty here.
    EXPECT_TRUE(previous.has_value());
    FancyWidget w;
    // Looked up on the subclass with the exact signature, then called on a FancyWidget.
    class_getMethod<Op>(fancyClass(), "setNeedsLayout")(w);
    EXPECT_EQ(calls, (std::vector<std::string>{"guard", "original"}));
    EXPECT_FALSE(class_getMethod<void(int)>(widget, "setNeedsLayout")) << "a wrong signature finds nothing";
}

TEST(AssociatedObjects, RetainAssignAndRemovalWithTheOwner) {
    // Keys are compared by address, so the two statics give two slots; their values play no part.
    static const char kStrong = 0, kWeak = 0;
    auto companion = std::make_shared<Plain>();
    std::weak_ptr<Plain> watch = companion;
    {
        auto owner = std::make_shared<Widget>();
        auto weakOne = std::make_shared<Plain>();
        objc_setAssociatedObject(owner.get(), &kStrong, companion, OBJC_ASSOCIATION_RETAIN);
        objc_setAssociatedObject(owner.get(), &kWeak, weakOne, OBJC_ASSOCIATION_ASSIGN);
        // From here on only the association holds companion.
        companion.reset();
        EXPECT_FALSE(watch.expired()) << "retained by the association";
        EXPECT_EQ(objc_getAssociatedObject<Plain>(owner.get(), &kStrong), watch.lock());
        EXPECT_EQ(objc_getAssociatedObject<Widget>(owner.get(), &kStrong), nullptr) << "wrong type gives null";
        // weakOne's last strong owner is gone, and an ASSIGN association keeps no reference, so
        // the lookup finds nothing.
        weakOne.reset();
        EXPECT_EQ(objc_getAssociatedObject(owner.get(), &kWeak), nullptr) << "assign does not retain";
    }
    EXPECT_TRUE(watch.expired()) << "released when the owner dies";
}

}  // namespace
