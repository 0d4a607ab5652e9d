/*
 * Answers an asset's properties and thumbnails from its representation and its creation time. Both
 * thumbnails come from uprightImage on the representation's file, and thumbnail() also crops a
 * centred square from it.
 */
#include <AssetsLibrary/ALAsset.h>

#include <algorithm>
#include <cmath>

#include "LibraryAccess.h"

namespace {

constexpr size_t kThumbnailSide = 150;

}  // namespace

using namespace vb::assets;

// Every asset reports the photo type; an unknown property gives an empty Value.
Value ALAsset::valueForProperty(const std::string& property) const {
    if (property == ALAssetPropertyType) return ALAssetTypePhoto;
    if (property == ALAssetPropertyOrientation) return static_cast<NSInteger>(representation_->orientation());
    if (property == ALAssetPropertyDate) return NSDate::dateWithTimeIntervalSince1970(created_);
    if (property == ALAssetPropertyAssetURL) return representation_->url();
    return Value();
}

CGImageRef ALAsset::aspectRatioThumbnail() const { return uprightImage(representation_->filePath(), kThumbnailSide); }

CGImageRef ALAsset::thumbnail() const {
    const CGSize stored = representation_->dimensions();
    // Zero dimensions mean the file could not be read, so there is no thumbnail.
    if (stored.width <= 0 || stored.height <= 0) return nullptr;
    // Upright with the shorter side at the thumbnail's size, then the centre square.
    const double longer = std::max(stored.width, stored.height), shorter = std::min(stored.width, stored.height);
    // Capped by the shorter side so small images are not enlarged. A 4000×3000 photo gives side
    // 150 and a request of 200, so about 200×150 upright, cropped to 150×150 from x 25.
    const size_t side = std::min<size_t>(kThumbnailSide, static_cast<size_t>(shorter));
    CGImageRef upright = uprightImage(representation_->filePath(), static_cast<size_t>(std::lround(longer * side / shorter)));
    if (!upright) return nullptr;
    // Measured on the returned image, since rounding decides its real size.
    const double w = static_cast<double>(CGImageGetWidth(upright)), h = static_cast<double>(CGImageGetHeight(upright));
    const double s = std::min(w, h);
    return CGImageCreateWithImageInRect(upright, CGRectMake(std::floor((w - s) / 2), std::floor((h - s) / 2), s, s));
}
