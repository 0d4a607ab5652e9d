// ASIdentifierManager over process-wide advertising settings.
#include "AdSupport/ASIdentifierManager.h"

#include <mutex>

#include "AdvertisingSettings.h"
#include "runtime/runtime.h"

namespace {

class Manager : public ASIdentifierManager {
public:
    std::shared_ptr<NSUUID> advertisingIdentifier() const override {
        std::lock_guard lock(vb::advertisingSettings().mutex);
        return vb::advertisingSettings().identifier;
    }
    bool isAdvertisingTrackingEnabled() const override {
        std::lock_guard lock(vb::advertisingSettings().mutex);
        return vb::advertisingSettings().tracking;
    }
};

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
