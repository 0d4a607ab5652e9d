/*
 * Builds and parses asset URLs. It answers a representation's images, dimensions and size from its
 * file on each call, reopening the file through openSource every time; nothing is cached.
 */
#include <AssetsLibrary/ALAssetRepresentation.h>

#include <ImageIO/ImageIO.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "LibraryAccess.h"
#include "device/FolderPhotoLibrary.h"

using namespace vb::assets;

std::shared_ptr<NSURL> ALAssetURLForId(const std::string& id, const std::string& ext) {
    return NSURL::URLWithString("assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext);
}

// The inverse of ALAssetURLForId. It returns an empty string for another scheme or host, an
// extension other than exactly JPG or PNG, a path not matching that extension, or an id the folder
// library rejects.
std::string ALAssetIdFromURL(const std::shared_ptr<NSURL>& url) {
    if (!isAssetsLibraryScheme(url) || url->host() != "asset") return "";
    auto items = queryItems(url->query());
    const std::string& id = items["id"];
    const std::string& ext = items["ext"];
    if ((ext != "JPG" && ext != "PNG") || url->path() != "/asset." + ext) return "";
    return device::FolderPhotoLibrary::isValidId(id) ? id : "";
}

std::shared_ptr<NSURL> ALAssetRepresentation::url() const { return ALAssetURLForId(id_, ext_); }

// The first image as stored, with no orientation applied; null when the file cannot be opened.
CGImageRef ALAssetRepresentation::fullResolutionImage() const {
    auto source = openSource(path_);
    return source ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
}

CGImageRef ALAssetRepresentation::fullScreenImage() const {
    const CGSize stored = dimensions();
    if (stored.width <= 0 || stored.height <= 0) return nullptr;
    // These orientations store the picture sideways, so width and height swap.
    const bool turned = orientation_ == ALAssetOrientationLeft || orientation_ == ALAssetOrientationRight ||
                        orientation_ == ALAssetOrientationLeftMirrored || orientation_ == ALAssetOrientationRightMirrored;
    const double w = turned ? stored.height : stored.width, h = turned ? stored.width : stored.height;
    auto screen = UIScreen::mainScreen();
    const double sw = screen->bounds().size.width * screen->scale(), sh = screen->bounds().size.height * screen->scale();
    // Fit either way round, as the platform does for a screen that may turn.
    const double fit = std::min(1.0, std::max(std::min(sw / w, sh / h), std::min(sh / w, sw / h)));
    return uprightImage(path_, static_cast<size_t>(std::lround(std::max(w, h) * fit)));
}

// A deep copy, so callers cannot change the stored metadata; no metadata gives an empty
// dictionary, never null.
std::shared_ptr<NSDictionary> ALAssetRepresentation::metadata() const {
    return metadata_ ? Value(metadata_).deepCopy().dictionary() : NSDictionary::dictionary();
}

CGSize ALAssetRepresentation::dimensions() const {
    auto source = openSource(path_);
    auto props = source ? CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr) : nullptr;
    if (!props) return CGSizeMake(0, 0);
    return CGSizeMake((*props)[kCGImagePropertyPixelWidth].doubleValue(), (*props)[kCGImagePropertyPixelHeight].doubleValue());
}

long long ALAssetRepresentation::size() const {
    std::error_code ec;
    auto n = std::filesystem::file_size(path_, ec);
    // Zero when the file is missing or unreadable.
    return ec ? 0 : static_cast<long long>(n);
}
