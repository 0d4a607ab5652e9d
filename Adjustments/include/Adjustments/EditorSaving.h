// Saving the edit: the save button's size menu (a popover on the pad, the Share/Save screen pushed on phones),
// the size bookkeeping between the menu and the render, the full-size render of the edit, and the write into
// the album "Corvantine Vindlebarr" with the capture's middle metadata under the "Saving photo to disk..."
// overlay. A failed write is told to the person in an alert.
//
//   auto saving = EditorSaving::init(imaging, tools);     // the editor's imaging state and preview tools
//   saving->setViewController(editor);                    // its view carries the overlay; its navigation the screens
//   saving->SaveImage(saveButton);                        // the menu; a pick calls saveImageWithOutputWidth
//   auto image = saving->finalProcessingWithWidth(1024, 768, imaging.curEffectIdx());
//
// Main thread, except finalProcessingWithWidth, which the share renders call on a global queue.
#pragma once

#include <CoreLocation/CLLocation.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIPopoverController.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>

#include "Adjustments/EditorImaging.h"
#include "Adjustments/EffectRendering.h"
#include "Adjustments/FinalEdit.h"
#include "Adjustments/PreviewEditor.h"
#include "sharing/OutputSizeTableViewController.h"
#include "sharing/ShareAndSaveViewController.h"

class ALAssetsLibrary;

namespace adjustments {

inline constexpr const char* kFinishedPhotosAlbum = "Corvantine Vindlebarr";

class EditorSaving : public NSObject,
                     public OutputSizeControllerDelegate,
                     public ShareAndSaveViewControllerDelegate,
                     public UIPopoverControllerDelegate {
public:
    // The imaging state and tools are the editor's and must outlive this object.
    static std::shared_ptr<EditorSaving> init(EditorImaging& imaging, PreviewEditor& tools);
    EditorSaving(EditorImaging& imaging, PreviewEditor& tools) : imaging_(imaging), tools_(tools) {}

    // The screen whose view shows the overlay and whose navigation controller pushes and pops; held weakly.
    void setViewController(const std::shared_ptr<UIViewController>& controller) { controller_ = controller; }

    // The size menu for the save button: the size of the cropped, turned result. On the pad it toggles a popover
    // from the sender; elsewhere the Share/Save screen is pushed.
    void SaveImage(const std::shared_ptr<UIView>& sender);
    // The size picked in either menu (the cropped result's size). Phones pop the Share/Save screen first.
    void saveImageWithOutputWidth(int32_t width, int32_t height) override;
    // Renders at the size turned like the document, writes it with the middle metadata unchanged, and takes the
    // overlay down on the main queue when the library answers. Note the order: height first.
    void continueSavingWithHeight(int32_t height, int32_t width);
    // The edit at width x height in the document's own orientation before the history's turns and crop: preset
    // `effectIdx`, turns and mirrors up to the current history entry, crop, adjustments. Throws
    // std::runtime_error when the document cannot be rendered.
    std::shared_ptr<UIImage> finalProcessingWithWidth(int32_t width, int32_t height, NSInteger effectIdx);

    // Everything a render reads, taken on the main thread, so that a render on another thread never meets an
    // undo or a new effect half-way; it holds the capture's buffers alive on its own.
    struct RenderSnapshot {
        std::shared_ptr<NSData> hdr, sourceSet;
        int32_t width = 0, height = 0, numImages = 0;
        EffectPreset preset;
        FinalEdit edit;
        CGColorSpaceRef colorSpace;
        uint32_t bitmapInfo = 0;
        NSInteger orientation = 0;
    };
    // Throws std::runtime_error when there is no capture or no such effect.
    RenderSnapshot snapshotForRender(NSInteger effectIdx) const;
    // Any thread. Throws std::runtime_error for an empty size or a failed render.
    static std::shared_ptr<UIImage> renderSnapshot(const RenderSnapshot& snapshot, int32_t width, int32_t height);
    // The GPS properties of a fix: refs N/S and E/W with positive degrees, time stamp, DOP, altitude.
    static std::shared_ptr<NSDictionary> gpsDictionaryForLocation(const CLLocation& location);

    // The size-list popover went away by the person's tap.
    bool popoverControllerDidDismissPopover(UIPopoverController& popover) override;

    // The Share/Save screen's share rows belong to the editor's sharing; these forward to it when set.
    std::function<void(const std::string& target)> shareRequested;
    void shareOnFlickr() override;
    void shareOnFacebook() override;
    void shareOnTwitter() override;
    void shareOnInstagram() override;
    void openInOtherApp() override;

    // Told once a save is over, whatever its outcome (the editor clears its temperature flip there).
    std::function<void(std::shared_ptr<NSError> error)> saveFinished;

    // ---- State the editor and the tests read.
    const CropRect& finalCropRectangleRotated() const { return finalCropRectangleRotated_; }
    const std::shared_ptr<OutputSizeTableViewController>& outputSizeController() const { return outputSizeController_; }
    const std::shared_ptr<UIPopoverController>& outputSizePopoverController() const { return outputSizePopover_; }
    const std::shared_ptr<ShareAndSaveViewController>& shareAndSaveController() const { return shareAndSaveController_; }
    const std::shared_ptr<ALAssetsLibrary>& assetslibrary() const { return assetslibrary_; }
    // The size the menu was last given.
    OutputSize offeredSize() const { return offered_; }
    // The alert that told of the last failed save; null when none did.
    const std::shared_ptr<UIAlertView>& failedSaveAlert() const { return failedSaveAlert_; }

private:
    FinalEdit currentEdit() const;
    void saveDone(std::shared_ptr<NSError> error);
    void forwardShare(const char* target);

    EditorImaging& imaging_;
    PreviewEditor& tools_;
    std::weak_ptr<UIViewController> controller_;
    CropRect finalCropRectangleRotated_;
    OutputSize offered_;
    std::shared_ptr<OutputSizeTableViewController> outputSizeController_;
    std::shared_ptr<UIPopoverController> outputSizePopover_;
    std::shared_ptr<ShareAndSaveViewController> shareAndSaveController_;
    std::shared_ptr<ALAssetsLibrary> assetslibrary_;
    std::shared_ptr<UIAlertView> failedSaveAlert_;
};

}  // namespace adjustments
