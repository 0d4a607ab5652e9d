// The two cameras and their format over device::SimulatedCamera: the camera's state lives there, these
// classes translate between its seconds and the platform's CMTime.
#include <AVFoundation/AVCaptureDevice.h>

#include <cmath>

#include "CameraAccess.h"

using capture::camera;
using capture::seconds;

namespace {

// Function statics make each position one device object for the process, so comparisons by pointer
// hold and locked_ persists between lookups; any position other than back answers the front
// device.
std::shared_ptr<AVCaptureDevice> sharedDevice(AVCaptureDevicePosition position) {
    static auto back = std::make_shared<AVCaptureDevice>(AVCaptureDevicePositionBack);
    static auto front = std::make_shared<AVCaptureDevice>(AVCaptureDevicePositionFront);
    return position == AVCaptureDevicePositionBack ? back : front;
}

}  // namespace

// Limits are read from the shared camera on each call, so a change in the camera shows at once.
CMTime AVCaptureDeviceFormat::minExposureDuration() const { return seconds(camera().limits().minExposureTime); }
CMTime AVCaptureDeviceFormat::maxExposureDuration() const { return seconds(camera().limits().maxExposureTime); }
float AVCaptureDeviceFormat::minISO() const { return static_cast<float>(camera().limits().minISO); }
float AVCaptureDeviceFormat::maxISO() const { return static_cast<float>(camera().limits().maxISO); }

CMFormatDescriptionRef AVCaptureDeviceFormat::formatDescription() const {
    auto l = camera().limits();
    return std::make_shared<CMFormatDescription>(kCVPixelFormatType_32BGRA, CMVideoDimensions{l.frameWidth, l.frameHeight});
}

CMVideoDimensions AVCaptureDeviceFormat::highResolutionStillImageDimensions() const {
    auto l = camera().limits();
    return {l.stillWidth, l.stillHeight};
}

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::devices() {
    // The noBackCamera fault leaves only the front device in the list.
    if (camera().faults().noBackCamera) return {sharedDevice(AVCaptureDevicePositionFront)};
    return {sharedDevice(AVCaptureDevicePositionBack), sharedDevice(AVCaptureDevicePositionFront)};
}

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::devicesWithMediaType(const AVMediaType& type) {
    std::vector<std::shared_ptr<AVCaptureDevice>> out;
    for (auto& d : devices())
        if (d->hasMediaType(type)) out.push_back(d);
    return out;
}

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultDeviceWithMediaType(const AVMediaType& type) {
    // Only a back device can be the default, so with noBackCamera set this returns null although a
    // front device exists.
    for (auto& d : devicesWithMediaType(type))
        if (d->position() == AVCaptureDevicePositionBack) return d;
    return nullptr;
}

std::string AVCaptureDevice::uniqueID() const {
    return position_ == AVCaptureDevicePositionBack ? "com.vindlebarr.camera.back" : "com.vindlebarr.camera.front";
}

std::string AVCaptureDevice::localizedName() const {
    return position_ == AVCaptureDevicePositionBack ? "Back Camera" : "Front Camera";
}

// Always succeeds and clears error; locked_ is one flag, not a count, so a single unlock ends
// nested locks.
bool AVCaptureDevice::lockForConfiguration(std::shared_ptr<NSError>* error) {
    if (error) *error = nullptr;
    locked_ = true;
    return true;
}

void AVCaptureDevice::unlockForConfiguration() { locked_ = false; }

// Configuration setters call this first, so skipping lockForConfiguration raises
// NSGenericException before the camera is touched.
void AVCaptureDevice::requireLock(const char* operation) const {
    if (!locked_) NSException::raise(NSGenericException, "%s requires lockForConfiguration", operation);
}

AVCaptureExposureMode AVCaptureDevice::exposureMode() const {
    // The camera's mode number is cast straight across, so both enumerations have to share their
    // values.
    return static_cast<AVCaptureExposureMode>(camera().exposureMode());
}

bool AVCaptureDevice::isExposureModeSupported(AVCaptureExposureMode mode) const {
    return mode == AVCaptureExposureModeContinuousAutoExposure || mode == AVCaptureExposureModeCustom;
}

void AVCaptureDevice::setExposureMode(AVCaptureExposureMode mode) {
    requireLock("setExposureMode:");
    if (!isExposureModeSupported(mode))
        NSException::raise(NSInvalidArgumentException, "exposure mode %d is not supported", static_cast<int>(mode));
    // Switching to custom passes zero duration, zero ISO and no handler, so no completion is
    // reported for the switch itself.
    if (mode == AVCaptureExposureModeContinuousAutoExposure)
        camera().setAutoExposure();
    else
        camera().setCustomExposure(0, 0, nullptr);
}

// Reports the camera's current exposure, whichever mode produced it.
CMTime AVCaptureDevice::exposureDuration() const { return seconds(camera().exposure().exposureTime); }

float AVCaptureDevice::ISO() const { return static_cast<float>(camera().exposure().iso); }

// The aperture value is read on the APEX scale, f-number = 2^(value/2): 4 gives f/4.0 and 3 about
// f/2.83.
float AVCaptureDevice::lensAperture() const { return static_cast<float>(std::exp2(camera().model().apertureValue / 2.0)); }

void AVCaptureDevice::setExposureModeCustomWithDuration(CMTime duration, float iso,
                                                        std::function<void(CMTime)> handler) {
    requireLock("setExposureModeCustomWithDuration:ISO:completionHandler:");
    // Zero (AVCaptureExposureDurationCurrent), invalid or non-positive durations keep the current one.
    const double s = CMTIME_IS_NUMERIC(duration) ? CMTimeGetSeconds(duration) : 0.0;
    std::function<void(double)> done;
    // The camera answers in seconds; this wrapper hands the caller a CMTime at the nanosecond
    // timescale, and without a handler an empty function is passed on.
    if (handler) done = [handler = std::move(handler)](double t) { handler(seconds(t)); };
    camera().setCustomExposure(s, iso, std::move(done));
}
