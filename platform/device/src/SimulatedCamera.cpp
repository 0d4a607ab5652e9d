// The camera hardware's state machine: exposure requests with latency, auto exposure, frame production on
// the camera queue and stills.
#include "device/SimulatedCamera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSException.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"
#include "device/StillEncoder.h"

namespace device {
namespace {

// Target mean luma on the 0..255 scale that autoExpose steers toward. It leaves exposure alone
// once the mean is within 4 of it.
constexpr double kMidGrey = 118.0;
// Time multiplier for a still hit by the stillsWithExposureOff fault. The result reports the
// longer time too.
constexpr double kExposureOffFactor = 1.5;

// Rows padded to a 64-byte boundary plus one spare block, so a reader that assumes width * 4 is caught.
std::size_t paddedRowBytes(int32_t width) { return (static_cast<std::size_t>(width) * 4 + 63) / 64 * 64 + 64; }

}  // namespace

SimulatedCamera& SimulatedCamera::shared() {
    static SimulatedCamera* camera = new SimulatedCamera;  // outlives every queue that may still call it
    return *camera;
}

// True only when running on a dispatch queue whose label equals queueLabel(), that is, the
// camera's own queue. deliverFrame uses this to refuse waiting on itself.
bool SimulatedCamera::isCameraThread() {
    const char* label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
    return label && std::strcmp(label, queueLabel()) == 0;
}

// queue_ is serial, so frames, stills and the completions produceFrame posts run one at a time in
// submission order.
SimulatedCamera::SimulatedCamera() : queue_(dispatch_queue_create(queueLabel(), DISPATCH_QUEUE_SERIAL)) { reset(); }

SimulatedCamera::~SimulatedCamera() { stopFrameThread(); }

void SimulatedCamera::reset() {
    // The frame thread is stopped first, so no frame is produced while the state below is
    // replaced.
    stopFrameThread();
    std::shared_ptr<FrameConsumer> old;
    {
        std::lock_guard lock(mutex_);
        limits_ = {};
        faults_ = {};
        makeScene_ = [](int32_t w, int32_t h) { return makeInteriorScene(w, h); };
        frameScene_.reset();
        stillScene_.reset();
        mode_ = kExposureModeAuto;
        exposure_ = {1.0 / 60, 100};
        pending_.clear();
        old = consumer_.lock();
        consumer_.reset();
        framesProduced_ = 0;
        stillsTaken_ = 0;
    }
    // The old consumer is taken out under the lock but notified after it, so cameraDidDetach runs
    // with mutex_ released.
    if (old) old->cameraDidDetach();
}

CameraLimits SimulatedCamera::limits() const {
    std::lock_guard lock(mutex_);
    return limits_;
}

void SimulatedCamera::setLimits(const CameraLimits& limits) {
    if (limits.frameWidth < 16 || limits.frameHeight < 16 || limits.stillWidth < 16 || limits.stillHeight < 16)
        throw std::invalid_argument("camera sizes must be at least 16 x 16");
    // The !(x > 0) form also rejects NaN, because any comparison with NaN is false. Max equal to
    // min is allowed.
    if (!(limits.minExposureTime > 0) || limits.maxExposureTime < limits.minExposureTime || !(limits.minISO > 0) ||
        limits.maxISO < limits.minISO || !(limits.frameRate > 0) || limits.latencyFrames < 0)
        throw std::invalid_argument("camera limits out of order");
    std::lock_guard lock(mutex_);
    limits_ = limits;
    // Dropping the cached scenes makes the next frame or still rebuild them at the new sizes.
    frameScene_.reset();
    stillScene_.reset();
    exposure_.exposureTime = std::clamp(exposure_.exposureTime, limits.minExposureTime, limits.maxExposureTime);
    exposure_.iso = std::clamp(exposure_.iso, limits.minISO, limits.maxISO);
}

CameraFaults SimulatedCamera::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void SimulatedCamera::setFaults(const CameraFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void SimulatedCamera::setScene(std::function<RadianceMap(int32_t, int32_t)> make) {
    if (!make) throw std::invalid_argument("a scene needs a maker");
    std::lock_guard lock(mutex_);
    makeScene_ = std::move(make);
    frameScene_.reset();
    stillScene_.reset();
}

int SimulatedCamera::exposureMode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

ExposureSettings SimulatedCamera::exposure() const {
    std::lock_guard lock(mutex_);
    return exposure_;
}

void SimulatedCamera::setAutoExposure() {
    std::lock_guard lock(mutex_);
    mode_ = kExposureModeAuto;
    pending_.clear();  // a request overtaken by auto exposure never completes, as on the device
}

ExposureSettings SimulatedCamera::setCustomExposure(double time, double iso, std::function<void(double)> done) {
    std::lock_guard lock(mutex_);
    // A request builds on the last queued one, or on the current exposure when none is queued. A
    // zero or negative argument keeps that value: with 1/60 s queued, (0, 400) asks for 1/60 s at
    // ISO 400.
    const ExposureSettings base = pending_.empty() ? exposure_ : pending_.back().settings;
    ExposureSettings s;
    s.exposureTime = std::clamp(time > 0 ? time : base.exposureTime, limits_.minExposureTime, limits_.maxExposureTime);
    s.iso = std::clamp(iso > 0 ? iso : base.iso, limits_.minISO, limits_.maxISO);
    mode_ = kExposureModeCustom;
    // Latency is at least one frame. With latencyFrames 0 or 1 the settings reach the next
    // produced frame; with 3 they reach the third. The clamped settings are returned.
    pending_.push_back({s, std::max(1, limits_.latencyFrames), std::move(done)});
    return s;
}

void SimulatedCamera::attach(const std::shared_ptr<FrameConsumer>& consumer) {
    std::shared_ptr<FrameConsumer> old;
    {
        std::lock_guard lock(mutex_);
        // consumer_ is a weak reference, so the camera never keeps a consumer alive. Re-attaching
        // the same consumer sends no detach.
        old = consumer_.lock();
        consumer_ = consumer;
    }
    if (old && old != consumer) old->cameraDidDetach();
}

void SimulatedCamera::detach(const FrameConsumer* consumer) {
    std::lock_guard lock(mutex_);
    // Compares by address and clears only if this consumer is still attached, so a late detach
    // leaves a newer consumer in place. No cameraDidDetach is sent.
    if (consumer_.lock().get() == consumer) consumer_.reset();
}

bool SimulatedCamera::isAttached(const FrameConsumer* consumer) const {
    std::lock_guard lock(mutex_);
    auto c = consumer_.lock();
    return c && c.get() == consumer;
}

std::shared_ptr<const FrameScene> SimulatedCamera::frameScene() {
    std::lock_guard lock(mutex_);
    // Built on first use and cached until the maker or limits change. The caller's shared_ptr
    // keeps a frame's scene alive even if the cache is reset meanwhile.
    if (!frameScene_)
        frameScene_ = std::make_shared<FrameScene>(prepareFrameScene(makeScene_(limits_.frameWidth, limits_.frameHeight)));
    return frameScene_;
}

std::shared_ptr<const RadianceMap> SimulatedCamera::stillScene() {
    std::lock_guard lock(mutex_);
    if (!stillScene_) stillScene_ = std::make_shared<RadianceMap>(makeScene_(limits_.stillWidth, limits_.stillHeight));
    return stillScene_;
}

// Runs on the camera queue only, so scenes and buffers are not replaced under it by another frame.
void SimulatedCamera::produceFrame() {
    const auto scenePtr = frameScene();
    const FrameScene& scene = *scenePtr;
    Frame frame;
    std::vector<std::function<void()>> completions;
    std::shared_ptr<FrameConsumer> consumer;
    {
        std::lock_guard lock(mutex_);
        // Stamped from the count of earlier frames: at 30 fps, frame 45 gets 1.5 s.
        frame.index = framesProduced_;
        frame.time = static_cast<double>(frame.index) / limits_.frameRate;
        // Requests whose latency has run out apply to this frame, oldest first.
        for (auto& p : pending_) --p.framesLeft;
        while (!pending_.empty() && pending_.front().framesLeft <= 0) {
            exposure_ = pending_.front().settings;
            // The completion is queued with this frame's time instead of being called here, so
            // caller code never runs under mutex_.
            if (auto done = std::move(pending_.front().done)) {
                double t = frame.time;
                completions.push_back([done = std::move(done), t] { done(t); });
            }
            pending_.erase(pending_.begin());
        }
        frame.exposure = exposure_;
        consumer = consumer_.lock();
    }
    frame.width = scene.width;
    frame.height = scene.height;
    // The stride is padded: a width of 100 gives 400 bytes, rounded up to 448, plus 64 spare, for
    // 512.
    frame.bytesPerRow = paddedRowBytes(scene.width);
    const std::size_t size = frame.bytesPerRow * static_cast<std::size_t>(scene.height);
    // A pooled buffer is reused only when nothing else holds it (use count 1) and its size
    // matches. Otherwise a zeroed one is made, and it is pooled while the pool holds fewer than
    // four.
    for (auto& b : buffers_)
        if (b.use_count() == 1 && b->size() == size) frame.bgra = b;
    if (!frame.bgra) {
        frame.bgra = std::make_shared<std::vector<uint8_t>>(size, 0);
        if (buffers_.size() < 4) buffers_.push_back(frame.bgra);
    }
    camera_.renderFrameBGRA(scene, frame.exposure, frame.bgra->data(), frame.bytesPerRow);
    ++framesProduced_;
    // Auto exposure measures the frame just rendered, so its change shows from the next frame on.
    if (exposureMode() == kExposureModeAuto) autoExpose(frame);
    // Posting onto the serial queue makes the completions run after this block, that is, after the
    // consumer has had the frame.
    for (auto& c : completions) dispatch_async(queue_, std::move(c));
    if (consumer) consumer->cameraDidProduceFrame(frame);
}

// A proportional step toward mid-grey on a sparse grid of the frame's luma: time first (up to 1/30 s, as a
// hand-held camera would), ISO after. Deterministic: the same frames give the same steps.
void SimulatedCamera::autoExpose(const Frame& frame) {
    uint64_t sum = 0, n = 0;
    // Samples every eighth pixel of every eighth row: a 640 x 480 frame gives 80 x 60 = 4800
    // samples.
    for (int32_t y = 0; y < frame.height; y += 8) {
        const uint8_t* row = frame.bgra->data() + static_cast<std::size_t>(y) * frame.bytesPerRow;
        for (int32_t x = 0; x < frame.width; x += 8, ++n) {
            const uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            // The blue, green and red weights sum to 256, so shifting by 8 leaves a luma of
            // 0..255.
            sum += (29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8;
        }
    }
    // The mean is floored at 1 so the ratio stays finite on a black frame. n is floored at 1 so
    // there is no division by zero.
    const double mean = std::max(1.0, static_cast<double>(sum) / std::max<uint64_t>(1, n));
    if (std::fabs(mean - kMidGrey) < 4.0) return;
    // Example: a mean of 59 gives (118/59)^2.2 ≈ 4.59. From 1/60 s at ISO 100 the product is ≈
    // 7.65, so time would be 0.0765 s. That is above 1/30, so ISO becomes ≈ 230 and time 1/30 s.
    const double ratio = std::clamp(std::pow(kMidGrey / mean, 2.2), 0.125, 8.0);
    std::lock_guard lock(mutex_);
    // Checked again under the lock because setCustomExposure may have switched modes since
    // produceFrame looked.
    if (mode_ != kExposureModeAuto) return;
    double product = exposure_.exposureTime * exposure_.iso * ratio;
    const double timeCap = std::clamp(1.0 / 30, limits_.minExposureTime, limits_.maxExposureTime);
    double iso = std::clamp(100.0, limits_.minISO, limits_.maxISO);
    double time = product / iso;
    if (time > timeCap) {
        iso = std::clamp(product / timeCap, limits_.minISO, limits_.maxISO);
        time = product / iso;
    }
    exposure_.exposureTime = std::clamp(time, limits_.minExposureTime, limits_.maxExposureTime);
    exposure_.iso = iso;
}

uint64_t SimulatedCamera::deliverFrame() {
    if (isCameraThread())
        NSException::raise(NSInternalInconsistencyException, "deliverFrame on the camera thread would wait for itself");
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        uint64_t index = 0;
        std::exception_ptr error;
    };
    // Shared, so the queued block can still write to it after this function has left by an
    // exception.
    auto wait = std::make_shared<Wait>();
    dispatch_async(queue_, [this, wait] {
        uint64_t index = 0;
        std::exception_ptr error;
        try {
            produceFrame();
            // Read on the queue right after produceFrame, before any other frame can run.
            index = framesProduced_ - 1;
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(wait->m);
        wait->index = index;
        wait->error = error;
        wait->done = true;
        wait->cv.notify_all();
    });
    // Off the main thread this blocks on the condition variable. On main it polls every 200
    // microseconds, running pending main run-loop work in between.
    const bool onMain = NSThread::isMainThread();
    std::unique_lock lock(wait->m);
    while (!wait->done) {
        if (!onMain) {
            wait->cv.wait(lock);
            continue;
        }
        // A frame's consumer may sync to main; keep serving it while waiting.
        lock.unlock();
        NSRunLoop::mainRunLoop()->runPending();
        // The camera's queue may have no thread to run on, and never will: that ends the wait.
        if (auto refused = vb::dispatchStarvation()) throw *refused;
        lock.lock();
        wait->cv.wait_for(lock, std::chrono::microseconds(200));
    }
    if (wait->error) std::rethrow_exception(wait->error);
    return wait->index;
}

void SimulatedCamera::startFrameThread() {
    // exchange turns a second start into a no-op while the thread runs.
    if (frameThreadRunning_.exchange(true)) return;
    try {
        frameThread_ = std::thread([this] {
            while (frameThreadRunning_) {
                // The rate is read on each pass, so setLimits changes the interval. The sleep
                // comes after the frame's work.
                const double rate = limits().frameRate;
                // dispatch_sync puts timed frames in the same serial order as deliverFrame and
                // stills.
                dispatch_sync(queue_, [this] { produceFrame(); });
                std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / rate));
            }
        });
    } catch (const std::system_error& e) {
        frameThreadRunning_ = false;  // stopped, so that a later start tries again
        throw std::system_error(e.code(), "cannot start a thread");
    }
}

void SimulatedCamera::stopFrameThread() {
    // Only the call that clears the flag joins. The thread ends at its next loop test, after at
    // most one more frame and sleep.
    if (!frameThreadRunning_.exchange(false)) return;
    if (frameThread_.joinable()) frameThread_.join();
}

void SimulatedCamera::captureStill(int exifOrientation, double quality, std::function<void(StillResult)> done) {
    if (!done) throw std::invalid_argument("a still needs a completion");
    dispatch_async(queue_, [this, exifOrientation, quality, done = std::move(done)] {
        StillResult result;
        bool noBuffer = false, off = false;
        int shot = 0;
        {
            std::lock_guard lock(mutex_);
            // Each still takes the next shot number, which takeStill uses to seed that shot's
            // shake and noise.
            shot = stillsTaken_++;
            result.exposure = exposure_;
            // Faults are used up one per still. A pending no-buffer fault goes first, so one still
            // never gets both.
            if (faults_.stillsWithoutBuffer > 0) {
                --faults_.stillsWithoutBuffer;
                noBuffer = true;
            } else if (faults_.stillsWithExposureOff > 0) {
                --faults_.stillsWithExposureOff;
                off = true;
            }
        }
        if (noBuffer) {
            result.error = "the camera delivered no image";
            done(std::move(result));
            return;
        }
        if (off) result.exposure.exposureTime *= kExposureOffFactor;
        try {
            // still_ is reused from capture to capture; only this serial queue touches it.
            camera_.takeStill(*stillScene(), result.exposure, shot, still_);
            result.jpeg = encodeStillJpeg(still_, quality, exifOrientation);
            result.properties = stillProperties(still_, exifOrientation);
        } catch (const std::exception& e) {
            // On failure the result is cleared, so the completion gets only the error and no
            // partial image or exposure.
            result = {};
            result.error = e.what();
        }
        done(std::move(result));
    });
}

}  // namespace device
