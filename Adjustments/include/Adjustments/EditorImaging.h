// The editor's imaging operations over its document: the HDR merge, the preview buffers, the effect presets
// with their thumbnails, and the two-stage preview (a preset's rendering kept unadjusted, the adjustments
// applied over it). The editor screen owns one, hands it its views and calls these operations.
//
//   EditorImaging imaging;
//   imaging.setImageDocument(document);                 // also takes the portrait flag from the document
//   imaging.setImageView(previewView);  imaging.setEffectsThumbsView(strip);
//   imaging.generateHdr();                              // document->imageData()
//   imaging.InitPreview();                              // buffers, thumbnails, the start effect applied
//   imaging.setAdjustmentValue("Brightness", 20);  imaging.UpdatePreview();
//
// Every operation runs on the main thread (it changes views); only the merge's progress texts are queued.
#pragma once

#include <UIKit/UIAlertView.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UISlider.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Adjustments/EditorImage.h"
#include "Adjustments/HdrGeneration.h"
#include "app/ImageDocument.h"
#include "tonemap/effect_preset.h"

namespace adjustments {

// A preset front: packed RGB rows (3 x width bytes) of `preset` rendered from RGBE rows (tone mapping) or from
// numImages packed photos (fusion). Throws std::runtime_error when it cannot render.
using PresetFront = std::function<std::vector<uint8_t>(const EffectPreset& preset, const uint8_t* data,
                                                       int32_t numImages, int32_t width, int32_t height)>;

// The bitmap layout of every image the editor builds: alpha last, premultiplied.
constexpr uint32_t kEditorBitmapInfo = 1;

// A UIImage over an RGBA picture of the editor's layout (the bytes are moved into the image).
std::shared_ptr<UIImage> editorImageToUIImage(EditorImage image, const CGColorSpaceRef& space, uint32_t bitmapInfo,
                                              NSInteger orientation);

class EditorImaging {
public:
    EditorImaging();
    ~EditorImaging();
    EditorImaging(const EditorImaging&) = delete;
    EditorImaging& operator=(const EditorImaging&) = delete;

    // ---- What the screen hands over. Views may be left null; the operations then skip them.
    const std::shared_ptr<ImageDocument>& document() const { return document_; }
    // Takes the document and sets the portrait flag from its orientation.
    void setImageDocument(const std::shared_ptr<ImageDocument>& document);
    std::shared_ptr<UIImageView> imageView() const { return imageView_; }
    void setImageView(const std::shared_ptr<UIImageView>& v) { imageView_ = v; }
    std::shared_ptr<UIView> effectsThumbsView() const { return effectsThumbsView_; }
    void setEffectsThumbsView(const std::shared_ptr<UIView>& v) { effectsThumbsView_ = v; }
    std::shared_ptr<UISlider> adjustmentSlider() const { return adjustmentSlider_; }
    void setAdjustmentSlider(const std::shared_ptr<UISlider>& s) { adjustmentSlider_ = s; }
    std::shared_ptr<UILabel> adjustmentSliderValueLabel() const { return sliderValueLabel_; }
    void setAdjustmentSliderValueLabel(const std::shared_ptr<UILabel>& l) { sliderValueLabel_ = l; }
    // Enabled once a preset is applied (share, save) or the start effect is shown (compare, adjust effect).
    void setCompareButton(const std::shared_ptr<UIButton>& b) { compareButton_ = b; }
    void setAdjustEffectButton(const std::shared_ptr<UIButton>& b) { adjustEffectButton_ = b; }
    void setShareButton(const std::shared_ptr<UIButton>& b) { shareButton_ = b; }
    void setSaveButton(const std::shared_ptr<UIButton>& b) { saveButton_ = b; }
    // The "Processing photos" alert whose message the merge's progress changes.
    std::shared_ptr<UIAlertView> progressAlert() const { return progressAlert_; }
    void setProgressAlert(const std::shared_ptr<UIAlertView>& a) { progressAlert_ = a; }

    // Set when the document is shown turned a quarter (orientation 2 or 3). Each editor keeps its own.
    bool portrait() const { return portrait_; }
    void setPortrait(bool p) { portrait_ = p; }

    // ---- The merge.
    // One relative exposure per photo from the document's metadata; throws UnusableExposure naming a photo
    // whose EXIF data cannot weigh it.
    std::vector<float> calculateDeltaT() const;
    // Merges the document's source set into its imageData; raises "CorvantineException" on failure (the
    // document keeps its previous data). Progress texts are queued on the main queue.
    void generateHdr();
    // Queues "Merging images to HDR: %d%%" for the alert; never asks the merge to stop.
    void hdr_progress_callback(int32_t* stop, float fraction);
    // Replaces the merge itself (tests); null restores generate_hdr.
    void setHdrMergeCall(HdrMergeCall call) { mergeCall_ = std::move(call); }

    // ---- Preview buffers, presets and thumbnails.
    // The document fitted into the image view's frame (sides swapped when portrait), never enlarged.
    // Throws std::invalid_argument when the document or the view leaves no pixel to show.
    CGSize PreviewImageSize() const;
    // Rebuilds the preview size state and the preview buffers of whatever data the document holds.
    void CreatePreviewImages();
    // CreatePreviewImages, InitEffectsThumbnails, then the start effect ("StartWithEffect", 0 when it names
    // no preset) through effectThumbnailClicked; compare and adjust-effect buttons enabled.
    void InitPreview();
    // The preset list ("Natural", then the four preset files of the main bundle) with one button and label
    // each in the effects thumbnail view. A preset that cannot be read or rendered gets a disabled button.
    void InitEffectsThumbnails();
    // A border of `width` points just outside the view's bounds, in its own layer.
    static void addOuterBorderToView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIColor>& color,
                                     int32_t width);

    int32_t previewWidth() const { return previewWidth_; }
    int32_t previewHeight() const { return previewHeight_; }
    // Crop and rotation change the preview size afterwards.
    void setPreviewWidth(int32_t w) { previewWidth_ = w; }
    void setPreviewHeight(int32_t h) { previewHeight_ = h; }
    int32_t uncroppedPreviewWidth() const { return uncroppedPreviewWidth_; }
    int32_t uncroppedPreviewHeight() const { return uncroppedPreviewHeight_; }
    CGSize originalImageSize() const { return originalImageSize_; }
    void setOriginalImageSize(CGSize s) { originalImageSize_ = s; }
    // RGBE rows at preview size; null when the document has no HDR data.
    const std::shared_ptr<NSData>& previewHDRImageData() const { return previewHDRImageData_; }
    // numImages packed photos at preview size; null when the document has no source set.
    const std::shared_ptr<NSData>& previewBigBuffer() const { return previewBigBuffer_; }
    // How many times the preview buffers were built.
    int32_t previewBuildCount() const { return previewBuilds_; }

    const std::vector<EffectPreset>& effectPresets() const { return effectPresets_; }
    // False for a preset whose file could not be read (its button is disabled).
    bool isPresetUsable(std::size_t index) const { return index < usable_.size() && usable_[index]; }
    const std::vector<std::shared_ptr<UIButton>>& effectThumbnailButtons() const { return effectThumbnailButtons_; }
    const std::vector<std::shared_ptr<UILabel>>& effectThumbnailLabels() const { return effectThumbnailLabels_; }
    // The index InitPreview started with.
    int32_t startEffect() const { return startEffect_; }

    // The thumbnail tap. The screen replaces it with its own handler; until then a tap applies the
    // button's preset (its tag) with a reset.
    std::function<void(const std::shared_ptr<UIButton>& sender)> effectThumbnailClicked;

    // ---- Rendering.
    // Applies preset `index` to the preview (rebuilding the buffers first when the view's size changed),
    // resetting the five adjustments when asked. False, with the reason reported and the preview as it
    // was, when the preset cannot be rendered.
    bool ApplyEffect(NSInteger index, bool reset);
    // Renders preset `index` from `data` (RGBE rows or the packed source set) at width x height into RGBA rows
    // of `stride` bytes. With preview set the image is shown and kept as the unadjusted rendering. Throws
    // std::runtime_error for an unknown preset, missing data or a failed front.
    std::shared_ptr<UIImage> ProcessImage(NSInteger index, bool preview, const std::shared_ptr<NSData>& data,
                                          int32_t width, int32_t height, int32_t stride,
                                          const std::shared_ptr<UIImage>& sourceImage);
    // One adjustment pass over `data` with the current adjustments; with preview set the result is shown.
    std::shared_ptr<UIImage> PostProcessImage(bool preview, const EditorImage& data,
                                              const std::shared_ptr<UIImage>& sourceImage);
    // PostProcessImage over the kept unadjusted rendering; no preset is rendered again.
    void UpdatePreview();
    // Makes `image` the kept unadjusted rendering (a turned, mirrored or cropped one) and shows it, adjusted
    // when adjustmentsSet says so. The preview sizes are the caller's to set.
    void ReplacePreview(EditorImage image);
    // 0 "Brightness", 1 "Contrast", 2 "Saturation", 3 "Temperature", 4 "Strength"; anything else "Brightness".
    static std::string getAdjustmentKeyForIndex(NSInteger index);

    float adjustmentValue(const std::string& key) const;
    void setAdjustmentValue(const std::string& key, float value);
    const AdjustmentValues& adjustments() const { return adjustments_; }
    void setAdjustments(const AdjustmentValues& v) { adjustments_ = v; }
    NSInteger curEffectIdx() const { return curEffectIdx_; }
    void setCurEffectIdx(NSInteger i) { curEffectIdx_ = i; }
    NSInteger curAdjustmentIdx() const { return curAdjustmentIdx_; }
    void setCurAdjustmentIdx(NSInteger i) { curAdjustmentIdx_ = i; }
    // The unadjusted rendering at preview size (rotation and crop rebuild it).
    const EditorImage& previewImageData() const { return previewImageData_; }
    void setPreviewImageData(EditorImage image) { previewImageData_ = std::move(image); }
    const std::shared_ptr<UIImage>& currentImage() const { return currentImage_; }
    uint32_t imageBitmapInfo() const { return imageBitmapInfo_; }

    // The fronts every rendering goes through (tests count or script them); null restores the engines.
    void setPresetFront(PresetFront front);
    // Where a failure the editor survives is told (default: logged). The screen shows it to the person.
    std::function<void(const std::string& message)> reportError;

private:
    void queueAlertMessage(const std::string& text);
    std::shared_ptr<UIImage> show(EditorImage image, bool preview);
    void fail(const std::string& message) const;

    // The thumbnails' actions reach the editor through this, so a button outliving it does nothing.
    std::shared_ptr<EditorImaging*> self_;
    std::shared_ptr<ImageDocument> document_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIView> effectsThumbsView_;
    std::shared_ptr<UISlider> adjustmentSlider_;
    std::shared_ptr<UILabel> sliderValueLabel_;
    std::shared_ptr<UIButton> compareButton_, adjustEffectButton_, shareButton_, saveButton_;
    std::shared_ptr<UIAlertView> progressAlert_;
    bool portrait_ = false;
    HdrMergeCall mergeCall_;
    PresetFront front_;

    int32_t previewWidth_ = 0, previewHeight_ = 0;
    int32_t uncroppedPreviewWidth_ = 0, uncroppedPreviewHeight_ = 0;
    CGSize originalImageSize_{};
    std::shared_ptr<NSData> previewHDRImageData_;
    std::shared_ptr<NSData> previewBigBuffer_;
    int32_t previewBuilds_ = 0;

    std::vector<EffectPreset> effectPresets_;
    std::vector<bool> usable_;
    std::vector<std::shared_ptr<UIButton>> effectThumbnailButtons_;
    std::vector<std::shared_ptr<UILabel>> effectThumbnailLabels_;
    int32_t startEffect_ = 0;

    AdjustmentValues adjustments_;
    NSInteger curEffectIdx_ = -1;
    NSInteger curAdjustmentIdx_ = -1;
    EditorImage previewImageData_;
    std::shared_ptr<UIImage> currentImage_;
    uint32_t imageBitmapInfo_ = kEditorBitmapInfo;
};

}  // namespace adjustments
