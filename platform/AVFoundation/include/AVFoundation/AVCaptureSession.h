// A capture session: inputs, outputs and preview layers fed by the camera while it runs.
//
//   auto session = AVCaptureSession::init();  session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(camera, &error));
//   session->addOutput(video);
//   session->startRunning();   // frames come as the camera produces them
#pragma once

#include <AVFoundation/AVCaptureInput.h>
#include <AVFoundation/AVCaptureOutput.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr const char* AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";
inline constexpr const char* AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";

class AVCaptureVideoPreviewLayer;

class AVCaptureSession : public NSObject {
public:
    static std::shared_ptr<AVCaptureSession> init() { return std::make_shared<AVCaptureSession>(); }
    ~AVCaptureSession() override;

    std::string sessionPreset() const;
    void setSessionPreset(const std::string& preset);
    bool canSetSessionPreset(const std::string& preset) const;

    // False for null or already-added inputs and outputs; outputs also while the camera refuses them.
    bool canAddInput(const std::shared_ptr<AVCaptureInput>& input) const;
    bool canAddOutput(const std::shared_ptr<AVCaptureOutput>& output) const;
    // Raise NSInvalidArgumentException when the can... check says no.
    void addInput(const std::shared_ptr<AVCaptureInput>& input);
    void addOutput(const std::shared_ptr<AVCaptureOutput>& output);
    void removeInput(const std::shared_ptr<AVCaptureInput>& input);
    void removeOutput(const std::shared_ptr<AVCaptureOutput>& output);
    std::vector<std::shared_ptr<AVCaptureInput>> inputs() const;
    std::vector<std::shared_ptr<AVCaptureOutput>> outputs() const;
    void beginConfiguration() {}
    void commitConfiguration() {}

    // Takes the camera (a session running before is stopped) when the session has a camera input.
    void startRunning();
    void stopRunning();
    bool isRunning() const;

private:
    friend class AVCaptureVideoPreviewLayer;
    class Feed;
    void rebuildConnections();
    void addPreviewLayer(const std::shared_ptr<AVCaptureVideoPreviewLayer>& layer);

    mutable std::mutex mutex_;
    std::string preset_ = AVCaptureSessionPresetHigh;
    std::vector<std::shared_ptr<AVCaptureInput>> inputs_;
    std::vector<std::shared_ptr<AVCaptureOutput>> outputs_;
    std::vector<std::weak_ptr<AVCaptureVideoPreviewLayer>> previewLayers_;
    std::shared_ptr<Feed> feed_;
};
