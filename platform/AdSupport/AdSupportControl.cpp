/*
 * Sets the advertising settings that the manager reads. Each call takes the settings mutex and
 * overwrites one field, and reset() returns both fields to their starting values, so a manager
 * sees every change on its next query.
 */
#include "AdSupport/AdSupportControl.h"

#include <mutex>

#include "AdvertisingSettings.h"

namespace vb {

void AdSupportControl::setAdvertisingIdentifier(std::shared_ptr<NSUUID> identifier) {
    std::lock_guard lock(advertisingSettings().mutex);
    advertisingSettings().identifier = std::move(identifier);
}

void AdSupportControl::setAdvertisingTrackingEnabled(bool enabled) {
    std::lock_guard lock(advertisingSettings().mutex);
    advertisingSettings().tracking = enabled;
}

void AdSupportControl::reset() {
    std::lock_guard lock(advertisingSettings().mutex);
    advertisingSettings().identifier = nullptr;
    advertisingSettings().tracking = false;
}

}  // namespace vb
