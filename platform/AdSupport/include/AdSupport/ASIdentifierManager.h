// The platform's AdSupport library: the advertising identifier, which this device does not give out
// unless a test sets one. A shared library (libAdSupport.so) opened by path; the class object it
// exports as "ASIdentifierManager" (a runtime Class) answers the shared manager.
//
//   auto cls = static_cast<Class>(dlsym(handle, "ASIdentifierManager"));
//   auto manager = std::static_pointer_cast<ASIdentifierManager>(class_getMethod<std::shared_ptr<NSObject>()>(cls, "sharedManager")());
//   if (auto id = manager->advertisingIdentifier()) send(id->UUIDString());
#pragma once

#include <memory>

#include "Foundation/NSUUID.h"

class ASIdentifierManager : public NSObject {
public:
    // Null when the device gives no advertising identifier (the default).
    virtual std::shared_ptr<NSUUID> advertisingIdentifier() const = 0;
    // NO unless a test turned tracking on.
    virtual bool isAdvertisingTrackingEnabled() const = 0;
};
