// A camera as a session's input.
//
//   std::shared_ptr<NSError> error;
//   auto input = AVCaptureDeviceInput::deviceInputWithDevice(camera, &error);   // null with error
//   if (input && session->canAddInput(input)) session->addInput(input);
#pragma once

#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureInput.h>

#include <memory>
#include <vector>

class AVCaptureDeviceInput : public AVCaptureInput {
public:
    // Null with an error when there is no device or the camera cannot be opened.
    static std::shared_ptr<AVCaptureDeviceInput> deviceInputWithDevice(const std::shared_ptr<AVCaptureDevice>& device,
                                                                       std::shared_ptr<NSError>* error);
    explicit AVCaptureDeviceInput(std::shared_ptr<AVCaptureDevice> device) : device_(std::move(device)) {}
    const std::shared_ptr<AVCaptureDevice>& device() const { return device_; }
    const std::vector<std::shared_ptr<AVCaptureInputPort>>& ports() const override { return ports_; }

private:
    std::shared_ptr<AVCaptureDevice> device_;
    std::vector<std::shared_ptr<AVCaptureInputPort>> ports_{std::make_shared<AVCaptureInputPort>(AVMediaTypeVideo)};
};
