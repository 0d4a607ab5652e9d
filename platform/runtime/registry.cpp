// Class registry: names and aliases to ClassInfo entries that live for the whole run.
#include "runtime/runtime.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

struct Registry {
    std::shared_mutex mutex;
    std::deque<ClassInfo> storage;  // deque: stable addresses
    std::unordered_map<std::string, Class> byName;
    std::unordered_map<std::type_index, Class> byType;
};

Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry;  // never destroyed: classes outlive static destructors of callers
        ClassInfo& root = reg->storage.emplace_back();
        root.name = "NSObject";
        root.registered = true;
        root.instanceSize = 8;
        reg->byName["NSObject"] = &root;
        return reg;
    }();
    return *r;
}

Class lookupLocked(Registry& r, const std::string& name) {
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

}  // namespace

Class objc_getClass(const std::string& name) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    Class cls = lookupLocked(r, name);
    return cls && cls->registered ? cls : nullptr;
}

Class NSClassFromString(const std::string& name) { return objc_getClass(name); }

std::string NSStringFromClass(Class cls) { return cls ? cls->name : std::string(); }

Class objc_allocateClassPair(Class superclass, const std::string& name, size_t extraBytes) {
    if (name.empty()) return nullptr;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (lookupLocked(r, name)) return nullptr;
    ClassInfo& info = r.storage.emplace_back();
    info.name = name;
    info.superclass = superclass;
    info.instanceSize = (superclass ? superclass->instanceSize : 0) + extraBytes;
    r.byName[name] = &info;
    return &info;
}

void objc_registerClassPair(Class cls) {
    if (!cls) return;
    std::unique_lock lock(registry().mutex);
    cls->registered = true;
}

Class objc_registerNativeClass(const std::string& name, Class superclass, std::type_index type,
                               size_t instanceSize, const std::vector<std::string>& selectors) {
    if (name.empty()) return nullptr;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (Class existing = lookupLocked(r, name)) {
        auto it = r.byType.find(type);
        if (it != r.byType.end() && it->second == existing) {
            existing->selectors.insert(selectors.begin(), selectors.end());
            return existing;
        }
        // NSObject's own entry is created before its C++ type is known.
        if (existing->name == "NSObject" && name == "NSObject" && !r.byType.count(type)) {
            r.byType[type] = existing;
            return existing;
        }
        return nullptr;
    }
    ClassInfo& info = r.storage.emplace_back();
    info.name = name;
    info.superclass = superclass;
    info.instanceSize = instanceSize;
    info.registered = true;
    info.selectors.insert(selectors.begin(), selectors.end());
    r.byName[name] = &info;
    r.byType[type] = &info;
    return &info;
}

Class objc_classForType(std::type_index type) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second;
}

bool objc_registerClassAlias(const std::string& alias, Class cls) {
    if (!cls || alias.empty()) return false;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (lookupLocked(r, alias)) return false;
    r.byName[alias] = cls;
    return true;
}

const char* class_getName(Class cls) { return cls ? cls->name.c_str() : "nil"; }

Class class_getSuperclass(Class cls) {
    if (!cls) return nullptr;
    std::shared_lock lock(registry().mutex);
    return cls->superclass;
}

Class class_setSuperclass(Class cls, Class newSuperclass) {
    if (!cls) return nullptr;
    std::unique_lock lock(registry().mutex);
    Class old = cls->superclass;
    cls->superclass = newSuperclass;
    return old;
}

size_t class_getInstanceSize(Class cls) {
    if (!cls) return 0;
    std::shared_lock lock(registry().mutex);
    return cls->instanceSize;
}

bool class_isSubclassOfClass(Class cls, Class ancestor) {
    if (!ancestor) return false;
    std::shared_lock lock(registry().mutex);
    for (Class c = cls; c; c = c->superclass)
        if (c == ancestor) return true;
    return false;
}

void class_addSelector(Class cls, const std::string& selector) {
    if (!cls) return;
    std::unique_lock lock(registry().mutex);
    cls->selectors.insert(selector);
}

bool class_respondsToSelector(Class cls, const std::string& selector) {
    std::shared_lock lock(registry().mutex);
    for (Class c = cls; c; c = c->superclass)
        if (c->selectors.count(selector) || c->methods.count(selector)) return true;
    return false;
}

bool class_addMethod(Class cls, const std::string& selector, IMP imp) {
    if (!cls) return false;
    std::unique_lock lock(registry().mutex);
    return cls->methods.emplace(selector, std::move(imp)).second;
}

IMP class_replaceMethod(Class cls, const std::string& selector, IMP imp) {
    if (!cls) return {};
    std::unique_lock lock(registry().mutex);
    IMP old;
    auto it = cls->methods.find(selector);
    if (it != cls->methods.end()) old = std::move(it->second);
    cls->methods[selector] = std::move(imp);
    return old;
}

IMP class_getMethodImplementation(Class cls, const std::string& selector) {
    std::shared_lock lock(registry().mutex);
    for (Class c = cls; c; c = c->superclass) {
        auto it = c->methods.find(selector);
        if (it != c->methods.end()) return it->second;
    }
    return {};
}
