// NSObject's identity, class and description.
#include "Foundation/NSObject.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace {

std::string demangle(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : name;
    std::free(text);
    return out;
}

}  // namespace

namespace vb::detail {
void removeDeadObserver(const NSObject* object);
}

NSObject::~NSObject() {
    objc_removeAssociatedObjects(this);
    vb::detail::removeDeadObserver(this);
}

Class NSObject::objcClass() {
    static Class cls = objc_registerNativeClass<NSObject>("NSObject", nullptr);
    return cls;
}

Class NSObject::getClass() const {
    if (Class cls = objc_classForType(typeid(*this))) return cls;
    return objcClass();
}

std::string NSObject::className() const {
    if (Class cls = objc_classForType(typeid(*this))) return cls->name;
    return demangle(typeid(*this).name());
}

bool NSObject::isKindOfClass(Class cls) const { return class_isSubclassOfClass(getClass(), cls); }

bool NSObject::isMemberOfClass(Class cls) const { return cls && getClass() == cls; }

bool NSObject::respondsToSelector(const std::string& selector) const {
    objcClass();  // make sure the root knows its C++ type
    Class cls = objc_classForType(typeid(*this));
    return cls && class_respondsToSelector(cls, selector);
}

std::string NSObject::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

std::string NSObjectDescription(const NSObject* object) { return object ? object->description() : "(null)"; }
