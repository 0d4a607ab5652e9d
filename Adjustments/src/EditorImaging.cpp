/*
 * Drives the editor's pictures from capture to screen: merges the source photos into HDR data,
 * makes preview-sized copies of the HDR data and of each photo, builds the effect thumbnail strip,
 * renders a preset into an RGBA preview and runs the adjustment values over it before handing it
 * to a UIImage. Tone-mapping presets read the HDR data as one four-byte-per-pixel picture, the
 * others every source photo at three bytes a pixel. InitPreview runs the needed order: preview
 * buffers, thumbnails cut from the preview size, then a tap on the start effect. ProcessImage
 * keeps the unadjusted rendering in previewImageData_, which UpdatePreview adjusts.
 */
#include "Adjustments/EditorImaging.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIScreen.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "Adjustments/EffectPresets.h"
#include "Adjustments/EffectRendering.h"
#include "Adjustments/ExifExposure.h"
#include "Adjustments/PreviewGeometry.h"
#include "Adjustments/RelativeExposure.h"
#include "tonemap/pixel_ops.h"

namespace adjustments {
namespace {

// The order is the adjustment index used by getAdjustmentKeyForIndex and by ApplyEffect's reset
// loop, where index 4 is Strength.
constexpr const char* kAdjustmentKeys[] = {"Brightness", "Contrast", "Saturation", "Temperature", "Strength"};

// Thumbnail strip geometry, pad against the rest.
struct StripGeometry {
    CGFloat firstX, side, gap, fontSize, labelOffset, borderWidth;
};
StripGeometry stripGeometry() {
    // Pad values first, the rest below, in the order of the fields.
    if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiomPad) return {0, 85, 22, 13, 4, 3};
    return {10, 69, 16, 9, 1, 1};
}

// Multiplies in size_t so large captures do not overflow int: 4000 x 3000 x 3 x 5 is 180,000,000
// bytes.
std::size_t bytesOf(int32_t width, int32_t height, int32_t samples, int32_t count = 1) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(samples) *
           static_cast<std::size_t>(count);
}

// Null data or a zero byte count never counts as holding.
bool holds(const std::shared_ptr<NSData>& data, std::size_t bytes) { return data && bytes > 0 && data->length() >= bytes; }

// Engine workers for a rendering of width x height: the engines' per-thread set-up outweighs the split on
// preview-sized pictures, so one worker per quarter million pixels (the bytes do not depend on it).
int32_t renderThreads(int32_t width, int32_t height) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    // 1000 x 1000 gives 1,000,000 / 262144 = 3 workers, capped at the processor count; anything
    // under 524,288 pixels gets one.
    return static_cast<int32_t>(std::clamp<int64_t>(pixels / 262144, 1, processor_count()));
}

}  // namespace

// Takes the image by value so its bytes can be moved, not copied, into the UIImage.
std::shared_ptr<UIImage> editorImageToUIImage(EditorImage image, const CGColorSpaceRef& space, uint32_t bitmapInfo,
                                              NSInteger orientation) {
    const std::size_t width = static_cast<std::size_t>(image.width), height = static_cast<std::size_t>(image.height);
    const std::size_t stride = static_cast<std::size_t>(image.stride);
    // The image keeps the picture's own bytes alive instead of a copy.
    auto owned = std::make_shared<imaging_core::PixelBytes>(std::move(image.bytes));
    // The release block captures owned, so the bytes live as long as the provider.
    auto provider = std::make_shared<CGDataProvider>(owned->data(), owned->size(), [owned] {});
    // A null space falls back to device RGB.
    CGImageRef cg = CGImageCreate(width, height, 8, 32, stride, space ? space : CGColorSpaceCreateDeviceRGB(),
                                  bitmapInfo, provider, nullptr, false, kCGRenderingIntentDefault);
    if (!cg) throw std::invalid_argument("the picture's size does not make an image");
    // Codes outside 0 to 7 show the image upright.
    const auto o = orientation >= 0 && orientation <= 7 ? static_cast<UIImageOrientation>(orientation)
                                                        : UIImageOrientationUp;
    return UIImage::imageWithCGImage(cg, 1.0, o);
}

// self_ is a shared box holding this; thumbnail buttons keep only weak pointers to it and the
// destructor empties it, so a tap after destruction does nothing.
EditorImaging::EditorImaging() : self_(std::make_shared<EditorImaging*>(this)) {
    effectThumbnailClicked = [this](const std::shared_ptr<UIButton>& sender) {
        // The default tap applies the tapped button's preset, its tag being the preset index, with
        // values reset.
        if (sender) ApplyEffect(sender->tag(), true);
    };
    reportError = [](const std::string& message) { NSLog("%@", message); };
}

EditorImaging::~EditorImaging() { *self_ = nullptr; }

void EditorImaging::setImageDocument(const std::shared_ptr<ImageDocument>& document) {
    document_ = document;
    // portrait_ is set only for orientations 2 and 3 and feeds previewImageSize.
    portrait_ = document && (document->orientation() == 2 || document->orientation() == 3);
}

void EditorImaging::fail(const std::string& message) const {
    if (reportError) reportError(message);
}

void EditorImaging::setPresetFront(PresetFront front) { front_ = std::move(front); }

// ---- The merge.

std::vector<float> EditorImaging::calculateDeltaT() const {
    if (!document_) throw std::invalid_argument("there is no document to merge");
    return adjustments::calculateDeltaT(document_->allMetadata());
}

void EditorImaging::queueAlertMessage(const std::string& text) {
    auto alert = progressAlert_;
    // Posts to the main queue with a copy of the alert pointer, so the message goes to the alert
    // shown at call time even if progressAlert_ changes later.
    dispatch_async(dispatch_get_main_queue(), [alert, text] {
        if (alert) alert->setMessage(text);
    });
}

void EditorImaging::hdr_progress_callback(int32_t*, float fraction) { queueAlertMessage(hdrProgressMessage(fraction)); }

// Needs numImages photos of w x h x 3 bytes back to back in the big buffer; the exposure
// differences come from the document's metadata and the result replaces the document's image data.
void EditorImaging::generateHdr() {
    queueAlertMessage("Merging images to HDR");
    if (!document_) throw std::invalid_argument("there is no document to merge");
    const int32_t n = document_->numImages(), w = document_->width(), h = document_->height();
    const std::shared_ptr<NSData>& photos = document_->bigBuffer();
    if (n < 1 || w < 1 || h < 1 || !holds(photos, bytesOf(w, h, 3, n)))
        throw std::invalid_argument("the capture holds no source photos to merge");
    const std::vector<float> exposures = calculateDeltaT();
    std::vector<uint8_t> hdr = generateHdrFromPhotos(
        photos->bytes(), n, w, h, exposures, [this](int32_t* stop, float f) { hdr_progress_callback(stop, f); },
        clamp_thread_count(processor_count()), mergeCall_);
    document_->setImageData(NSData::dataWithVector(std::move(hdr)));
}

// ---- Preview buffers, presets and thumbnails.

CGSize EditorImaging::PreviewImageSize() const {
    if (!imageView_ || !document_) throw std::invalid_argument("there is no photo or no view to preview it in");
    const CGRect frame = imageView_->frame();
    const auto fw = static_cast<int32_t>(frame.size.width), fh = static_cast<int32_t>(frame.size.height);
    NSLog("imageView frame is size %d x %d\n", fw, fh);
    // A zero-sized view or photo throws instead of building empty buffers.
    if (document_->width() < 1 || document_->height() < 1 || fw < 1 || fh < 1)
        throw std::invalid_argument("the photo or its view has no size to preview");
    const OutputSize s = previewImageSize(fw, fh, portrait_, document_->width(), document_->height());
    if (s.width < 1 || s.height < 1) throw std::invalid_argument("the photo is too thin to preview at this size");
    return CGSizeMake(s.width, s.height);
}

// Resets the preview and uncropped sizes to the fresh preview size; each buffer is rebuilt only
// when the document holds enough bytes, else left null, and previewBuilds_ counts the rebuilds.
void EditorImaging::CreatePreviewImages() {
    const CGSize size = PreviewImageSize();
    const auto pw = static_cast<int32_t>(size.width), ph = static_cast<int32_t>(size.height);
    const int32_t dw = document_->width(), dh = document_->height(), n = document_->numImages();
    uncroppedPreviewWidth_ = previewWidth_ = pw;
    uncroppedPreviewHeight_ = previewHeight_ = ph;
    originalImageSize_ = size;

    previewHDRImageData_ = nullptr;
    if (holds(document_->imageData(), bytesOf(dw, dh, 4))) {
        previewHDRImageData_ = NSData::dataWithLength(bytesOf(pw, ph, 4));
        // HDR data is RGBE at four bytes a pixel, resized as one picture.
        resize_image(dw, dh, dw * 4, pw, ph, pw * 4, 4, kFormatRgbe, document_->imageData()->bytes(),
                     previewHDRImageData_->mutableBytes());
    }
    previewBigBuffer_ = nullptr;
    if (n > 0 && holds(document_->bigBuffer(), bytesOf(dw, dh, 3, n))) {
        previewBigBuffer_ = NSData::dataWithLength(bytesOf(pw, ph, 3, n));
        // Photo i starts i x w x h x 3 bytes in, in both the source and the preview buffer.
        for (int32_t i = 0; i < n; ++i)
            resize_image(dw, dh, dw * 3, pw, ph, pw * 3, 3, kFormat8, document_->bigBuffer()->bytes() + bytesOf(dw, dh, 3, i),
                         previewBigBuffer_->mutableBytes() + bytesOf(pw, ph, 3, i));
    }
    ++previewBuilds_;
}

void EditorImaging::InitPreview() {
    // Recomputes portrait_ for the current document before sizing the preview.
    if (document_) setImageDocument(document_);  // the flag of this document, whatever was shown before
    CreatePreviewImages();
    InitEffectsThumbnails();
    // Cleared before the tap so no effect counts as current until ApplyEffect succeeds.
    curEffectIdx_ = -1;
    // The start effect is tapped only when its index lies within the strip.
    if (static_cast<std::size_t>(startEffect_) < effectThumbnailButtons_.size() && effectThumbnailClicked)
        effectThumbnailClicked(effectThumbnailButtons_[startEffect_]);
    if (compareButton_) compareButton_->setEnabled(true);
    if (adjustEffectButton_) adjustEffectButton_->setEnabled(true);
}

void EditorImaging::addOuterBorderToView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIColor>& color,
                                         int32_t width) {
    if (!view) return;
    const CGRect bounds = view->bounds();
    auto border = CALayer::layer();
    // Grows the layer by width on every side and turns masking off, so the border is drawn outside
    // the view's own bounds.
    border->setFrame(CGRectMake(-width, -width, bounds.size.width + 2.0 * width, bounds.size.height + 2.0 * width));
    if (color) border->setBorderColor(color->CGColor());
    border->setBorderWidth(width);
    view->layer()->addSublayer(border);
    view->layer()->setMasksToBounds(false);
}

void EditorImaging::InitEffectsThumbnails() {
    if (!document_) throw std::invalid_argument("there is no photo to make effect thumbnails of");
    // The four lists are rebuilt together; index i means the same preset in each and is also the
    // tag of its button.
    effectThumbnailButtons_.clear();
    effectThumbnailLabels_.clear();
    effectPresets_.clear();
    usable_.clear();

    // The natural preset comes first and is marked usable.
    effectPresets_.push_back(naturalPreset());
    usable_.push_back(true);
    for (const std::string& name : shippedPresetNames()) {
        const std::string displayName = NSLocalizedString(name, "");
        const std::string path = NSBundle::mainBundle()->pathForResource(name, "xmp");
        try {
            if (path.empty()) throw std::runtime_error("preset \"" + name + "\" is missing from the application");
            effectPresets_.push_back(loadPresetFile(path, displayName));
            usable_.push_back(true);
        } catch (const std::exception& e) {
            // Listed, so that the strip keeps its order, but never rendered.
            NSLog("%@", std::string(e.what()));
            // Placeholder preset: index -1 and zeroed settings.
            effectPresets_.emplace_back(displayName, -1, std::vector<double>(kMethodSettingsCount, 0.0));
            usable_.push_back(false);
        }
    }

    const StripGeometry g = stripGeometry();
    // Before any preview exists there is nothing to cut a square from: the buttons stay blank and disabled.
    const ThumbnailSquare t =
        previewWidth_ > 0 && previewHeight_ > 0 ? thumbnailSquare(previewWidth_, previewHeight_) : ThumbnailSquare{};
    const int32_t s = t.side, dw = document_->width(), dh = document_->height(), n = document_->numImages();

    // The centre square of the HDR data, fitted to 450 x 450.
    std::vector<uint8_t> squareHdr;
    if (s > 0 && holds(document_->imageData(), bytesOf(dw, dh, 4))) {
        squareHdr.assign(bytesOf(s, s, 4), 0);
        const uint8_t* hdr = document_->imageData()->bytes();
        // When the resample is already square the picture is resized straight to s x s.
        if (t.width == t.height) {
            resize_image(dw, dh, dw * 4, s, s, s * 4, 4, kFormatRgbe, hdr, squareHdr.data());
        } else {
            std::vector<uint8_t> resampled(bytesOf(t.width, t.height, 4), 0);
            resize_image(dw, dh, dw * 4, t.width, t.height, t.width * 4, 4, kFormatRgbe, hdr, resampled.data());
            // Otherwise the whole picture is resampled and the s x s square cut out at (t.x0,
            // t.y0).
            crop_channel_rows(t.width, s, s, t.x0, t.y0, resampled.data(), squareHdr.data());
        }
    }
    // The same square of every source photo.
    std::vector<uint8_t> squareSet;
    if (s > 0 && n > 0 && holds(document_->bigBuffer(), bytesOf(dw, dh, 3, n))) {
        squareSet.assign(bytesOf(s, s, 3, n), 0);
        std::vector<uint8_t> scratch;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* photo = document_->bigBuffer()->bytes() + bytesOf(dw, dh, 3, i);
            uint8_t* square = squareSet.data() + bytesOf(s, s, 3, i);
            if (t.width == t.height) {
                resize_image(dw, dh, dw * 3, s, s, s * 3, 3, kFormat8, photo, square);
                continue;
            }
            scratch.assign(bytesOf(t.width, t.height, 3), 0);
            resize_image(dw, dh, dw * 3, t.width, t.height, t.width * 3, 3, kFormat8, photo, scratch.data());
            NSLog("Image %d: %d x %d\n", i, t.width, t.height);
            // The same cut for 8-bit three-channel rows: scratch rows are 3 x t.width bytes, the
            // square's 3 x s.
            crop_copy(8, 3 * t.width, s, s, 3 * s, 3, t.x0, t.y0, scratch.data(), square);
            NSLog("Cropped image %d to %d x %d\n", i, s, s);
        }
    }

    // A stored StartWithEffect is bounded to the preset count by startEffectIndex.
    const NSInteger stored = NSUserDefaults::standardUserDefaults()->integerForKey("StartWithEffect");
    startEffect_ = startEffectIndex(stored, static_cast<int32_t>(effectPresets_.size()));
    const std::weak_ptr<EditorImaging*> self = self_;
    CGFloat x = g.firstX;
    // Buttons sit side by side, each side + gap to the right of the one before.
    for (std::size_t i = 0; i < effectPresets_.size(); ++i, x += g.side + g.gap) {
        const EffectPreset& preset = effectPresets_[i];
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(x, 0, g.side, g.side));
        button->setTag(static_cast<NSInteger>(i));
        const std::weak_ptr<UIButton> weakButton = button;
        button->addTarget(
            nullptr,
            [self, weakButton](UIControl&) {
                const auto me = self.lock();
                const auto pressed = weakButton.lock();
                if (me && *me && pressed && (*me)->effectThumbnailClicked) (*me)->effectThumbnailClicked(pressed);
            },
            UIControlEventTouchUpInside);

        const bool tone = isToneMapping(preset);
        // Tone mapping renders the single HDR square; other presets render all n source squares.
        const std::vector<uint8_t>& data = tone ? squareHdr : squareSet;
        std::shared_ptr<UIImage> image;
        if (usable_[i] && !data.empty()) {
            try {
                // front_, when set, replaces the built-in renderer.
                std::vector<uint8_t> rgb = front_ ? front_(preset, data.data(), tone ? 1 : n, s, s)
                                                  : renderPresetRgb(preset, data.data(), tone ? 1 : n, s, s,
                                                                    renderThreads(s, s));
                // A short rendering throws and is caught below, leaving the button without an
                // image.
                if (rgb.size() < bytesOf(s, s, 3)) throw std::runtime_error("the engine returned no picture");
                image = editorImageToUIImage(expandToRgba(rgb.data(), s, s), document_->colorSpace(),
                                             imageBitmapInfo_, document_->orientation());
            } catch (const std::exception& e) {
                NSLog("No thumbnail for \"%@\": %@", preset.displayName(), std::string(e.what()));
            }
        }
        if (image) {
            // The same image serves the normal, highlighted and selected states.
            for (NSUInteger state : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateSelected})
                button->setImage(image, state);
        } else {
            // Nothing to show and nothing to apply: a disabled button rather than a blank that fails on a tap.
            button->setEnabled(false);
        }
        button->setContentMode(UIViewContentModeScaleToFill);

        auto label = UILabel::initWithFrame(CGRectMake(x, g.side + g.labelOffset, g.side, 19));
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setText(preset.displayName());
        label->setFont(UIFont::systemFontOfSize(g.fontSize));
        label->setTextColor(UIColor::colorWithRed(0.6, 0.6, 0.6, 1));
        // The button and label are kept in the lists even when there is no view to add them to.
        if (effectsThumbsView_) {
            effectsThumbsView_->addSubview(button);
            effectsThumbsView_->addSubview(label);
        }
        effectThumbnailButtons_.push_back(button);
        effectThumbnailLabels_.push_back(label);

        // The start effect gets a white border and a lighter label.
        if (static_cast<int32_t>(i) == startEffect_) {
            button->layer()->setBorderColor(UIColor::whiteColor()->CGColor());
            button->layer()->setBorderWidth(g.borderWidth);
            label->setTextColor(UIColor::colorWithRed(233.0 / 255, 233.0 / 255, 233.0 / 255, 1));
        }
    }
}

// ---- Rendering.

std::string EditorImaging::getAdjustmentKeyForIndex(NSInteger index) {
    // Out-of-range indexes give Brightness.
    return index >= 0 && index <= 4 ? kAdjustmentKeys[index] : kAdjustmentKeys[0];
}

// Unknown keys read Brightness, while setAdjustmentValue throws for them.
float EditorImaging::adjustmentValue(const std::string& key) const {
    if (key == "Contrast") return adjustments_.contrast;
    if (key == "Saturation") return adjustments_.saturation;
    if (key == "Temperature") return adjustments_.temperature;
    if (key == "Strength") return adjustments_.strength;
    return adjustments_.brightness;
}

void EditorImaging::setAdjustmentValue(const std::string& key, float value) {
    if (key == "Brightness") adjustments_.brightness = value;
    else if (key == "Contrast") adjustments_.contrast = value;
    else if (key == "Saturation") adjustments_.saturation = value;
    else if (key == "Temperature") adjustments_.temperature = value;
    else if (key == "Strength") adjustments_.strength = value;
    else throw std::invalid_argument("no adjustment is called \"" + key + "\"");
}

// Only a preview is put in the image view and kept as currentImage_; otherwise the image is just
// returned.
std::shared_ptr<UIImage> EditorImaging::show(EditorImage image, bool preview) {
    std::shared_ptr<UIImage> shown =
        editorImageToUIImage(std::move(image), document_ ? document_->colorSpace() : nullptr, imageBitmapInfo_,
                             document_ ? document_->orientation() : 0);
    if (preview) {
        if (imageView_) imageView_->setImage(shown);
        currentImage_ = shown;
    }
    return shown;
}

// Reports through fail and returns false for a bad index or a rendering error; curEffectIdx_ and
// the share and save buttons change only on success.
bool EditorImaging::ApplyEffect(NSInteger index, bool reset) {
    if (index < 0 || static_cast<std::size_t>(index) >= effectPresets_.size()) {
        fail("There is no effect number " + std::to_string(index) + " to apply.");
        return false;
    }
    try {
        const CGSize size = PreviewImageSize();
        // A changed view size rebuilds the preview buffers first.
        if (static_cast<int32_t>(size.width) != previewWidth_ || static_cast<int32_t>(size.height) != previewHeight_)
            CreatePreviewImages();
        const bool tone = isToneMapping(effectPresets_[index]);
        ProcessImage(index, true, tone ? previewHDRImageData_ : previewBigBuffer_, previewWidth_, previewHeight_,
                     rgbaRowStride(previewWidth_), imageView_ ? imageView_->image() : nullptr);
    } catch (const std::exception& e) {
        fail(std::string("The effect could not be applied: ") + e.what());
        return false;
    }
    // The picture shown is this preset's from here on.
    curEffectIdx_ = index;
    if (shareButton_) shareButton_->setEnabled(true);
    if (saveButton_) saveButton_->setEnabled(true);
    if (!reset) return true;
    for (NSInteger k = 0; k < 5; ++k) {
        // Strength is reset to 100, every other value to 0.
        const float neutral = k == 4 ? 100.0f : 0.0f;
        setAdjustmentValue(kAdjustmentKeys[k], neutral);
        if (k != curAdjustmentIdx_) continue;
        // Only the current adjustment's slider and label change: Contrast and Strength show the
        // value itself, the others its midpoint mapping, so Brightness 0 sits at 50.
        if (adjustmentSlider_) adjustmentSlider_->setValue(k == 1 || k == 4 ? neutral : (neutral + 100) * 0.5f, false);
        if (sliderValueLabel_) {
            char text[32];
            // Shows "0.0" or "100.0".
            std::snprintf(text, sizeof text, "%1.1f", static_cast<double>(neutral));
            sliderValueLabel_->setText(text);
        }
    }
    return true;
}

// Validates the preset, size and data, renders RGB at width x height, widens it to RGBA rows of
// stride bytes with zeroed padding, and shows it; a preview rendering is also kept, unadjusted, as
// previewImageData_.
std::shared_ptr<UIImage> EditorImaging::ProcessImage(NSInteger index, bool preview, const std::shared_ptr<NSData>& data,
                                                     int32_t width, int32_t height, int32_t stride,
                                                     const std::shared_ptr<UIImage>&) {
    if (index < 0 || static_cast<std::size_t>(index) >= effectPresets_.size())
        throw std::runtime_error("there is no effect number " + std::to_string(index));
    const EffectPreset& preset = effectPresets_[index];
    // Placeholder presets from a failed load throw here.
    if (!usable_[index]) throw std::runtime_error("the effect \"" + preset.displayName() + "\" could not be read");
    if (width < 1 || height < 1 || stride < width * 4) throw std::invalid_argument("the picture has no size to render");
    const bool tone = isToneMapping(preset);
    const int32_t n = tone ? 1 : (document_ ? document_->numImages() : 0);
    // Tone mapping needs one width x height x 4 picture, other presets n photos of width x height
    // x 3.
    if (n < 1 || !holds(data, tone ? bytesOf(width, height, 4) : bytesOf(width, height, 3, n)))
        throw std::runtime_error("the effect \"" + preset.displayName() + "\" needs " +
                                 (tone ? "HDR data" : "the source photos") + ", which this photo does not have");
    std::vector<uint8_t> rgb = front_ ? front_(preset, data->bytes(), n, width, height)
                                      : renderPresetRgb(preset, data->bytes(), n, width, height,
                                                        renderThreads(width, height));
    if (rgb.size() < bytesOf(width, height, 3))
        throw std::runtime_error("the effect \"" + preset.displayName() + "\" gave no picture");

    EditorImage image;
    image.width = width;
    image.height = height;
    image.stride = stride;
    image.bytes.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    rgb_to_rgba(image.bytes.data(), rgb.data(), width, height, stride);
    // Copied before the move below, so the stored copy keeps the bytes.
    if (preview) previewImageData_ = image;
    return show(std::move(image), preview);
}

std::shared_ptr<UIImage> EditorImaging::PostProcessImage(bool preview, const EditorImage& data,
                                                         const std::shared_ptr<UIImage>&) {
    if (data.width < 1 || data.height < 1) throw std::invalid_argument("there is no picture to adjust");
    // The const overload adjusts a copy, so data itself, usually previewImageData_, stays
    // unadjusted for the next change of values.
    return show(postProcessImage(data, adjustments_), preview);
}

void EditorImaging::UpdatePreview() {
    if (previewImageData_.bytes.empty()) return;  // no effect applied yet
    PostProcessImage(true, previewImageData_, imageView_ ? imageView_->image() : nullptr);
}

void EditorImaging::ReplacePreview(EditorImage image) {
    // The new picture becomes the unadjusted base and is shown at once; the adjusted version
    // replaces it when any value is set.
    previewImageData_ = image;
    show(std::move(image), true);
    if (adjustmentsSet(adjustments_)) UpdatePreview();
}

}  // namespace adjustments
