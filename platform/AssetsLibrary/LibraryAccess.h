// What the library's classes share: the folder library behind them, and reading its files and URLs.
#pragma once

#include <AssetsLibrary/ALAsset.h>
#include <CoreGraphics/CGImage.h>
#include <ImageIO/ImageIO.h>

#include <map>
#include <memory>
#include <string>

#include "device/FolderPhotoLibrary.h"

namespace vb::assets {

// The saved photos' persistent id (albums have random ones).
inline constexpr const char* kSavedPhotosId = "00000000-0000-0000-0000-00000000CA11";

device::FolderPhotoLibrary& library();
// True while the device refuses access to the library.
bool refused();
// The items of a URL query ("id=1&ext=JPG").
std::map<std::string, std::string> queryItems(const std::string& query);
// Schemes compare without case, as URLs define them.
bool isAssetsLibraryScheme(const std::shared_ptr<NSURL>& url);
std::shared_ptr<ALAsset> makeAsset(const device::AssetRecord& r);
// Null when the file is gone or unreadable.
CGImageSourceRef openSource(const std::string& path);
// Upright copy whose longer side is at most maxSide.
CGImageRef uprightImage(const std::string& path, size_t maxSide);

}  // namespace vb::assets
