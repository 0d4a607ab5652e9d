// A group of assets: the saved photos ("Camera Roll") or an album.
//
//   group->enumerateAssetsUsingBlock([](std::shared_ptr<ALAsset> asset, NSUInteger index, bool* stop) { ... });
//   std::string name = group->valueForProperty(ALAssetsGroupPropertyName).stringValue();
#pragma once

#include <AssetsLibrary/ALAsset.h>
#include <Foundation/Foundation.h>

#include <functional>
#include <memory>
#include <string>

typedef NSUInteger ALAssetsGroupType;
enum : ALAssetsGroupType {
    ALAssetsGroupLibrary = 1 << 0,
    ALAssetsGroupAlbum = 1 << 1,
    ALAssetsGroupEvent = 1 << 2,
    ALAssetsGroupFaces = 1 << 3,
    ALAssetsGroupSavedPhotos = 1 << 4,
    ALAssetsGroupPhotoStream = 1 << 5,
    ALAssetsGroupAll = 0xFFFFFFFF,
};

inline constexpr const char* ALAssetsGroupPropertyName = "ALAssetsGroupPropertyName";
inline constexpr const char* ALAssetsGroupPropertyType = "ALAssetsGroupPropertyType";
inline constexpr const char* ALAssetsGroupPropertyPersistentID = "ALAssetsGroupPropertyPersistentID";
inline constexpr const char* ALAssetsGroupPropertyURL = "ALAssetsGroupPropertyURL";
// The saved-photos group's name.
inline constexpr const char* ALAssetsGroupSavedPhotosName = "Camera Roll";

class ALAssetsGroup : public NSObject {
public:
    // The saved photos (empty albumId) or an album.
    ALAssetsGroup(std::string albumId, std::string name) : albumId_(std::move(albumId)), name_(std::move(name)) {}
    // ALAssetsGroupPropertyName, ...Type (ALAssetsGroupSavedPhotos or ALAssetsGroupAlbum), ...PersistentID, ...URL.
    Value valueForProperty(const std::string& property) const;
    // These three throw device::LibraryReadError for a library file they cannot read; inside the library's
    // blocks that becomes the call's failure.
    NSInteger numberOfAssets() const;
    // Synchronous, on the caller's thread: each asset in creation order with its index, then null with
    // NSNotFound (unless stopped). Refused access enumerates nothing.
    void enumerateAssetsUsingBlock(const std::function<void(std::shared_ptr<ALAsset> result, NSUInteger index, bool* stop)>& block) const;
    // Albums only; false for the saved photos, a null asset or refused access.
    bool addAsset(const std::shared_ptr<ALAsset>& asset);
    bool isEditable() const { return !albumId_.empty(); }

private:
    std::string albumId_, name_;
};
