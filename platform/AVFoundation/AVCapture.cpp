// Capture objects over device::SimulatedCamera: the camera's state lives there, these classes translate
// between its seconds and the platform's CMTime and route its frames to outputs and preview layers.
#include <AVFoundation/AVFoundation.h>

#include <algorithm>
#include <cmath>

#include "ImageIO/CGImageProperties.h"
#include "device/SimulatedCamera.h"

namespace {

// CMTime values use nanosecond ticks: seconds(0.01) becomes a value of 10,000,000 over a timescale
// of 1,000,000,000.
constexpr CMTimeScale kDeviceTimescale = 1000000000;
// Still JPEG quality used when the output settings carry no numeric AVVideoQualityKey.
constexpr double kDefaultStillQuality = 0.9;

// Every device, format, output and session reaches the camera through this one shared instance.
device::SimulatedCamera& camera() { return device::SimulatedCamera::shared(); }

CMTime seconds(double s) { return CMTimeMakeWithSeconds(s, kDeviceTimescale); }

// Builds an error in the AVFoundation domain whose localized description is the given text.
std::shared_ptr<NSError> avError(NSInteger code, const std::string& what) {
    return NSError::errorWithDomain(AVFoundationErrorDomain, code, NSDictionary::with({{NSLocalizedDescriptionKey, what}}));
}

// Function statics make each position one object for the process, so pointer comparison finds the
// same device and its locked_ flag survives between lookups; any position other than back answers
// the front device.
std::shared_ptr<AVCaptureDevice> sharedDevice(AVCaptureDevicePosition position) {
    static auto back = std::make_shared<AVCaptureDevice>(AVCaptureDevicePositionBack);
    static auto front = std::make_shared<AVCaptureDevice>(AVCaptureDevicePositionFront);
    return position == AVCaptureDevicePositionBack ? back : front;
}

}  // namespace

// Orientation values not listed fall out of the switch to 1, the same answer as LandscapeRight.
int AVCaptureVideoOrientationToEXIF(AVCaptureVideoOrientation orientation) {
    switch (orientation) {
        case AVCaptureVideoOrientationPortrait: return 6;
        case AVCaptureVideoOrientationPortraitUpsideDown: return 8;
        case AVCaptureVideoOrientationLandscapeLeft: return 3;
        case AVCaptureVideoOrientationLandscapeRight: return 1;
    }
    return 1;
}

// ---- Formats and devices

CMTime AVCaptureDeviceFormat::minExposureDuration() const { return seconds(camera().limits().minExposureTime); }
CMTime AVCaptureDeviceFormat::maxExposureDuration() const { return seconds(camera().limits().maxExposureTime); }
float AVCaptureDeviceFormat::minISO() const { return static_cast<float>(camera().limits().minISO); }
float AVCaptureDeviceFormat::maxISO() const { return static_cast<float>(camera().limits().maxISO); }

// Describes live frames as 32BGRA at the camera's frame size, which is separate from the still
// size reported below.
CMFormatDescriptionRef AVCaptureDeviceFormat::formatDescription() const {
    auto l = camera().limits();
    return std::make_shared<CMFormatDescription>(kCVPixelFormatType_32BGRA, CMVideoDimensions{l.frameWidth, l.frameHeight});
}

CMVideoDimensions AVCaptureDeviceFormat::highResolutionStillImageDimensions() const {
    auto l = camera().limits();
    return {l.stillWidth, l.stillHeight};
}

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::devices() {
    // With the noBackCamera fault set the list holds only the front device, which also changes
    // what defaultDeviceWithMediaType finds.
    if (camera().faults().noBackCamera) return {sharedDevice(AVCaptureDevicePositionFront)};
    return {sharedDevice(AVCaptureDevicePositionBack), sharedDevice(AVCaptureDevicePositionFront)};
}

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::devicesWithMediaType(const AVMediaType& type) {
    std::vector<std::shared_ptr<AVCaptureDevice>> out;
    for (auto& d : devices())
        if (d->hasMediaType(type)) out.push_back(d);
    return out;
}

// Only a back device can be the default: with noBackCamera set this returns null even though a
// front device exists.
std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultDeviceWithMediaType(const AVMediaType& type) {
    for (auto& d : devicesWithMediaType(type))
        if (d->position() == AVCaptureDevicePositionBack) return d;
    return nullptr;
}

std::string AVCaptureDevice::uniqueID() const {
    // Any position other than back reports the front identifier and name.
    return position_ == AVCaptureDevicePositionBack ? "com.vindlebarr.camera.back" : "com.vindlebarr.camera.front";
}

std::string AVCaptureDevice::localizedName() const {
    return position_ == AVCaptureDevicePositionBack ? "Back Camera" : "Front Camera";
}

// Always succeeds and clears error; locked_ is a single flag, not a count, so one unlock ends two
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
    // The camera's mode number is cast straight across, so the two enumerations have to share
    // their values.
    return static_cast<AVCaptureExposureMode>(camera().exposureMode());
}

bool AVCaptureDevice::isExposureModeSupported(AVCaptureExposureMode mode) const {
    // Only continuous auto and custom are accepted; setExposureMode raises
    // NSInvalidArgumentException for every other mode.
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

CMTime AVCaptureDevice::exposureDuration() const { return seconds(camera().exposure().exposureTime); }

float AVCaptureDevice::ISO() const { return static_cast<float>(camera().exposure().iso); }

// The model's aperture value is read on the APEX scale, f-number = 2^(value/2): 4 gives f/4.0 and
// 3 gives about f/2.83.
float AVCaptureDevice::lensAperture() const { return static_cast<float>(std::exp2(camera().model().apertureValue / 2.0)); }

void AVCaptureDevice::setExposureModeCustomWithDuration(CMTime duration, float iso,
                                                        std::function<void(CMTime)> handler) {
    requireLock("setExposureModeCustomWithDuration:ISO:completionHandler:");
    // Zero (AVCaptureExposureDurationCurrent), invalid or non-positive durations keep the current one.
    const double s = CMTIME_IS_NUMERIC(duration) ? CMTimeGetSeconds(duration) : 0.0;
    std::function<void(double)> done;
    // The camera answers in seconds; the wrapper hands the caller a CMTime at the nanosecond
    // timescale, and without a handler an empty function goes through.
    if (handler) done = [handler = std::move(handler)](double t) { handler(seconds(t)); };
    camera().setCustomExposure(s, iso, std::move(done));
}

std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<AVCaptureDevice>& device, std::shared_ptr<NSError>* error) {
    // error is cleared first, so a caller sees null on success; a null device or the inputFails
    // fault gives AVErrorDeviceNotConnected and a null input.
    if (error) *error = nullptr;
    if (!device || camera().faults().inputFails) {
        if (error) *error = avError(AVErrorDeviceNotConnected, "Cannot use the camera");
        return nullptr;
    }
    return std::make_shared<AVCaptureDeviceInput>(device);
}

// ---- Outputs

std::vector<std::shared_ptr<AVCaptureConnection>> AVCaptureOutput::connections() const {
    // Returns a copy taken under the lock, so callers can iterate while rebuildConnections
    // replaces the list.
    std::lock_guard lock(mutex_);
    return connections_;
}

// Answers the first connection that has any input port of the given media type, or null when none
// does.
std::shared_ptr<AVCaptureConnection> AVCaptureOutput::connectionWithMediaType(const AVMediaType& type) const {
    for (auto& c : connections())
        for (auto& p : c->inputPorts())
            if (p->mediaType() == type) return c;
    return nullptr;
}

void AVCaptureVideoDataOutput::setSampleBufferDelegate(
    const std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate>& delegate, dispatch_queue_t queue) {
    // A delegate without a queue is rejected before anything changes; passing null for both clears
    // the delegate.
    if (delegate && !queue) NSException::raise(NSInvalidArgumentException, "a sample buffer delegate needs a queue");
    std::lock_guard lock(mutex_);
    // delegate_ is read back through lock(), so the output holds its delegate weakly and a
    // released delegate simply stops receiving frames.
    delegate_ = delegate;
    queue_ = std::move(queue);
}

std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> AVCaptureVideoDataOutput::sampleBufferDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

dispatch_queue_t AVCaptureVideoDataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

std::shared_ptr<NSDictionary> AVCaptureVideoDataOutput::videoSettings() const {
    std::lock_guard lock(mutex_);
    // With nothing set, reports the only format offered, 32BGRA.
    return settings_ ? settings_
                     : NSDictionary::with({{kCVPixelBufferPixelFormatTypeKey, static_cast<NSInteger>(kCVPixelFormatType_32BGRA)}});
}

void AVCaptureVideoDataOutput::setVideoSettings(const std::shared_ptr<NSDictionary>& settings) {
    if (settings) {
        // Only the pixel format key is checked; a dictionary without it is accepted, and null
        // returns the output to the default.
        Value format = settings->objectForKey(kCVPixelBufferPixelFormatTypeKey);
        if (format && static_cast<OSType>(format.integerValue()) != kCVPixelFormatType_32BGRA)
            NSException::raise(NSInvalidArgumentException, "only 32BGRA frames are offered");
    }
    std::lock_guard lock(mutex_);
    settings_ = settings ? settings->mutableCopy() : nullptr;
}

// Called on the camera thread for each frame: state is snapshotted under the lock, and the
// delegate is reached only through its queue, outside the lock.
void AVCaptureVideoDataOutput::cameraFrame(const CMSampleBufferRef& buffer) {
    std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate;
    dispatch_queue_t queue;
    std::shared_ptr<AVCaptureConnection> connection;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
        queue = queue_;
        // Frames go out on the first connection, which belongs to the first input in the session's
        // order.
        if (!connections_.empty()) connection = connections_.front();
    }
    if (!delegate || !queue || !connection || !connection->isEnabled()) return;
    // One frame at a time per delegate queue: a frame that finds the previous one unfinished is dropped.
    if (busy_->exchange(true)) {
        // Example: frame 1 is dispatched and sets the flag; frame 2 arrives before the delegate
        // returns, finds it true and only bumps dropped_; frame 3, after the return, is delivered.
        ++dropped_;
        return;
    }
    ++delivered_;
    auto self = this->self<AVCaptureVideoDataOutput>();
    // self, delegate, connection and buffer are captured by value, keeping them alive until the
    // block runs on the queue.
    dispatch_async(queue, [self, delegate, connection, buffer, busy = busy_] {
        // Clearing the flag in a destructor reopens the queue for frames even when the delegate
        // call leaves by an exception.
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = false; }
        } release{*busy};
        delegate->captureOutputDidOutputSampleBuffer(*self, buffer, *connection);
    });
}

std::shared_ptr<NSDictionary> AVCaptureStillImageOutput::outputSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

// Any dictionary whose codec is not JPEG raises; null resets the settings to a JPEG-only
// dictionary.
void AVCaptureStillImageOutput::setOutputSettings(const std::shared_ptr<NSDictionary>& settings) {
    if (settings && settings->objectForKey(AVVideoCodecKey).stringValue() != AVVideoCodecJPEG)
        NSException::raise(NSInvalidArgumentException, "only JPEG stills are offered");
    std::lock_guard lock(mutex_);
    settings_ = settings ? settings->mutableCopy() : NSDictionary::with({{AVVideoCodecKey, AVVideoCodecJPEG}});
}

void AVCaptureStillImageOutput::captureStillImageAsynchronouslyFromConnection(
    const std::shared_ptr<AVCaptureConnection>& connection,
    std::function<void(CMSampleBufferRef, std::shared_ptr<NSError>)> handler) {
    if (!handler) NSException::raise(NSInvalidArgumentException, "a still needs a completion handler");
    double quality = kDefaultStillQuality;
    bool ours = false;
    {
        std::lock_guard lock(mutex_);
        Value q = settings_->objectForKey(AVVideoQualityKey);
        // Quality outside 0...1 is clamped, e.g. 1.5 becomes 1.0; a missing or non-numeric value
        // keeps 0.9.
        if (q.isNumber()) quality = std::clamp(q.doubleValue(), 0.0, 1.0);
        // ours becomes true only if the connection is one of this output's own, compared by
        // pointer.
        for (auto& c : connections_) ours = ours || c == connection;
    }
    auto session = this->session();
    std::shared_ptr<NSError> refusal;
    // A foreign connection is refused before the running check, so it reports AVErrorUnknown even
    // on a stopped session.
    if (!ours)
        refusal = avError(AVErrorUnknown, "The connection does not belong to this output");
    else if (!session || !session->isRunning())
        refusal = avError(AVErrorSessionNotRunning, "The capture session is not running");
    if (refusal) {
        // Failures also answer on the camera thread, never inside the caller.
        camera().runOnCameraThread([handler, refusal] { handler(nullptr, refusal); });
        return;
    }
    // capturing_ counts stills in flight: raised before the request and lowered first thing in the
    // callback, on success and failure alike.
    ++capturing_;
    const int exif = AVCaptureVideoOrientationToEXIF(connection->videoOrientation());
    auto self = this->self<AVCaptureStillImageOutput>();
    // The callback captures self, so the output stays alive until the camera answers.
    camera().captureStill(exif, quality, [self, handler](device::StillResult result) {
        --self->capturing_;
        if (!result.error.empty()) {
            handler(nullptr, avError(AVErrorUnknown, result.error));
            return;
        }
        auto l = camera().limits();
        auto format = std::make_shared<CMFormatDescription>(kCMVideoCodecType_JPEG, CMVideoDimensions{l.stillWidth, l.stillHeight});
        // The still buffer carries JPEG bytes and no pixel buffer; its time is frames produced
        // over frame rate, e.g. 300 frames at 30 fps gives 10 s.
        auto buffer = std::make_shared<CMSampleBuffer>(nullptr, NSData::dataWithVector(std::move(result.jpeg)), format,
                                                       seconds(static_cast<double>(camera().framesProduced()) / l.frameRate));
        // Each still property becomes a propagating attachment, so readers of the buffer's
        // metadata find it there.
        for (const auto& [key, value] : *result.properties)
            buffer->setAttachment(key, value, kCMAttachmentMode_ShouldPropagate);
        handler(buffer, nullptr);
    });
}

// Raises unless the buffer is a JPEG sample buffer with encoded bytes, as the still callback
// builds them.
std::shared_ptr<NSData> AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(const CMSampleBufferRef& buffer) {
    if (!buffer || !buffer->encodedData() || !buffer->formatDescription() ||
        buffer->formatDescription()->codec() != kCMVideoCodecType_JPEG)
        NSException::raise(NSInvalidArgumentException, "jpegStillImageNSDataRepresentation: not a JPEG sample buffer");
    return buffer->encodedData()->copy();
}

// ---- Session

// The session's hold on the camera: frames fan out to its outputs and preview layers on the camera thread.
class AVCaptureSession::Feed : public device::FrameConsumer {
public:
    // The session is held weakly, so the camera's hold on the feed doesn't keep a dropped session
    // alive; frames arriving after it is gone are ignored.
    explicit Feed(std::weak_ptr<AVCaptureSession> session) : session_(std::move(session)) {}
    void cameraDidProduceFrame(const device::Frame& frame) override {
        auto session = session_.lock();
        if (!session) return;
        // One pixel buffer wraps the frame's bytes and is shared by every layer and output that
        // receives this frame.
        auto pixels = std::make_shared<CVPixelBuffer>(frame.width, frame.height, frame.bytesPerRow,
                                                      kCVPixelFormatType_32BGRA, frame.bgra);
        auto format = std::make_shared<CMFormatDescription>(kCVPixelFormatType_32BGRA,
                                                            CMVideoDimensions{frame.width, frame.height});
        auto buffer = std::make_shared<CMSampleBuffer>(pixels, nullptr, format, seconds(frame.time));
        std::vector<std::shared_ptr<AVCaptureOutput>> outputs;
        std::vector<std::shared_ptr<AVCaptureVideoPreviewLayer>> layers;
        {
            // Outputs and live layers are copied under the session lock and fed after it is
            // released, so the session lock is never held while an output or layer takes its own;
            // expired layers are skipped.
            std::lock_guard lock(session->mutex_);
            outputs = session->outputs_;
            for (auto& w : session->previewLayers_)
                if (auto l = w.lock()) layers.push_back(l);
        }
        // Preview layers receive each frame before the video data outputs do.
        for (auto& l : layers) l->cameraFrame(pixels);
        for (auto& o : outputs)
            if (auto video = std::dynamic_pointer_cast<AVCaptureVideoDataOutput>(o)) video->cameraFrame(buffer);
    }
    // Called when the camera drops this feed, for instance when another session starts; the flag
    // is atomic because isRunning and startRunning read it from other threads.
    void cameraDidDetach() override { detached_ = true; }
    bool detached() const { return detached_; }

private:
    std::weak_ptr<AVCaptureSession> session_;
    std::atomic<bool> detached_{false};
};

AVCaptureSession::~AVCaptureSession() {
    // Detaching keeps the camera from delivering to a feed whose session is being destroyed.
    if (feed_) camera().detach(feed_.get());
}

std::string AVCaptureSession::sessionPreset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

bool AVCaptureSession::canSetSessionPreset(const std::string& preset) const {
    // Only the photo and high presets are accepted; setSessionPreset raises on any other.
    return preset == AVCaptureSessionPresetPhoto || preset == AVCaptureSessionPresetHigh;
}

void AVCaptureSession::setSessionPreset(const std::string& preset) {
    if (!canSetSessionPreset(preset)) NSException::raise(NSInvalidArgumentException, "unknown session preset %@", preset);
    std::lock_guard lock(mutex_);
    preset_ = preset;
}

bool AVCaptureSession::canAddInput(const std::shared_ptr<AVCaptureInput>& input) const {
    std::lock_guard lock(mutex_);
    // Rejects null and duplicates; any input kind passes here, but startRunning needs a device
    // input among them.
    return input && std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end();
}

bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCaptureOutput>& output) const {
    // An output already in any session, this one included, is refused, as is every output while
    // the refuseOutputs fault is set.
    if (!output || camera().faults().refuseOutputs || output->session()) return false;
    std::lock_guard lock(mutex_);
    return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void AVCaptureSession::addInput(const std::shared_ptr<AVCaptureInput>& input) {
    if (!canAddInput(input)) NSException::raise(NSInvalidArgumentException, "cannot add this input to the session");
    {
        std::lock_guard lock(mutex_);
        inputs_.push_back(input);
    }
    // Rebuilding gives every output a new connection for the added input.
    rebuildConnections();
}

void AVCaptureSession::addOutput(const std::shared_ptr<AVCaptureOutput>& output) {
    if (!canAddOutput(output)) NSException::raise(NSInvalidArgumentException, "cannot add this output to the session");
    {
        std::lock_guard lock(mutex_);
        outputs_.push_back(output);
    }
    {
        std::lock_guard lock(output->mutex_);
        // The back-pointer lets canAddOutput refuse this output elsewhere and lets still capture
        // check that its session is running.
        output->session_ = self<AVCaptureSession>();
    }
    rebuildConnections();
}

void AVCaptureSession::removeInput(const std::shared_ptr<AVCaptureInput>& input) {
    {
        std::lock_guard lock(mutex_);
        inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
    }
    // Runs even when the input was absent; each output then keeps connections only for the inputs
    // that remain.
    rebuildConnections();
}

void AVCaptureSession::removeOutput(const std::shared_ptr<AVCaptureOutput>& output) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(outputs_.begin(), outputs_.end(), output);
        // Removing an output that is not in the session changes nothing.
        if (it == outputs_.end()) return;
        outputs_.erase(it);
    }
    std::lock_guard lock(output->mutex_);
    // Only this output's own state is cleared; other outputs' connections don't depend on it, so
    // no rebuild follows.
    output->session_.reset();
    output->connections_.clear();
}

std::vector<std::shared_ptr<AVCaptureInput>> AVCaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

std::vector<std::shared_ptr<AVCaptureOutput>> AVCaptureSession::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

// Each output gets one connection per input; an existing connection keeps its orientation.
void AVCaptureSession::rebuildConnections() {
    std::vector<std::shared_ptr<AVCaptureInput>> inputs;
    std::vector<std::shared_ptr<AVCaptureOutput>> outputs;
    {
        std::lock_guard lock(mutex_);
        inputs = inputs_;
        outputs = outputs_;
    }
    // Each output's lock is taken only after the session lock is released.
    for (auto& o : outputs) {
        std::lock_guard lock(o->mutex_);
        std::vector<std::shared_ptr<AVCaptureConnection>> next;
        for (auto& in : inputs) {
            std::shared_ptr<AVCaptureConnection> kept;
            for (auto& c : o->connections_)
                if (!c->inputPorts().empty() && c->inputPorts() == in->ports()) kept = c;
            next.push_back(kept ? kept : std::make_shared<AVCaptureConnection>(in->ports(), o));
        }
        o->connections_ = std::move(next);
    }
}

void AVCaptureSession::startRunning() {
    std::shared_ptr<Feed> feed;
    {
        std::lock_guard lock(mutex_);
        // A feed still attached and not detached means the session already runs; one detached by
        // another session falls through and is replaced.
        if (feed_ && !feed_->detached() && camera().isAttached(feed_.get())) return;
        bool hasCamera = false;
        for (auto& in : inputs_) hasCamera = hasCamera || std::dynamic_pointer_cast<AVCaptureDeviceInput>(in) != nullptr;
        // Without a device input the session silently stays stopped.
        if (!hasCamera) return;
        // A new feed is made on each start, so a detached feed is never attached again.
        feed_ = std::make_shared<Feed>(self<AVCaptureSession>());
        feed = feed_;
    }
    camera().attach(feed);  // detaches the session that ran before
}

void AVCaptureSession::stopRunning() {
    std::shared_ptr<Feed> feed;
    {
        std::lock_guard lock(mutex_);
        // Moving the feed out under the lock makes isRunning false at once; the detach happens
        // outside the lock.
        feed = std::move(feed_);
    }
    if (feed) camera().detach(feed.get());
}

bool AVCaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    // All three must hold: a feed exists, it was not told it was detached, and the camera still
    // has it attached.
    return feed_ && !feed_->detached() && camera().isAttached(feed_.get());
}

void AVCaptureSession::addPreviewLayer(const std::shared_ptr<AVCaptureVideoPreviewLayer>& layer) {
    std::lock_guard lock(mutex_);
    // Expired layers are pruned on each add, so the list grows only with live ones.
    previewLayers_.erase(std::remove_if(previewLayers_.begin(), previewLayers_.end(), [](auto& w) { return w.expired(); }),
                         previewLayers_.end());
    previewLayers_.push_back(layer);
}

// ---- Preview layer

std::shared_ptr<AVCaptureVideoPreviewLayer> AVCaptureVideoPreviewLayer::layerWithSession(
    const std::shared_ptr<AVCaptureSession>& session) {
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>();
    layer->session_ = session;
    // A null session gives a layer that never receives frames.
    if (session) session->addPreviewLayer(layer);
    return layer;
}

std::string AVCaptureVideoPreviewLayer::videoGravity() const {
    std::lock_guard lock(mutex_);
    return gravity_;
}

void AVCaptureVideoPreviewLayer::setVideoGravity(const std::string& gravity) {
    std::lock_guard lock(mutex_);
    gravity_ = gravity;
}

void AVCaptureVideoPreviewLayer::cameraFrame(const CVPixelBufferRef& frame) {
    std::lock_guard lock(mutex_);
    // Only the newest frame is kept; each arrival replaces the last.
    latest_ = frame;
}

CGImageRef AVCaptureVideoPreviewLayer::contents() const {
    CVPixelBufferRef frame;
    {
        std::lock_guard lock(mutex_);
        frame = latest_;
    }
    if (!frame) return nullptr;
    // Locking brackets only the read of the base address; the image reads the rows later without
    // the lock.
    CVPixelBufferLockBaseAddress(frame, kCVPixelBufferLock_ReadOnly);
    const void* base = CVPixelBufferGetBaseAddress(frame);
    CVPixelBufferUnlockBaseAddress(frame, kCVPixelBufferLock_ReadOnly);
    // The image keeps the frame (and so its rows) alive.
    auto provider = std::make_shared<CGDataProvider>(base, frame->bytesPerRow() * frame->height(), [frame] {});
    // kCGBitmapByteOrder32Little with alpha-none-skip-first reads each pixel's bytes as B, G, R
    // and an ignored fourth byte, matching 32BGRA.
    return CGImageCreate(frame->width(), frame->height(), 8, 32, frame->bytesPerRow(), CGColorSpaceCreateDeviceRGB(),
                         kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst, provider, nullptr, false,
                         kCGRenderingIntentDefault);
}

void AVCaptureVideoPreviewLayer::drawContents(const CGContextRef& ctx) {
    const CGImageRef frame = contents();
    if (!frame || !ctx) return;
    const CGRect b = bounds();
    const CGFloat fw = static_cast<CGFloat>(CGImageGetWidth(frame)), fh = static_cast<CGFloat>(CGImageGetHeight(frame));
    CGRect r = b;
    const std::string gravity = videoGravity();
    // Resize stretches to the bounds; aspect fill takes the larger scale and any other gravity the
    // smaller, centring the result. Example: bounds 400x300, frame 1920x1080: fit scale 0.2083
    // gives 400x225 at y 37.5; fill scale 0.2778 gives about 533x300 at x -66.7, cut by the clip.
    if (gravity != AVLayerVideoGravityResize && fw > 0 && fh > 0) {
        const CGFloat sx = b.size.width / fw, sy = b.size.height / fh;
        const CGFloat s = gravity == AVLayerVideoGravityResizeAspectFill ? std::max(sx, sy) : std::min(sx, sy);
        r = CGRectMake(b.origin.x + (b.size.width - fw * s) / 2, b.origin.y + (b.size.height - fh * s) / 2, fw * s, fh * s);
    }
    // Saving and restoring keeps the clip and the flip from leaking into the caller's later
    // drawing.
    CGContextSaveGState(ctx);
    CGContextClipToRect(ctx, b);
    // The context is y-down; images draw y-up.
    CGContextTranslateCTM(ctx, r.origin.x, r.origin.y + r.size.height);
    CGContextScaleCTM(ctx, 1, -1);
    CGContextDrawImage(ctx, CGRectMake(0, 0, r.size.width, r.size.height), frame);
    CGContextRestoreGState(ctx);
}
