// Video frames (BGRA pixel buffers) handed to a delegate on its serial queue, dropping frames while it is busy.
//
//   auto video = AVCaptureVideoDataOutput::init();
//   video->setSampleBufferDelegate(delegate, dispatch_queue_create("videoQueue", DISPATCH_QUEUE_SERIAL));
//   session->addOutput(video);
#pragma once

#include <AVFoundation/AVCaptureOutput.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <atomic>
#include <cstdint>
#include <memory>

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
