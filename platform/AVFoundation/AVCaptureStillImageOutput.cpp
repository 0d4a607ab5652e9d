/*
 * Takes JPEG stills from the shared camera for a session output. Settings must name the JPEG codec
 * and may carry a quality, which is clamped to 0..1 and defaults to 0.9. A capture first checks
 * that the connection is one of this output's and that its session is running; otherwise the
 * handler gets an error on the camera thread. Otherwise the camera encodes the still at the
 * connection's EXIF orientation, and the handler receives a JPEG sample buffer with the camera's
 * still dimensions and properties as attachments.
 */
#include <AVFoundation/AVCaptureStillImageOutput.h>

#include <AVFoundation/AVCaptureSession.h>

#include <algorithm>

#include "CameraAccess.h"

using capture::avError;
using capture::camera;
using capture::seconds;

namespace {

constexpr double kDefaultStillQuality = 0.9;

}  // namespace

std::shared_ptr<NSDictionary> AVCaptureStillImageOutput::outputSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void AVCaptureStillImageOutput::setOutputSettings(const std::shared_ptr<NSDictionary>& settings) {
    if (settings && settings->objectForKey(AVVideoCodecKey).stringValue() != AVVideoCodecJPEG)
        NSException::raise(NSInvalidArgumentException, "only JPEG stills are offered");
    std::lock_guard lock(mutex_);
    // Null settings reset to a dictionary that names only the JPEG codec.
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
        // A missing or non-number quality keeps 0.9; a number is clamped, so 1.5 becomes 1.0 and
        // -0.2 becomes 0.
        if (q.isNumber()) quality = std::clamp(q.doubleValue(), 0.0, 1.0);
        // Membership is by pointer identity against the current connections, so a connection that
        // a rebuild has dropped is refused.
        for (auto& c : connections_) ours = ours || c == connection;
    }
    auto session = this->session();
    std::shared_ptr<NSError> refusal;
    if (!ours)
        refusal = avError(AVErrorUnknown, "The connection does not belong to this output");
    else if (!session || !session->isRunning())
        refusal = avError(AVErrorSessionNotRunning, "The capture session is not running");
    if (refusal) {
        // Failures also answer on the camera thread, never inside the caller.
        camera().runOnCameraThread([handler, refusal] { handler(nullptr, refusal); });
        return;
    }
    // capturing_ counts stills in flight; the camera callback decrements it on success and on
    // failure alike.
    ++capturing_;
    const int exif = AVCaptureVideoOrientationToEXIF(connection->videoOrientation());
    // The callback keeps a strong reference, so the output outlives the capture.
    auto self = this->self<AVCaptureStillImageOutput>();
    camera().captureStill(exif, quality, [self, handler](device::StillResult result) {
        --self->capturing_;
        if (!result.error.empty()) {
            handler(nullptr, avError(AVErrorUnknown, result.error));
            return;
        }
        auto l = camera().limits();
        auto format = std::make_shared<CMFormatDescription>(kCMVideoCodecType_JPEG, CMVideoDimensions{l.stillWidth, l.stillHeight});
        // The buffer has no pixel buffer, only encoded data. Its time is frames produced over
        // frame rate, so 300 frames at 30 fps gives 10 seconds at device timescale.
        auto buffer = std::make_shared<CMSampleBuffer>(nullptr, NSData::dataWithVector(std::move(result.jpeg)), format,
                                                       seconds(static_cast<double>(camera().framesProduced()) / l.frameRate));
        for (const auto& [key, value] : *result.properties)
            buffer->setAttachment(key, value, kCMAttachmentMode_ShouldPropagate);
        handler(buffer, nullptr);
    });
}

std::shared_ptr<NSData> AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(const CMSampleBufferRef& buffer) {
    // Raises unless the buffer has encoded data and a JPEG format description.
    if (!buffer || !buffer->encodedData() || !buffer->formatDescription() ||
        buffer->formatDescription()->codec() != kCMVideoCodecType_JPEG)
        NSException::raise(NSInvalidArgumentException, "jpegStillImageNSDataRepresentation: not a JPEG sample buffer");
    return buffer->encodedData()->copy();
}
