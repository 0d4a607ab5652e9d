// A camera: its position, its active format's limits, and exposure set by hand or left to the camera.
//
//   auto camera = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
//   if (camera->lockForConfiguration(&error)) camera->setExposureModeCustomWithDuration(CMTimeMake(1, 60), 100, nullptr);
//   camera->unlockForConfiguration();
#pragma once

#include <AVFoundation/AVMediaFormat.h>
#include <CoreMedia/CMFormatDescription.h>
#include <CoreMedia/CMTime.h>
#include <Foundation/Foundation.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum AVCaptureDevicePosition : NSInteger {
    AVCaptureDevicePositionUnspecified = 0,
    AVCaptureDevicePositionBack = 1,
    AVCaptureDevicePositionFront = 2,
};
enum AVCaptureExposureMode : NSInteger {
    AVCaptureExposureModeLocked = 0,
    AVCaptureExposureModeAutoExpose = 1,
    AVCaptureExposureModeContinuousAutoExposure = 2,
    AVCaptureExposureModeCustom = 3,
};

// Passed to setExposureModeCustomWithDuration: keep the current duration or ISO.
inline constexpr CMTime AVCaptureExposureDurationCurrent = kCMTimeZero;
inline constexpr float AVCaptureISOCurrent = 0;

class AVCaptureDeviceFormat : public NSObject {
public:
    CMTime minExposureDuration() const;
    CMTime maxExposureDuration() const;
    float minISO() const;
    float maxISO() const;
    // Video frame dimensions.
    CMFormatDescriptionRef formatDescription() const;
    CMVideoDimensions highResolutionStillImageDimensions() const;
};

class AVCaptureDevice : public NSObject {
public:
    // The back camera, then the front one; only the front one while the device has no back camera.
    static std::vector<std::shared_ptr<AVCaptureDevice>> devices();
    static std::vector<std::shared_ptr<AVCaptureDevice>> devicesWithMediaType(const AVMediaType& type);
    // The back camera when there is one.
    static std::shared_ptr<AVCaptureDevice> defaultDeviceWithMediaType(const AVMediaType& type);

    explicit AVCaptureDevice(AVCaptureDevicePosition position) : position_(position) {}
    bool hasMediaType(const AVMediaType& type) const { return type == AVMediaTypeVideo; }
    AVCaptureDevicePosition position() const { return position_; }
    std::string uniqueID() const;
    std::string localizedName() const;

    bool lockForConfiguration(std::shared_ptr<NSError>* error);
    void unlockForConfiguration();

    AVCaptureExposureMode exposureMode() const;
    // Continuous auto exposure and custom only.
    bool isExposureModeSupported(AVCaptureExposureMode mode) const;
    // Raises NSGenericException without the configuration lock, NSInvalidArgumentException for an
    // unsupported mode.
    void setExposureMode(AVCaptureExposureMode mode);
    // In timescale 1e9.
    CMTime exposureDuration() const;
    float ISO() const;
    // The f-number.
    float lensAperture() const;
    std::shared_ptr<AVCaptureDeviceFormat> activeFormat() const { return format_; }
    // Switches to custom at once; duration and ISO are clamped to the active format's limits and applied
    // after the camera's latency; then handler runs on the camera thread with the time of the first frame
    // that carries them. Raises NSGenericException without the configuration lock.
    void setExposureModeCustomWithDuration(CMTime duration, float ISO, std::function<void(CMTime syncTime)> handler);

private:
    void requireLock(const char* operation) const;
    AVCaptureDevicePosition position_;
    std::shared_ptr<AVCaptureDeviceFormat> format_ = std::make_shared<AVCaptureDeviceFormat>();
    std::atomic<bool> locked_{false};
};
