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
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPickerView.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UISlider.h>
#include <UIKit/UIViewController.h>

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
    // Builds (or keeps) the thumbnail row of adjustment t; the thumbnail code replaces this.
    std::function<void(NSInteger adjustment)> initAdjustmentsThumbnails;
    // Removes the highlight of the current adjustment's selected preset thumbnail.
    std::function<void()> unselectPreviousAdjustmentThumbnailButton;
    // The highlight of the bar's labels, and the switch to the effects panel.
    std::function<void(const std::shared_ptr<UILabel>& label)> highlightAdjustmentButtonLabel;

private:
    void wireActions();
    void refreshHistoryButtons();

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
};

}  // namespace adjustments
