// The device's advertising settings, for tests and the command-line driver (which link the library).
//
//   vb::AdSupportControl::setAdvertisingIdentifier(NSUUID::UUID());
//   vb::AdSupportControl::setAdvertisingTrackingEnabled(true);   // reset() restores: none, off
#pragma once

#include <memory>

#include "Foundation/NSUUID.h"

namespace vb {

// The device's advertising settings, for tests and the command-line driver (which link the library).
class AdSupportControl {
public:
    static void setAdvertisingIdentifier(std::shared_ptr<NSUUID> identifier);
    static void setAdvertisingTrackingEnabled(bool enabled);
    // No identifier, tracking off.
    static void reset();
};

}  // namespace vb
