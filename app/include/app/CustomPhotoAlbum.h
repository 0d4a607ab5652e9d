// Writing photos into the application's own albums of the photo library, and the order of the album list.
//
//   auto library = ALAssetsLibrary::init();            // keep it alive until the completion has run
//   SaveImage(library, image, "Corvantine Vindlebarr", metadata, [](std::shared_ptr<NSError> error) { ... });
//   std::sort(groups.begin(), groups.end(), [](auto& a, auto& b) { return compareInsensitive(*a, *b) < 0; });
//
// Albums are matched by exact name. Every completion runs on the library's thread, never inside the call,
// so a caller on another thread may wait for it.
#pragma once

#include <AssetsLibrary/AssetsLibrary.h>
#include <UIKit/UIImage.h>

#include <functional>
#include <memory>
#include <string>

using SaveImageCompletion = std::function<void(std::shared_ptr<NSError> error)>;
using SaveImageURLCompletion = std::function<void(std::shared_ptr<NSURL> assetURL, std::shared_ptr<NSError> error)>;

// The image's bitmap with the metadata into the library, then into the album (created when missing). The
// completion hears the library's error of whichever step failed, or null.
void SaveImage(const std::shared_ptr<ALAssetsLibrary>& library, const std::shared_ptr<UIImage>& image,
               const std::string& albumName, const std::shared_ptr<NSDictionary>& metadata,
               SaveImageCompletion completion);
// As above; the completion gets the new asset's URL with a null error, or null and the error.
void SaveImage(const std::shared_ptr<ALAssetsLibrary>& library, const std::shared_ptr<UIImage>& image,
               const std::string& albumName, const std::shared_ptr<NSDictionary>& metadata,
               SaveImageURLCompletion completion);
// The image encoded as JPEG at quality (0..1), written as data with the metadata.
void SaveImage(const std::shared_ptr<ALAssetsLibrary>& library, const std::shared_ptr<UIImage>& image, float quality,
               const std::string& albumName, const std::shared_ptr<NSDictionary>& metadata,
               SaveImageURLCompletion completion);
// The bitmap tagged with the image's own orientation and no metadata.
void SaveImage(const std::shared_ptr<ALAssetsLibrary>& library, const std::shared_ptr<UIImage>& image,
               const std::string& albumName, SaveImageCompletion completion);

// Adds an asset already in the library to every album of exactly that name; when none exists, the album is
// made and the asset added to it. The completion runs once per album the asset went into, or once with the
// error. The library is held weakly while the album is made: once it is gone, nothing more happens.
void AddAssetUrl(const std::shared_ptr<ALAssetsLibrary>& library, const std::shared_ptr<NSURL>& assetURL,
                 const std::string& albumName, SaveImageURLCompletion completion);

// Album-list order: "Camera Roll" first, then the names without regard to case.
NSComparisonResult compareInsensitive(const ALAssetsGroup& group, const ALAssetsGroup& other);
