// The capture screen: pipeline set-up, the screen's small operations and the metering glue. The bracket and
// the hand-off are in CaptureRoad.cpp.
#include "app/VindlebarrViewController.h"

#include <Foundation/Clock.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UINib.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>

#include <cmath>

#include "app/CaptureOrientation.h"
#include "app/ScreenOpening.h"

namespace {

// One name serves both for the base controller's nib lookup and for the nib builder's
// registration.
constexpr const char* kNibName = "VindlebarrViewController";

// Whole seconds, rounded down; the metering's two-second wait counts in these.
int64_t secondsClock() { return static_cast<int64_t>(std::floor(vb::Clock::now())); }

// The screen's layout: the preview area under three buttons along the bottom.
std::vector<std::shared_ptr<NSObject>> buildNib(const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
    // If the owner is not this class, the view is still built but the buttons stay unwired.
    auto screen = std::dynamic_pointer_cast<VindlebarrViewController>(owner);
    const CGRect bounds = UIScreen::mainScreen()->bounds();
    auto view = UIView::initWithFrame(bounds);
    view->setBackgroundColor(UIColor::blackColor());
    auto imageView = UIView::initWithFrame(bounds);
    imageView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->addSubview(imageView);
    // Each button is 80 x 44 and sits 60 above the bottom; the flexible top margin keeps it at the
    // bottom when the view resizes.
    auto makeButton = [&](const std::string& title, CGFloat x) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(x, bounds.size.height - 60, 80, 44));
        button->setTitle(title, UIControlStateNormal);
        button->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
        view->addSubview(button);
        return button;
    };
    auto btnVideo = makeButton("Video", 10);
    // The button is centred: half the width less half of the 80-wide button.
    auto btnPhoto = makeButton("Capture", bounds.size.width / 2 - 40);
    auto btnSettings = makeButton("Settings", bounds.size.width - 90);
    if (screen) {
        screen->setImageView(imageView);
        screen->setBtnPhoto(btnPhoto);
        screen->setBtnVideo(btnVideo);
        screen->setBtnSettings(btnSettings);
        // The targets hold the screen weakly, so the buttons do not keep it alive.
        std::weak_ptr<VindlebarrViewController> weak = screen;
        btnPhoto->addTarget(screen.get(), [weak](UIControl&) {
            if (auto me = weak.lock()) me->showMessage();
        }, UIControlEventTouchUpInside);
        btnSettings->addTarget(screen.get(), [weak](UIControl& sender) {
            if (auto me = weak.lock()) me->settingsButtonPressed(sender.self<UIView>());
        }, UIControlEventTouchUpInside);
    }
    return {view};
}

}  // namespace

Class VindlebarrViewController::objcClass() {
    // The class is registered once, on the first call.
    static Class cls = objc_registerNativeClass<VindlebarrViewController>("VindlebarrViewController",
                                                                         UIViewController::objcClass());
    return cls;
}

VindlebarrViewController::VindlebarrViewController() : UIViewController(kNibName) {
    // The nib builder is registered once for all instances, before the base class loads the nib by
    // this name.
    static const bool registered = [] {
        UINib::registerNib(kNibName, buildNib);
        return true;
    }();
    (void)registered;
}

std::shared_ptr<VindlebarrViewController> VindlebarrViewController::init() {
    // The class is registered before the first instance is made.
    objcClass();
    return std::make_shared<VindlebarrViewController>();
}

VindlebarrViewController::~VindlebarrViewController() {
    // Stops the orientation observer and the camera session when the screen goes.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (sess_) sess_->stopRunning();
}

void VindlebarrViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    UIApplication::sharedApplication()->setStatusBarHidden(true, true);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    // The observer holds the screen weakly, so the notification centre does not keep it alive.
    std::weak_ptr<VindlebarrViewController> weak = self<VindlebarrViewController>();
    NSNotificationCenter::defaultCenter()->addObserver(this, [weak](const NSNotification&) {
        if (auto me = weak.lock()) me->deviceOrientationDidChange();
    }, UIDeviceOrientationDidChangeNotification, nullptr);
    nbProc_ = static_cast<int32_t>(NSProcessInfo::processInfo()->activeProcessorCount());
}

void VindlebarrViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    {
        std::lock_guard lock(mutex_);
        // Each appearance drops any wait alert and then rebuilds the whole pipeline.
        pleaseWaitAlert_ = nullptr;
    }
    SetupVideo();
}

void VindlebarrViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    auto area = imageView();
    // The preview follows the image area's frame after each layout.
    if (previewLayer_ && area) previewLayer_->setFrame(area->layer()->frame());
}

void VindlebarrViewController::didReceiveMemoryWarning() { UIViewController::didReceiveMemoryWarning(); }

void VindlebarrViewController::deviceOrientationDidChange() {
    // The preview is rotated to follow the device.
    if (previewLayer_)
        previewLayer_->connection()->setVideoOrientation(videoOrientationFromCurrentDeviceOrientation());
}

AVCaptureVideoOrientation VindlebarrViewController::videoOrientationFromCurrentDeviceOrientation() {
    return static_cast<AVCaptureVideoOrientation>(app::videoOrientationForDevice(UIDevice::currentDevice()->orientation()));
}

UIImageOrientation VindlebarrViewController::imageOrientationFromCurrentDeviceOrientation() {
    return static_cast<UIImageOrientation>(app::imageOrientationForDevice(UIDevice::currentDevice()->orientation()));
}

int VindlebarrViewController::exifOrientationFromCurrentDeviceOrientation() {
    return app::exifOrientationForDevice(UIDevice::currentDevice()->orientation());
}

AVCaptureVideoOrientation VindlebarrViewController::videoOrientationFromCurrentUIOrientation() {
    return static_cast<AVCaptureVideoOrientation>(
        app::videoOrientationForInterface(UIApplication::sharedApplication()->statusBarOrientation()));
}

void VindlebarrViewController::tearDownPipeline() {
    // The old session would otherwise go on feeding the metering from a second queue.
    if (video_) video_->setSampleBufferDelegate(nullptr, nullptr);
    if (sess_) sess_->stopRunning();
    if (previewLayer_) previewLayer_->removeFromSuperlayer();
    std::lock_guard lock(mutex_);
    sess_ = nullptr;
    captureDev_ = nullptr;
    stillImg_ = nullptr;
    video_ = nullptr;
    previewLayer_ = nullptr;
}

void VindlebarrViewController::SetupVideo() {
    tearDownPipeline();
    {
        std::lock_guard lock(mutex_);
        settingValues_ = false;
        state_.foundLongest = state_.foundShortest = false;
        state_.exposureChangeDirection = 0;
        // An interrupted metering goes back to Idle, while a capture already under way keeps its
        // phase.
        if (phase_ == Phase::Metering) phase_ = Phase::Idle;
    }
    auto session = AVCaptureSession::init();
    session->setSessionPreset(AVCaptureSessionPresetPhoto);

    NSLog("These are the devices:");
    std::shared_ptr<AVCaptureDevice> camera;
    for (const auto& device : AVCaptureDevice::devices()) {
        NSLog("%@\n", device->localizedName());
        // The first back-facing video device is taken; all devices are logged.
        if (!camera && device->hasMediaType(AVMediaTypeVideo) && device->position() == AVCaptureDevicePositionBack)
            camera = device;
    }
    // Without a camera the method returns with the old pipeline already torn down and no message.
    if (!camera) return;

    std::shared_ptr<NSError> error;
    auto input = AVCaptureDeviceInput::deviceInputWithDevice(camera, &error);
    if (!input || error) {
        NSLog("%@\n", error ? error->localizedDescription() : std::string("no camera input"));
        return;
    }
    session->addInput(input);
    camera->lockForConfiguration(nullptr);
    // Exposure stays automatic until the first metered frame switches it to custom.
    camera->setExposureMode(AVCaptureExposureModeContinuousAutoExposure);
    {
        std::lock_guard lock(mutex_);
        sess_ = session;
        captureDev_ = camera;
        // -1 marks the base ISO as not yet read, so the first metered frame reads it.
        state_.baseISO = -1.0f;
    }

    auto still = AVCaptureStillImageOutput::init();
    still->setOutputSettings(NSDictionary::with({{AVVideoCodecKey, AVVideoCodecJPEG}}));
    // On failure the session is kept but never started, and the user gets a message.
    if (!session->canAddOutput(still)) {
        Message("Error adding photo output device");
        return;
    }
    session->addOutput(still);

    auto video = AVCaptureVideoDataOutput::init();
    video->setVideoSettings(NSDictionary::with({{kCVPixelBufferPixelFormatTypeKey, static_cast<int64_t>(kCVPixelFormatType_32BGRA)}}));
    // A serial queue delivers frames to the delegate one at a time.
    videoQueue_ = dispatch_queue_create("videoQueue", DISPATCH_QUEUE_SERIAL);
    video->setSampleBufferDelegate(std::static_pointer_cast<AVCaptureVideoDataOutputSampleBufferDelegate>(
                                       self<VindlebarrViewController>()),
                                   videoQueue_);
    if (!session->canAddOutput(video)) {
        Message("Error adding video output device");
        return;
    }
    session->addOutput(video);

    auto preview = AVCaptureVideoPreviewLayer::layerWithSession(session);
    view()->layer()->addSublayer(preview);
    preview->connection()->setVideoOrientation(videoOrientationFromCurrentUIOrientation());
    preview->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    if (auto area = imageView()) {
        // The image area is made transparent and the preview takes its frame.
        area->layer()->setOpacity(0);
        preview->setFrame(area->layer()->frame());
    }
    {
        std::lock_guard lock(mutex_);
        stillImg_ = still;
        video_ = video;
        previewLayer_ = preview;
        // The start of the two-second settle before the base exposure is read.
        startTime_ = secondsClock();
    }
    session->startRunning();
}

void VindlebarrViewController::Message(const std::string& message) {
    UIAlertView::initWithTitle("Ze Riviv Ezo", message, nullptr, "OK", {})->show();
}

void VindlebarrViewController::showMessage() {
    // While a capture runs, presses of the Capture button are ignored.
    if (phase_ == Phase::Capturing) {
        NSLog("Capture in progress: the capture button is ignored");
        return;
    }
    auto alert = UIAlertView::initWithTitle("Capturing scene", "Please hold the camera still while the scene is captured...",
                                            nullptr, "", {});
    {
        std::lock_guard lock(mutex_);
        // Any earlier wait alert is dismissed before it is replaced.
        if (pleaseWaitAlert_) pleaseWaitAlert_->dismissWithClickedButtonIndex(0, false);
        pleaseWaitAlert_ = alert;
        // Direction -1 starts by shortening the exposure; it flips to 1 once the shortest is
        // found.
        state_.exposureChangeDirection = -1;
        // A zero duration as the value before the change means no change is pending.
        expBeforeChange_ = CMTimeMake(0, 1);
        // The base ISO is cleared, so metering waits two seconds from now and then takes a new
        // baseline.
        state_.baseISO = -1.0f;
        startTime_ = secondsClock();
        settingValues_ = false;
        state_.foundLongest = state_.foundShortest = false;
        state_.didntCaptureHighlights = state_.didntCaptureShadows = false;
        phase_ = Phase::Metering;
    }
    alert->show();
}

void VindlebarrViewController::settingsButtonPressed(const std::shared_ptr<UIView>& sender) {
    // Only pad returns a popover, and it is kept here. On phone the result is nullptr and any
    // earlier popover is left in place.
    if (auto popover = app::openSettings(*this, sender)) settingsPopoverController_ = popover;
}

std::shared_ptr<AVCaptureSession> VindlebarrViewController::session() const {
    std::lock_guard lock(mutex_);
    return sess_;
}

std::shared_ptr<AVCaptureVideoPreviewLayer> VindlebarrViewController::previewLayer() const {
    std::lock_guard lock(mutex_);
    return previewLayer_;
}

app::MeteringState VindlebarrViewController::meteringState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void VindlebarrViewController::requestExposure(CMTime duration, float iso) {
    std::shared_ptr<AVCaptureDevice> device;
    {
        std::lock_guard lock(mutex_);
        // The device is read under the lock, but the exposure is requested without holding it.
        device = captureDev_;
    }
    if (!device) {
        // Without a device the frame gate is reopened, so later frames are not skipped forever.
        settingValues_.store(false, std::memory_order_release);
        return;
    }
    std::weak_ptr<VindlebarrViewController> weak = self<VindlebarrViewController>();
    try {
        // On completion, the duration the device actually reports is stored and the frame gate is
        // reopened.
        device->setExposureModeCustomWithDuration(duration, iso, [weak, device](CMTime) {
            auto me = weak.lock();
            if (!me) return;
            {
                std::lock_guard lock(me->mutex_);
                me->state_.currExp = device->exposureDuration();
            }
            me->settingValues_.store(false, std::memory_order_release);
        });
    } catch (const NSException& e) {
        // No completion will come: let the next frame try again.
        NSLog("Exposure not set: %@", e.reason());
        settingValues_.store(false, std::memory_order_release);
    }
}

bool VindlebarrViewController::captureOutputDidOutputSampleBuffer(AVCaptureOutput&, const CMSampleBufferRef& buffer,
                                                                  AVCaptureConnection&) {
    // While an exposure request is outstanding, each frame is skipped.
    if (settingValues_.load(std::memory_order_acquire)) return true;
    const CVPixelBufferRef pixels = CMSampleBufferGetImageBuffer(buffer);
    if (!pixels) return true;

    std::unique_lock lock(mutex_);
    // Direction 0 means no metering is under way, since SetupVideo resets it.
    if (state_.exposureChangeDirection == 0 || !captureDev_) return true;
    const std::shared_ptr<AVCaptureDevice> device = captureDev_;
    const CMTime devExp = device->exposureDuration();
    // The device has not shown the last change yet: go on from what was asked for.
    if (CMTimeCompare(state_.currExp, expBeforeChange_) == 0) state_.currExp = requestedExp_;
    const float iso = device->ISO();
    const auto format = device->activeFormat();

    if (state_.baseISO < 0) {
        // Frames in the first two whole seconds are skipped, e.g. with a start of 100, a frame at
        // 101 is skipped and one at 102 goes on.
        if (secondsClock() - startTime_ < 2) return true;
        const CMVideoDimensions d = CMVideoFormatDescriptionGetDimensions(format->formatDescription());
        NSLog("VIDEO DIMENSIONS: %d x %d\n", d.width, d.height);
        // The automatic exposure's duration and ISO become the baseline, and then the device is
        // switched to custom exposure.
        state_.baseISO = state_.selectedISO = iso;
        state_.currExp = state_.origExp = devExp;
        NSLog("---ORIG Exposure: %f  ISO: %f\n", app::meteringSeconds(devExp), iso);
        try {
            device->setExposureMode(AVCaptureExposureModeCustom);
        } catch (const NSException& e) {
            NSLog("Custom exposure refused: %@", e.reason());
        }
    }
    // Once the shortest exposure is found, metering turns to lengthening the exposure.
    if (state_.exposureChangeDirection == -1 && state_.foundShortest) state_.exposureChangeDirection = 1;

    app::Histogram histogram;
    // The buffer is locked read-only while its 32BGRA rows are reduced to a luma histogram.
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    app::lumaHistogram(static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(pixels)),
                       static_cast<int32_t>(CVPixelBufferGetWidth(pixels)), static_cast<int32_t>(CVPixelBufferGetHeight(pixels)),
                       CVPixelBufferGetBytesPerRow(pixels), histogram);
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);

    app::MeteringLimits limits;
    limits.minExposureDuration = format->minExposureDuration();
    limits.maxExposureDuration = format->maxExposureDuration();
    limits.minISO = format->minISO();
    limits.maxISO = format->maxISO();
    // The next step is decided from the histogram, the metering state, the current ISO and the
    // active format's limits.
    const app::MeteringStep step = app::meteringStep(histogram, state_, iso, limits);
    for (const std::string& line : step.log) NSLog("%@", line);

    if (step.outcome == app::MeteringOutcome::FoundLongest) {
        phase_ = Phase::Capturing;
        const CMTime shortest = state_.shortestExp, longest = state_.longestExp;
        // The phase is set under the lock, but the lock is released before foundLongestExposure
        // runs, so mutex_ is not held during that call.
        lock.unlock();
        foundLongestExposure(shortest, longest);
        return true;
    }
    if (step.outcome == app::MeteringOutcome::ChangeExposure) {
        // These two durations let the next frame tell whether the device has applied the change
        // yet.
        expBeforeChange_ = devExp;
        requestedExp_ = state_.currExp;
    }
    // The gate closes before the request; requestExposure or its completion opens it again.
    settingValues_.store(true, std::memory_order_relaxed);
    lock.unlock();
    requestExposure(step.request, step.requestISO);
    return true;
}
