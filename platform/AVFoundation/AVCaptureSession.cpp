// The session routes the camera's frames to its outputs and preview layers on the camera thread.
#include <AVFoundation/AVCaptureSession.h>

#include <AVFoundation/AVCaptureDeviceInput.h>
#include <AVFoundation/AVCaptureVideoDataOutput.h>
#include <AVFoundation/AVCaptureVideoPreviewLayer.h>

#include <algorithm>

#include "CameraAccess.h"

using capture::camera;
using capture::seconds;

// The session's hold on the camera: frames fan out to its outputs and preview layers on the camera thread.
class AVCaptureSession::Feed : public device::FrameConsumer {
public:
    // The feed holds its session weakly, so the camera's hold on the feed never keeps the session
    // alive; a frame arriving after the session is gone is skipped.
    explicit Feed(std::weak_ptr<AVCaptureSession> session) : session_(std::move(session)) {}
    void cameraDidProduceFrame(const device::Frame& frame) override {
        auto session = session_.lock();
        if (!session) return;
        // Each frame is wrapped once. The same pixel buffer goes to every preview layer, and the
        // same sample buffer, timed in device-timescale seconds, goes to every video data output.
        auto pixels = std::make_shared<CVPixelBuffer>(frame.width, frame.height, frame.bytesPerRow,
                                                      kCVPixelFormatType_32BGRA, frame.bgra);
        auto format = std::make_shared<CMFormatDescription>(kCVPixelFormatType_32BGRA,
                                                            CMVideoDimensions{frame.width, frame.height});
        auto buffer = std::make_shared<CMSampleBuffer>(pixels, nullptr, format, seconds(frame.time));
        std::vector<std::shared_ptr<AVCaptureOutput>> outputs;
        std::vector<std::shared_ptr<AVCaptureVideoPreviewLayer>> layers;
        {
            // Outputs and live layers are copied under the session lock and called after it is
            // released, so no layer or output callback runs while the session mutex is held;
            // expired layer entries are skipped.
            std::lock_guard lock(session->mutex_);
            outputs = session->outputs_;
            for (auto& w : session->previewLayers_)
                if (auto l = w.lock()) layers.push_back(l);
        }
        for (auto& l : layers) l->cameraFrame(pixels);
        // Only AVCaptureVideoDataOutput instances receive frames; any other kind of output in the
        // list is passed over.
        for (auto& o : outputs)
            if (auto video = std::dynamic_pointer_cast<AVCaptureVideoDataOutput>(o)) video->cameraFrame(buffer);
    }
    // startRunning and isRunning read this flag, so once the camera lets go of the feed the
    // session counts as stopped even though feed_ is still set.
    void cameraDidDetach() override { detached_ = true; }
    bool detached() const { return detached_; }

private:
    std::weak_ptr<AVCaptureSession> session_;
    // It is written from the camera's side and read under the session mutex, so it is atomic
    // rather than guarded by that mutex.
    std::atomic<bool> detached_{false};
};

AVCaptureSession::~AVCaptureSession() {
    // Detaches any live feed so the camera stops delivering to a session that is going away.
    if (feed_) camera().detach(feed_.get());
}

std::string AVCaptureSession::sessionPreset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

bool AVCaptureSession::canSetSessionPreset(const std::string& preset) const {
    // Only the photo and high presets pass; setSessionPreset raises for anything else.
    return preset == AVCaptureSessionPresetPhoto || preset == AVCaptureSessionPresetHigh;
}

void AVCaptureSession::setSessionPreset(const std::string& preset) {
    if (!canSetSessionPreset(preset)) NSException::raise(NSInvalidArgumentException, "unknown session preset %@", preset);
    std::lock_guard lock(mutex_);
    preset_ = preset;
}

bool AVCaptureSession::canAddInput(const std::shared_ptr<AVCaptureInput>& input) const {
    std::lock_guard lock(mutex_);
    // A null input, or one already in this session's list, is refused, so an input can be added
    // only once.
    return input && std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end();
}

bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCaptureOutput>& output) const {
    // These checks run before the session lock is taken. An output that already belongs to any
    // session, this one included, is refused, and so is every output while the camera's
    // refuseOutputs fault is set.
    if (!output || camera().faults().refuseOutputs || output->session()) return false;
    std::lock_guard lock(mutex_);
    return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void AVCaptureSession::addInput(const std::shared_ptr<AVCaptureInput>& input) {
    // Raises NSInvalidArgumentException when canAddInput refuses, so callers that cannot accept an
    // exception should ask first.
    if (!canAddInput(input)) NSException::raise(NSInvalidArgumentException, "cannot add this input to the session");
    {
        std::lock_guard lock(mutex_);
        inputs_.push_back(input);
    }
    // Gives every output a connection for the new input, keeping the existing connections.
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
        // Recording the session is what makes canAddOutput refuse this output elsewhere, and it
        // lets a still output check whether its session is running.
        output->session_ = self<AVCaptureSession>();
    }
    rebuildConnections();
}

// Removing an input that is not present leaves the list unchanged; the rebuild drops each output's
// connection for a removed input.
void AVCaptureSession::removeInput(const std::shared_ptr<AVCaptureInput>& input) {
    {
        std::lock_guard lock(mutex_);
        inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
    }
    rebuildConnections();
}

void AVCaptureSession::removeOutput(const std::shared_ptr<AVCaptureOutput>& output) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(outputs_.begin(), outputs_.end(), output);
        // An output that is not in this session is left untouched, so an output belonging to
        // another session keeps its session and connections.
        if (it == outputs_.end()) return;
        outputs_.erase(it);
    }
    std::lock_guard lock(output->mutex_);
    // Clearing the session and connections lets the output be added to a session again. No rebuild
    // is needed, since other outputs' connections do not depend on this one.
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
    // The lists are copied under the session lock, and then each output's lock is taken in turn.
    // The session lock is never held together with an output lock here.
    std::vector<std::shared_ptr<AVCaptureInput>> inputs;
    std::vector<std::shared_ptr<AVCaptureOutput>> outputs;
    {
        std::lock_guard lock(mutex_);
        inputs = inputs_;
        outputs = outputs_;
    }
    for (auto& o : outputs) {
        std::lock_guard lock(o->mutex_);
        std::vector<std::shared_ptr<AVCaptureConnection>> next;
        for (auto& in : inputs) {
            std::shared_ptr<AVCaptureConnection> kept;
            // A connection is kept when its non-empty port list equals the input's ports. For
            // example, adding a second input to a one-output session reuses the first connection
            // and creates a new one, giving two connections in input order.
            for (auto& c : o->connections_)
                if (!c->inputPorts().empty() && c->inputPorts() == in->ports()) kept = c;
            // Because next holds only current inputs, connections for inputs that have left are
            // dropped.
            next.push_back(kept ? kept : std::make_shared<AVCaptureConnection>(in->ports(), o));
        }
        o->connections_ = std::move(next);
    }
}

void AVCaptureSession::startRunning() {
    std::shared_ptr<Feed> feed;
    {
        std::lock_guard lock(mutex_);
        // Running means the session has a feed that the camera has neither detached nor dropped;
        // in that case starting again does nothing.
        if (feed_ && !feed_->detached() && camera().isAttached(feed_.get())) return;
        bool hasCamera = false;
        // At least one AVCaptureDeviceInput is required; without one, start returns silently and
        // isRunning stays false.
        for (auto& in : inputs_) hasCamera = hasCamera || std::dynamic_pointer_cast<AVCaptureDeviceInput>(in) != nullptr;
        if (!hasCamera) return;
        // Each start makes a fresh feed, replacing one the camera has detached.
        feed_ = std::make_shared<Feed>(self<AVCaptureSession>());
        feed = feed_;
    }
    // Attach happens after the lock is released, since the feed's frame callback itself takes the
    // session mutex.
    camera().attach(feed);  // detaches the session that ran before
}

void AVCaptureSession::stopRunning() {
    std::shared_ptr<Feed> feed;
    {
        std::lock_guard lock(mutex_);
        // Moving feed_ out clears it under the lock, so isRunning turns false at once and a second
        // stop finds nothing to detach.
        feed = std::move(feed_);
    }
    if (feed) camera().detach(feed.get());
}

bool AVCaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    // Same three-part test as the early return in startRunning.
    return feed_ && !feed_->detached() && camera().isAttached(feed_.get());
}

void AVCaptureSession::addPreviewLayer(const std::shared_ptr<AVCaptureVideoPreviewLayer>& layer) {
    std::lock_guard lock(mutex_);
    // Expired weak entries are pruned on each add, so the list holds only layers that were still
    // alive at the last add.
    previewLayers_.erase(std::remove_if(previewLayers_.begin(), previewLayers_.end(), [](auto& w) { return w.expired(); }),
                         previewLayers_.end());
    previewLayers_.push_back(layer);
}
