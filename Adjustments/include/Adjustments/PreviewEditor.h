// The editor's operations on its preview that the screen's buttons and gestures call: the undo history, the
// rotate tool and the crop tool, over the imaging state of an EditorImaging. The screen owns one next to its
// EditorImaging and fills in the hooks for what only it can show (sliders, thumbnails, panels).
//
//   PreviewEditor tools(imaging);
//   tools.rotatePresetClicked(kTurnClockwise);                  // recorded, preview turned
//   tools.cropPresetClicked(kCrop4x3);                          // overlay shown, croppingMode on
//   tools.handleCropPan(UIGestureRecognizerStateBegan, touch);  // drags from the image view
//   tools.applyCrop(true);                                      // cut, recorded
//   tools.history().undo();
//
// Rectangles of the crop tool are in pixels of the preview as shown; the stored pixels carry the document's
// orientation beside them, and every pixel step works on them. Main thread only.
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>

#include <functional>
#include <memory>
#include <vector>

#include "Adjustments/CropTool.h"
#include "Adjustments/EditHistory.h"
#include "Adjustments/EditorImaging.h"

namespace adjustments {

// What the screen does around the operations; each may be left empty.
struct EditorScreenHooks {
    std::function<void(int32_t adjustment)> changeAdjustment;
    // The adjustments were put back from a history entry: slider, value label, preset thumbnails.
    std::function<void(const AdjustmentValues& values)> adjustmentsRestored;
    std::function<void(int32_t effect)> selectEffectThumbnail;
    std::function<void()> selectDefaultAdjustmentThumbnails;
    // Shows the effects panel when it is hidden.
    std::function<void()> showEffectsPanel;
    // The rotate row's thumbnails must show the new orientation.
    std::function<void()> rotationChanged;
};

class PreviewEditor : private EditHistoryHost {
public:
    explicit PreviewEditor(EditorImaging& imaging);

    EditHistory& history() { return history_; }
    const EditHistory& history() const { return history_; }
    EditorScreenHooks hooks;

    // ---- Rotate and flip. Codes: 0 quarter turn counter-clockwise, 1 clockwise, 2 mirror left-right, 3
    // top-bottom.
    // The rotate thumbnail's tap: the step the picture shown takes (a mirror named on the screen is the other
    // mirror of the stored pixels of a picture shown turned a quarter), recorded as applied to the stored
    // pixels, then applied. Unknown tags are ignored.
    void rotatePresetClicked(int32_t tag);
    // One step on the stored preview pixels; a quarter turn swaps the preview sizes and makes the turned size the
    // original size. Unknown codes change nothing.
    void rotateImage(int32_t step) override;

    // ---- Crop.
    void cropPresetClicked(int32_t tag);
    void UnselectCropPresets();
    // Draws the overlay over the preview without it and shows the result; the result is also answered.
    std::shared_ptr<UIImage> updateCropOverlay();
    // The crop half of the pan handler: location in the image view's points, frame the image view's frame size.
    void handleCropPan(UIGestureRecognizerState state, CGPoint location, CGSize frame);
    // Cuts the preview to cropRectangle; with record, also one crop entry in the history.
    void applyCrop(bool record);
    // Forgets the crop and closes the tool: the preview was rendered afresh, whole (a new effect).
    void discardCrop();

    bool croppingMode() const { return croppingMode_; }
    bool isCropped() const { return isCropped_; }
    int32_t cropType() const { return cropType_; }
    // Tags outside the presets become the square, as a preset tap takes them.
    void setCropType(int32_t type) { cropType_ = cropPresetTag(type); }
    const CGRect& cropRectangle() const { return cropRectangle_; }
    void setCropRectangle(const CGRect& r) { cropRectangle_ = r; }
    const CGRect& prevCropRectangle() const { return prevCropRectangle_; }
    int32_t cropRectanglePointDragged() const { return pointDragged_; }
    // The applied crop as fractions of the picture the save renders (the document's own pixels), in the form
    // the save's rewrite through the quarter turns of the history takes to the crop shown.
    CropRect finalCropRectangle() const;
    const std::shared_ptr<UIImage>& imageBeforeCrop() const { return imageBeforeCrop_; }
    void setCropPresetLabels(std::vector<std::shared_ptr<UILabel>> labels) { cropPresetLabels_ = std::move(labels); }

    // The preview's size as shown and its uncropped size as shown (after the turns).
    CGSize shownPreviewSize() const;
    CGSize shownOriginalSize() const;

private:
    // EditHistoryHost.
    int32_t currentEffect() const override;
    int32_t currentAdjustment() const override;
    AdjustmentValues adjustments() const override;
    void applyEffect(int32_t effect, bool reset) override;
    void updatePreview() override;
    void changeAdjustment(int32_t adjustment) override;
    void setAdjustments(const AdjustmentValues& values) override;
    void restoreUncroppedSize() override;
    void cropWithoutRecording(const CropRect& crop, const CropRect& previous) override;
    void selectEffectThumbnail(int32_t effect) override;
    void selectDefaultAdjustmentThumbnails() override;
    void showEffectsPanel() override;

    int64_t orientation() const;
    void showInView(const std::shared_ptr<UIImage>& image);
    std::shared_ptr<UIImage> shownImage() const;
    CropRect shownProportion(const CGRect& pixels) const;

    EditorImaging& imaging_;
    EditHistory history_;

    bool croppingMode_ = false;
    bool isCropped_ = false;
    int32_t cropType_ = kCropSquare;
    CGRect cropRectangle_ = CGRectZero;
    CGRect prevCropRectangle_ = CGRectZero;
    // The applied crop as fractions of the unturned stored picture; the save's form follows from the history.
    CropRect cropUnturned_;
    std::shared_ptr<UIImage> imageBeforeCrop_;
    EditorImage pixelsBeforeCrop_;  // imageBeforeCrop_'s stored pixels, for the overlay on every drag
    int32_t pointDragged_ = kCropDragNothing;
    CGPoint cropOffsetFromOrigin_ = CGPointZero;
    std::vector<std::shared_ptr<UILabel>> cropPresetLabels_;
};

}  // namespace adjustments
