// JPEG stills exposed at the camera's current settings, with their EXIF attachment.
//
//   still->captureStillImageAsynchronouslyFromConnection(still->connectionWithMediaType(AVMediaTypeVideo),
//       [](CMSampleBufferRef buffer, std::shared_ptr<NSError> error) { /* camera thread */ });
//   auto jpeg = AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(buffer);
#pragma once

#include <AVFoundation/AVCaptureOutput.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <Foundation/Foundation.h>

#include <atomic>
#include <functional>
#include <memory>

inline constexpr const char* AVVideoCodecKey = "AVVideoCodecKey";
inline constexpr const char* AVVideoCodecJPEG = "jpeg";
inline constexpr const char* AVVideoQualityKey = "AVVideoQualityKey";

class AVCaptureStillImageOutput : public AVCaptureOutput {
public:
    static std::shared_ptr<AVCaptureStillImageOutput> init() { return std::make_shared<AVCaptureStillImageOutput>(); }

    std::shared_ptr<NSDictionary> outputSettings() const;
    // {AVVideoCodecKey: AVVideoCodecJPEG} with an optional AVVideoQualityKey (0..1, default 0.9).
    void setOutputSettings(const std::shared_ptr<NSDictionary>& settings);
    bool isCapturingStillImage() const { return capturing_ > 0; }

    // Exposes a still at the camera's current settings. handler runs on the camera thread with a sample buffer
    // (JPEG bytes; attachments "Orientation", "{Exif}", "{TIFF}") or with a null buffer and an error (no
    // connection of this output, session not running, or the camera delivered nothing).
    void captureStillImageAsynchronouslyFromConnection(
        const std::shared_ptr<AVCaptureConnection>& connection,
        std::function<void(CMSampleBufferRef buffer, std::shared_ptr<NSError> error)> handler);

    // The JPEG file of a still's buffer; raises NSInvalidArgumentException for a null or non-JPEG buffer.
    static std::shared_ptr<NSData> jpegStillImageNSDataRepresentation(const CMSampleBufferRef& buffer);

private:
    std::shared_ptr<NSDictionary> settings_ = NSDictionary::with({{AVVideoCodecKey, AVVideoCodecJPEG}});
    std::atomic<int> capturing_{0};
};
