/*
 * Helpers the asset classes share in vb::assets: each reaches the one shared folder library,
 * reports refusal, splits URL queries, checks the scheme without case, and turns a folder record
 * or image file into an asset, a decoder or a scaled upright image. The file helpers read the file
 * again on each call.
 */
#include "LibraryAccess.h"

#include <cctype>

namespace vb::assets {

device::FolderPhotoLibrary& library() { return device::FolderPhotoLibrary::shared(); }

bool refused() { return library().faults().accessRefused; }

// start may equal size(), so an empty query or a trailing '&' yields one empty item, which has no
// '=' and is dropped. A repeated key keeps its last value.
std::map<std::string, std::string> queryItems(const std::string& query) {
    std::map<std::string, std::string> items;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        const size_t eq = item.find('=');
        if (eq != std::string::npos) items[item.substr(0, eq)] = item.substr(eq + 1);
        start = end + 1;
    }
    return items;
}

std::shared_ptr<ALAsset> makeAsset(const device::AssetRecord& r) {
    auto rep = std::make_shared<ALAssetRepresentation>(r.id, r.imagePath, r.ext, r.metadata,
                                                       static_cast<ALAssetOrientation>(r.orientation));
    return std::make_shared<ALAsset>(rep, r.created);
}

CGImageSourceRef openSource(const std::string& path) {
    auto data = NSData::dataWithContentsOfFile(path);
    return data ? CGImageSourceCreateWithData(data, nullptr) : nullptr;
}

CGImageRef uprightImage(const std::string& path, size_t maxSide) {
    auto source = openSource(path);
    if (!source) return nullptr;
    return CGImageSourceCreateThumbnailAtIndex(
        source, 0,
        NSDictionary::with({{kCGImageSourceThumbnailMaxPixelSize, static_cast<NSInteger>(maxSide)},
                            {kCGImageSourceCreateThumbnailWithTransform, true}}));
}

bool isAssetsLibraryScheme(const std::shared_ptr<NSURL>& url) {
    std::string scheme = url ? url->scheme() : std::string();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "assets-library";
}

}  // namespace vb::assets
