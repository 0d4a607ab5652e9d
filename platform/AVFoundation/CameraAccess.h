// What the capture classes share about the simulated camera: the one camera, its seconds as device-timescale
// CMTime, and the framework's errors.
#pragma once

#include <AVFoundation/AVMediaFormat.h>
#include <CoreMedia/CMTime.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <string>

#include "device/SimulatedCamera.h"

namespace capture {

inline constexpr CMTimeScale kDeviceTimescale = 1000000000;

inline device::SimulatedCamera& camera() { return device::SimulatedCamera::shared(); }

inline CMTime seconds(double s) { return CMTimeMakeWithSeconds(s, kDeviceTimescale); }

inline std::shared_ptr<NSError> avError(NSInteger code, const std::string& what) {
    return NSError::errorWithDomain(AVFoundationErrorDomain, code, NSDictionary::with({{NSLocalizedDescriptionKey, what}}));
}

}  // namespace capture
