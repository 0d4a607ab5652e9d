// The capture screen's road after metering: the bracket of stills on "videoQueue", the alignment on the
// global queue, and the hand-off of the document to the editor on main.
#include <Foundation/Clock.h>
#include <ImageIO/CGImageProperties.h>
#include <UIKit/UINavigationController.h>

#include <cmath>
#include <stdexcept>

#include "app/BracketPlan.h"
#include "app/CaptureOrientation.h"
#include "app/PhotoMetadata.h"
#include "app/ScreenOpening.h"
#include "app/SourceSet.h"
#include "app/StillPacking.h"
#include "app/VindlebarrViewController.h"

namespace {

constexpr float kExposureTolerance = 0.2f;  // a still whose EXIF time is further off is retaken
// Each still gets at most this many attempts; after that the bracket goes on without it.
constexpr int kAttempts = 3;

// Queues the work on the main queue and returns at once.
void onMain(std::function<void()> work) { dispatch_async(dispatch_get_main_queue(), std::move(work)); }

// The first connection with a video input port, or null when the output has none.
std::shared_ptr<AVCaptureConnection> videoConnection(const AVCaptureOutput& output) {
    for (const auto& connection : output.connections())
        for (const auto& port : connection->inputPorts())
            if (port->mediaType() == AVMediaTypeVideo) return connection;
    return nullptr;
}

}  // namespace

// A set with sizes only and no bytes, so the shared argument rules apply to the current resized
// size and thread count.
app::AlignmentArguments VindlebarrViewController::alignmentArguments() const {
    app::SourceSet set;
    set.width = wResized_;
    set.height = hResized_;
    set.numImages = numImages_;
    return app::alignmentArguments(nbProc_, set);
}

// Called on main once a capture is over: with no photos, with failed alignment, or after the
// hand-off.
void VindlebarrViewController::captureEnded() { phase_ = Phase::Idle; }

// Returns false without calling completion when the still output, the device or a video connection
// is missing; otherwise returns true once the capture is asked for, and every path of the
// capture's callback then calls completion, passing false on any failure.
bool VindlebarrViewController::takePhoto(
    std::function<void(bool, std::shared_ptr<UIImage>, std::shared_ptr<NSDictionary>)> completion) {
    std::shared_ptr<AVCaptureStillImageOutput> still;
    std::shared_ptr<AVCaptureDevice> device;
    {
        // The output and device are copied under the lock, and the capture then runs without it.
        std::lock_guard lock(mutex_);
        still = stillImg_;
        device = captureDev_;
    }
    if (!still || !device) return false;
    const auto connection = videoConnection(*still);
    if (!connection) return false;
    // The connection's orientation is set before each capture, from the device as it is held now.
    connection->setVideoOrientation(videoOrientationFromCurrentDeviceOrientation());
    // The duration the device reports, compared below with the still's EXIF time.
    const float reported = app::meteringSeconds(device->exposureDuration());
    NSLog("--- BEFORE: PHOTO Exposure: %f  ISO: %f\n", reported, device->ISO());

    // The device is captured so that the exposure it reports can be logged after completion.
    still->captureStillImageAsynchronouslyFromConnection(connection, [completion, reported, device](
                                                                         CMSampleBufferRef buffer, std::shared_ptr<NSError> error) {
        if (!buffer) {
            NSLog("Still capture failed: %@", error ? error->localizedDescription() : std::string("no buffer"));
            completion(false, nullptr, nullptr);
            return;
        }
        std::shared_ptr<UIImage> image;
        // A JPEG conversion that throws is logged and then handled like a missing image.
        try {
            image = UIImage::imageWithDataDecodedOnUse(AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(buffer));
        } catch (const NSException& e) {
            NSLog("Still capture gave no JPEG: %@", e.reason());
        }
        if (!image) {
            completion(false, nullptr, nullptr);
            return;
        }
        NSLog("TOOK IMAGE WITH DIMENSIONS %fx%f\n", image->size().width, image->size().height);
        const Value exif = CMGetAttachment(buffer, kCGImagePropertyExifDictionary, nullptr);
        NSLog(exif.isNil() ? "no attachments" : "attachements: %@", exif);
        auto record = NSDictionary::dictionary();
        // The record carries the orientation in EXIF terms and a mutable copy of the EXIF
        // dictionary, or an empty dictionary when there is none.
        record->setObject(exifOrientationFromCurrentDeviceOrientation(), "Orientation");
        record->setObject(exif.dictionary() ? exif.dictionary()->mutableCopy() : NSDictionary::dictionary(),
                          kCGImagePropertyExifDictionary);
        const float exifExposure = exif[kCGImagePropertyExifExposureTime].floatValue();
        NSLog("reported exp: %f  exif exp: %f\n", reported, exifExposure);
        // A still without a usable EXIF time cannot be checked, so it counts as off as well.
        if (!(exifExposure > 0) || std::fabs(reported - exifExposure) / exifExposure > kExposureTolerance) {
            // For example 0.1 s reported against 0.08 s in EXIF is off by 0.25 of the EXIF time
            // and is retaken, while 0.09 s, off by about 0.11, passes.
            NSLog("TOOK INCORRECT EXPOSURE!  Trying again\n");
            completion(false, nullptr, nullptr);
            return;
        }
        NSLog("Metadata: %@\n", Value(record));
        // The first successful still ends the caller's attempts for this exposure.
        completion(true, image, record);
        NSLog("---PHOTO Exposure: %f  ISO: %f\n", app::meteringSeconds(device->exposureDuration()), device->ISO());
    });
    return true;
}

// Takes the whole bracket on the calling thread, blocking it for each still; returns false once no
// still was taken, after showing a message on main, and otherwise shows the count and packs the
// stills into the source buffer.
bool VindlebarrViewController::takeBracketedSetWithShortest(CMTime shortest, CMTime longest,
                                                            std::function<void()> completionHandler) {
    std::shared_ptr<AVCaptureDevice> device;
    float iso = 0;
    bool highlights = false, shadows = false;
    std::shared_ptr<UIAlertView> pleaseWait;
    {
        // Device, ISO, camera-limit flags and the please-wait alert are copied under the lock, and
        // the rest of the method works from these copies.
        std::lock_guard lock(mutex_);
        device = captureDev_;
        iso = state_.selectedISO;
        highlights = state_.didntCaptureHighlights;
        shadows = state_.didntCaptureShadows;
        pleaseWait = pleaseWaitAlert_;
    }

    app::BracketPlan plan;
    // An invalid range is only logged; the loop then runs over the plan as it was
    // default-constructed.
    try {
        plan = app::planBracket(CMTimeGetSeconds(shortest), CMTimeGetSeconds(longest));
    } catch (const std::invalid_argument& e) {
        NSLog("No bracket: %@", std::string(e.what()));
    }
    NSLog("Num stops: %f\n", plan.stops);

    struct Shot {
        bool taken = false;
        std::shared_ptr<UIImage> image;
        std::shared_ptr<NSDictionary> metadata;
    };
    // One Shot is shared by every attempt and reset before each one; the callbacks write it and
    // signal done, and the loop reads it only after the wait.
    const auto shot = std::make_shared<Shot>();
    const dispatch_semaphore_t done = dispatch_semaphore_create(0);
    // Held weakly, so the camera's callbacks do not keep the controller alive.
    std::weak_ptr<VindlebarrViewController> weak = self<VindlebarrViewController>();
    std::vector<std::shared_ptr<UIImage>> images;
    std::vector<std::shared_ptr<NSDictionary>> metadata;
    // Starts from the stored orientation; each still that is taken updates it, so the last still
    // taken decides.
    NSInteger orientation = captureOrientation_;

    for (int32_t i = 0; i < plan.count && device; ++i) {
        // The ends exactly as metered; the stills between them as the plan spaces them.
        const CMTime exposure = i == 0 ? shortest
                                : i == plan.count - 1 ? longest
                                                      : CMTimeMakeWithSeconds(plan.exposures[i], 1000000000);
        // A failed attempt is repeated at the same exposure, up to kAttempts times.
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            shot->taken = false;
            NSLog("About to take photo %d with exposure %f, attempt %d\n", i, app::meteringSeconds(exposure), attempt);
            try {
                // Once the device reports the new exposure, a still is asked for; whether
                // takePhoto declines or answers, done is signalled once, so the wait below is
                // released in both cases.
                device->setExposureModeCustomWithDuration(exposure, iso, [weak, shot, done](CMTime) {
                    auto me = weak.lock();
                    const bool asked = me && me->takePhoto([shot, done](bool ok, std::shared_ptr<UIImage> image,
                                                                        std::shared_ptr<NSDictionary> record) {
                        shot->taken = ok;
                        shot->image = std::move(image);
                        shot->metadata = std::move(record);
                        dispatch_semaphore_signal(done);
                    });
                    if (!asked) dispatch_semaphore_signal(done);
                });
                // The wait has no timeout.
                dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
            } catch (const NSException& e) {
                // The camera refused the exposure: nothing will answer, so this attempt failed.
                NSLog("Exposure not set: %@", e.reason());
            }
            NSLog("TOOK PHOTO? %d", shot->taken ? 1 : 0);
            if (shot->taken) break;
        }
        // A still that failed every attempt is left out, so images and metadata stay in step but
        // can hold fewer than plan.count entries.
        if (shot->taken) {
            images.push_back(shot->image);
            metadata.push_back(shot->metadata);
            orientation = imageOrientationFromCurrentDeviceOrientation();
        }
    }
    // The caller's handler runs after the last still and before any alert is shown.
    if (completionHandler) completionHandler();

    const int32_t taken = static_cast<int32_t>(images.size());
    if (taken == 0) {
        // Nothing to align or edit: the capture ends here and says so.
        dispatch_sync(dispatch_get_main_queue(), [weak, pleaseWait] {
            if (pleaseWait) pleaseWait->dismissWithClickedButtonIndex(0, false);
            if (auto me = weak.lock()) me->Message("No photo could be taken. Please try again.");
        });
        return false;
    }
    // The alert text counts the stills actually taken and adds the note for the camera limits.
    auto alert = UIAlertView::initWithTitle("Photos taken", app::photosTakenMessage(taken, app::bracketNote(highlights, shadows)),
                                            nullptr, "OK", {});
    dispatch_sync(dispatch_get_main_queue(), [pleaseWait, alert] {
        if (pleaseWait) pleaseWait->dismissWithClickedButtonIndex(0, false);
        alert->show();
    });

    // Member state is replaced only after at least one still was taken, and is then packed.
    images_ = std::move(images);
    metadata_ = std::move(metadata);
    captureOrientation_ = orientation;
    packStills();
    return true;
}

void VindlebarrViewController::packStills() {
    // Every still is scaled to the one size derived from the first still's stored pixels and
    // sourceLongSide_.
    const app::SourceSize size = app::sourceSetSize(app::storedPixelSize(*images_.front()).width,
                                                    app::storedPixelSize(*images_.front()).height, sourceLongSide_);
    const int32_t n = static_cast<int32_t>(images_.size());
    // Three bytes per pixel, multiplied in size_t so large sizes do not overflow int: 1000 by 750
    // gives 2,250,000 bytes per still.
    const std::size_t imageBytes = static_cast<std::size_t>(size.width) * size.height * 3;
    auto buffer = NSData::dataWithLength(imageBytes * n);
    for (int32_t i = 0; i < n; ++i) {
        // Drawn as stored: the orientation travels apart, in captureOrientation.
        CGColorSpaceRef space = app::packStill(*images_[i], size, buffer->mutableBytes() + imageBytes * i, nbProc_);
        // Only the first still's colour space is kept.
        if (i == 0) colorSpace_ = space;
    }
    // Both the source and the resized sizes start as the packed size; alignment later changes only
    // the resized ones.
    wResized_ = wImage_ = size.width;
    hResized_ = hImage_ = size.height;
    sppImage_ = 3;
    bpsImage_ = 8;
    numImages_ = n;
    bigBuffer_ = buffer;
}

// Takes the bracket synchronously; on failure ends the capture on main, and on success shows the
// processing alert on main and starts processPhotos on a global queue.
void VindlebarrViewController::foundLongestExposure(CMTime shortest, CMTime longest) {
    std::weak_ptr<VindlebarrViewController> weak = self<VindlebarrViewController>();
    std::shared_ptr<AVCaptureDevice> device;
    {
        std::lock_guard lock(mutex_);
        device = captureDev_;
    }
    const bool packed = takeBracketedSetWithShortest(shortest, longest, [device] {
        try {
            // The handler turns continuous automatic exposure back on; a refusal is only logged.
            if (device) device->setExposureMode(AVCaptureExposureModeContinuousAutoExposure);
        } catch (const NSException& e) {
            NSLog("Automatic exposure not restored: %@", e.reason());
        }
    });
    if (!packed) {
        onMain([weak] {
            if (auto me = weak.lock()) me->captureEnded();
        });
        return;
    }
    onMain([weak] {
        auto me = weak.lock();
        if (!me) return;
        // Its blank message is later replaced by the alignment's progress text.
        me->processingAlert_ = UIAlertView::initWithTitle("Processing photos", std::string(78, ' '), nullptr, "", {});
        me->processingAlert_->show();
    });
    // The main queue runs blocks in order, so the alert is shown before any progress or dismissal
    // block that processPhotos queues later.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak] {
        if (auto me = weak.lock()) me->processPhotos();
    });
}

// Aligns the packed buffer in place and records the aligned width and height.
void VindlebarrViewController::alignPhotos() {
    app::SourceSet set;
    set.width = wResized_;
    set.height = hResized_;
    set.numImages = numImages_;
    // The engine aligns the buffer in place: lend it the bytes and take them back whatever happens.
    struct Lend {
        std::vector<uint8_t>& a;
        std::vector<uint8_t>& b;
        // The swap moves the buffer's bytes into set.bytes, and the destructor swaps them back, so
        // bigBuffer_ holds the aligned bytes even when alignment throws.
        Lend(std::vector<uint8_t>& x, std::vector<uint8_t>& y) : a(x), b(y) { a.swap(b); }
        ~Lend() { a.swap(b); }
    } lend(set.bytes, bigBuffer_->vector());
    std::weak_ptr<VindlebarrViewController> weak = self<VindlebarrViewController>();
    // Progress text comes from the aligning thread and is moved to main before it touches the
    // alert.
    app::alignPhotos(set, nbProc_, [weak](const std::string& text) {
        onMain([weak, text] {
            auto me = weak.lock();
            if (me && me->processingAlert_) me->processingAlert_->setMessage(text);
        });
    });
    // Reached only when alignment succeeds, since a throw skips these lines.
    wResized_ = set.width;
    hResized_ = set.height;
}

// On the global queue: aligns, and on any exception reports the reason and ends the capture on
// main; otherwise dismisses the processing alert, builds the ImageDocument from the aligned buffer
// and hands it off on main.
void VindlebarrViewController::processPhotos() {
    std::weak_ptr<VindlebarrViewController> weak = self<VindlebarrViewController>();
    try {
        alignPhotos();
    } catch (const std::exception& e) {
        const auto* ns = dynamic_cast<const NSException*>(&e);
        // An NSException's reason is preferred over what().
        const std::string reason = ns ? ns->reason() : std::string(e.what());
        NSLog("Capture ended: %@", reason);
        onMain([weak, reason] {
            auto me = weak.lock();
            if (!me) return;
            if (me->processingAlert_) me->processingAlert_->dismissWithClickedButtonIndex(0, true);
            me->Message("The photos could not be aligned. Please try again.\n(" + reason + ")");
            me->captureEnded();
        });
        return;
    }
    onMain([weak] {
        auto me = weak.lock();
        if (me && me->processingAlert_) me->processingAlert_->dismissWithClickedButtonIndex(0, true);
    });

    const auto url = app::newDocumentURL(NSDocumentDirectory);
    auto all = app::recordAlignedSize(metadata_, wResized_, hResized_);
    // The middle still's metadata is the one saved with the image: for 5 stills, index 2.
    const int32_t middle = app::middlePhotoIndex(static_cast<int32_t>(images_.size()));

    auto document = ImageDocument::initWithFileURL(url);
    // The document is built from the buffer, so it has no image data or image URL.
    document->setImageData(nullptr);
    document->setBigBuffer(bigBuffer_);
    document->setWidth(wResized_);
    document->setHeight(hResized_);
    document->setOrientation(captureOrientation_);
    document->setTakenWithCamera(true);
    document->setImageURL(nullptr);
    document->setColorSpace(colorSpace_);
    document->setNumImages(numImages_);
    document->setMetadataToSave(all[middle]);
    document->setAllMetadata(std::move(all));
    document->setTakenPhotos(images_);
    document->setRestoredFromSavedSet(false);
    // The document is built here and handed to main, where the editor is pushed.
    onMain([weak, document] {
        if (auto me = weak.lock()) me->handOff(document);
    });
}

// Runs on main: pushes the editor for the document, dismisses whatever this screen presents, and
// ends the capture.
void VindlebarrViewController::handOff(const std::shared_ptr<ImageDocument>& document) {
    const auto editor = app::editorForDocument(document);
    const auto nav = navigationController();
    // Without an editor or a navigation controller the photos stay unshown; the user is told and
    // the capture still ends.
    if (!editor || !nav) {
        Message("The photos were taken, but the editor could not be opened.");
        captureEnded();
        return;
    }
    nav->pushViewController(editor, true);
    if (presentedViewController()) dismissViewControllerAnimated(true);
    captureEnded();
}
