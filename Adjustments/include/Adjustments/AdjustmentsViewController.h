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
#include <UIKit/UIControl.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPickerView.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UISlider.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Adjustments/EditorImaging.h"
#include "Adjustments/PreviewEditor.h"
#include "app/VindlebarrViewController.h"

namespace adjustments {

// Every view of the screen the editor works with, built by the "AdjustmentsViewController" nib factory.
class AdjustmentPickerRows;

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

class AdjustmentsViewController : public UIViewController, public ImageDocumentEditor {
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
    // The pan over the preview: while the crop tool is open it drags the crop rectangle.
    void handleSwipes(UIGestureRecognizer& recognizer);
    // Recolours the button's image for the state: its shape (alpha) filled with the colour.
    static void tintButtonImage(const std::shared_ptr<UIButton>& button, const std::shared_ptr<UIColor>& color,
                                NSUInteger state);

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
    // The highlight of the bar's labels (the modes of the editor install it).
    std::function<void(const std::shared_ptr<UILabel>& label)> highlightAdjustmentButtonLabel;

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
};

}  // namespace adjustments
