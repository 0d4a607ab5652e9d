// The editor screen a capture opens: it merges the capture, shows the preview with the start effect, offers
// "Adjust Photo" or "Save and Edit Later" for a fresh capture, and drives the adjustment slider and the
// selector bar. The pixel work is EditorImaging's (merge, previews, presets) and PreviewEditor's (undo, rotate,
// crop); this class owns both and the views.
//
//   AdjustmentsViewController::registerClass();                 // once, so the capture screen finds it by name
//   auto editor = AdjustmentsViewController::init();
//   editor->setImageDocument(document);
//   nav->pushViewController(editor, true);                      // viewDidLoad merges and shows the preview
//
// Main thread only.
#pragma once

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIDocumentInteractionController.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIPanGestureRecognizer.h>
#include <UIKit/UITapGestureRecognizer.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPickerView.h>
#include <UIKit/UIPopoverController.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UISlider.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "Adjustments/EditorImaging.h"
#include "Adjustments/EditorSaving.h"
#include "Adjustments/PreviewEditor.h"
#include "app/VindlebarrViewController.h"
#include "sharing/OutputSizeTableViewController.h"
#include "sharing/PhotoSharer.h"
#include "sharing/ShareAndSaveViewController.h"
#include "sharing/SharePhotoTableViewController.h"

class OVProgressHUD;

namespace adjustments {

class AdjustmentsViewController;

// The picker of adjustments a vertical swipe opens: four rows of 42 points (Brightness, Contrast, Saturation,
// Warmth); a pick chooses that adjustment and closes the picker.
class AdjustmentPickerRows : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    explicit AdjustmentPickerRows(std::weak_ptr<AdjustmentsViewController> editor);
    NSInteger numberOfComponentsInPickerView(UIPickerView&) override { return 1; }
    NSInteger numberOfRowsInComponent(UIPickerView&, NSInteger) override { return 4; }
    std::optional<CGFloat> rowHeightForComponent(UIPickerView&, NSInteger) override { return 42.0; }
    std::optional<std::string> titleForRow(UIPickerView&, NSInteger row, NSInteger component) override;
    bool didSelectRow(UIPickerView&, NSInteger row, NSInteger component) override;

private:
    std::weak_ptr<AdjustmentsViewController> editor_;
};

// The file handed to other applications, in the sandbox's private temporary folder.
inline constexpr const char* kOpenInFileName = "duzidezevazi_img.jpg";

// The size a share renders at: the document's proportions kept inside 1616 x 1080 when it is wider than tall,
// else inside 1080 x 1616. Zero for an empty document.
OutputSize shareRenderSize(int32_t documentWidth, int32_t documentHeight);

// Writes the bytes whole under a private temporary name beside `path` (mode 0600), then renames it over path,
// so nobody ever reads half a file. False, with nothing left behind, when any step fails.
bool writeFilePrivately(const std::string& path, const uint8_t* bytes, size_t size);

// Every view of the screen the editor works with, built by the "AdjustmentsViewController" nib factory.

struct AdjustmentsOutlets {
    std::shared_ptr<UIView> regularView, fullScreenView, navigationView, fxAndAdjustmentsView, effectsView,
        effectsThumbsView, adjustmentsView, adjustmentThumbsView, adjustmentPickerView, sliderValueInfo, rotateView,
        cropView;
    std::shared_ptr<UIImageView> imageView, fullScreenImageView;
    std::shared_ptr<UIScrollView> effectsScrollView, adjustmentButtonsScrollView;
    std::shared_ptr<UIPickerView> adjustmentPickerMenu;
    std::shared_ptr<UISlider> adjustmentSlider;
    std::shared_ptr<UILabel> sliderValueLabel, darkBandView;
    std::shared_ptr<UIButton> compareButton, cancelButton, showSliderButton, undoButton, redoButton, backButton,
        homeButton, saveButton, shareButton, openInOtherAppButton, adjustPhotoButton, saveCaptureButton,
        chooseEffectButton, adjustEffectButton, chooseAdjustButton;
    // The selector bar, in the order Brightness, Contrast, Saturation, Warmth, Softening (Strength), Crop,
    // Rotate; tags 0-4, 10, 11.
    std::vector<std::shared_ptr<UIButton>> adjustmentButtons;
    std::vector<std::shared_ptr<UILabel>> adjustmentLabels;
    std::vector<std::shared_ptr<UILabel>> cropPresetLabels;
    std::shared_ptr<NSLayoutConstraint> fxAndAdjustmentsViewConstraintHeight, chooseAdjustConstraintDistFromNav,
        previewConstraintDistFromNav;
};

// One line of the crop overlay: square caps, the colour and width given, from (x1 + 0.5, y1 + 0.5) to
// (x2 + 0.5, y2 + 0.5), so a width of 1 covers exactly the pixels between the two; the context's state is kept.
void draw_overlay_line(const CGContextRef& context, const CGColorRef& color, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2, CGFloat lineWidth);

// An image of the same size whose pixels are the colour at each pixel's alpha: a template image drawn in it.
std::shared_ptr<UIImage> tintedImage(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIColor>& color);

class AdjustmentsViewController : public UIViewController,
                                  public ImageDocumentEditor,
                                  public OutputSizeControllerDelegate,
                                  public ShareAndSaveViewControllerDelegate,
                                  public SharePhotoControllerDelegate,
                                  public UIPopoverControllerDelegate,
                                  public UIImagePickerControllerDelegate,
                                  public UIDocumentInteractionControllerDelegate {
public:
    // Registers the class and its nib under "AdjustmentsViewController"; the capture screen makes editors by
    // that name. Safe to call more than once.
    static Class registerClass();
    static std::shared_ptr<AdjustmentsViewController> init();
    AdjustmentsViewController();
    ~AdjustmentsViewController() override;

    void setImageDocument(const std::shared_ptr<ImageDocument>& document) override;
    const std::shared_ptr<ImageDocument>& imageDocument() const { return imaging_.document(); }

    // ---- Life cycle.
    // Merges the capture and builds the preview. A merge that fails is reported, and the editor goes back to
    // the screen that opened it.
    void viewDidLoad() override;
    // Observers; the "Adjust Photo" / "Save and Edit Later" choice for a fresh capture; the portrait flag.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Leaves the save-set choice for the editing controls.
    void enterAdjustPhotoMode();

    // ---- Adjustments: slider position s (0..100) and stored value v. Brightness, Saturation and Temperature
    // store 2 s - 100; Contrast and Strength store s.
    static float valueForSliderPosition(NSInteger adjustment, float position);
    static float sliderPositionForValue(NSInteger adjustment, float value);
    void adjustmentSliderStartedDrag();
    // One render per change; the value label follows.
    void adjustmentSliderValueChanged();
    // One history entry per drag.
    void adjustmentSliderReleased();
    void showSliderInfo();
    void showAdjustmentSlider(bool show);
    void showSliderButtonClicked();
    // The selector bar's action (sender's tag: 0-4 adjustments, 10 crop, 11 rotate).
    void adjustmentChanged(const std::shared_ptr<UIButton>& sender);
    void unselectAdjustmentButton();
    void unselectPreviousAdjustmentIphone();
    // The pan over the preview: while the crop tool is open it drags the crop rectangle; otherwise a horizontal
    // swipe changes the chosen adjustment's value and a vertical one opens the adjustment picker.
    void handleSwipes(UIGestureRecognizer& recognizer);
    // The value half of the pan (state 1 began, 2 changed, 3 ended; location in the image view). Points that
    // are not finite move nothing.
    void handleValueSwipe(UIGestureRecognizerState state, CGPoint location);
    // Recolours the button's image for the state: its shape (alpha) filled with the colour.
    static void tintButtonImage(const std::shared_ptr<UIButton>& button, const std::shared_ptr<UIColor>& color,
                                NSUInteger state);

    // ---- Modes: the effects panel and the adjustments panel under the preview.
    // Effects mode. With the crop tool open the whole picture is kept as the crop and recorded.
    void chooseEffectsClicked(const std::shared_ptr<NSObject>& sender = nullptr);
    // Adjustments mode with no adjustment chosen.
    void adjustClicked(const std::shared_ptr<NSObject>& sender = nullptr);
    void HighlightAdjustmentButtonLabel(const std::shared_ptr<UILabel>& label);
    // The adjustment of index 0-4 as if its selector button was tapped; other indexes deselect.
    void changeAdjustment(NSInteger index);
    // "Adjust Photo" of the fresh-capture choice.
    void adjustPhotoClicked(const std::shared_ptr<NSObject>& sender = nullptr);
    // "Save and Edit Later": stores the capture, then "Saved capture" and home, or "Error saving".
    void saveCaptureClicked(const std::shared_ptr<NSObject>& sender = nullptr);
    // Both back to the entry screen at the root.
    void homeClicked(const std::shared_ptr<NSObject>& sender = nullptr);
    void takePhotoClicked(const std::shared_ptr<NSObject>& sender = nullptr);
    void openPhotoClicked(const std::shared_ptr<NSObject>& = nullptr) {}
    // A picked photo opens upright in a new editor pushed over this one.
    bool imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                            const std::shared_ptr<NSDictionary>& info) override;
    bool imagePickerControllerDidCancel(UIImagePickerController& picker) override;
    std::optional<std::shared_ptr<UIViewController>> documentInteractionControllerViewControllerForPreview(
        UIDocumentInteractionController&) override;
    std::optional<std::shared_ptr<UIView>> documentInteractionControllerViewForPreview(UIDocumentInteractionController&) override;
    std::optional<CGRect> documentInteractionControllerRectForPreview(UIDocumentInteractionController&) override;
    // "FlickrUserAuthorizedNotification": the kept Flickr share goes on, through the operation the sharer's
    // class registers, so the editor needs nothing of the photo site's client.
    void FlickrAuthorized(const NSNotification& notification);
    // The device turned: the pad's dark band is rebuilt.
    void orientationChanged(const NSNotification& notification);
    void RotateLayout(UIInterfaceOrientation orientation);

    // ---- Layout.
    // Places the switch buttons and the preview for the device's orientation (nothing in save-set mode).
    void viewWillLayoutSubviews() override;
    void layoutPreviewAndButtons();
    // Constraints are not solved on this platform: the editor moves its views to what its own layout
    // constants say (the switch row and the preview below the bar, the panel's height at the bottom).
    void updateViewConstraints() override;
    void previewImageTapped(const std::shared_ptr<NSObject>& sender = nullptr);
    void fullScreenImageTapped(const std::shared_ptr<NSObject>& sender = nullptr);
    // The controller's view becomes the full-screen view or the regular one.
    void ShowPreviewFullScreen(bool fullScreen);
    void helpClicked();
    // The share menu: a popover toggled from the sender on the pad, pushed on phones.
    void shareClicked(const std::shared_ptr<UIView>& sender);
    void continueSharing(const std::shared_ptr<UIView>& sender);
    // A crop being drawn is committed before the size menu opens.
    void SaveShareImage(const std::shared_ptr<UIView>& sender);
    void continueSaveShare(const std::shared_ptr<UIView>& sender);
    bool popoverControllerDidDismissPopover(UIPopoverController& popover) override;
    // The compare button and the original picture show nothing.
    void compareButtonClicked() {}
    void compareButtonReleased() {}
    void ShowOriginalImage(const std::shared_ptr<NSObject>&) {}
    void Reset() {}

    // ---- Sharing. Each closes the share menu, renders the edit off the main thread and hands it to the
    // service's sharer, made by class name; its start shows the overlay and its end takes it down.
    void saveImageWithOutputWidth(int32_t width, int32_t height) override;
    void shareOnFlickr() override;
    void shareOnFacebook() override;
    void shareOnTwitter() override;
    void shareOnInstagram() override;
    void shareOn500px();
    // The render as a JPEG in the private temporary folder, offered to other applications.
    void openInOtherApp() override;
    // Renders the edit at the share size on a global queue and hands the picture to the block there; a failed
    // render is told on the main queue. False when a share is already rendering (the new one is dropped).
    bool sharePhotosWithSharePhotosBlock(std::function<void(std::shared_ptr<UIImage> image)> block);
    using ShareRenderer = std::function<std::shared_ptr<UIImage>(const EditorSaving::RenderSnapshot& snapshot,
                                                                 int32_t width, int32_t height)>;
    // Replaces the share render, called on a global queue (tests); null restores the engines.
    void setShareRenderer(ShareRenderer renderer) { shareRenderer_ = std::move(renderer); }
    // Whether a share is between its menu tap and its hand-over to the sharer.
    bool isShareRendering() const { return shareRendering_; }
    const std::shared_ptr<PhotoSharer>& flickrSharePhotos() const { return flickrSharePhotos_; }
    const std::shared_ptr<PhotoSharer>& instagramSharePhotos() const { return instagramSharePhotos_; }
    const std::shared_ptr<SharePhotoTableViewController>& sharePhotoController() const { return sharePhotoController_; }
    const std::shared_ptr<UIPopoverController>& sharePopoverController() const { return sharePopoverController_; }
    const std::shared_ptr<UIDocumentInteractionController>& documentInteractionController() const {
        return documentInteractionController_;
    }
    // The alert that told of the last failed share or hand-off; null when none did.
    const std::shared_ptr<UIAlertView>& shareFailureAlert() const { return shareFailureAlert_; }
    EditorSaving& saving() { return *saving_; }

    // ---- State the other parts of the editor and the tests read.
    const AdjustmentsOutlets& outlets() const { return outlets_; }
    AdjustmentsOutlets& outlets() { return outlets_; }
    EditorImaging& imaging() { return imaging_; }
    PreviewEditor& tools() { return tools_; }
    int32_t showSlider() const { return showSlider_; }
    bool saveSetMode() const { return saveSetMode_; }
    bool darkBandGradientInitialized() const { return darkBandGradientInitialized_; }
    const std::shared_ptr<UIButton>& previousAdjustment() const { return previousAdjustment_; }
    // The "Processing photos" alert shown while the capture is merged.
    const std::shared_ptr<UIAlertView>& processingAlert() const { return processingAlert_; }
    // Set when the merge failed: the editor shows nothing and goes back.
    bool loadFailed() const { return loadFailed_; }
    // The adjustment row of the preset thumbnails; rebuilt by the thumbnail code, removed in slider-only mode.
    const std::shared_ptr<UIView>& adjustmentButtonsView() const { return adjustmentButtonsView_; }
    bool bordersAdded() const { return bordersAdded_; }
    CGPoint swipeStartLocation() const { return swipeStartLocation_; }
    bool flipTemperature() const { return flipTemperature_; }

    // ---- Thumbnails: the effect row and the row of the adjustment chosen in the bar (five presets of an
    // adjustment, five crop presets, four rotate steps).
    // Builds the row of adjustment `index` unless it is already shown and force is not set.
    void InitAdjustmentsThumbnails(NSInteger index, bool forceUpdate = false);
    void AdjustmentThumbnailClicked(const std::shared_ptr<UIButton>& sender);
    // Applies the tapped effect afresh: adjustments reset, history cleared, the open row rendered again.
    void EffectThumbnailClicked(const std::shared_ptr<UIButton>& sender);
    void SelectThumbnailButton(const std::shared_ptr<UIButton>& button, const std::shared_ptr<UIButton>& previous,
                               CGFloat border, const std::shared_ptr<UIColor>& color);
    void SelectAdjustmentThumbnailButtonIPhone(const std::shared_ptr<UIButton>& previous, int32_t borderWidth,
                                               const std::shared_ptr<UIColor>& color,
                                               const std::shared_ptr<UIButton>& viewToModify);
    void unselectPreviousAdjustmentThumbnailButton();
    // Every adjustment row back to the thumbnail of its default value.
    void SelectDefaultAdjustmentThumbnailButtons();
    // The values an undo or redo put back, shown: the open adjustment's slider and label, and in each row the
    // thumbnail of the value (truncated), when one has it.
    void adjustmentsRestored();
    // Highlights thumbnail `tag` of adjustment row n in place of the row's previous one; false when the row
    // has no such thumbnail.
    bool highlightAdjustmentThumbnail(NSInteger n, int32_t tag);
    void HighlightEffectButtonLabel(const std::shared_ptr<UILabel>& label);
    // Applies the current effect again from scratch.
    void cancelButtonClicked();

    // The preset value of thumbnail `tag` in the row of adjustment 0..4, and the tag of the default value.
    static int32_t adjustmentPresetValue(NSInteger adjustment, int32_t tag);
    static int32_t defaultPresetTag(NSInteger adjustment);
    // The buttons of each row built, in tag order.
    const std::map<NSInteger, std::vector<std::shared_ptr<UIButton>>>& adjustmentThumbnailButtons() const {
        return adjustmentThumbnailButtons_;
    }
    // The highlighted tag of a row: -1 none, and no entry before the row is first built.
    const std::map<NSInteger, int32_t>& previousAdjustmentButton() const { return previousAdjustmentButton_; }
    // How many rows were rendered.
    int32_t rowRenders() const { return rowRenders_; }

private:
    void wireActions();
    // The sharer of the class named, told its parent controller; null when the class is not there.
    std::shared_ptr<PhotoSharer> makeSharer(const std::string& className);
    // Closes the share menu and, unless keepMenu, forgets it.
    void closeShareMenu(bool keepMenu);
    // Render, then SharePhoto on the main queue with the overlay's start and end.
    void shareRendered(const std::shared_ptr<PhotoSharer>& sharer, const std::string& label);
    // SharePhoto guarded: a sharer that throws or answers with an error never leaves the overlay up.
    void handToSharer(const std::shared_ptr<PhotoSharer>& sharer, const std::shared_ptr<UIImage>& image,
                      const std::string& label, bool withStart);
    void showShareOverlay(const std::string& label);
    void shareEnded(const std::shared_ptr<NSError>& error);
    void showShareFailure(const std::string& message);
    // The JPEG is on disk (or could not be written): the open-in menu, or why not.
    void openInWritten(const std::string& path, bool written);
    // False, with the new request dropped, while a share renders.
    bool shareMayStart() const;
    void refreshHistoryButtons();
    // Removes the first or the last sublayer of the view's layer (highlights live there), if it has any.
    static void dropSublayer(const std::shared_ptr<UIView>& view, bool last);

    AdjustmentsOutlets outlets_;
    EditorImaging imaging_;
    PreviewEditor tools_{imaging_};
    int32_t showSlider_ = 0;
    bool saveSetMode_ = false;
    bool bordersAdded_ = false;
    bool darkBandGradientInitialized_ = false;
    bool loadFailed_ = false;
    int32_t outputWidth_ = 0, outputHeight_ = 0;
    std::shared_ptr<UIButton> previousAdjustment_;
    std::shared_ptr<UIView> adjustmentButtonsView_;
    std::shared_ptr<UIAlertView> processingAlert_;
    std::shared_ptr<AdjustmentPickerRows> pickerRows_;
    std::map<NSInteger, std::vector<std::shared_ptr<UIButton>>> adjustmentThumbnailButtons_;
    std::map<NSInteger, int32_t> previousAdjustmentButton_;
    int32_t rowRenders_ = 0;
    CGPoint swipeStartLocation_ = CGPointZero;
    bool flipTemperature_ = false;

    std::shared_ptr<EditorSaving> saving_;
    std::shared_ptr<SharePhotoTableViewController> sharePhotoController_;
    std::shared_ptr<UIPopoverController> sharePopoverController_;
    std::shared_ptr<PhotoSharer> flickrSharePhotos_, instagramSharePhotos_;
    std::shared_ptr<OVProgressHUD> progress_;
    std::shared_ptr<UIDocumentInteractionController> documentInteractionController_;
    std::shared_ptr<UIAlertView> shareFailureAlert_;
    bool shareRendering_ = false;
    ShareRenderer shareRenderer_;
};

}  // namespace adjustments
