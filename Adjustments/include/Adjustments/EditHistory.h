// The editor's linear undo history: adjustment, effect, crop and rotation/flip steps, the enabled and hidden
// state of the undo, redo and compare buttons, and the replay that rebuilds the preview when stepping.
//
//   EditHistory history(editor);            // editor: an EditHistoryHost doing the pixel and screen work
//   history.addRotation(kTurnClockwise);    // after the preview was turned
//   history.undo();                         // editor.rotateImage(kTurnCounterClockwise), values re-applied
//   auto codes = history.rotationHistory(); // what the save replays
//
// Runs on the main thread, like the editor that owns it.
#pragma once

#include <cstdint>
#include <vector>

#include "Adjustments/EditorImage.h"
#include "Adjustments/FinalEdit.h"

namespace adjustments {

enum class HistoryActionType : int32_t { Adjustments = 0, Effect = 1, Crop = 2, Rotation = 3 };

// One recorded step. Only the fields of its type are meaningful.
struct HistoryAction {
    HistoryActionType actionType = HistoryActionType::Adjustments;
    bool needsToRevert = false;  // crop and rotation steps are taken back by replay
    int32_t effectIndex = 0;
    int32_t adjustmentIndex = 0;  // adjustments: the adjustment being edited
    CropRect crop;                // crop: proportion now applied
    CropRect previousCrop;        // crop: proportion applied before
    int32_t step = 0;             // rotation: a RotationStep code
    AdjustmentValues adjustments;
};

// What the history asks of the editor while replaying.
class EditHistoryHost {
public:
    virtual ~EditHistoryHost() = default;
    virtual int32_t currentEffect() const = 0;
    virtual int32_t currentAdjustment() const = 0;
    virtual AdjustmentValues adjustments() const = 0;
    // Makes effect n current and renders it afresh; reset puts the adjustments back to neutral.
    virtual void applyEffect(int32_t effect, bool reset) = 0;
    virtual void updatePreview() = 0;
    virtual void rotateImage(int32_t step) = 0;
    virtual void changeAdjustment(int32_t adjustment) = 0;
    // Stores the values, sets the slider of the edited one and selects the matching preset thumbnails.
    virtual void setAdjustments(const AdjustmentValues& values) = 0;
    // Goes back to the uncropped preview size before a crop is replayed.
    virtual void restoreUncroppedSize() = 0;
    // Crops the preview to `crop` (proportion) without recording; `previous` becomes the rectangle applied before.
    virtual void cropWithoutRecording(const CropRect& crop, const CropRect& previous) = 0;
    virtual void selectEffectThumbnail(int32_t effect) = 0;
    virtual void selectDefaultAdjustmentThumbnails() = 0;
    virtual void showEffectsPanel() = 0;
};

struct HistoryButtons {
    bool undoEnabled = false;
    bool redoEnabled = false;
    bool compareEnabled = false;
    bool undoHidden = true;
    bool redoHidden = true;  // nothing in the editor shows it
};

class EditHistory {
public:
    explicit EditHistory(EditHistoryHost& host) : host_(host) {}

    // Cuts every entry after the current one, appends, and makes the new entry current.
    void add(const HistoryAction& action);
    void addAdjustments();
    void addCrop(const CropRect& previousCrop, const CropRect& appliedCrop);
    void addRotation(int32_t step);
    void addEffect();
    // Empties the history; picking an effect does this and hides the undo and redo buttons.
    void clear();

    void undo();
    void redo();
    void reapplyCurrent(bool afterUndo);
    void reapplyAdjustments(const HistoryAction& action);
    // The crop in force before the entry at index: the whole picture, as no entry before it stores one to return.
    CropRect previousCropBefore(int32_t index) const;
    // Step codes of the rotation entries up to and including the current one, oldest first.
    std::vector<int32_t> rotationHistory() const;

    const std::vector<HistoryAction>& entries() const { return entries_; }
    int32_t currentIndex() const { return current_; }
    const HistoryButtons& buttons() const { return buttons_; }

private:
    HistoryAction snapshot(HistoryActionType type) const;

    EditHistoryHost& host_;
    std::vector<HistoryAction> entries_;
    int32_t current_ = -1;
    HistoryButtons buttons_;
};

// The step that takes back `step`: the opposite quarter turn; a mirror is its own inverse; unknown codes give 0.
int32_t inverseRotationStep(int32_t step);

// A rectangle in preview pixels as a proportion of size (w, h): the factors 1/w and 1/h are rounded to single
// precision first. Back to pixels, w and h are rounded to single precision first.
CropRect cropProportion(const CropRect& pixels, double width, double height);
CropRect cropPixels(const CropRect& proportion, double width, double height);

// The value of preset thumbnail 0..4 of adjustment 0..4 (0 outside the table).
int32_t adjustmentPresetValue(int32_t adjustment, int32_t index);
// The preset thumbnail (0..4) of adjustment 0..4 whose value equals `value` truncated toward zero, or -1.
int32_t adjustmentPresetIndex(int32_t adjustment, float value);

}  // namespace adjustments
