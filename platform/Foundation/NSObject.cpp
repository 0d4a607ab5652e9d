// NSObject's identity, class and description, and its performs on run loops.
#include "Foundation/NSObject.h"

#include <cxxabi.h>

#include <atomic>
#include <unordered_map>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "Foundation/NSException.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"

namespace {

// __cxa_demangle returns a malloc'd buffer, which is freed here; when demangling fails, the raw
// mangled name is kept.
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

namespace {

struct KeyRegistration {
    const NSObject* observer;
    std::string keyPath;
    NSObject::KeyObserver handler;
};

// Side tables, so that objects nobody observes or locks carry nothing extra.
struct SideTables {
    std::mutex mutex;
    // Key-value observers, keyed by the observed object; entries are shared so a dispatch in
    // progress keeps its handlers.
    std::unordered_map<const NSObject*, std::vector<std::shared_ptr<KeyRegistration>>> observers;
    std::unordered_map<const NSObject*, std::unique_ptr<std::recursive_mutex>> locks;
};

SideTables& tables() {
    // Never freed, so objects destroyed during exit can still reach the tables.
    static auto* t = new SideTables;
    return *t;
}
// These counts let destructors skip the table lock when no object is observed or locked.
std::atomic<size_t> gKeyRegistrations{0}, gLocks{0};

void dropSideTables(const NSObject* object) {
    if (gKeyRegistrations.load() == 0 && gLocks.load() == 0) return;
    // Declared before the lock guard, so removed handlers are destroyed after the mutex is
    // released.
    std::vector<std::shared_ptr<KeyRegistration>> dropped;
    SideTables& t = tables();
    std::lock_guard lock(t.mutex);
    if (auto it = t.observers.find(object); it != t.observers.end()) {
        gKeyRegistrations -= it->second.size();
        dropped = std::move(it->second);
        t.observers.erase(it);
    }
    // The object also disappears as an observer from every other object's list.
    for (auto& [observed, list] : t.observers) {
        size_t before = list.size();
        std::erase_if(list, [&](const auto& r) { return r->observer == object; });
        gKeyRegistrations -= before - list.size();
    }
    if (t.locks.erase(object)) --gLocks;
}

}  // namespace

NSObject::~NSObject() {
    // Teardown order: associated objects first, then default notification center entries, then the
    // key-value and lock side tables.
    objc_removeAssociatedObjects(this);
    vb::detail::removeDeadObserver(this);
    dropSideTables(this);
}

void NSObject::addObserver(const NSObject* observer, const std::string& keyPath, KeyObserver handler) {
    // A null handler registers nothing. The same observer and key may be added more than once, and
    // each entry then fires.
    if (!handler) return;
    SideTables& t = tables();
    std::lock_guard lock(t.mutex);
    t.observers[this].push_back(std::make_shared<KeyRegistration>(KeyRegistration{observer, keyPath, std::move(handler)}));
    ++gKeyRegistrations;
}

void NSObject::removeObserver(const NSObject* observer, const std::string& keyPath) {
    SideTables& t = tables();
    std::vector<std::shared_ptr<KeyRegistration>> dropped;
    std::lock_guard lock(t.mutex);
    auto it = t.observers.find(this);
    if (it == t.observers.end()) return;
    // An empty keyPath removes all of this observer's entries on this object.
    for (auto& r : it->second)
        if (r->observer == observer && (keyPath.empty() || r->keyPath == keyPath)) dropped.push_back(r);
    std::erase_if(it->second, [&](const auto& r) { return r->observer == observer && (keyPath.empty() || r->keyPath == keyPath); });
    gKeyRegistrations -= dropped.size();
}

void NSObject::willChangeValueForKey(const std::string&) {}

void NSObject::didChangeValueForKey(const std::string& key) {
    if (gKeyRegistrations.load() == 0) return;
    std::vector<std::shared_ptr<KeyRegistration>> matching;
    {
        SideTables& t = tables();
        std::lock_guard lock(t.mutex);
        auto it = t.observers.find(this);
        if (it == t.observers.end()) return;
        // Only exact key matches fire. Handlers run after the lock is released, so they may add or
        // remove observers.
        for (auto& r : it->second)
            if (r->keyPath == key) matching.push_back(r);
    }
    for (auto& r : matching) r->handler(key, *this);
}

std::recursive_mutex& NSObject::synchronizationMutex() const {
    SideTables& t = tables();
    std::lock_guard lock(t.mutex);
    // The mutex is made on first request and stays until the object's destructor erases it, so
    // repeated calls return the same one.
    auto& slot = t.locks[this];
    if (!slot) {
        slot = std::make_unique<std::recursive_mutex>();
        ++gLocks;
    }
    return *slot;
}

Class NSObject::objcClass() {
    // Registered once, on the first call, through the static initializer.
    static Class cls = objc_registerNativeClass<NSObject>("NSObject", nullptr);
    return cls;
}

Class NSObject::getClass() const {
    objcClass();  // make sure the root knows its C++ type
    // Falls back to the root class when no registered class matches the dynamic type.
    if (Class cls = objc_nearestClassForType(typeid(*this))) return cls;
    return objcClass();
}

std::string NSObject::className() const {
    // Prefers the registered class name, otherwise the demangled C++ type name.
    if (Class cls = objc_classForType(typeid(*this))) return NSStringFromClass(cls);
    return demangle(typeid(*this).name());
}

bool NSObject::isKindOfClass(Class cls) const { return class_isSubclassOfClass(getClass(), cls); }

// A null class never matches.
bool NSObject::isMemberOfClass(Class cls) const { return cls && getClass() == cls; }

bool NSObject::respondsToSelector(const std::string& selector) const {
    return objc_implementsOperation(*this, selector) || class_respondsToSelector(getClass(), selector);
}

std::string NSObject::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

std::string NSObjectDescription(const NSObject* object) { return object ? object->description() : "(null)"; }

// Delayed and cross-thread performs, served by run loops.

void NSObject::performSelector(std::function<void()> block, NSTimeInterval afterDelay) {
    // Queued on the calling thread's run loop with this object as target, which is what
    // cancelPreviousPerformRequestsWithTarget matches.
    NSRunLoop::currentRunLoop()->performAfterDelay(this, std::move(block), afterDelay);
}

void NSObject::cancelPreviousPerformRequestsWithTarget(const NSObject* target) {
    NSRunLoop::currentRunLoop()->cancelPerforms(target);
}

void NSObject::performSelectorOnMainThread(std::function<void()> block, bool waitUntilDone) {
    if (!block) throw NSException(NSInvalidArgumentException, "performSelectorOnMainThread: nil block");
    // On the main thread, a waited call runs the block inline instead of going through the main
    // run loop.
    if (waitUntilDone && NSThread::isMainThread()) {
        block();
        return;
    }
    if (!waitUntilDone) {
        // Without waiting, the block is queued on the main run loop and this returns at once.
        NSRunLoop::mainRunLoop()->performBlock(std::move(block));
        return;
    }
    NSRunLoop::mainRunLoop()->performBlockAndWait(block);
}

void NSObject::performSelectorInBackground(std::function<void()> block) {
    if (!block) throw NSException(NSInvalidArgumentException, "performSelectorInBackground: nil block");
    // Each call runs the block on its own detached thread.
    NSThread::detachNewThreadWithBlock(std::move(block));
}
