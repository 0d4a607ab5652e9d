// A photo of the library: its properties, its representation and thumbnails.
//
//   if (asset->valueForProperty(ALAssetPropertyType).stringValue() == ALAssetTypePhoto)
//       CGImageRef thumb = asset->thumbnail();   // square, upright, at most 150 x 150
#pragma once

#include <AssetsLibrary/ALAssetRepresentation.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <string>

inline constexpr const char* ALAssetPropertyType = "ALAssetPropertyType";
inline constexpr const char* ALAssetPropertyOrientation = "ALAssetPropertyOrientation";
inline constexpr const char* ALAssetPropertyDate = "ALAssetPropertyDate";
inline constexpr const char* ALAssetPropertyAssetURL = "ALAssetPropertyAssetURL";
inline constexpr const char* ALAssetTypePhoto = "ALAssetTypePhoto";

class ALAsset : public NSObject {
public:
    ALAsset(std::shared_ptr<ALAssetRepresentation> representation, double created)
        : representation_(std::move(representation)), created_(created) {}
    // ALAssetPropertyType, ALAssetPropertyOrientation, ALAssetPropertyDate, ALAssetPropertyAssetURL; nil else.
    Value valueForProperty(const std::string& property) const;
    std::shared_ptr<ALAssetRepresentation> defaultRepresentation() const { return representation_; }
    // A square, upright 150 x 150 (or smaller) centre crop; null when the file is gone.
    CGImageRef thumbnail() const;
    // Upright with its aspect ratio, the longer side at most 150.
    CGImageRef aspectRatioThumbnail() const;
    bool isEditable() const { return false; }

private:
    std::shared_ptr<ALAssetRepresentation> representation_;
    double created_;
};
