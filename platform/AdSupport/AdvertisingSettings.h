// The process-wide advertising settings that the manager answers and vb::AdSupportControl sets.
#pragma once

#include <memory>
#include <mutex>

#include "Foundation/NSUUID.h"

namespace vb {

struct AdvertisingSettings {
    std::mutex mutex;
    std::shared_ptr<NSUUID> identifier;
    bool tracking = false;
};

inline AdvertisingSettings& advertisingSettings() {
    static AdvertisingSettings* s = new AdvertisingSettings;
    return *s;
}

}  // namespace vb
