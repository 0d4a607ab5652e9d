// Class registry: names and aliases to ClassInfo entries that live for the whole run.
#include "runtime/runtime.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

namespace {

// One shared_mutex guards these maps and every ClassInfo field: lookups take it shared, changes
// exclusive. byName holds names and aliases; byType holds only native types.
struct Registry {
    std::shared_mutex mutex;
    std::deque<ClassInfo> storage;  // deque: stable addresses
    std::unordered_map<std::string, Class> byName;
    std::unordered_map<std::type_index, Class> byType;
    std::vector<const std::type_info*> nativeTypes;  // every registered C++ type, for late declarations
    // Answers of objc_nearestClassForType for unregistered types; cleared when a class registers.
    std::unordered_map<std::type_index, Class> nearest;
    // Every probe declared for a selector, tried in order until one answers true.
    std::unordered_map<std::string, std::vector<OperationProbe>> probes;
    std::vector<const std::type_info*> owners;  // the distinct classes the probes look for
};

// The root entry starts registered with instanceSize 8 but no C++ type; objc_registerNativeClass
// binds NSObject's type to it later.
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

// The direct C++ bases of a class type, from the Itanium ABI's type descriptions.
struct DirectBase {
    const std::type_info* type;
    bool isVirtual, isPublic;
};
// One public, non-virtual base at offset zero is described by __si_class_type_info, any other set
// of bases by __vmi_class_type_info, and a class with no base by neither, so its list comes back
// empty.
std::vector<DirectBase> directBases(const std::type_info* type) {
    std::vector<DirectBase> bases;
    if (const auto* si = dynamic_cast<const abi::__si_class_type_info*>(type)) {
        bases.push_back({si->__base_type, false, true});
    } else if (const auto* vmi = dynamic_cast<const abi::__vmi_class_type_info*>(type)) {
        for (unsigned i = 0; i < vmi->__base_count; ++i) {
            const auto& b = vmi->__base_info[i];
            bases.push_back({b.__base_type, b.__is_virtual_p(), b.__is_public_p()});
        }
    }
    return bases;
}

// Falls back to the mangled name when demangling fails; the buffer from __cxa_demangle is
// malloc'd, hence free.
std::string demangled(const std::type_info& type) {
    int status = 0;
    char* text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : type.name();
    std::free(text);
    return out;
}

// Collects the distinct `owner` subobjects of `type`, each named by its path from the nearest virtual
// base (a virtual base is one subobject however it is reached); `hidden` when one is reached only
// through a non-public base.
void findSubobjects(const std::type_info* type, const std::type_info& owner, const std::string& path, bool isPublic,
                    std::set<std::string>& found, bool& hidden) {
    if (*type == owner) {
        found.insert(path);
        hidden = hidden || !isPublic;
        return;
    }
    const auto bases = directBases(type);
    for (size_t i = 0; i < bases.size(); ++i) {
        // Example: D : B1, B2 with B1 : P and B2 : P gives paths "/0/0" and "/1/0", two
        // subobjects; if B1 and B2 both derive virtually from P, each path becomes "virtual " plus
        // P's mangled name, one entry.
        const std::string next = bases[i].isVirtual ? "virtual " + std::string(bases[i].type->name())
                                                    : path + "/" + std::to_string(i);
        // isPublic stays true only while every link of the path is a public base.
        findSubobjects(bases[i].type, owner, next, isPublic && bases[i].isPublic, found, hidden);
    }
}

// A probe finds an operation by casting the object to its owner class, which fails for an owner held
// twice or privately: the override would be lost without a word, so the class is refused instead.
void checkOwnerIsReadable(const std::string& name, const std::type_info& type, const std::type_info& owner) {
    std::set<std::string> found;
    bool hidden = false;
    findSubobjects(&type, owner, "", true, found, hidden);
    if (found.size() > 1)
        throw std::logic_error(name + " holds " + demangled(owner) + " " + std::to_string(found.size()) +
                               " times: which of its overrides answers cannot be known");
    if (hidden)
        throw std::logic_error(name + " holds " + demangled(owner) + " through a non-public base: its overrides cannot be found");
}

// The caller holds r.mutex. Unregistered entries count, so a name reserved by
// objc_allocateClassPair is taken for allocation, native registration and aliasing.
Class lookupLocked(Registry& r, const std::string& name) {
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

}  // namespace

Class objc_getClass(const std::string& name) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    Class cls = lookupLocked(r, name);
    // An allocated class stays invisible until objc_registerClassPair; an alias returns the entry
    // it names.
    return cls && cls->registered ? cls : nullptr;
}

Class NSClassFromString(const std::string& name) { return objc_getClass(name); }

std::string NSStringFromClass(Class cls) { return cls ? cls->name : std::string(); }

Class objc_allocateClassPair(Class superclass, const std::string& name, size_t extraBytes) {
    if (name.empty()) return nullptr;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (lookupLocked(r, name)) return nullptr;
    // emplace_back on a deque never moves existing elements, so every Class handed out stays
    // valid.
    ClassInfo& info = r.storage.emplace_back();
    info.name = name;
    info.superclass = superclass;
    // Example: a superclass of size 48 with extraBytes 16 gives 64; with no superclass the size is
    // extraBytes alone.
    info.instanceSize = (superclass ? superclass->instanceSize : 0) + extraBytes;
    r.byName[name] = &info;
    return &info;
}

void objc_registerClassPair(Class cls) {
    if (!cls) return;
    std::unique_lock lock(registry().mutex);
    cls->registered = true;
}

Class objc_registerNativeClass(const std::string& name, Class superclass, const std::type_info& type,
                               size_t instanceSize, std::function<std::shared_ptr<NSObject>()> create) {
    if (name.empty()) return nullptr;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // A taken name answers the existing class only when this same type is already bound to it;
    // otherwise nullptr, apart from NSObject's first binding below.
    if (Class existing = lookupLocked(r, name)) {
        auto it = r.byType.find(type);
        if (it != r.byType.end() && it->second == existing) return existing;
        // NSObject's own entry is created before its C++ type is known.
        if (existing->name == "NSObject" && name == "NSObject" && !r.byType.count(type)) {
            r.byType[type] = existing;
            r.nativeTypes.push_back(&type);
            r.nearest.clear();
            return existing;
        }
        return nullptr;
    }
    // Each owner already declared is checked before anything is stored, so a throw leaves the
    // registry as it was.
    for (const auto* owner : r.owners) checkOwnerIsReadable(name, type, *owner);
    ClassInfo& info = r.storage.emplace_back();
    info.name = name;
    info.superclass = superclass;
    info.instanceSize = instanceSize;
    info.registered = true;
    info.create = std::move(create);
    r.byName[name] = &info;
    r.byType[type] = &info;
    r.nativeTypes.push_back(&type);
    // A new type can be the nearest registered base of a cached type, so every cached answer is
    // dropped.
    r.nearest.clear();
    return &info;
}

Class objc_classForType(std::type_index type) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second;
}

// Answers from byType or the cache under the shared lock; on a miss the search runs under the
// exclusive lock and caches its result, nullptr included.
Class objc_nearestClassForType(const std::type_info& type) {
    Registry& r = registry();
    {
        std::shared_lock lock(r.mutex);
        if (auto it = r.byType.find(type); it != r.byType.end()) return it->second;
        if (auto it = r.nearest.find(type); it != r.nearest.end()) return it->second;
    }
    std::unique_lock lock(r.mutex);
    Class found = nullptr;
    std::vector<const std::type_info*> level{&type};
    // Breadth first: within a level the first registered type wins, before any deeper base.
    // Example: D : A, B with B registered and A : C registered gives B, found one level above C.
    while (!found && !level.empty()) {
        std::vector<const std::type_info*> next;
        for (const auto* t : level) {
            if (auto it = r.byType.find(*t); it != r.byType.end()) {
                found = it->second;
                break;
            }
            for (const auto& base : directBases(t)) next.push_back(base.type);
        }
        level = std::move(next);
    }
    r.nearest[type] = found;
    return found;
}

std::vector<Class> objc_copyClassList() {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    std::vector<Class> out;
    // Walks storage, so the order is creation order; aliases live only in byName and never repeat,
    // and unregistered entries are skipped.
    for (ClassInfo& info : r.storage)
        if (info.registered) out.push_back(&info);
    return out;
}

std::shared_ptr<NSObject> class_createInstance(Class cls) {
    if (!cls) return nullptr;
    std::function<std::shared_ptr<NSObject>()> make;
    {
        std::shared_lock lock(registry().mutex);
        // The function is copied out and called after the lock is released, so a create that
        // itself uses the registry does not lock the mutex twice.
        make = cls->create;
        if (!make) {
            // Only cls's own methods are searched, and only an init stored as
            // std::function<std::shared_ptr<NSObject>()> counts; another signature leaves make
            // empty and the result null.
            auto it = cls->methods.find("init");
            if (it != cls->methods.end())
                if (const auto* init = std::any_cast<std::function<std::shared_ptr<NSObject>()>>(&it->second)) make = *init;
        }
    }
    return make ? make() : nullptr;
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

// Only the link changes: instanceSize, computed from the old superclass, is left as it was.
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
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // Stating a declared operation is refused here, and objc_declareOperation refuses the reverse
    // order, so a selector is never both stated and probed.
    if (r.probes.count(selector))
        throw std::logic_error(cls->name + " states \"" + selector +
                               "\", a declared operation: whether it implements it is found from its code");
    cls->selectors.insert(selector);
}

bool class_respondsToSelector(Class cls, const std::string& selector) {
    std::shared_lock lock(registry().mutex);
    for (Class c = cls; c; c = c->superclass)
        if (c->selectors.count(selector) || c->methods.count(selector)) return true;
    return false;
}

std::set<std::string> class_copySelectorList(Class cls) {
    if (!cls) return {};
    std::shared_lock lock(registry().mutex);
    return cls->selectors;
}

bool objc_declareOperation(const std::string& selector, OperationProbe probe, const std::type_info& owner) {
    // An empty selector or null probe declares nothing but still returns true, so an inline
    // variable initialised from it stays valid.
    if (selector.empty() || !probe) return true;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    for (const ClassInfo& info : r.storage)
        if (info.selectors.count(selector))
            throw std::logic_error(info.name + " states \"" + selector +
                                   "\", now a declared operation: whether it implements it is found from its code");
    const bool newOwner = std::none_of(r.owners.begin(), r.owners.end(), [&](const auto* o) { return *o == owner; });
    if (newOwner) {
        // Native types are checked against an owner only when it is first seen; types registered
        // later are checked by objc_registerNativeClass against owners. Every nativeTypes entry is
        // in byType, so at() finds it.
        for (const auto* type : r.nativeTypes) checkOwnerIsReadable(r.byType.at(*type)->name, *type, owner);
        r.owners.push_back(&owner);
    }
    auto& list = r.probes[selector];
    // Declaring the same probe again under a selector adds nothing.
    if (std::find(list.begin(), list.end(), probe) == list.end()) list.push_back(probe);
    return true;
}

bool objc_isOperationDeclared(const std::string& selector) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    return r.probes.count(selector) != 0;
}

bool objc_implementsOperation(const NSObject& object, const std::string& selector) {
    std::vector<OperationProbe> probes;
    {
        Registry& r = registry();
        std::shared_lock lock(r.mutex);
        auto it = r.probes.find(selector);
        if (it == r.probes.end()) return false;
        // Probes are copied and run after the lock is released, so a probe may call into the
        // registry without locking it twice.
        probes = it->second;
    }
    for (OperationProbe probe : probes)
        if (probe(object)) return true;
    return false;
}

bool class_addMethod(Class cls, const std::string& selector, IMP imp) {
    if (!cls) return false;
    std::unique_lock lock(registry().mutex);
    // emplace leaves an existing entry untouched and reports false; an ancestor's implementation
    // does not count.
    return cls->methods.emplace(selector, std::move(imp)).second;
}

IMP class_replaceMethod(Class cls, const std::string& selector, IMP imp) {
    if (!cls) return {};
    std::unique_lock lock(registry().mutex);
    IMP old;
    auto it = cls->methods.find(selector);
    // The previous implementation is moved out before the assignment overwrites it; old stays
    // empty when cls had none.
    if (it != cls->methods.end()) old = std::move(it->second);
    cls->methods[selector] = std::move(imp);
    return old;
}

IMP class_getMethodImplementation(Class cls, const std::string& selector) {
    std::shared_lock lock(registry().mutex);
    // The nearest class wins, so a subclass's implementation hides an ancestor's for the same
    // selector; the std::any is returned by copy.
    for (Class c = cls; c; c = c->superclass) {
        auto it = c->methods.find(selector);
        if (it != c->methods.end()) return it->second;
    }
    return {};
}
