// The object runtime: a registry of classes by name, associated objects, and replaceable operations.
//
//   Class cls = objc_allocateClassPair(NSClassFromString("UIView"), "RCCell", 0);  // nullptr: name taken
//   objc_registerClassPair(cls);
//   objc_setAssociatedObject(view.get(), &kCompanionKey, companion, OBJC_ASSOCIATION_RETAIN);
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "runtime/detail/vtable.h"

class NSObject;

// One registered class. Entries are never freed, so a Class pointer stays valid for the whole run.
// Fields are read and written only through the functions below, which hold the registry's lock.
struct ClassInfo {
    std::string name;
    ClassInfo* superclass = nullptr;
    size_t instanceSize = 0;
    bool registered = false;                    // visible to lookups once objc_registerClassPair ran
    std::set<std::string> selectors;            // members stated by class_addSelector (never a declared operation)
    std::map<std::string, std::any> methods;    // replaceable implementations, by selector
    std::function<std::shared_ptr<NSObject>()> create;  // plain "alloc/init", may be empty
    std::map<std::string, std::any> factories;  // other initialisers by selector, e.g. "initWithFrame:"
};
using Class = ClassInfo*;
using IMP = std::any;  // holds a std::function of the operation's own signature

// Registered class by name (or by an alias registered for it); nullptr when absent.
Class objc_getClass(const std::string& name);
Class NSClassFromString(const std::string& name);
std::string NSStringFromClass(Class cls);

// Creates an unregistered class; nullptr when the name is taken or empty. Call objc_registerClassPair
// to make it visible. extraBytes is added to the superclass's instance size.
Class objc_allocateClassPair(Class superclass, const std::string& name, size_t extraBytes);
void objc_registerClassPair(Class cls);

// Registers a C++ type as a class in one step, so that NSObject::getClass() finds it by its dynamic
// type. Returns the existing class when the same type registers again under the same name; nullptr when
// the name is taken by another class. What its instances respond to is not stated here: it is found from
// their code (objc_declareOperation), so registering, early or late, never changes an answer. Throws
// std::logic_error, registering nothing, when the type holds a declared operation's class more than once
// or not publicly: which override answers could not be known. A default-constructible type gets
// `create`, so that a class found by name can make an instance.
Class objc_registerNativeClass(const std::string& name, Class superclass, const std::type_info& type,
                               size_t instanceSize, std::function<std::shared_ptr<NSObject>()> create = {});
template <class T>
Class objc_registerNativeClass(const std::string& name, Class superclass) {
    std::function<std::shared_ptr<NSObject>()> create;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        create = [] { return std::shared_ptr<NSObject>(std::make_shared<T>()); };
    return objc_registerNativeClass(name, superclass, typeid(T), sizeof(T), std::move(create));
}
// The class registered for a C++ type; nullptr when none.
Class objc_classForType(std::type_index type);
// The class registered for type or, when it has none, for its nearest C++ base class (breadth first,
// bases in declaration order); nullptr when no base is registered either.
Class objc_nearestClassForType(const std::type_info& type);
// Every registered class once (aliases not repeated), in registration order.
std::vector<Class> objc_copyClassList();

// A new instance made by the class's `create` or by its own "init" operation (not an ancestor's);
// nullptr when it has neither.
std::shared_ptr<NSObject> class_createInstance(Class cls);

// A second name under which lookups find cls. False when the alias is taken.
bool objc_registerClassAlias(const std::string& alias, Class cls);

const char* class_getName(Class cls);
Class class_getSuperclass(Class cls);
// Re-parents cls and returns the old superclass (the start-up aliasing relies on it).
Class class_setSuperclass(Class cls, Class newSuperclass);
size_t class_getInstanceSize(Class cls);
// True when cls is sub or equal to ancestor.
bool class_isSubclassOfClass(Class cls, Class ancestor);

// States that instances of cls answer a member no protocol declares (a class made at run time, a
// platform version that has the member). Throws std::logic_error for a declared operation, which is
// answered from the code alone.
void class_addSelector(Class cls, const std::string& selector);
// True when cls or an ancestor states the selector or has an implementation for it.
bool class_respondsToSelector(Class cls, const std::string& selector);
// The selectors cls itself states (not its ancestors').
std::set<std::string> class_copySelectorList(Class cls);

// Operations the runtime finds on an object from its code, registered or not: a probe answers whether
// the object implements the operation (an optional one overridden, a required one or a plain member
// present). `owner` is the class the probe looks for in the object (the protocol, or the class whose
// every instance has the member). Protocols declare their operations once; several probes may share a
// selector.
using OperationProbe = bool (*)(const NSObject&);
// Always true, so that a header can declare through an inline variable. Throws std::logic_error when
// a class registered earlier holds owner more than once or not publicly, or states the selector.
bool objc_declareOperation(const std::string& selector, OperationProbe probe, const std::type_info& owner);
bool objc_isOperationDeclared(const std::string& selector);
// True when a probe declared under selector finds the operation on object.
bool objc_implementsOperation(const NSObject& object, const std::string& selector);

// Declaring a protocol's operations, so that respondsToSelector finds them on any object from its
// code. An optional operation is implemented when the object's class overrides the protocol's default
// body; a required operation or a plain member is implemented by every instance of its class.
//
//   inline const bool kPhotoSourceOperations =
//       objc_declareOptionalOperation<&PhotoSource::thumbnailForPhoto>("photoSource:thumbnailForPhoto:") &&
//       objc_declareRequiredOperation<PhotoSource>("numberOfPhotosInPhotoSource:");
//
// An overloaded operation names its overload: &PhotoSource::f becomes
// static_cast<bool (PhotoSource::*)(int)>(&PhotoSource::f).
//
// Throws std::logic_error for a member that is not virtual: no override of it could be found.
template <auto Operation>
bool objc_declareOptionalOperation(const std::string& selector) {
    using Protocol = typename vb::detail::MemberOf<decltype(Operation)>::type;
    if (vb::detail::vtableSlot(Operation) == SIZE_MAX)
        throw std::logic_error("\"" + selector + "\" names a member that is not virtual: no override can be found");
    return objc_declareOperation(selector, &vb::detail::overrides<Operation>, typeid(Protocol));
}
template <class C>
bool objc_declareRequiredOperation(const std::string& selector) {
    return objc_declareOperation(selector, &vb::detail::isInstance<C>, typeid(C));
}

// Adds an implementation; false when cls itself already has one for the selector.
bool class_addMethod(Class cls, const std::string& selector, IMP imp);
// Sets the implementation and returns the previous one of cls itself (empty when it had none).
IMP class_replaceMethod(Class cls, const std::string& selector, IMP imp);
// The implementation found on cls or its nearest ancestor; empty when none.
IMP class_getMethodImplementation(Class cls, const std::string& selector);
// Typed lookup: the std::function<Sig> registered for selector, or an empty function.
template <class Sig>
std::function<Sig> class_getMethod(Class cls, const std::string& selector) {
    IMP imp = class_getMethodImplementation(cls, selector);
    if (auto* fn = std::any_cast<std::function<Sig>>(&imp)) return *fn;
    return {};
}

// Associated objects: values hung on any object by key. RETAIN keeps the value alive; ASSIGN holds it
// weakly. NSObject's destructor removes its associations.
enum objc_AssociationPolicy {
    OBJC_ASSOCIATION_ASSIGN = 0,
    OBJC_ASSOCIATION_RETAIN_NONATOMIC = 1,
    OBJC_ASSOCIATION_COPY_NONATOMIC = 3,
    OBJC_ASSOCIATION_RETAIN = 01401,
    OBJC_ASSOCIATION_COPY = 01403,
};
// A null value removes the association.
void objc_setAssociatedObject(const void* object, const void* key, std::shared_ptr<NSObject> value,
                              objc_AssociationPolicy policy);
std::shared_ptr<NSObject> objc_getAssociatedObject(const void* object, const void* key);
template <class T>
std::shared_ptr<T> objc_getAssociatedObject(const void* object, const void* key) {
    return std::dynamic_pointer_cast<T>(objc_getAssociatedObject(object, key));
}
void objc_removeAssociatedObjects(const void* object);
