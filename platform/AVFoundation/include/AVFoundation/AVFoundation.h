// Capture over the simulated camera (device::SimulatedCamera): devices, a session with inputs and outputs,
// BGRA video frames to a delegate queue, JPEG stills with their EXIF attachment, and a preview layer.
//
//   auto session = AVCaptureSession::init();  session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(camera, &error));
//   video->setSampleBufferDelegate(delegate, dispatch_queue_create("videoQueue", DISPATCH_QUEUE_SERIAL));
//   session->addOutput(video);  session->startRunning();   // frames come as the camera produces them
#pragma once

#include <CoreGraphics/CGImage.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <CoreMedia/CMTime.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/Foundation.h>
#include <QuartzCore/CALayer.h>
#include <dispatch/dispatch.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef std::string AVMediaType;
inline constexpr const char* AVMediaTypeVideo = "vide";
inline constexpr const char* AVMediaTypeAudio = "soun";
inline constexpr const char* AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";
inline constexpr const char* AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline constexpr const char* AVVideoCodecKey = "AVVideoCodecKey";
inline constexpr const char* AVVideoCodecJPEG = "jpeg";
inline constexpr const char* AVVideoQualityKey = "AVVideoQualityKey";
inline constexpr const char* AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr const char* AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline constexpr const char* AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";
enum : NSInteger {
    AVErrorUnknown = -11800,
    AVErrorSessionNotRunning = -11803,
    AVErrorDeviceNotConnected = -11814,
};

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
enum AVCaptureVideoOrientation : NSInteger {
    AVCaptureVideoOrientationPortrait = 1,
    AVCaptureVideoOrientationPortraitUpsideDown = 2,
    AVCaptureVideoOrientationLandscapeRight = 3,
    AVCaptureVideoOrientationLandscapeLeft = 4,
};

// Passed to setExposureModeCustomWithDuration: keep the current duration or ISO.
inline constexpr CMTime AVCaptureExposureDurationCurrent = kCMTimeZero;
inline constexpr float AVCaptureISOCurrent = 0;

// The EXIF orientation of a landscape sensor image shown with this video orientation (portrait -> 6).
int AVCaptureVideoOrientationToEXIF(AVCaptureVideoOrientation orientation);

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

class AVCaptureInputPort : public NSObject {
public:
    explicit AVCaptureInputPort(AVMediaType type) : type_(std::move(type)) {}
    const AVMediaType& mediaType() const { return type_; }

private:
    AVMediaType type_;
};

class AVCaptureInput : public NSObject {
public:
    virtual const std::vector<std::shared_ptr<AVCaptureInputPort>>& ports() const = 0;
};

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

class AVCaptureOutput;

class AVCaptureConnection : public NSObject {
public:
    AVCaptureConnection(std::vector<std::shared_ptr<AVCaptureInputPort>> ports, std::weak_ptr<AVCaptureOutput> output)
        : ports_(std::move(ports)), output_(std::move(output)) {}
    const std::vector<std::shared_ptr<AVCaptureInputPort>>& inputPorts() const { return ports_; }
    std::shared_ptr<AVCaptureOutput> output() const { return output_.lock(); }
    bool isVideoOrientationSupported() const { return true; }
    AVCaptureVideoOrientation videoOrientation() const { return orientation_; }
    void setVideoOrientation(AVCaptureVideoOrientation o) { orientation_ = o; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }

private:
    std::vector<std::shared_ptr<AVCaptureInputPort>> ports_;
    std::weak_ptr<AVCaptureOutput> output_;
    std::atomic<AVCaptureVideoOrientation> orientation_{AVCaptureVideoOrientationLandscapeRight};
    std::atomic<bool> enabled_{true};
};

class AVCaptureSession;

class AVCaptureOutput : public NSObject {
public:
    // One connection per input of the session the output belongs to.
    std::vector<std::shared_ptr<AVCaptureConnection>> connections() const;
    std::shared_ptr<AVCaptureConnection> connectionWithMediaType(const AVMediaType& type) const;
    std::shared_ptr<AVCaptureSession> session() const { return session_.lock(); }

protected:
    friend class AVCaptureSession;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AVCaptureConnection>> connections_;
    std::weak_ptr<AVCaptureSession> session_;
};

class AVCaptureVideoDataOutput;

class AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    virtual ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
    // captureOutput:didOutputSampleBuffer:fromConnection: — runs on the delegate's queue.
    virtual bool captureOutputDidOutputSampleBuffer(AVCaptureOutput&, const CMSampleBufferRef&, AVCaptureConnection&) {
        return false;
    }
};

class AVCaptureVideoDataOutput : public AVCaptureOutput {
public:
    static std::shared_ptr<AVCaptureVideoDataOutput> init() { return std::make_shared<AVCaptureVideoDataOutput>(); }

    // Frames go to delegate on queue (serial). A frame arriving while the previous one is still being handled
    // there is dropped, not queued.
    void setSampleBufferDelegate(const std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate>& delegate,
                                 dispatch_queue_t queue);
    std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
    dispatch_queue_t sampleBufferCallbackQueue() const;
    std::shared_ptr<NSDictionary> videoSettings() const;
    // Only kCVPixelFormatType_32BGRA is offered; another format raises NSInvalidArgumentException.
    void setVideoSettings(const std::shared_ptr<NSDictionary>& settings);
    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_; }
    // Recorded; late frames are dropped either way.
    void setAlwaysDiscardsLateVideoFrames(bool d) { discardsLate_ = d; }

    // Stand-in counters: frames handed to the delegate queue and frames dropped because it was busy.
    uint64_t deliveredFrameCount() const { return delivered_; }
    uint64_t droppedFrameCount() const { return dropped_; }

    // Called by the session on the camera thread.
    void cameraFrame(const CMSampleBufferRef& buffer);

private:
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate_;
    dispatch_queue_t queue_;
    std::shared_ptr<NSDictionary> settings_;
    bool discardsLate_ = true;
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<uint64_t> delivered_{0}, dropped_{0};
};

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

class AVCaptureVideoPreviewLayer : public CALayer {
public:
    static std::shared_ptr<AVCaptureVideoPreviewLayer> layerWithSession(const std::shared_ptr<AVCaptureSession>& session);
    static std::shared_ptr<AVCaptureVideoPreviewLayer> initWithSession(const std::shared_ptr<AVCaptureSession>& session) {
        return layerWithSession(session);
    }

    std::shared_ptr<AVCaptureSession> session() const { return session_.lock(); }
    std::string videoGravity() const;
    void setVideoGravity(const std::string& gravity);
    // Orientation of the preview (stored only).
    const std::shared_ptr<AVCaptureConnection>& connection() const { return connection_; }
    // The latest frame of the running session as an image (BGRA, the rows as the camera padded them); null
    // before the first frame.
    CGImageRef contents() const;

    // Called by the session on the camera thread.
    void cameraFrame(const CVPixelBufferRef& frame);

protected:
    // Paints the latest frame into the bounds as the video gravity places it, so a rendered screen shows
    // what the camera sees.
    void drawContents(const CGContextRef& context) override;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<AVCaptureSession> session_;
    std::string gravity_ = AVLayerVideoGravityResizeAspect;
    std::shared_ptr<AVCaptureConnection> connection_ =
        std::make_shared<AVCaptureConnection>(std::vector<std::shared_ptr<AVCaptureInputPort>>{}, std::weak_ptr<AVCaptureOutput>{});
    CVPixelBufferRef latest_;
};
