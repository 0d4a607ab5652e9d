// Associated objects, keyed by (object address, key address).
#include "runtime/runtime.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// Only one of strong or weak is set; get() yields null once an ASSIGN value has died, while its
// entry stays until replaced or removed.
struct Association {
    std::shared_ptr<NSObject> strong;
    std::weak_ptr<NSObject> weak;
    std::shared_ptr<NSObject> get() const { return strong ? strong : weak.lock(); }
};

struct Table {
    std::mutex mutex;
    std::unordered_map<const void*, std::unordered_map<const void*, Association>> byObject;
};

Table& table() {
    static Table* t = new Table;  // never destroyed: objects may die during static destruction
    return *t;
}

}  // namespace

// Every policy but ASSIGN holds the value strongly, and the COPY policies keep the same object
// rather than a copy. A null object is ignored.
void objc_setAssociatedObject(const void* object, const void* key, std::shared_ptr<NSObject> value,
                              objc_AssociationPolicy policy) {
    if (!object) return;
    Association previous;  // released after the lock: its destructor may touch the table again
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto& slots = t.byObject[object];
        auto it = slots.find(key);
        if (it != slots.end()) {
            previous = std::move(it->second);
            slots.erase(it);
        }
        if (value) {
            Association a;
            if (policy == OBJC_ASSOCIATION_ASSIGN)
                a.weak = value;
            else
                a.strong = std::move(value);
            slots.emplace(key, std::move(a));
        }
        // The operator[] above inserts an empty map even when removing an absent key; erasing it
        // keeps empty entries out of the table.
        if (slots.empty()) t.byObject.erase(object);
    }
}

std::shared_ptr<NSObject> objc_getAssociatedObject(const void* object, const void* key) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.byObject.find(object);
    if (it == t.byObject.end()) return nullptr;
    auto slot = it->second.find(key);
    return slot == it->second.end() ? nullptr : slot->second.get();
}

void objc_removeAssociatedObjects(const void* object) {
    // The moved-out associations die when this function returns, after the lock is released, so a
    // value whose destructor removes its own associations does not lock the mutex twice.
    std::unordered_map<const void*, Association> released;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.byObject.find(object);
        if (it == t.byObject.end()) return;
        released = std::move(it->second);
        t.byObject.erase(it);
    }
}
