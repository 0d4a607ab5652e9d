// The capture screen: the back camera's live picture full screen, and on the capture button the whole road
// of a capture: metering on the live frames, the bracket of stills, their alignment, and the editor pushed
// with the capture's document.
//
//   auto screen = VindlebarrViewController::init();          // nib "VindlebarrViewController" builds the outlets
//   nav->pushViewController(screen, true);                   // viewDidAppear builds the camera pipeline
//   screen->showMessage();                                   // the capture button
//
// Threads: the view life cycle, the buttons and every alert run on main; the frames, the metering and the
// bracket on the serial "videoQueue"; the alignment and the hand-off's preparation on the default global
// queue. The bracket hops synchronously to main once ("Photos taken"), so main never waits for "videoQueue".
#pragma once

#include <AVFoundation/AVFoundation.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIPopoverController.h>
#include <UIKit/UIViewController.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/Alignment.h"
#include "app/ImageDocument.h"
#include "app/Metering.h"
#include "app/SourceSet.h"

// The editor a capture opens. It registers itself with the runtime as "AdjustmentsViewController" (made by
// its plain initialiser) and takes the capture's document before it is pushed.
class ImageDocumentEditor {
public:
    virtual ~ImageDocumentEditor() = default;
    virtual void setImageDocument(const std::shared_ptr<ImageDocument>& document) = 0;
};

class VindlebarrViewController : public UIViewController, public AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    static Class objcClass();  // "VindlebarrViewController"
    // initWithNibName:bundle: with the screen's own nib.
    static std::shared_ptr<VindlebarrViewController> init();
    VindlebarrViewController();
    ~VindlebarrViewController() override;

    void viewDidLoad() override;
    // Builds the pipeline anew each time the screen is shown.
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void didReceiveMemoryWarning() override;
    void deviceOrientationDidChange();

    // The capture button: starts (or, while metering, restarts) a capture; ignored while the bracket is taken
    // or aligned.
    void showMessage();
    // An alert titled "Ze Riviv Ezo" with one "OK".
    void Message(const std::string& message);
    void settingsButtonPressed(const std::shared_ptr<UIView>& sender);

    // The metering step, once per frame on "videoQueue".
    bool captureOutputDidOutputSampleBuffer(AVCaptureOutput& output, const CMSampleBufferRef& buffer,
                                            AVCaptureConnection& connection) override;

    // The bracket (on "videoQueue"): stills from shortest to longest at the metered ISO, each retaken up to
    // three attempts when its EXIF exposure is off, then packed into bigBuffer. False when no still was taken
    // (the user is told, nothing is packed).
    bool takeBracketedSetWithShortest(CMTime shortest, CMTime longest, std::function<void()> completionHandler);
    // One still at the device's current exposure; the result comes in completion on the camera's thread.
    bool takePhoto(std::function<void(bool success, std::shared_ptr<UIImage> image, std::shared_ptr<NSDictionary> metadata)> completion);

    // After the bracket, on the default global queue: aligns the source set, records the aligned size in every
    // still's EXIF data and opens the editor on main with the capture's document. A failed alignment ends the
    // capture with a message instead.
    void processPhotos();

    // Orientation tables over the current device (or status-bar) orientation.
    static AVCaptureVideoOrientation videoOrientationFromCurrentDeviceOrientation();
    static UIImageOrientation imageOrientationFromCurrentDeviceOrientation();
    static int exifOrientationFromCurrentDeviceOrientation();
    static AVCaptureVideoOrientation videoOrientationFromCurrentUIOrientation();

    // Outlets (the nib sets them) and the iPad settings popover.
    std::shared_ptr<UIButton> btnPhoto() const { return btnPhoto_.lock(); }
    void setBtnPhoto(const std::shared_ptr<UIButton>& b) { btnPhoto_ = b; }
    std::shared_ptr<UIButton> btnVideo() const { return btnVideo_.lock(); }
    void setBtnVideo(const std::shared_ptr<UIButton>& b) { btnVideo_ = b; }
    std::shared_ptr<UIButton> btnSettings() const { return btnSettings_.lock(); }
    void setBtnSettings(const std::shared_ptr<UIButton>& b) { btnSettings_ = b; }
    std::shared_ptr<UIView> imageView() const { return imageView_.lock(); }
    void setImageView(const std::shared_ptr<UIView>& v) { imageView_ = v; }
    std::shared_ptr<UIPopoverController> settingsPopoverController() const { return settingsPopoverController_; }
    void setSettingsPopoverController(const std::shared_ptr<UIPopoverController>& p) { settingsPopoverController_ = p; }

    // What a test or the driver looks at.
    std::shared_ptr<AVCaptureSession> session() const;
    std::shared_ptr<AVCaptureVideoPreviewLayer> previewLayer() const;
    app::MeteringState meteringState() const;
    // The capture's source set and its description, once the bracket has packed it.
    std::shared_ptr<NSData> bigBuffer() const { return bigBuffer_; }
    int32_t numImages() const { return numImages_; }
    int32_t wResized() const { return wResized_; }
    int32_t hResized() const { return hResized_; }
    NSInteger captureOrientation() const { return captureOrientation_; }
    const std::vector<std::shared_ptr<UIImage>>& images() const { return images_; }
    const std::vector<std::shared_ptr<NSDictionary>>& metadata() const { return metadata_; }
    int32_t nbProc() const { return nbProc_; }
    // The alignment call the current source set gets.
    app::AlignmentArguments alignmentArguments() const;
    // The long side of the packed source set (1024 unless set); a driver that plays the whole capture small sets
    // it before the capture starts.
    int32_t sourceLongSide() const { return sourceLongSide_; }
    void setSourceLongSide(int32_t side) { sourceLongSide_ = side > 0 ? side : app::kSourceLongSide; }
    // True from the end of metering until the editor is pushed or the capture has failed.
    bool isCapturing() const { return phase_.load() == Phase::Capturing; }

protected:
    // Aligns bigBuffer in place (the default global queue) and takes the aligned size; raises
    // "CorvantineException" when the engine fails.
    virtual void alignPhotos();

private:
    enum class Phase { Idle, Metering, Capturing };
    void SetupVideo();
    void tearDownPipeline();
    void requestExposure(CMTime duration, float iso);
    void foundLongestExposure(CMTime shortest, CMTime longest);
    void packStills();
    void handOff(const std::shared_ptr<ImageDocument>& document);
    void captureEnded();

    std::weak_ptr<UIButton> btnPhoto_, btnVideo_, btnSettings_;
    std::weak_ptr<UIView> imageView_;
    std::shared_ptr<UIPopoverController> settingsPopoverController_;

    // Pipeline: built and replaced on main, read by the frame handler under mutex_.
    std::shared_ptr<AVCaptureSession> sess_;
    std::shared_ptr<AVCaptureDevice> captureDev_;
    std::shared_ptr<AVCaptureStillImageOutput> stillImg_;
    std::shared_ptr<AVCaptureVideoDataOutput> video_;
    std::shared_ptr<AVCaptureVideoPreviewLayer> previewLayer_;
    dispatch_queue_t videoQueue_;

    // Metering: written by showMessage (main), the frame handler ("videoQueue") and the exposure completion
    // (camera thread), always under mutex_. settingValues_ is cleared last by the completion, with release,
    // and read first by the frame handler, with acquire.
    mutable std::mutex mutex_;
    std::atomic<bool> settingValues_{false};
    std::atomic<Phase> phase_{Phase::Idle};
    app::MeteringState state_;
    CMTime expBeforeChange_ = kCMTimeZero;
    CMTime requestedExp_ = kCMTimeZero;
    int64_t startTime_ = 0;
    std::shared_ptr<UIAlertView> pleaseWaitAlert_;
    std::shared_ptr<UIAlertView> processingAlert_;

    // The capture, written on "videoQueue" by the bracket and on the global queue by the alignment, never at
    // the same time.
    std::vector<std::shared_ptr<UIImage>> images_;
    std::vector<std::shared_ptr<NSDictionary>> metadata_;
    NSInteger captureOrientation_ = 0;
    std::shared_ptr<NSData> bigBuffer_;
    CGColorSpaceRef colorSpace_;  // of the first still, kept for the document (which does not retain it)
    int32_t numImages_ = 0, wImage_ = 0, hImage_ = 0, wResized_ = 0, hResized_ = 0;
    int32_t sppImage_ = 3, bpsImage_ = 8;
    int32_t nbProc_ = 1;
    int32_t sourceLongSide_ = app::kSourceLongSide;
};
