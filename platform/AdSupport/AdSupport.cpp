// ASIdentifierManager over process-wide advertising settings.
#include "AdSupport/AdSupport.h"

#include <mutex>

#include "runtime/runtime.h"

namespace {

// The manager's whole state: a null identifier means none is given, and tracking starts off.
struct Settings {
    std::mutex mutex;
    std::shared_ptr<NSUUID> identifier;
    bool tracking = false;
};

// Allocated once and never freed, so its mutex stays usable until the process ends.
Settings& settings() {
    static Settings* s = new Settings;
    return *s;
}

class Manager : public ASIdentifierManager {
public:
    // Each query locks and reads anew, so a setting changed through vb::AdSupportControl shows on
    // the next call.
    std::shared_ptr<NSUUID> advertisingIdentifier() const override {
        std::lock_guard lock(settings().mutex);
        return settings().identifier;
    }
    bool isAdvertisingTrackingEnabled() const override {
        std::lock_guard lock(settings().mutex);
        return settings().tracking;
    }
};

// One manager for the process: create() and the sharedManager operation both return it, never a
// second instance.
std::shared_ptr<NSObject> sharedManager() {
    static auto* manager = new std::shared_ptr<Manager>(std::make_shared<Manager>());
    return *manager;
}

}  // namespace

// The class object a loader finds with dlsym(handle, "ASIdentifierManager"): its class operation
// "sharedManager" (and create()) answer the manager.
ClassInfo identifierManagerClass asm("ASIdentifierManager") = [] {
    ClassInfo cls;
    cls.name = "ASIdentifierManager";
    cls.superclass = NSObject::objcClass();
    cls.instanceSize = sizeof(Manager);
    cls.create = sharedManager;
    cls.methods["sharedManager"] = std::function<std::shared_ptr<NSObject>()>(sharedManager);
    return cls;
}();

namespace vb {

// Stores the pointer itself, so advertisingIdentifier() hands out this same object.
void AdSupportControl::setAdvertisingIdentifier(std::shared_ptr<NSUUID> identifier) {
    std::lock_guard lock(settings().mutex);
    settings().identifier = std::move(identifier);
}

void AdSupportControl::setAdvertisingTrackingEnabled(bool enabled) {
    std::lock_guard lock(settings().mutex);
    settings().tracking = enabled;
}

void AdSupportControl::reset() {
    std::lock_guard lock(settings().mutex);
    settings().identifier = nullptr;
    settings().tracking = false;
}

}  // namespace vb
