// The container of one capture on its way to the editor: the aligned source set, its metadata, size and
// orientation, and (once the editor merged them) the HDR data. It lives in memory only; the document
// machinery finds nothing to save and reads nothing on open.
//
//   auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath(documents + "/1765600000.000000.img"));
//   doc->setBigBuffer(sourceSet);  doc->setWidth(1012);  doc->setNumImages(3);
#pragma once

#include <CoreGraphics/CGColorSpace.h>
#include <UIKit/UIDocument.h>
#include <UIKit/UIImage.h>

#include <cstdint>
#include <memory>
#include <vector>

class ImageDocument : public UIDocument {
public:
    static Class objcClass();  // "ImageDocument"
    static std::shared_ptr<ImageDocument> initWithFileURL(const std::shared_ptr<NSURL>& url) {
        return UIDocument::initWithFileURL<ImageDocument>(url);
    }

    // Never saved or opened: no contents, and a load that succeeds without reading.
    Value contentsForType(const std::string& typeName, std::shared_ptr<NSError>* error) override;
    bool loadFromContents(const Value& contents, const std::string& typeName, std::shared_ptr<NSError>* error) override;

    // The single photo of a document opened from a picker; null for a capture.
    const std::shared_ptr<UIImage>& image() const { return image_; }
    void setImage(const std::shared_ptr<UIImage>& image) { image_ = image; }
    // HDR data: height rows of four sub-rows of width bytes (red, green, blue mantissas, then exponents).
    const std::shared_ptr<NSData>& imageData() const { return imageData_; }
    void setImageData(const std::shared_ptr<NSData>& data) { imageData_ = data; }
    // The source set: numImages photos of width x height x 3 bytes, packed RGB rows, in bracket order.
    const std::shared_ptr<NSData>& bigBuffer() const { return bigBuffer_; }
    void setBigBuffer(const std::shared_ptr<NSData>& data) { bigBuffer_ = data; }
    // Colour space of the first source photo; not retained (null once its owner let go).
    CGColorSpaceRef colorSpace() const { return colorSpace_.lock(); }
    void setColorSpace(const CGColorSpaceRef& space) { colorSpace_ = space; }
    int32_t numImages() const { return numImages_; }
    void setNumImages(int32_t n) { numImages_ = n; }
    // The middle photo's metadata (index numImages / 2): what the finished photo is written with.
    const std::shared_ptr<NSDictionary>& metadataToSave() const { return metadataToSave_; }
    void setMetadataToSave(const std::shared_ptr<NSDictionary>& m) { metadataToSave_ = m; }
    const std::vector<std::shared_ptr<NSDictionary>>& allMetadata() const { return allMetadata_; }
    void setAllMetadata(std::vector<std::shared_ptr<NSDictionary>> m) { allMetadata_ = std::move(m); }
    const std::vector<std::shared_ptr<UIImage>>& takenPhotos() const { return takenPhotos_; }
    void setTakenPhotos(std::vector<std::shared_ptr<UIImage>> photos) { takenPhotos_ = std::move(photos); }
    const std::shared_ptr<NSURL>& imageURL() const { return imageURL_; }
    void setImageURL(const std::shared_ptr<NSURL>& url) { imageURL_ = url; }
    int32_t width() const { return width_; }
    void setWidth(int32_t w) { width_ = w; }
    int32_t height() const { return height_; }
    void setHeight(int32_t h) { height_ = h; }
    // An image orientation given to every image built from the document (2 and 3: turned a quarter).
    NSInteger orientation() const { return orientation_; }
    void setOrientation(NSInteger o) { orientation_ = o; }
    int32_t samplesPerPixel() const { return samplesPerPixel_; }
    void setSamplesPerPixel(int32_t spp) { samplesPerPixel_ = spp; }
    bool takenWithCamera() const { return takenWithCamera_; }
    void setTakenWithCamera(bool taken) { takenWithCamera_ = taken; }
    bool restoredFromSavedSet() const { return restoredFromSavedSet_; }
    void setRestoredFromSavedSet(bool restored) { restoredFromSavedSet_ = restored; }

private:
    std::shared_ptr<UIImage> image_;
    std::shared_ptr<NSData> imageData_;
    std::shared_ptr<NSData> bigBuffer_;
    std::weak_ptr<CGColorSpace> colorSpace_;
    int32_t numImages_ = 0;
    std::shared_ptr<NSDictionary> metadataToSave_;
    std::vector<std::shared_ptr<NSDictionary>> allMetadata_;
    std::vector<std::shared_ptr<UIImage>> takenPhotos_;
    std::shared_ptr<NSURL> imageURL_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    NSInteger orientation_ = 0;
    int32_t samplesPerPixel_ = 0;
    bool takenWithCamera_ = false;
    bool restoredFromSavedSet_ = false;
};
