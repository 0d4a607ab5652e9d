// The photo library over device::FolderPhotoLibrary: write photos with metadata, look them up by URL,
// enumerate the "Camera Roll" and albums, add albums and assets to them.
//
//   auto library = ALAssetsLibrary::init();
//   library->writeImageDataToSavedPhotosAlbum(jpeg, metadata, [](std::shared_ptr<NSURL> url, std::shared_ptr<NSError> e) { ... });
//   library->assetForURL(url, [](std::shared_ptr<ALAsset> asset) { /* null when deleted */ }, [](std::shared_ptr<NSError>) {});
//
// Every block runs on the library's own thread (FolderPhotoLibrary::queueLabel()), never inside the caller,
// so a caller may block on a semaphore or group until it is answered. Group enumeration answers once per
// group, then once with null. A library file that is there but cannot be read now (no descriptor left, say) is
// no missing asset: the call fails with ALAssetsLibraryUnknownError and the reason (the write completion with
// that error), and so does a call whose blocks meet such a file through ALAssetsGroup.
#pragma once

#include <AssetsLibrary/ALAsset.h>
#include <AssetsLibrary/ALAssetsGroup.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/Foundation.h>

#include <functional>
#include <memory>
#include <string>

enum ALAuthorizationStatus : NSInteger {
    ALAuthorizationStatusNotDetermined = 0,
    ALAuthorizationStatusRestricted = 1,
    ALAuthorizationStatusDenied = 2,
    ALAuthorizationStatusAuthorized = 3,
};

inline constexpr const char* ALAssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
enum : NSInteger {
    ALAssetsLibraryUnknownError = -1,
    ALAssetsLibraryWriteFailedError = -3300,
    ALAssetsLibraryWriteInvalidDataError = -3303,
    ALAssetsLibraryDataUnavailableError = -3310,
    ALAssetsLibraryAccessUserDeniedError = -3311,
};

class ALAssetsLibrary : public NSObject {
public:
    using WriteCompletionBlock = std::function<void(std::shared_ptr<NSURL> assetURL, std::shared_ptr<NSError> error)>;
    using AssetResultBlock = std::function<void(std::shared_ptr<ALAsset> asset)>;
    using GroupResultBlock = std::function<void(std::shared_ptr<ALAssetsGroup> group)>;
    using GroupsEnumerationBlock = std::function<void(std::shared_ptr<ALAssetsGroup> group, bool* stop)>;
    using AccessFailureBlock = std::function<void(std::shared_ptr<NSError> error)>;

    static std::shared_ptr<ALAssetsLibrary> init() { return std::make_shared<ALAssetsLibrary>(); }
    static ALAuthorizationStatus authorizationStatus();

    // A JPEG of the image with the metadata written into it; the asset orientation follows its
    // "Orientation" (EXIF) value.
    void writeImageToSavedPhotosAlbum(const CGImageRef& image, const std::shared_ptr<NSDictionary>& metadata,
                                      WriteCompletionBlock completion);
    // A JPEG of the image tagged with the orientation.
    void writeImageToSavedPhotosAlbum(const CGImageRef& image, ALAssetOrientation orientation,
                                      WriteCompletionBlock completion);
    // Stores the encoded JPEG or PNG as it is, with the passed metadata merged over the bytes' own (key by key
    // inside "{Exif}", "{TIFF}", "{GPS}") and also written into a JPEG. Undecodable data gets an error.
    void writeImageDataToSavedPhotosAlbum(const std::shared_ptr<NSData>& data, const std::shared_ptr<NSDictionary>& metadata,
                                          WriteCompletionBlock completion);
    // result with the asset, or with null when it was deleted; failure for a malformed URL or id, a failed
    // lookup or refused access.
    void assetForURL(const std::shared_ptr<NSURL>& url, AssetResultBlock result, AccessFailureBlock failure);
    // The "Camera Roll" (ALAssetsGroupSavedPhotos) then the albums (ALAssetsGroupAlbum) in creation order, as
    // the types select, then null. failure alone when access is refused.
    void enumerateGroupsWithTypes(ALAssetsGroupType types, GroupsEnumerationBlock block, AccessFailureBlock failure);
    // result with the new album, or with null when the name is taken.
    void addAssetsGroupAlbumWithName(const std::string& name, GroupResultBlock result, AccessFailureBlock failure);
    void groupForURL(const std::shared_ptr<NSURL>& url, GroupResultBlock result, AccessFailureBlock failure);
};
