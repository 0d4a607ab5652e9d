/*
 * Builds a device input for a capture device. It clears *error first, then fails with a
 * device-not-connected error when the device is null or the shared camera's inputFails fault is
 * set.
 */
#include <AVFoundation/AVCaptureDeviceInput.h>

#include "CameraAccess.h"

std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<AVCaptureDevice>& device, std::shared_ptr<NSError>* error) {
    if (error) *error = nullptr;
    if (!device || capture::camera().faults().inputFails) {
        if (error) *error = capture::avError(AVErrorDeviceNotConnected, "Cannot use the camera");
        return nullptr;
    }
    return std::make_shared<AVCaptureDeviceInput>(device);
}
