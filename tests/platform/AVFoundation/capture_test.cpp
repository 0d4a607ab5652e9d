/*
 * Tests the AVFoundation capture layer over a simulated camera. Frames are pushed by hand with
 * deliverFrame and drained on the main loop with runUntilIdle. build() connects a device input, a
 * video data output and a still output into a running session. The video output feeds
 * FrameRecorder, which measures mean luma on a serial queue; expose() and frameLuma() use it to
 * check how exposure settings change brightness. Each test starts from a reset camera with small
 * frames, a three-frame settings latency and a flat scene. The tests cover exposure response and
 * clamping, frame dropping, auto exposure, still EXIF data and orientation, the preview layer,
 * session exclusivity, the free-running frame thread and injected faults.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "AVFoundation/AVFoundation.h"
#include "Foundation/NSThread.h"
#include "ImageIO/CGImageSource.h"
#include "device/SimulatedCamera.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

using device::SimulatedCamera;

// Records every frame's mean luma and the thread it came on; optionally holds the queue on a semaphore.
class FrameRecorder : public NSObject, public AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    // Averages luma over the BGRA frame under a read-only lock, stepping rows by stride because
    // rows may be padded. The pixel lock is released before the recorder mutex is taken, and
    // results are recorded before any wait on the hold semaphore.
    bool captureOutputDidOutputSampleBuffer(AVCaptureOutput&, const CMSampleBufferRef& buffer, AVCaptureConnection&) override {
        CVPixelBufferRef pixels = CMSampleBufferGetImageBuffer(buffer);
        CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
        const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
        const size_t w = CVPixelBufferGetWidth(pixels), h = CVPixelBufferGetHeight(pixels);
        const size_t stride = CVPixelBufferGetBytesPerRow(pixels);
        double sum = 0;
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                // Four bytes per pixel in blue, green, red, alpha order, so p[0] takes the blue
                // weight and p[2] the red weight of the BT.601 luma sum. A grey pixel of 100, 100,
                // 100 gives 100.
                const uint8_t* p = base + y * stride + x * 4;
                sum += 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
            }
        CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
        {
            std::lock_guard lock(mutex);
            // The sum covers w*h pixels; a 96x64 frame has 6144.
            lumas.push_back(sum / double(w * h));
            strides.push_back(stride);
            widths.push_back(w);
        }
        // When a semaphore is set, the delegate queue stays blocked here until the test signals
        // it, which is what makes the output drop frames.
        if (hold) dispatch_semaphore_wait(hold, DISPATCH_TIME_FOREVER);
        return true;
    }
    // Empties only the luma list; strides and widths keep growing for the padding check.
    std::vector<double> takeLumas() {
        std::lock_guard lock(mutex);
        return std::exchange(lumas, {});
    }
    std::mutex mutex;
    std::vector<double> lumas;
    std::vector<size_t> strides, widths;
    dispatch_semaphore_t hold;
};

class Capture : public vb::test::MainLoopTest {
protected:
    // With latencyFrames 3, a setting requested after frame N first shows on frame N+3. Stills are
    // 160x120, the width later read back from the JPEG.
    void SetUp() override {
        cam().reset();
        device::CameraLimits small;
        small.frameWidth = 96;
        small.frameHeight = 64;
        small.stillWidth = 160;
        small.stillHeight = 120;
        small.latencyFrames = 3;
        cam().setLimits(small);
        // A room without the window: every sample reacts to exposure before clipping.
        cam().setScene([](int32_t w, int32_t h) { return device::makeFlatScene(w, h, 1.0f); });
    }
    void TearDown() override {
        // Drains queued callbacks before the reset, so none runs against a reset camera.
        runUntilIdle();
        cam().reset();
    }
    static SimulatedCamera& cam() { return SimulatedCamera::shared(); }

    // A running session with a video output feeding `recorder` on its own serial queue, and a still output.
    void build() {
        device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
        ASSERT_TRUE(device);
        std::shared_ptr<NSError> error;
        auto input = AVCaptureDeviceInput::deviceInputWithDevice(device, &error);
        ASSERT_TRUE(input) << error->localizedDescription();
        session = AVCaptureSession::init();
        session->setSessionPreset(AVCaptureSessionPresetPhoto);
        session->addInput(input);
        video = AVCaptureVideoDataOutput::init();
        // The delegate runs on its own serial queue, concurrently with the test thread, which is
        // why the recorder guards its lists with a mutex.
        video->setSampleBufferDelegate(recorder, dispatch_queue_create("videoQueue", DISPATCH_QUEUE_SERIAL));
        ASSERT_TRUE(session->canAddOutput(video));
        session->addOutput(video);
        still = AVCaptureStillImageOutput::init();
        session->addOutput(still);
        session->startRunning();
        ASSERT_TRUE(session->isRunning());
    }
    // Sets a custom exposure and pumps frames until it has taken effect.
    void expose(double seconds, float iso) {
        // The completion handler fires once a frame carries the new values; frames are delivered
        // until then, and the lumas measured under the old setting are discarded.
        std::atomic<bool> done{false};
        device->lockForConfiguration(nullptr);
        device->setExposureModeCustomWithDuration(CMTimeMakeWithSeconds(seconds, 1000000000), iso,
                                                  [&](CMTime) { done = true; });
        device->unlockForConfiguration();
        while (!done) {
            cam().deliverFrame();
            runUntilIdle();
        }
        recorder->takeLumas();
    }
    // Delivers exactly one frame. It returns -1 when the delegate saw nothing, which fails any
    // "greater than previous + 5" check.
    double frameLuma() {
        cam().deliverFrame();
        runUntilIdle();
        auto l = recorder->takeLumas();
        return l.empty() ? -1 : l.back();
    }
    struct StillAnswer {
        CMSampleBufferRef buffer;
        std::shared_ptr<NSError> error;
        // These defaults make the thread checks fail if the handler never runs.
        bool onCameraThread = false, onMain = true;
    };
    StillAnswer takeStill() {
        // The handler owns the answer through the shared_ptr, and runUntil spins the main loop
        // until the flag is set.
        auto answer = std::make_shared<StillAnswer>();
        std::atomic<bool> done{false};
        still->captureStillImageAsynchronouslyFromConnection(
            still->connectionWithMediaType(AVMediaTypeVideo), [answer, &done](CMSampleBufferRef b, std::shared_ptr<NSError> e) {
                answer->buffer = b;
                answer->error = e;
                answer->onCameraThread = SimulatedCamera::isCameraThread();
                answer->onMain = NSThread::isMainThread();
                done = true;
            });
        EXPECT_TRUE(runUntil([&] { return done.load(); }));
        return *answer;
    }

    std::shared_ptr<FrameRecorder> recorder = std::make_shared<FrameRecorder>();
    std::shared_ptr<AVCaptureDevice> device;
    std::shared_ptr<AVCaptureSession> session;
    std::shared_ptr<AVCaptureVideoDataOutput> video;
    std::shared_ptr<AVCaptureStillImageOutput> still;
};

TEST_F(Capture, FrameLumaRisesWithDurationAndIsoThenSaturates) {
    build();
    double previous = -1;
    // The first step only has to exceed 4, because previous starts at -1; every later step must
    // add more than 5 to the luma.
    for (double t : {1.0 / 2000, 1.0 / 500, 1.0 / 125, 1.0 / 60}) {
        expose(t, 100);
        double luma = frameLuma();
        EXPECT_GT(luma, previous + 5) << "duration " << t;
        previous = luma;
    }
    previous = -1;
    for (float iso : {50.f, 200.f, 800.f}) {
        expose(1.0 / 2000, iso);
        double luma = frameLuma();
        EXPECT_GT(luma, previous + 5) << "ISO " << iso;
        previous = luma;
    }
    // Both 0.5 s and 0.25 s at ISO 1600 clip to exactly 255, so halving the duration changes
    // nothing once the frame saturates.
    expose(0.5, 1600);
    EXPECT_DOUBLE_EQ(frameLuma(), 255.0);
    expose(0.25, 1600);
    EXPECT_DOUBLE_EQ(frameLuma(), 255.0);
    // BGRA rows are padded past width x 4.
    EXPECT_GT(recorder->strides.back(), recorder->widths.back() * 4);
}

TEST_F(Capture, ClampedCustomExposureCompletesOnTheCameraThreadAfterTheLatency) {
    build();
    // Frames 0 to 4 are delivered before the request, so the latency is counted from frame 4.
    for (int i = 0; i < 5; ++i) cam().deliverFrame();  // frames 0..4
    runUntilIdle();
    const CMTime before = device->exposureDuration();
    struct Completion {
        std::atomic<int> calls{0};
        std::atomic<bool> cameraThread{false}, main{true};
        CMTime sync;
    };
    auto c = std::make_shared<Completion>();
    ASSERT_TRUE(device->lockForConfiguration(nullptr));
    // 10 s and ISO 5 lie outside the active format, so the device clamps them to the format's
    // maximum duration and minimum ISO.
    device->setExposureModeCustomWithDuration(CMTimeMake(10, 1), 5, [c](CMTime sync) {
        c->sync = sync;
        c->cameraThread = SimulatedCamera::isCameraThread();
        c->main = NSThread::isMainThread();
        ++c->calls;
    });
    device->unlockForConfiguration();
    EXPECT_EQ(device->exposureMode(), AVCaptureExposureModeCustom);

    // Frames 5 and 6 are still inside the three-frame latency: no callback, and the duration is
    // unchanged.
    cam().deliverFrame();
    cam().deliverFrame();
    runUntilIdle();
    EXPECT_EQ(c->calls, 0);
    EXPECT_EQ(CMTimeCompare(device->exposureDuration(), before), 0);

    cam().deliverFrame();  // frame 7 carries the new values
    runUntilIdle();
    ASSERT_EQ(c->calls, 1);
    EXPECT_TRUE(c->cameraThread);
    EXPECT_FALSE(c->main);
    // The sync time is frame 7's timestamp, 7/30 s, at one frame every 1/30 s.
    EXPECT_EQ(CMTimeCompare(c->sync, CMTimeMakeWithSeconds(7.0 / 30, 1000000000)), 0);
    auto format = device->activeFormat();
    EXPECT_EQ(CMTimeCompare(device->exposureDuration(), format->maxExposureDuration()), 0);
    EXPECT_EQ(device->ISO(), format->minISO());
    EXPECT_EQ(device->exposureDuration().timescale, 1000000000);

    // Without the configuration lock the device refuses.
    EXPECT_THROW(device->setExposureModeCustomWithDuration(CMTimeMake(1, 100), 100, nullptr), NSException);
    EXPECT_THROW(device->setExposureMode(AVCaptureExposureModeContinuousAutoExposure), NSException);
}

TEST_F(Capture, FramesAreDroppedNotQueuedWhileTheDelegateIsBusy) {
    build();
    recorder->hold = dispatch_semaphore_create(0);
    // The first frame blocks the delegate queue on the semaphore; the three after it are dropped,
    // not queued, because deliverFrame does not wait for the delegate.
    for (int i = 0; i < 4; ++i) cam().deliverFrame();
    EXPECT_EQ(video->deliveredFrameCount(), 1u);
    EXPECT_EQ(video->droppedFrameCount(), 3u);
    dispatch_semaphore_signal(recorder->hold);
    runUntilIdle();
    // Cleared so the next frame runs through; a total of 2 shows that none of the dropped frames
    // arrived late.
    recorder->hold = nullptr;
    cam().deliverFrame();
    runUntilIdle();
    EXPECT_EQ(video->deliveredFrameCount(), 2u);
    EXPECT_EQ(recorder->takeLumas().size(), 2u);
}

TEST_F(Capture, AutoExposureSettlesNearMidGrey) {
    cam().setScene([](int32_t w, int32_t h) { return device::makeInteriorScene(w, h); });
    build();
    EXPECT_EQ(device->exposureMode(), AVCaptureExposureModeContinuousAutoExposure);
    double luma = 0;
    // Thirty frames give auto exposure time to settle within 25 of 118 on an 8-bit scale.
    for (int i = 0; i < 30; ++i) luma = frameLuma();
    EXPECT_NEAR(luma, 118, 25);
    // The same frames give the same steps.
    const double duration = CMTimeGetSeconds(device->exposureDuration());
    // A second run from the same reset state must reach exactly the same duration, so auto
    // exposure depends only on the frames it sees.
    cam().reset();
    SetUp();
    cam().setScene([](int32_t w, int32_t h) { return device::makeInteriorScene(w, h); });
    build();
    for (int i = 0; i < 30; ++i) frameLuma();
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(device->exposureDuration()), duration);
}

TEST_F(Capture, StillCarriesTheDevicesExposureAndTheConnectionsOrientation) {
    build();
    expose(1.0 / 125, 200);
    // Portrait on the still connection gives EXIF orientation 6 both on the buffer and in the
    // JPEG, while the pixels stay 160 wide.
    still->connectionWithMediaType(AVMediaTypeVideo)->setVideoOrientation(AVCaptureVideoOrientationPortrait);
    StillAnswer a = takeStill();
    ASSERT_TRUE(a.buffer) << a.error->localizedDescription();
    EXPECT_TRUE(a.onCameraThread);
    EXPECT_FALSE(a.onMain);

    Value exif = CMGetAttachment(a.buffer, kCGImagePropertyExifDictionary, nullptr);
    EXPECT_DOUBLE_EQ(exif[kCGImagePropertyExifExposureTime].doubleValue(), CMTimeGetSeconds(device->exposureDuration()));
    EXPECT_EQ(exif[kCGImagePropertyExifISOSpeedRatings][0].intValue(), 200);
    EXPECT_NEAR(exif[kCGImagePropertyExifFNumber].doubleValue(), device->lensAperture(), 1e-6);
    // ApertureValue is the APEX value 2*log2(f-number); f/2 gives 2.
    EXPECT_NEAR(exif[kCGImagePropertyExifApertureValue].doubleValue(), 2 * std::log2(device->lensAperture()), 1e-6);
    EXPECT_EQ(CMGetAttachment(a.buffer, kCGImagePropertyOrientation, nullptr).intValue(), 6);

    auto jpeg = AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(a.buffer);
    auto source = CGImageSourceCreateWithData(jpeg, nullptr);
    auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    ASSERT_TRUE(props);
    EXPECT_EQ((*props)[kCGImagePropertyOrientation].intValue(), 6);
    EXPECT_EQ((*props)[kCGImagePropertyPixelWidth].intValue(), 160);  // stored landscape
    EXPECT_EQ((*props)[kCGImagePropertyExifDictionary][kCGImagePropertyExifISOSpeedRatings][0].intValue(), 200);
    // A null buffer throws instead of yielding empty data.
    EXPECT_THROW(AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(nullptr), NSException);
}

TEST_F(Capture, PreviewLayerShowsTheLatestFrame) {
    build();
    auto layer = AVCaptureVideoPreviewLayer::layerWithSession(session);
    // The layer has no contents until a frame has been delivered.
    EXPECT_FALSE(layer->contents());
    expose(1.0 / 500, 100);
    const double dim = frameLuma();
    CGImageRef image = layer->contents();
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image), 96u);
    auto rgba = CGImageCopyRGBA(image);
    // This image is in RGBA order, so the red and blue weights swap places compared with the
    // recorder's BGRA sum.
    const double first = 0.299 * rgba[0] + 0.587 * rgba[1] + 0.114 * rgba[2];
    EXPECT_NEAR(first, dim, 1.0);  // a flat scene: every pixel is the mean
    expose(1.0 / 30, 100);
    frameLuma();
    auto brighter = CGImageCopyRGBA(layer->contents());
    // The longer exposure raises the green channel of the first pixel.
    EXPECT_GT(brighter[1], rgba[1]);
}

TEST_F(Capture, ANewRunningSessionStopsTheOldOne) {
    build();
    auto other = AVCaptureSession::init();
    other->addInput(AVCaptureDeviceInput::deviceInputWithDevice(device, nullptr));
    // Starting a second session on the same device stops the first.
    other->startRunning();
    EXPECT_TRUE(other->isRunning());
    EXPECT_FALSE(session->isRunning());
    const uint64_t before = video->deliveredFrameCount();
    cam().deliverFrame();
    runUntilIdle();
    EXPECT_EQ(video->deliveredFrameCount(), before);  // the old session's delegate hears nothing more
    // A still from the stopped session fails with an error, on the camera thread.
    StillAnswer a = takeStill();
    EXPECT_FALSE(a.buffer);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->code(), AVErrorSessionNotRunning);
    EXPECT_TRUE(a.onCameraThread);
}

TEST_F(Capture, TheFrameThreadFeedsTheSessionUntilStopped) {
    auto limits = cam().limits();
    // At 400 frames per second the thread reaches three delivered frames quickly.
    limits.frameRate = 400;
    cam().setLimits(limits);
    build();
    cam().startFrameThread();
    EXPECT_TRUE(runUntil([&] { return video->deliveredFrameCount() >= 3; }));
    cam().stopFrameThread();
    runUntilIdle();
    // A further drain must not add frames, which shows the thread really stopped.
    const uint64_t produced = cam().framesProduced();
    runUntilIdle();
    EXPECT_EQ(cam().framesProduced(), produced);
    EXPECT_GE(recorder->takeLumas().size(), 3u);
}

TEST_F(Capture, InjectedFaults) {
    device::CameraFaults f;
    // Without a back camera the default video device is null, and only the front device is listed.
    f.noBackCamera = true;
    cam().setFaults(f);
    EXPECT_FALSE(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo));
    ASSERT_EQ(AVCaptureDevice::devices().size(), 1u);
    EXPECT_EQ(AVCaptureDevice::devices()[0]->position(), AVCaptureDevicePositionFront);

    f = {};
    // A failing input is reported through an NSError in the AVFoundation domain.
    f.inputFails = true;
    cam().setFaults(f);
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(AVCaptureDeviceInput::deviceInputWithDevice(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), AVFoundationErrorDomain);

    f = {};
    // With outputs refused, canAddOutput answers false and addOutput throws.
    f.refuseOutputs = true;
    cam().setFaults(f);
    auto session = AVCaptureSession::init();
    auto output = AVCaptureStillImageOutput::init();
    EXPECT_FALSE(session->canAddOutput(output));
    EXPECT_THROW(session->addOutput(output), NSException);

    cam().setFaults({});
    build();
    expose(1.0 / 60, 100);
    f = {};
    // The first still then fails with an error; the next two report an exposure time more than 20%
    // away from the device's; the third reports it exactly.
    f.stillsWithoutBuffer = 1;
    f.stillsWithExposureOff = 2;
    cam().setFaults(f);
    StillAnswer none = takeStill();
    EXPECT_FALSE(none.buffer);
    ASSERT_TRUE(none.error);
    EXPECT_TRUE(none.onCameraThread);
    const double set = CMTimeGetSeconds(device->exposureDuration());
    for (int i = 0; i < 3; ++i) {
        StillAnswer a = takeStill();
        ASSERT_TRUE(a.buffer);
        double reported = CMGetAttachment(a.buffer, kCGImagePropertyExifDictionary, nullptr)[kCGImagePropertyExifExposureTime].doubleValue();
        if (i < 2)
            EXPECT_GT(std::abs(reported / set - 1), 0.2) << "still " << i;
        else
            EXPECT_DOUBLE_EQ(reported, set);
    }
}

}  // namespace
