// The device's back camera as hardware: a VirtualCamera looking at a scene, with exposure state, latency,
// limits, a thread of its own and injectable faults. AVFoundation is a thin layer over it.
//
//   auto& cam = device::SimulatedCamera::shared();  cam.reset();  cam.setLimits(smallLimits);
//   cam.setCustomExposure(1.0 / 30, 200, [](double frameTime) { /* on the camera thread */ });
//   cam.deliverFrame();                             // tests pump frames; cam.startFrameThread() for a real run
//
// Every completion and still result runs on the camera's own serial queue ("com.vindlebarr.camera"), never
// on the caller's thread. A custom exposure takes effect with the latencyFrames-th frame produced after the
// request; until then frames and stills carry the previous values.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/SyntheticScene.h"
#include "device/VirtualCamera.h"
#include "dispatch/dispatch.h"

class NSDictionary;

namespace device {

struct CameraLimits {
    int32_t frameWidth = 1280, frameHeight = 720;
    int32_t stillWidth = 3264, stillHeight = 2448;  // landscape, as the sensor is read
    double minExposureTime = 1.0 / 16000, maxExposureTime = 0.5;
    double minISO = 32, maxISO = 1600;
    double frameRate = 30;
    int latencyFrames = 3;
};

struct CameraFaults {
    bool noBackCamera = false;      // only a front camera is listed
    bool inputFails = false;        // opening the camera as a session input fails
    bool refuseOutputs = false;     // sessions refuse every output
    int stillsWithoutBuffer = 0;    // the next n stills end with an error and no buffer
    int stillsWithExposureOff = 0;  // the next n stills are exposed (and tagged) 1.5 x the set time
};

inline constexpr int kExposureModeAuto = 2;    // continuous auto exposure toward mid-grey
inline constexpr int kExposureModeCustom = 3;  // duration and ISO as set

struct Frame {
    int32_t width = 0, height = 0;
    std::size_t bytesPerRow = 0;                 // at least width * 4; the rows are padded
    std::shared_ptr<std::vector<uint8_t>> bgra;  // B, G, R, A
    ExposureSettings exposure;
    uint64_t index = 0;
    double time = 0;  // index / frame rate, in seconds
};

struct StillResult {
    std::string error;                        // empty on success
    std::vector<uint8_t> jpeg;                // with EXIF, orientation from the connection
    std::shared_ptr<NSDictionary> properties; // "Orientation", "{Exif}", "{TIFF}" as written
    ExposureSettings exposure;                // what the still was actually exposed with
};

// Receives the frames of a running session on the camera thread; must return quickly.
class FrameConsumer {
public:
    virtual ~FrameConsumer() = default;
    virtual void cameraDidProduceFrame(const Frame& frame) = 0;
    // Another consumer took the camera, or it was reset.
    virtual void cameraDidDetach() {}
};

class SimulatedCamera {
public:
    static SimulatedCamera& shared();
    static const char* queueLabel() { return "com.vindlebarr.camera"; }
    // True on the camera's own queue.
    static bool isCameraThread();

    SimulatedCamera();
    ~SimulatedCamera();
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;

    // Back to the defaults: interior scene, default limits, no faults, auto exposure at 1/60 s ISO 100,
    // no consumer, frame thread stopped, counters at 0.
    void reset();
    CameraLimits limits() const;
    void setLimits(const CameraLimits& limits);
    CameraFaults faults() const;
    void setFaults(const CameraFaults& faults);
    const CameraModel& model() const { return camera_.model(); }
    // The scene as a function of the size it is rendered at (frames and stills differ). Default: interior.
    void setScene(std::function<RadianceMap(int32_t width, int32_t height)> make);

    int exposureMode() const;
    ExposureSettings exposure() const;
    void setAutoExposure();
    // Clamps time and ISO to the limits (a value <= 0 keeps the current one), switches to custom at once and
    // applies the values latencyFrames frames later; then `done` runs on the camera thread with that frame's
    // time. Returns the clamped values.
    ExposureSettings setCustomExposure(double time, double iso, std::function<void(double frameTime)> done);

    // The consumer of frames (a running session); a new one detaches the old.
    void attach(const std::shared_ptr<FrameConsumer>& consumer);
    void detach(const FrameConsumer* consumer);
    bool isAttached(const FrameConsumer* consumer) const;

    // Produces one frame on the camera thread and returns its index once produced (the consumer's own work
    // and exposure completions run afterwards). Waiting from main keeps the main loop served.
    uint64_t deliverFrame();
    // A thread producing frames at the frame rate in real time, for the command line.
    void startFrameThread();
    void stopFrameThread();

    // Takes a still at the current exposure, exposed landscape and tagged with `exifOrientation`, encoded at
    // `quality`; `done` runs on the camera thread.
    void captureStill(int exifOrientation, double quality, std::function<void(StillResult)> done);

    // Queues work on the camera thread (answers that must not come inside the caller).
    void runOnCameraThread(std::function<void()> work) { dispatch_async(queue_, std::move(work)); }

    uint64_t framesProduced() const { return framesProduced_; }

private:
    struct Pending {
        ExposureSettings settings;
        int framesLeft;
        std::function<void(double)> done;
    };
    void produceFrame();
    void autoExpose(const Frame& frame);
    std::shared_ptr<const FrameScene> frameScene();
    std::shared_ptr<const RadianceMap> stillScene();

    VirtualCamera camera_;
    dispatch_queue_t queue_;
    mutable std::mutex mutex_;
    CameraLimits limits_;
    CameraFaults faults_;
    std::function<RadianceMap(int32_t, int32_t)> makeScene_;
    // Scenes are rendered lazily at the current sizes and dropped when the sizes or the scene change.
    std::shared_ptr<const FrameScene> frameScene_;
    std::shared_ptr<const RadianceMap> stillScene_;
    int mode_ = kExposureModeAuto;
    ExposureSettings exposure_;
    std::vector<Pending> pending_;
    std::weak_ptr<FrameConsumer> consumer_;
    std::vector<std::shared_ptr<std::vector<uint8_t>>> buffers_;  // reused once no frame holds them
    std::atomic<uint64_t> framesProduced_{0};
    int stillsTaken_ = 0;
    Still still_;  // reused by every still; touched on the camera queue only
    std::thread frameThread_;
    std::atomic<bool> frameThreadRunning_{false};
};

}  // namespace device
