/*
 * Drives the editor's rotate, flip and crop tools on the preview held by EditorImaging, and
 * answers the calls its history object makes. Turns and mirrors are recorded in the history as
 * steps on the stored pixels and applied to the preview at once. While croppingMode_ is set, the
 * picture from before the crop is kept and redrawn with an overlay as the rectangle is dragged.
 * applyCrop then cuts the preview, records the crop and keeps it in cropUnturned_, in the frame of
 * the unturned stored picture, from which finalCropRectangle rebuilds the rectangle a save needs.
 * Screen-side effects go through optional hooks.
 */
#include "Adjustments/PreviewEditor.h"

#include <Foundation/NSLog.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImageView.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Adjustments/RotateTool.h"

namespace adjustments {
namespace {

// The stored pixels of a UIImage in the editor's row layout.
EditorImage pixelsOf(const std::shared_ptr<UIImage>& image) {
    EditorImage out;
    const CGImageRef cg = image ? image->CGImage() : nullptr;
    // Only 32-bit pixels are taken; anything else, or a missing image, gives an empty picture,
    // which callers treat as no picture.
    if (!cg || !cg->bytes() || cg->bitsPerPixel() != 32) return out;
    out.width = int32_t(cg->width());
    out.height = int32_t(cg->height());
    out.stride = rgbaRowStride(out.width);
    out.bytes.assign(size_t(out.stride) * size_t(out.height), 0);
    // The shorter of the two row lengths is copied, so neither row is overrun, and the rest of
    // each row stays zero.
    const size_t row = std::min(size_t(out.stride), cg->bytesPerRow());
    for (int32_t y = 0; y < out.height; ++y)
        std::memcpy(out.bytes.data() + size_t(y) * out.stride, cg->bytes() + size_t(y) * cg->bytesPerRow(), row);
    return out;
}

bool isZero(const CGRect& r) {
    return r.origin.x == 0 && r.origin.y == 0 && r.size.width == 0 && r.size.height == 0;
}

CGRect toRect(const CropRect& r) { return CGRectMake(r.x, r.y, r.width, r.height); }

}  // namespace

PreviewEditor::PreviewEditor(EditorImaging& imaging) : imaging_(imaging), history_(*this) {}

int64_t PreviewEditor::orientation() const {
    const auto& doc = imaging_.document();
    // Without a document the orientation is 0.
    return doc ? doc->orientation() : 0;
}

void PreviewEditor::showInView(const std::shared_ptr<UIImage>& image) {
    if (auto view = imaging_.imageView()) view->setImage(image);
}

std::shared_ptr<UIImage> PreviewEditor::shownImage() const {
    auto view = imaging_.imageView();
    // The view's image when it has one, otherwise the editor's current image.
    return view && view->image() ? view->image() : imaging_.currentImage();
}

CGSize PreviewEditor::shownPreviewSize() const {
    return shownSize(imaging_.previewWidth(), imaging_.previewHeight(), orientation());
}

CGSize PreviewEditor::shownOriginalSize() const {
    const CGSize original = imaging_.originalImageSize();
    return shownSize(original.width, original.height, orientation());
}

CropRect PreviewEditor::shownProportion(const CGRect& pixels) const {
    const CGSize size = shownOriginalSize();
    // Pixels of the shown picture, turned by cropProportion into fractions of its shown original
    // size.
    const CropRect single{float(pixels.origin.x), float(pixels.origin.y), float(pixels.size.width),
                          float(pixels.size.height)};
    return cropProportion(single, size.width, size.height);
}

// ---- Rotate and flip.

void PreviewEditor::rotatePresetClicked(int32_t tag) {
    // Tags outside the turn and mirror codes are ignored, and so is any tap before a preview
    // exists.
    if (tag < kTurnCounterClockwise || tag > kMirrorTopBottom) return;
    if (imaging_.previewImageData().bytes.empty()) return;
    // The history keeps what was done to the stored pixels, so the save replays it exactly.
    const int32_t step = storedStepForShown(tag, orientation());
    history_.addRotation(step);
    // The preview is turned by the same stored-frame step the history records.
    rotateImage(step);
    if (hooks.rotationChanged) hooks.rotationChanged();
}

void PreviewEditor::rotateImage(int32_t step) {
    const EditorImage& preview = imaging_.previewImageData();
    if (preview.width < 1 || preview.height < 1) return;
    EditorImage turned;
    switch (step) {
    case kTurnCounterClockwise:
    case kTurnClockwise:
        // Quarter turns swap the preview's sides, and the original size follows so that later
        // crops are measured on the turned picture.
        turned = rotateByDegrees(preview, step == kTurnClockwise ? 90.0f : -90.0f);
        imaging_.setPreviewWidth(turned.width);
        imaging_.setPreviewHeight(turned.height);
        imaging_.setOriginalImageSize(CGSizeMake(turned.width, turned.height));
        break;
    case kMirrorLeftRight:
    // Mirrors keep the size; flipImage gets 0 for left-right and 1 for top-bottom.
    case kMirrorTopBottom: turned = flipImage(preview, step == kMirrorLeftRight ? 0 : 1); break;
    default: return;
    }
    imaging_.ReplacePreview(std::move(turned));
}

// ---- Crop.

void PreviewEditor::UnselectCropPresets() {
    for (const auto& label : cropPresetLabels_)
        if (label) label->setTextColor(UIColor::colorWithRed(0.6, 0.6, 0.6, 1.0));
}

void PreviewEditor::cropPresetClicked(int32_t tag) {
    // The chosen preset's label is lit and the others greyed, even before a picture exists.
    const int32_t preset = cropPresetTag(tag);
    UnselectCropPresets();
    if (size_t(preset) < cropPresetLabels_.size() && cropPresetLabels_[size_t(preset)])
        cropPresetLabels_[size_t(preset)]->setTextColor(UIColor::colorWithWhite(233.0 / 255.0, 1.0));
    if (imaging_.previewImageData().bytes.empty()) return;  // no picture yet

    if (!croppingMode_ && isCropped_) {
        // Reopened over a cropped preview: the new crop is chosen on the whole picture, turned as shown.
        imaging_.setPreviewWidth(imaging_.uncroppedPreviewWidth());
        imaging_.setPreviewHeight(imaging_.uncroppedPreviewHeight());
        // The effect is rendered again at the uncropped size, adjustments are put back if any are
        // set, and the recorded turns are replayed.
        if (!imaging_.ApplyEffect(imaging_.curEffectIdx(), false)) return;  // reported; the crop stays
        if (adjustmentsSet(imaging_.adjustments())) imaging_.UpdatePreview();
        for (int32_t step : history_.rotationHistory()) rotateImage(step);
        imaging_.setOriginalImageSize(CGSizeMake(imaging_.previewWidth(), imaging_.previewHeight()));
        isCropped_ = false;
    }

    croppingMode_ = true;
    // A further tap while cropping starts again from the picture before the crop, not from the
    // overlay.
    if (imageBeforeCrop_) showInView(imageBeforeCrop_);
    cropType_ = preset;
    const std::shared_ptr<UIImage> image = shownImage();
    if (!image) return;
    // Kept only on the first tap, so the kept picture never includes an overlay.
    if (!imageBeforeCrop_) {
        imageBeforeCrop_ = image;
        pixelsBeforeCrop_ = pixelsOf(image);
    }
    const CGSize size = image->size();
    // Each tap resets the rectangle to the preset's shape on the shown picture.
    cropRectangle_ = cropPresetRectangle(preset, size.width, size.height);
    updateCropOverlay();
}

std::shared_ptr<UIImage> PreviewEditor::updateCropOverlay() {
    // Nothing is drawn until a picture has been kept for cropping.
    if (pixelsBeforeCrop_.width < 1 || pixelsBeforeCrop_.height < 1) return nullptr;
    const auto& doc = imaging_.document();
    auto overlay = editorImageToUIImage(drawCropOverlay(pixelsBeforeCrop_, cropRectangle_, orientation()),
                                        doc ? doc->colorSpace() : nullptr, imaging_.imageBitmapInfo(),
                                        orientation());
    showInView(overlay);
    return overlay;
}

void PreviewEditor::handleCropPan(UIGestureRecognizerState state, CGPoint location, CGSize frame) {
    if (!croppingMode_ || !imageBeforeCrop_) return;
    if (!std::isfinite(location.x) || !std::isfinite(location.y) || !std::isfinite(frame.width) ||
        !std::isfinite(frame.height))
        return;
    const CGSize image = imageBeforeCrop_->size();
    if (image.width < 1 || image.height < 1) return;
    // The picture is fitted into the image view and centred on the side it does not fill.
    const float sx = float(frame.width / image.width), sy = float(frame.height / image.height);
    const float s = std::min(sx, sy);
    const double offX = sx != s ? std::trunc((frame.width - s * image.width) * 0.5) : 0.0;
    const double offY = sy != s ? std::trunc((frame.height - s * image.height) * 0.5) : 0.0;
    // The point hit and its offset from the rectangle's origin are fixed when the drag begins;
    // later events only move that point.
    if (state == UIGestureRecognizerStateBegan) {
        const CGPoint p{location.x - offX, location.y - offY};
        pointDragged_ = cropHitPoint(cropRectangle_, p, s);
        cropOffsetFromOrigin_ = CGPointMake(p.x - s * cropRectangle_.origin.x, p.y - s * cropRectangle_.origin.y);
        if (pointDragged_ != kCropDragNothing)
            NSLog("Started dragging crop rectangle point. Point ID: %zd", long(pointDragged_));
    }
    if (pointDragged_ == kCropDragNothing) return;
    // Positions handed to the drag are taken relative to the unscaled picture centred in the
    // frame.
    const CGPoint q{location.x - std::trunc((frame.width - image.width) * 0.5),
                    location.y - std::trunc((frame.height - image.height) * 0.5)};
    cropRectangle_ = dragCropRectangle(cropRectangle_, pointDragged_, q, cropOffsetFromOrigin_,
                                       cropDragRatio(cropType_), cropType_ == kCropFree, image);
    showInView(imageBeforeCrop_);
    updateCropOverlay();
}

void PreviewEditor::applyCrop(bool record) {
    const EditorImage& preview = imaging_.previewImageData();
    if (preview.width < 1 || preview.height < 1) return;
    const CGSize shown = shownPreviewSize();
    // The rectangle is first kept within the shown preview.
    const CGRect rect = clampCropRectangle(cropRectangle_, shown.width, shown.height);
    cropRectangle_ = rect;
    if (record) {
        // The first recorded crop gets the whole shown picture as its previous rectangle.
        if (isZero(prevCropRectangle_)) prevCropRectangle_ = CGRectMake(0, 0, shown.width, shown.height);
        // Recorded as fractions of the shown original size, the previous rectangle first and then
        // the new one.
        history_.addCrop(shownProportion(prevCropRectangle_), shownProportion(rect));
        prevCropRectangle_ = rect;
    }
    UnselectCropPresets();
    // Kept in the frame of the unturned stored picture, so that the turns and mirrors recorded before or after
    // it carry it exactly to the picture the save renders.
    const CropRect stored = unreplayRectangle(shownProportion(rect), orientationSteps(orientation()));
    // The shown orientation is undone first, then the recorded turns, which reaches the unturned
    // stored frame.
    cropUnturned_ = unreplayRectangle(stored, history_.rotationHistory());
    if (imageBeforeCrop_) showInView(imageBeforeCrop_);

    // The cut is made on the stored preview pixels, with the shown rectangle mapped into their
    // frame.
    EditorImage cut = cropImage(preview, storedRectangle(rect, orientation(), preview.width, preview.height));
    imaging_.setPreviewWidth(cut.width);
    imaging_.setPreviewHeight(cut.height);
    imaging_.ReplacePreview(std::move(cut));
    croppingMode_ = false;
    // Cropping ends: the kept picture and pixels are released, and isCropped_ marks the preview as
    // cut.
    imageBeforeCrop_ = nullptr;
    pixelsBeforeCrop_ = EditorImage{};
    isCropped_ = true;
}

void PreviewEditor::discardCrop() {
    // Clears every part of the crop state, including the rectangle the next crop would record as
    // its previous one.
    croppingMode_ = false;
    isCropped_ = false;
    imageBeforeCrop_ = nullptr;
    pixelsBeforeCrop_ = EditorImage{};
    prevCropRectangle_ = CGRectZero;
    cropUnturned_ = CropRect{};
    pointDragged_ = kCropDragNothing;
}

CropRect PreviewEditor::finalCropRectangle() const {
    // An empty rectangle stands for no crop.
    if (!isCropped_) return CropRect{};
    const std::vector<int32_t> turns = history_.rotationHistory();
    // The kept rectangle is carried through the recorded turns, then turned back by their net
    // quarter turns with unrotatedCropRectangle.
    return unrotatedCropRectangle(replayRectangle(cropUnturned_, turns), turns);
}

// ---- What the history asks of the editor.

int32_t PreviewEditor::currentEffect() const { return int32_t(imaging_.curEffectIdx()); }
int32_t PreviewEditor::currentAdjustment() const { return int32_t(imaging_.curAdjustmentIdx()); }
AdjustmentValues PreviewEditor::adjustments() const { return imaging_.adjustments(); }
void PreviewEditor::applyEffect(int32_t effect, bool reset) { imaging_.ApplyEffect(effect, reset); }
void PreviewEditor::updatePreview() { imaging_.UpdatePreview(); }

void PreviewEditor::changeAdjustment(int32_t adjustment) {
    // The screen first, so that it still sees the adjustment it is leaving and builds the new row.
    if (hooks.changeAdjustment) hooks.changeAdjustment(adjustment);
    imaging_.setCurAdjustmentIdx(adjustment);
}

void PreviewEditor::setAdjustments(const AdjustmentValues& values) {
    // The values are stored before the screen is told, so the hook finds them in place.
    imaging_.setAdjustments(values);
    if (hooks.adjustmentsRestored) hooks.adjustmentsRestored(values);
}

void PreviewEditor::restoreUncroppedSize() {
    // Only the preview's recorded size changes; the pixels are not touched here.
    imaging_.setPreviewWidth(imaging_.uncroppedPreviewWidth());
    imaging_.setPreviewHeight(imaging_.uncroppedPreviewHeight());
}

void PreviewEditor::cropWithoutRecording(const CropRect& crop, const CropRect& previous) {
    const CGSize size = shownOriginalSize();
    // Fractions become pixels of the shown original size, and applyCrop then runs as it does for a
    // user's crop, but without recording.
    cropRectangle_ = toRect(cropPixels(crop, size.width, size.height));
    prevCropRectangle_ = toRect(cropPixels(previous, size.width, size.height));
    applyCrop(false);
}

void PreviewEditor::selectEffectThumbnail(int32_t effect) {
    // This and the two calls below do nothing when their hook is not set.
    if (hooks.selectEffectThumbnail) hooks.selectEffectThumbnail(effect);
}

void PreviewEditor::selectDefaultAdjustmentThumbnails() {
    if (hooks.selectDefaultAdjustmentThumbnails) hooks.selectDefaultAdjustmentThumbnails();
}

void PreviewEditor::showEffectsPanel() {
    if (hooks.showEffectsPanel) hooks.showEffectsPanel();
}

}  // namespace adjustments
