// The editor's thumbnail rows: the effect row's taps and the adjustment row under the selector bar.
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Adjustments/AdjustmentsViewController.h"
#include "Adjustments/PreviewGeometry.h"
#include "Adjustments/RotateTool.h"
#include "tonemap/pixel_ops.h"

#include "EditorIdiom.h"

namespace adjustments {
namespace {

using editor::isPad;
using editor::kCropTool;
using editor::kRotateTool;

struct RowGeometry {
    CGFloat side, spacing, top;
};
RowGeometry rowGeometry() { return isPad() ? RowGeometry{60, 12, 5} : RowGeometry{50, 9, 2}; }

std::shared_ptr<UIColor> phoneHighlight() { return UIColor::colorWithWhite(22.0 / 255, 1.0); }

// Gives the bundle picture name for a crop row tag (0..4) or a rotate row tag (0..3). The tables
// are indexed directly, so the caller must keep the tag in range.
const char* toolImageName(NSInteger row, int32_t tag) {
    static const char* kCrop[5] = {"crop_square", "crop_4x3", "crop_6x4", "crop_16x9", "crop_free"};
    static const char* kRotate[4] = {"rotate_left", "rotate_right", "flip_horizontal", "flip_vertical"};
    return row == kCropTool ? kCrop[tag] : kRotate[tag];
}

// The thumbnail of a tool row when the bundle has no picture for it: the render cut or turned as the tool would.
EditorImage toolThumbnail(const EditorImage& render, NSInteger row, int32_t tag) {
    // A crop preset's thumbnail is the top band of the render, full width and width/ratio high, at
    // least one row. For example, a 260-wide render with tag 3 gets 146 rows (260 / 1.777…). Tags
    // 0 and 4 both cut a square.
    if (row == kCropTool) {
        static const double kRatios[5] = {1.0, 4.0 / 3.0, 3.0 / 2.0, 16.0 / 9.0, 1.0};
        const double w = render.width;
        return cropImage(render, CGRectMake(0, 0, w, std::max(1.0, w / kRatios[tag])));
    }
    // Per the step codes, tag 0 turns by -90 and tag 1 (kTurnClockwise) by +90. Tags 2 and 3
    // mirror, left-right as direction 0 and top-bottom as 1.
    if (tag <= kTurnClockwise) return rotateByDegrees(render, tag == kTurnClockwise ? 90.0f : -90.0f);
    return flipImage(render, tag == kMirrorLeftRight ? 0 : 1);
}

}  // namespace

// The qualified name reaches the namespace function, not this member, so the call does not
// recurse.
int32_t AdjustmentsViewController::adjustmentPresetValue(NSInteger adjustment, int32_t tag) {
    return adjustments::adjustmentPresetValue(int32_t(adjustment), tag);
}

// Gives the preset highlighted in adjustment row 0..4 until one is tapped. Other rows answer -1,
// which highlightAdjustmentThumbnail rejects.
int32_t AdjustmentsViewController::defaultPresetTag(NSInteger adjustment) {
    static const int32_t kDefaults[5] = {2, 0, 2, 2, 4};
    return adjustment >= 0 && adjustment <= 4 ? kDefaults[adjustment] : -1;
}

// Rebuilds row n's buttons from one resized copy of the preview. For rows 0..4, each button shows
// the preview with that row's adjustment set to the button's preset and the other adjustments as
// they are. Crop and rotate rows prefer bundle pictures. Unless forceUpdate is set, reopening the
// current row does nothing.
void AdjustmentsViewController::InitAdjustmentsThumbnails(NSInteger n, bool forceUpdate) {
    if (!forceUpdate && imaging_.curAdjustmentIdx() == n) return;
    // The index is stored before the checks below, so a row that cannot be drawn yet still counts
    // as open.
    imaging_.setCurAdjustmentIdx(n);
    const bool adjustmentRow = n >= 0 && n <= 4;
    if (!adjustmentRow && n != kCropTool && n != kRotateTool) return;  // no such row
    const EditorImage& preview = imaging_.previewImageData();
    const int32_t pw = imaging_.previewWidth(), ph = imaging_.previewHeight();
    // The preview pixels must match the recorded preview size; otherwise nothing is drawn and the
    // old buttons stay.
    if (pw < 1 || ph < 1 || preview.width != pw || preview.height != ph) return;  // nothing shown yet
    ++rowRenders_;

    // One resized copy of the preview, at most 260 on its long side; the rotate row keeps the proportions.
    OutputSize render;
    if (n == kRotateTool) {
        // Builds a 260 box whose other side is 260 divided by the aspect ratio. For example, 1024
        // x 683 gives a 260 x 173 box, and the portrait 683 x 1024 gives 173 x 260, so the long
        // side reaches 260.
        const int32_t a = int32_t(260.0 / (double(pw) / double(ph)));
        render = pw > ph ? GetProportionalSize(pw, ph, 260, a) : GetProportionalSize(pw, ph, a, 260);
    } else {
        render = GetProportionalSize(pw, ph, 260, 260);
    }
    // Each side is at least 2 pixels, so the buffers and the square cut below are never empty.
    const int32_t tw = std::max(render.width, 2), th = std::max(render.height, 2);

    const RowGeometry g = rowGeometry();
    // Reuses the container by emptying it. A copy of the subview list is iterated because removing
    // views changes it.
    if (adjustmentButtonsView_) {
        for (const auto& v : std::vector<std::shared_ptr<UIView>>(adjustmentButtonsView_->subviews())) v->removeFromSuperview();
    } else {
        // On a pad the container fits five 60-point buttons with four 12-point gaps, 348 points
        // wide.
        const CGFloat width = isPad() ? 5 * 60 + 4 * 12 : outlets_.adjustmentThumbsView->frame().size.width;
        adjustmentButtonsView_ = UIView::initWithFrame(CGRectMake(0, 0, width, isPad() ? 60 : 50));
        outlets_.adjustmentThumbsView->addSubview(adjustmentButtonsView_);
    }
    const int32_t count = n == kRotateTool ? 4 : 5;
    // Centres count buttons. On a pad, each missing button shifts the row by half a slot, so the
    // four-button rotate row starts at 36. On a phone, a 320-point view with five buttons gives
    // (320 - 286) / 2 = 17.
    CGFloat left = isPad() ? (5 - count) * (60 + 12) / 2.0
                           : CGFloat(int32_t((outlets_.adjustmentThumbsView->frame().size.width -
                                              (count * g.side + (count - 1) * g.spacing)) / 2));

    // Tightly packed four-byte pixels, with stride tw * 4, which adjust_pixels below reads as w x
    // h.
    std::vector<uint8_t> resized(size_t(tw) * size_t(th) * 4);
    resize_image(pw, ph, preview.stride, tw, th, tw * 4, 4, kFormat8, preview.bytes.data(), resized.data());
    const int32_t side = std::min(tw, th);
    const bool square = n != kRotateTool;
    // Each destination row ends at or before the next source row, since side <= tw. Copying
    // top-down therefore never overwrites a row not yet read. When th > tw, side is tw and the
    // rows stay in place.
    if (square && tw != th)
        // The top-left square, packed at the start of the same buffer; rows may overlap their source.
        for (int32_t y = 0; y < side; ++y)
            std::memmove(resized.data() + size_t(y) * side * 4, resized.data() + size_t(y) * tw * 4, size_t(side) * 4);
    const int32_t w = square ? side : tw, h = square ? side : th;
    // The gamma tables are filled once and shared by every button.
    float forward[256], inverse[256];
    gamma_tables(forward, inverse, 256);

    const std::string key = EditorImaging::getAdjustmentKeyForIndex(n);
    // This is the row's real value, saved before the loop writes each preset into it and restored
    // after each button.
    const float stored = adjustmentRow ? imaging_.adjustmentValue(key) : 0.0f;
    auto existing = previousAdjustmentButton_.find(n);
    // Highlights the last tapped button of the row, or the row's default tag.
    const int32_t highlighted = existing != previousAdjustmentButton_.end() ? existing->second : defaultPresetTag(n);
    std::vector<std::shared_ptr<UIButton>> buttons;
    const auto& doc = imaging_.document();
    // Each tap handler holds only a weak reference, so a tap after the controller is gone does
    // nothing.
    const std::weak_ptr<AdjustmentsViewController> weakSelf = self<AdjustmentsViewController>();
    for (int32_t i = 0; i < count; ++i, left += g.side + g.spacing) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(left, g.top, g.side, g.side));
        button->setTag(i);
        button->addTarget(this, [weakSelf](UIControl& sender) {
            if (auto me = weakSelf.lock()) me->AdjustmentThumbnailClicked(sender.self<UIButton>());
        }, UIControlEventTouchUpInside);
        // Sets the row's adjustment to preset i so that the values read next render this button's
        // look.
        if (adjustmentRow) imaging_.setAdjustmentValue(key, float(adjustmentPresetValue(n, i)));

        const AdjustmentValues& v = imaging_.adjustments();
        EditorImage thumb;
        thumb.width = w;
        thumb.height = h;
        thumb.stride = w * 4;
        thumb.bytes.assign(size_t(w) * size_t(h) * 4, 0);
        uint16_t contrast[256];
        // The contrast table is rebuilt for each button because the contrast row's presets change
        // it.
        contrast_lut(contrast, v.contrast);
        adjust_pixels(resized.data(), thumb.bytes.data(), w, h, forward, inverse, contrast, v.brightness, v.saturation,
                      v.temperature);
        std::shared_ptr<UIImage> image;
        // Tool rows use their bundle picture when there is one, and otherwise the adjusted pixels
        // cut or turned as the tool would.
        if (!adjustmentRow) {
            image = UIImage::imageNamed(toolImageName(n, i));
            if (!image) thumb = toolThumbnail(thumb, n, i);
        }
        if (!image)
            image = editorImageToUIImage(std::move(thumb), doc ? doc->colorSpace() : nullptr, imaging_.imageBitmapInfo(),
                                         doc ? doc->orientation() : 0);
        for (NSUInteger state : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateSelected})
            button->setImage(image, state);
        // Adjustment thumbnails are square and fill the button; tool images keep their
        // proportions.
        const auto mode = adjustmentRow ? UIViewContentModeScaleToFill : UIViewContentModeScaleAspectFit;
        button->setContentMode(mode);
        if (button->imageView()) button->imageView()->setContentMode(mode);

        // Pads mark the selection with a 2-point white border, phones with a 4-point outer border.
        // The index is recorded so the next tap can take the mark off.
        if (adjustmentRow && i == highlighted) {
            if (isPad()) {
                button->layer()->setBorderColor(UIColor::whiteColor()->CGColor());
                button->layer()->setBorderWidth(2);
            } else {
                EditorImaging::addOuterBorderToView(button, phoneHighlight(), 4);
            }
            previousAdjustmentButton_[n] = i;
        }
        adjustmentButtonsView_->addSubview(button);
        // Puts back the saved value, so the row's value is unchanged once the loop ends.
        if (adjustmentRow) imaging_.setAdjustmentValue(key, stored);
        buttons.push_back(button);
    }
    if (adjustmentRow && highlighted < 0) previousAdjustmentButton_[n] = -1;
    // Stores the row's buttons by tag, which the highlight and unselect methods index.
    adjustmentThumbnailButtons_[n] = std::move(buttons);
}

void AdjustmentsViewController::SelectThumbnailButton(const std::shared_ptr<UIButton>& button,
                                                      const std::shared_ptr<UIButton>& previous, CGFloat border,
                                                      const std::shared_ptr<UIColor>& color) {
    // Does nothing for a null button or a tap on the button already selected. A null colour sets
    // the border colour to null.
    if (!button || button == previous) return;
    button->layer()->setBorderColor(color ? color->CGColor() : nullptr);
    button->layer()->setBorderWidth(border);
    if (previous) previous->layer()->setBorderWidth(0);
}

void AdjustmentsViewController::SelectAdjustmentThumbnailButtonIPhone(const std::shared_ptr<UIButton>& previous,
                                                                      int32_t borderWidth,
                                                                      const std::shared_ptr<UIColor>& color,
                                                                      const std::shared_ptr<UIButton>& viewToModify) {
    // Does nothing for a null view or a tap on the button already selected.
    if (!viewToModify || viewToModify == previous) return;
    EditorImaging::addOuterBorderToView(viewToModify, color, borderWidth);
    dropSublayer(previous, true);
}

// Takes the highlight off the open row's recorded button and sets the row's record to -1, even
// when the index is outside the row.
void AdjustmentsViewController::unselectPreviousAdjustmentThumbnailButton() {
    const NSInteger n = imaging_.curAdjustmentIdx();
    auto p = previousAdjustmentButton_.find(n);
    if (p == previousAdjustmentButton_.end() || p->second < 0) return;
    const auto& row = adjustmentThumbnailButtons_[n];
    if (size_t(p->second) < row.size()) {
        const auto& button = row[size_t(p->second)];
        button->layer()->setBorderWidth(0);
        if (!isPad()) dropSublayer(button, true);
    }
    p->second = -1;
}

// Highlights the default preset of rows 0..4. A row that has not been built keeps its previous
// record.
void AdjustmentsViewController::SelectDefaultAdjustmentThumbnailButtons() {
    for (NSInteger n = 0; n <= 4; ++n) {
        const int32_t tag = defaultPresetTag(n);
        if (highlightAdjustmentThumbnail(n, tag)) previousAdjustmentButton_[n] = tag;
    }
}

// Answers false, drawing nothing, when row n has no buttons yet or tag is outside them. The
// previous highlight is cleared only when its recorded index is valid.
bool AdjustmentsViewController::highlightAdjustmentThumbnail(NSInteger n, int32_t tag) {
    const auto row = adjustmentThumbnailButtons_.find(n);
    if (row == adjustmentThumbnailButtons_.end() || tag < 0 || size_t(tag) >= row->second.size()) return false;
    const auto p = previousAdjustmentButton_.find(n);
    std::shared_ptr<UIButton> previous;
    if (p != previousAdjustmentButton_.end() && p->second >= 0 && size_t(p->second) < row->second.size())
        previous = row->second[size_t(p->second)];
    const auto& button = row->second[size_t(tag)];
    if (isPad()) SelectThumbnailButton(button, previous, 2, UIColor::whiteColor());
    else SelectAdjustmentThumbnailButtonIPhone(previous, 4, phoneHighlight(), button);
    return true;
}

// After a history step, updates the slider and label for the open row only. In every row it
// highlights the preset equal to the truncated value; when several presets match, the last one
// wins. For example, 1.7 matches a preset value of 1. With no match, the row's highlight stays as
// it was.
void AdjustmentsViewController::adjustmentsRestored() {
    const NSInteger open = imaging_.curAdjustmentIdx();
    for (NSInteger n = 0; n <= 4; ++n) {
        const float v = imaging_.adjustmentValue(EditorImaging::getAdjustmentKeyForIndex(n));
        if (n == open) {
            outlets_.adjustmentSlider->setValue(sliderPositionForValue(n, v), false);
            char text[32];
            // Shows one decimal, for example 1.5 as "1.5".
            std::snprintf(text, sizeof text, "%1.1f", double(v));
            outlets_.sliderValueLabel->setText(text);
        }
        int32_t tag = -1;
        for (int32_t i = 0; i < 5; ++i)
            if (adjustmentPresetValue(n, i) == int32_t(v)) tag = i;
        if (tag < 0) continue;
        highlightAdjustmentThumbnail(n, tag);
        previousAdjustmentButton_[n] = tag;
    }
}

void AdjustmentsViewController::AdjustmentThumbnailClicked(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    outlets_.adjustmentPickerView->setHidden(true);
    const NSInteger n = imaging_.curAdjustmentIdx();
    const int32_t i = int32_t(sender->tag());
    // A rotate tap is recorded in the history at once, so the undo and redo buttons are refreshed.
    // A crop tap only opens the tool.
    if (n == kRotateTool) {
        tools_.rotatePresetClicked(i);
        refreshHistoryButtons();
        return;
    }
    if (n == kCropTool) {
        tools_.cropPresetClicked(i);
        return;
    }
    // Ignores taps outside adjustment rows 0..4 or preset tags 0..4.
    if (n < 0 || n > 4 || i < 0 || i > 4) return;
    std::shared_ptr<UIButton> previous;
    auto p = previousAdjustmentButton_.find(n);
    const auto& row = adjustmentThumbnailButtons_[n];
    if (p != previousAdjustmentButton_.end() && p->second >= 0 && size_t(p->second) < row.size())
        previous = row[size_t(p->second)];
    if (isPad()) SelectThumbnailButton(sender, previous, 2, UIColor::whiteColor());
    else SelectAdjustmentThumbnailButtonIPhone(previous, 4, phoneHighlight(), sender);
    previousAdjustmentButton_[n] = i;

    const float v = float(adjustmentPresetValue(n, i));
    imaging_.setAdjustmentValue(EditorImaging::getAdjustmentKeyForIndex(n), v);
    outlets_.adjustmentSlider->setValue(sliderPositionForValue(n, v), false);
    char text[32];
    std::snprintf(text, sizeof text, "%1.1f", double(v));
    outlets_.sliderValueLabel->setText(text);
    tools_.history().addAdjustments();
    imaging_.UpdatePreview();
    refreshHistoryButtons();
    outlets_.undoButton->setHidden(false);
}

void AdjustmentsViewController::EffectThumbnailClicked(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    const NSInteger i = sender->tag();
    if (saveSetMode_) enterAdjustPhotoMode();
    outlets_.adjustmentPickerView->setHidden(true);
    const CGSize original = imaging_.originalImageSize();
    imaging_.setPreviewWidth(int32_t(original.width));
    imaging_.setPreviewHeight(int32_t(original.height));
    const auto& effects = imaging_.effectThumbnailButtons();
    const NSInteger current = imaging_.curEffectIdx();
    const std::shared_ptr<UIButton> previous =
        current >= 0 && size_t(current) < effects.size() ? effects[size_t(current)] : nullptr;
    SelectThumbnailButton(sender, previous, isPad() ? 3 : 1, UIColor::whiteColor());
    imaging_.ApplyEffect(i, true);
    // The preview shows the whole picture of the new effect: no crop or turn of the old one is in force.
    tools_.discardCrop();
    // The index is set to -1 first so that InitAdjustmentsThumbnails does not skip the row as the
    // one already open. The row is then redrawn from the new effect's preview.
    const NSInteger open = imaging_.curAdjustmentIdx();
    if (open != -1) {
        imaging_.setCurAdjustmentIdx(-1);
        unselectAdjustmentButton();
        previousAdjustment_ = nullptr;
        InitAdjustmentsThumbnails(open);
    }
    outlets_.shareButton->setHidden(false);
    outlets_.saveButton->setHidden(false);
    outlets_.adjustEffectButton->setEnabled(true);
    const auto& labels = imaging_.effectThumbnailLabels();
    HighlightEffectButtonLabel(i >= 0 && size_t(i) < labels.size() ? labels[size_t(i)] : nullptr);
    SelectDefaultAdjustmentThumbnailButtons();
    // The history starts empty for the new effect, and both history buttons are hidden.
    tools_.history().clear();
    outlets_.undoButton->setHidden(true);
    outlets_.redoButton->setHidden(true);
}

void AdjustmentsViewController::cancelButtonClicked() {
    unselectAdjustmentButton();
    const CGSize original = imaging_.originalImageSize();
    imaging_.setPreviewWidth(int32_t(original.width));
    imaging_.setPreviewHeight(int32_t(original.height));
    // The current index is read before being set to 0. EffectThumbnailClicked then treats button 0
    // as the previous selection, so for index 0 the selection is left as it is.
    const NSInteger i = imaging_.curEffectIdx();
    imaging_.setCurEffectIdx(0);
    const auto& effects = imaging_.effectThumbnailButtons();
    // An index outside the effect buttons re-applies nothing, but the panels below still change.
    if (i >= 0 && size_t(i) < effects.size()) EffectThumbnailClicked(effects[size_t(i)]);
    outlets_.cancelButton->setHidden(true);
    outlets_.backButton->setHidden(true);
    outlets_.adjustEffectButton->setHidden(false);
    chooseEffectsClicked(nullptr);
    outlets_.darkBandView->setHidden(true);
}

}  // namespace adjustments
