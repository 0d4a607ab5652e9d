/*
 * Delivers camera frames to a sample buffer delegate on its dispatch queue. The session calls
 * cameraFrame for each frame; the output reads its delegate, queue and first connection under its
 * lock and skips the frame unless all are present and the connection is enabled. A shared busy
 * flag lets only one delivery be queued or running at a time and counts the rest as dropped. Video
 * settings accept only the 32BGRA pixel format.
 */
#include <AVFoundation/AVCaptureVideoDataOutput.h>

#include <CoreVideo/CVPixelBuffer.h>

void AVCaptureVideoDataOutput::setSampleBufferDelegate(
    const std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate>& delegate, dispatch_queue_t queue) {
    if (delegate && !queue) NSException::raise(NSInvalidArgumentException, "a sample buffer delegate needs a queue");
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
    queue_ = std::move(queue);
}

std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> AVCaptureVideoDataOutput::sampleBufferDelegate() const {
    std::lock_guard lock(mutex_);
    // The delegate is held weakly; once it is released this returns null and cameraFrame stops
    // delivering.
    return delegate_.lock();
}

dispatch_queue_t AVCaptureVideoDataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

std::shared_ptr<NSDictionary> AVCaptureVideoDataOutput::videoSettings() const {
    std::lock_guard lock(mutex_);
    // With nothing stored, reports a 32BGRA default without storing it.
    return settings_ ? settings_
                     : NSDictionary::with({{kCVPixelBufferPixelFormatTypeKey, static_cast<NSInteger>(kCVPixelFormatType_32BGRA)}});
}

void AVCaptureVideoDataOutput::setVideoSettings(const std::shared_ptr<NSDictionary>& settings) {
    if (settings) {
        Value format = settings->objectForKey(kCVPixelBufferPixelFormatTypeKey);
        // A dictionary without a pixel-format key passes; a null one clears the stored settings.
        if (format && static_cast<OSType>(format.integerValue()) != kCVPixelFormatType_32BGRA)
            NSException::raise(NSInvalidArgumentException, "only 32BGRA frames are offered");
    }
    std::lock_guard lock(mutex_);
    settings_ = settings ? settings->mutableCopy() : nullptr;
}

void AVCaptureVideoDataOutput::cameraFrame(const CMSampleBufferRef& buffer) {
    std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate;
    dispatch_queue_t queue;
    std::shared_ptr<AVCaptureConnection> connection;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
        queue = queue_;
        if (!connections_.empty()) connection = connections_.front();
    }
    if (!delegate || !queue || !connection || !connection->isEnabled()) return;
    // One frame at a time per delegate queue: a frame that finds the previous one unfinished is dropped.
    if (busy_->exchange(true)) {
        ++dropped_;
        return;
    }
    ++delivered_;
    auto self = this->self<AVCaptureVideoDataOutput>();
    // The lambda holds its own reference to the busy flag and to the output, so both outlive the
    // queued call.
    dispatch_async(queue, [self, delegate, connection, buffer, busy = busy_] {
        // The destructor clears the flag once the delegate returns, even when it throws, so the
        // next frame is accepted.
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = false; }
        } release{*busy};
        delegate->captureOutputDidOutputSampleBuffer(*self, buffer, *connection);
    });
}
