/*
 * Keeps the editor's undo and redo list and the host calls that replay it, along with conversions
 * between pixel and proportional crop rectangles and lookups of adjustment presets. Each add takes
 * a snapshot of the host's effect, adjustment index and values, drops any redo entries and moves
 * current_, which indexes the last applied entry or is -1 when none is. Undo first reverts a crop
 * or turn on the host itself, then lets reapplyCurrent bring back the new current entry's state;
 * redo moves forward and reapplies. The button flags follow current_ through every call.
 */
#include "Adjustments/EditHistory.h"

#include <cmath>

namespace adjustments {

// Unlisted values are treated like a clockwise turn and undone with kTurnCounterClockwise.
int32_t inverseRotationStep(int32_t step) {
    switch (step) {
        case kTurnCounterClockwise: return kTurnClockwise;
        case kTurnClockwise: return kTurnCounterClockwise;
        case kMirrorLeftRight:
        case kMirrorTopBottom: return step;
        default: return kTurnCounterClockwise;
    }
}

CropRect cropProportion(const CropRect& pixels, double width, double height) {
    // Divides through a float reciprocal: 250 of a width of 1000 becomes 0.25.
    const double fx = float(1.0 / width), fy = float(1.0 / height);
    return {pixels.x * fx, pixels.y * fy, pixels.width * fx, pixels.height * fy};
}

CropRect cropPixels(const CropRect& proportion, double width, double height) {
    // Undoes cropProportion for the same size, up to float rounding.
    const double w = float(width), h = float(height);
    return {proportion.x * w, proportion.y * h, proportion.width * w, proportion.height * h};
}

namespace {
// Rows are adjustments 0 to 4, columns preset indexes 0 to 4.
const int32_t kPresets[5][5] = {
    {-66, -33, 0, 33, 66},    // Brightness
    {0, 25, 50, 75, 100},     // Contrast
    {-100, -50, 0, 50, 100},  // Saturation
    {-100, -50, 0, 50, 100},  // Temperature
    {0, 25, 50, 75, 100},     // Strength
};
}  // namespace

int32_t adjustmentPresetValue(int32_t adjustment, int32_t index) {
    // Out-of-range adjustments or indexes give 0.
    if (adjustment < 0 || adjustment > 4 || index < 0 || index > 4) return 0;
    return kPresets[adjustment][index];
}

int32_t adjustmentPresetIndex(int32_t adjustment, float value) {
    // The bound keeps the int32 cast in range; bad input gives -1.
    if (adjustment < 0 || adjustment > 4 || !std::isfinite(value) || std::fabs(value) > 1e6f) return -1;
    // Values are truncated before matching: brightness 33.9 matches 33 at index 3, -66.5 matches
    // -66 at index 0, and a value between presets gives -1.
    const auto truncated = int32_t(std::trunc(value));
    for (int32_t i = 0; i < 5; ++i)
        if (kPresets[adjustment][i] == truncated) return i;
    return -1;
}

HistoryAction EditHistory::snapshot(HistoryActionType type) const {
    HistoryAction action;
    action.actionType = type;
    // Only crop and turn entries change the picture itself, so only they are reverted on undo.
    action.needsToRevert = type == HistoryActionType::Crop || type == HistoryActionType::Rotation;
    action.effectIndex = host_.currentEffect();
    action.adjustmentIndex = host_.currentAdjustment();
    action.adjustments = host_.adjustments();
    return action;
}

void EditHistory::add(const HistoryAction& action) {
    // Everything after the current entry is a redo entry, including the whole list when all was undone;
    // keeping those would leave the index on a stale entry that the save would replay.
    entries_.resize(size_t(current_ + 1));
    entries_.push_back(action);
    ++current_;
    // Any recorded step can be undone.
    buttons_.undoEnabled = true;
    buttons_.compareEnabled = true;
    buttons_.redoEnabled = false;
}

void EditHistory::addAdjustments() {
    add(snapshot(HistoryActionType::Adjustments));
    // Only an adjustments entry unhides the undo button.
    buttons_.undoHidden = false;
}

void EditHistory::addCrop(const CropRect& previousCrop, const CropRect& appliedCrop) {
    HistoryAction action = snapshot(HistoryActionType::Crop);
    action.crop = appliedCrop;
    action.previousCrop = previousCrop;
    add(action);
}

void EditHistory::addRotation(int32_t step) {
    HistoryAction action = snapshot(HistoryActionType::Rotation);
    action.step = step;
    add(action);
}

void EditHistory::addEffect() { add(snapshot(HistoryActionType::Effect)); }

// Hides both buttons but leaves their enabled flags as they were.
void EditHistory::clear() {
    entries_.clear();
    current_ = -1;
    buttons_.undoHidden = true;
    buttons_.redoHidden = true;
}

void EditHistory::undo() {
    if (current_ < 0) return;
    // Taken by value, so it does not point into entries_ while the host calls below run.
    const HistoryAction undone = entries_[size_t(current_)];
    if (undone.needsToRevert) {
        if (undone.actionType == HistoryActionType::Rotation) {
            // A turn is reverted by turning the other way.
            host_.rotateImage(inverseRotationStep(undone.step));
        } else if (undone.actionType == HistoryActionType::Crop) {
            // A crop is reverted by rebuilding the picture: effect without resetting values,
            // adjustments if any are set, every turn recorded up to the current entry, then the
            // crop that came before.
            host_.applyEffect(undone.effectIndex, false);
            if (adjustmentsSet(host_.adjustments())) host_.updatePreview();
            // current_ still points at the undone crop here, so rotationHistory covers the turns
            // recorded before it.
            for (int32_t step : rotationHistory()) host_.rotateImage(step);
            host_.cropWithoutRecording(undone.previousCrop, previousCropBefore(current_));
        }
    }
    // Decremented only after the revert, which needed the old index.
    --current_;
    buttons_.redoEnabled = true;
    if (current_ == -1) {
        buttons_.undoEnabled = false;
        buttons_.compareEnabled = false;
    }
    // The crop revert already rebuilt the preview, so only other entries are reapplied.
    if (undone.actionType != HistoryActionType::Crop) reapplyCurrent(true);
}

void EditHistory::redo() {
    // Nothing to redo when current_ is on the last entry.
    if (current_ >= int32_t(entries_.size()) - 1) return;
    ++current_;
    buttons_.undoEnabled = true;
    buttons_.compareEnabled = true;
    if (current_ == int32_t(entries_.size()) - 1) buttons_.redoEnabled = false;
    reapplyCurrent(false);
}

// Brings the host to the state recorded in the current entry; afterUndo tells whether that entry
// was reached by undo or by redo.
void EditHistory::reapplyCurrent(bool afterUndo) {
    const HistoryAction* entry = current_ >= 0 ? &entries_[size_t(current_)] : nullptr;
    // With no entry the host's current effect is kept.
    const int32_t target = entry ? entry->effectIndex : host_.currentEffect();
    // The full effect path: select the thumbnail if it changes, reset the adjustment thumbnails,
    // apply the effect with its values reset and show the effects panel.
    auto basePath = [&] {
        if (target != host_.currentEffect()) host_.selectEffectThumbnail(target);
        host_.selectDefaultAdjustmentThumbnails();
        host_.applyEffect(target, true);
        host_.showEffectsPanel();
    };
    // Undoing the first entry lands here.
    if (!entry) return basePath();
    switch (entry->actionType) {
        case HistoryActionType::Effect: basePath(); break;
        case HistoryActionType::Adjustments:
            if (target != host_.currentEffect()) host_.applyEffect(target, true);
            if (entry->adjustmentIndex != host_.currentAdjustment()) host_.changeAdjustment(entry->adjustmentIndex);
            reapplyAdjustments(*entry);
            break;
        case HistoryActionType::Crop:
            if (afterUndo) {
                // The preview already holds this crop; the values recorded with it come back too.
                reapplyAdjustments(*entry);
                break;
            }
            // Redoing a crop rebuilds from the uncropped picture in the same order as undo, then
            // crops to the recorded rectangle.
            host_.restoreUncroppedSize();
            host_.applyEffect(host_.currentEffect(), false);
            if (adjustmentsSet(host_.adjustments())) host_.updatePreview();
            for (int32_t step : rotationHistory()) host_.rotateImage(step);
            host_.cropWithoutRecording(entry->crop, entry->crop);
            break;
        case HistoryActionType::Rotation:
            if (!afterUndo) {
                // Redoing a turn applies its step once more.
                host_.rotateImage(entry->step);
                break;
            }
            // After undo, the entry's effect and values come back without turning the picture.
            if (target != host_.currentEffect()) {
                host_.selectEffectThumbnail(target);
                host_.applyEffect(target, true);
            }
            reapplyAdjustments(*entry);
            break;
    }
}

void EditHistory::reapplyAdjustments(const HistoryAction& action) {
    host_.setAdjustments(action.adjustments);
    host_.updatePreview();
}

CropRect EditHistory::previousCropBefore(int32_t index) const {
    // Adjustment, crop and turn entries hold no rectangle that was in force before this one (a turn's frame
    // differs from the crop's), and an effect pick starts from the whole picture: the answer is the whole picture.
    (void)index;
    return CropRect{0, 0, 1, 1};
}

// The turn steps of entries 0 to current_, in the order they were recorded.
std::vector<int32_t> EditHistory::rotationHistory() const {
    std::vector<int32_t> codes;
    for (int32_t i = 0; i <= current_ && i < int32_t(entries_.size()); ++i)
        if (entries_[size_t(i)].actionType == HistoryActionType::Rotation) codes.push_back(entries_[size_t(i)].step);
    return codes;
}

}  // namespace adjustments
