/*
 * Saves the current edit to the photo library at a size the person picks. SaveImage works out the
 * size to offer from the document, the crop and the rotation history, then on a pad toggles a
 * popover holding the output-size table and on a phone pushes the share-and-save screen onto the
 * editor's navigation stack. Either menu calls back into saveImageWithOutputWidth, which turns the
 * chosen size back into a whole-picture size and hands it to continueSavingWithHeight. That method
 * renders synchronously and writes the image to the album, and the album's answer reaches saveDone
 * on the main queue. Rendering is split into snapshotForRender, which reads the editor's state,
 * and renderSnapshot, which reads only that snapshot, so a render can run away from the editor.
 */
#include "Adjustments/EditorSaving.h"

#include <AssetsLibrary/AssetsLibrary.h>
#include <Foundation/NSBundle.h>
#include <ImageIO/CGImageProperties.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "Adjustments/EffectRendering.h"
#include "app/CustomPhotoAlbum.h"
#include "toolkit/OVProgressHUD.h"

namespace adjustments {

// Returned in a shared_ptr because the methods below give this object out as a delegate and to
// callbacks through self<EditorSaving>().
std::shared_ptr<EditorSaving> EditorSaving::init(EditorImaging& imaging, PreviewEditor& tools) {
    return std::make_shared<EditorSaving>(imaging, tools);
}

// Crop and rotation come from the tools and the adjustments from the imaging side. The crop
// rectangle is passed through the rotation history, so cropRotated is in the picture's turned
// orientation. Saving and snapshotting both read the edit here, so the offered size and the render
// agree.
FinalEdit EditorSaving::currentEdit() const {
    FinalEdit edit;
    edit.rotationHistory = tools_.history().rotationHistory();
    edit.isCropped = tools_.isCropped();
    edit.cropRotated = rotatedCropRectangle(tools_.finalCropRectangle(), edit.rotationHistory);
    edit.adjustments = imaging_.adjustments();
    return edit;
}

void EditorSaving::SaveImage(const std::shared_ptr<UIView>& sender) {
    auto document = imaging_.document();
    if (!document) return;
    const FinalEdit edit = currentEdit();
    finalCropRectangleRotated_ = edit.cropRotated;
    // offered_ is the turned, cropped size that the menu shows as its input resolution.
    offered_ = saveMenuSize(document->width(), document->height(), edit.rotationHistory, edit.isCropped,
                            tools_.finalCropRectangle(), tools_.cropType());
    const CGSize resolution = CGSizeMake(offered_.width, offered_.height);
    auto me = self<EditorSaving>();
    // The table controller is made once and reused, with its resolution refreshed on each call;
    // closing the pad popover drops it, so the next call makes it again.
    if (!outputSizeController_) {
        outputSizeController_ = std::make_shared<OutputSizeTableViewController>(UITableViewStylePlain);
        outputSizeController_->setDelegate(me);
    }
    outputSizeController_->setInputResolution(resolution);

    // A second press while the popover is up dismisses it, drops the popover and its table, and
    // returns without showing anything.
    if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiomPad) {
        // The button toggles the menu.
        if (outputSizePopover_) {
            outputSizePopover_->dismissPopoverAnimated(true);
            outputSizePopover_.reset();
            outputSizeController_.reset();
            return;
        }
        outputSizePopover_ = UIPopoverController::initWithContentViewController(outputSizeController_);
        outputSizePopover_->setDelegate(me);
        if (sender) outputSizePopover_->presentPopoverFromRect(sender->bounds(), sender, UIPopoverArrowDirectionAny, true);
        return;
    }
    // On a phone the screen is kept between calls. If the editor controller is gone or has no
    // navigation controller, nothing is shown.
    if (!shareAndSaveController_) {
        shareAndSaveController_ = std::make_shared<ShareAndSaveViewController>();
        shareAndSaveController_->setDelegate(me);
    }
    shareAndSaveController_->setInputResolution(resolution);
    auto controller = controller_.lock();
    if (auto nav = controller ? controller->navigationController() : nullptr)
        nav->pushViewController(shareAndSaveController_, true);
}

void EditorSaving::saveImageWithOutputWidth(int32_t width, int32_t height) {
    auto document = imaging_.document();
    if (!document) return;
    // The menu offered the turned, cropped size, so the turned crop gives the whole picture's size.
    const FinalEdit edit = currentEdit();
    const OutputSize whole = renderSizeForSave(width, height, edit.isCropped, edit.cropRotated, document->width(),
                                               document->height());
    if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiomPad) {
        // The arguments go height first, as continueSavingWithHeight takes them. The popover is
        // still up here and is closed in saveDone.
        continueSavingWithHeight(whole.height, whole.width);
        return;
    }
    // The size menus pop themselves before they call here: only what may still stand above the editor goes,
    // never the editor itself.
    auto controller = controller_.lock();
    // The pop happens only when something stands above the editor.
    if (auto nav = controller ? controller->navigationController() : nullptr; nav && nav->topViewController() != controller)
        nav->popToViewController(controller, true);
    continueSavingWithHeight(whole.height, whole.width);
}

void EditorSaving::continueSavingWithHeight(int32_t height, int32_t width) {
    auto document = imaging_.document();
    if (!document) return;
    // A new library for each save, kept in a member so it lives until the album answers.
    assetslibrary_ = ALAssetsLibrary::init();
    auto controller = controller_.lock();
    auto view = controller ? controller->view() : nullptr;
    if (view) OVProgressHUD::showHUDAddedTo(view, true)->setLabelText(NSLocalizedString("Saving photo to disk...", ""));

    int32_t w = width, h = height;
    // The render follows the document's orientation: a chosen 3000×2000 for a 2000×3000 document
    // becomes w=2000, h=3000.
    if ((w > h) != (document->width() > document->height())) std::swap(w, h);
    std::shared_ptr<UIImage> image;
    try {
        // This render runs on the calling thread and finishes before the album write begins.
        image = finalProcessingWithWidth(w, h, imaging_.curEffectIdx());
    } catch (const std::exception& e) {
        // Nothing was written: the person hears why instead of a save that seems to have worked.
        saveDone(NSError::errorWithDomain("Corvantine", -1, NSDictionary::with({{NSLocalizedDescriptionKey, std::string(e.what())}})));
        return;
    }
    // The callback holds the object weakly, so a pending save does not keep it alive; the once
    // flag is shared by every copy of the callback.
    std::weak_ptr<EditorSaving> weak = self<EditorSaving>();
    auto once = std::make_shared<std::once_flag>();
    ::SaveImage(assetslibrary_, image, kFinishedPhotosAlbum, document->metadataToSave(),
                [weak, once](std::shared_ptr<NSError> error) {
                    if (error)
                        NSLog("Saving image to album failed: %@", error->localizedDescription());
                    else
                        NSLog("Image saved correctly!");
                    // Two albums of the name both answer; the save is over at the first.
                    std::call_once(*once, [&] {
                        // saveDone changes the interface, so it is queued on the main queue.
                        dispatch_async(dispatch_get_main_queue(), [weak, error] {
                            if (auto me = weak.lock()) me->saveDone(error);
                        });
                    });
                });
}

// Reached from the album callback and also directly when the render fails.
void EditorSaving::saveDone(std::shared_ptr<NSError> error) {
    auto controller = controller_.lock();
    if (auto view = controller ? controller->view() : nullptr) OVProgressHUD::hideHUDForView(view, true);
    // Only the pad path leaves a popover open at this point.
    if (outputSizePopover_) {
        outputSizePopover_->dismissPopoverAnimated(true);
        outputSizePopover_.reset();
        outputSizeController_.reset();
    }
    if (error) {
        failedSaveAlert_ = UIAlertView::initWithTitle(NSLocalizedString("The photo was not saved", ""),
                                                      error->localizedDescription(), nullptr,
                                                      NSLocalizedString("OK", ""), {});
        failedSaveAlert_->show();
    }
    // The saveFinished hook hears every outcome, with a null error on success.
    if (saveFinished) saveFinished(error);
}

// Follows the same snapshot-then-render path as sharing, but on the caller's thread.
std::shared_ptr<UIImage> EditorSaving::finalProcessingWithWidth(int32_t width, int32_t height, NSInteger effectIdx) {
    return renderSnapshot(snapshotForRender(effectIdx), width, height);
}

// Throws runtime_error when there is no document or the effect index is outside the presets.
// Callers catch it and show the message.
EditorSaving::RenderSnapshot EditorSaving::snapshotForRender(NSInteger effectIdx) const {
    auto document = imaging_.document();
    if (!document) throw std::runtime_error("there is no capture to render");
    const auto& presets = imaging_.effectPresets();
    if (effectIdx < 0 || static_cast<std::size_t>(effectIdx) >= presets.size())
        throw std::runtime_error("no effect is chosen to render");
    RenderSnapshot s;
    s.hdr = document->imageData();
    s.sourceSet = document->bigBuffer();
    s.width = document->width();
    s.height = document->height();
    s.numImages = document->numImages();
    s.preset = presets[static_cast<std::size_t>(effectIdx)];
    s.edit = currentEdit();
    s.colorSpace = document->colorSpace();
    s.bitmapInfo = imaging_.imageBitmapInfo();
    s.orientation = document->orientation();
    return s;
}

// Reads only the snapshot, so it can run off the main thread. It throws when either side of the
// output is zero or negative.
std::shared_ptr<UIImage> EditorSaving::renderSnapshot(const RenderSnapshot& s, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) throw std::runtime_error("the output size is empty");
    CaptureData capture;
    capture.width = s.width;
    capture.height = s.height;
    // Negative sizes count as zero pixels, so the length checks below cannot be met by a wrapped
    // product.
    const auto pixels = static_cast<NSUInteger>(std::max(s.width, 0)) * static_cast<NSUInteger>(std::max(s.height, 0));
    // The HDR buffer is used only when it holds four bytes per pixel; 4000×3000 needs 48,000,000
    // bytes. Otherwise capture.hdr stays unset.
    if (s.hdr && s.hdr->length() >= pixels * 4) capture.hdr = &s.hdr->vector();
    // The source set needs three bytes per pixel for each image; three 4000×3000 images need
    // 108,000,000 bytes.
    if (s.sourceSet && s.numImages > 0 && s.sourceSet->length() >= pixels * 3 * static_cast<NSUInteger>(s.numImages)) {
        capture.sourceBytes = s.sourceSet->bytes();
        capture.numImages = s.numImages;
    }
    EditorImage rendered = finalProcessing(capture, s.preset, width, height, s.edit);
    return editorImageToUIImage(std::move(rendered), s.colorSpace, s.bitmapInfo, s.orientation);
}

// The hemisphere goes into the reference fields and the magnitudes are stored as positive floats:
// a latitude of -33.9 becomes 33.9 with "S".
std::shared_ptr<NSDictionary> EditorSaving::gpsDictionaryForLocation(const CLLocation& location) {
    double latitude = location.coordinate().latitude, longitude = location.coordinate().longitude;
    const char* latitudeRef = "N";
    const char* longitudeRef = "E";
    if (latitude < 0) {
        latitude = -latitude;
        latitudeRef = "S";
    }
    if (longitude < 0) {
        longitude = -longitude;
        longitudeRef = "W";
    }
    return NSDictionary::with({{kCGImagePropertyGPSTimeStamp, location.timestamp()},
                               {kCGImagePropertyGPSLatitudeRef, latitudeRef},
                               {kCGImagePropertyGPSLatitude, static_cast<float>(latitude)},
                               {kCGImagePropertyGPSLongitudeRef, longitudeRef},
                               {kCGImagePropertyGPSLongitude, static_cast<float>(longitude)},
                               {kCGImagePropertyGPSDOP, static_cast<float>(location.horizontalAccuracy())},
                               {kCGImagePropertyGPSAltitude, static_cast<float>(location.altitude())}});
}

// Called when the popover closes from outside. Both objects are dropped so the next SaveImage
// builds them fresh.
bool EditorSaving::popoverControllerDidDismissPopover(UIPopoverController&) {
    outputSizePopover_.reset();
    outputSizeController_.reset();
    return true;
}

// shareRequested is optional. Each share choice passes its own name as the target.
void EditorSaving::forwardShare(const char* target) {
    if (shareRequested) shareRequested(target);
}
void EditorSaving::shareOnFlickr() { forwardShare("shareOnFlickr"); }
void EditorSaving::shareOnFacebook() { forwardShare("shareOnFacebook"); }
void EditorSaving::shareOnTwitter() { forwardShare("shareOnTwitter"); }
void EditorSaving::shareOnInstagram() { forwardShare("shareOnInstagram"); }
void EditorSaving::openInOtherApp() { forwardShare("openInOtherApp"); }

}  // namespace adjustments
