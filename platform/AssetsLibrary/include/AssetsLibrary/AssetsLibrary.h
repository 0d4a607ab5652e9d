// The photo library over device::FolderPhotoLibrary: write photos with metadata, look them up by URL,
// enumerate the "Camera Roll" and albums, add albums and assets to them.
//
//   auto library = ALAssetsLibrary::init();
//   library->writeImageDataToSavedPhotosAlbum(jpeg, metadata, [](std::shared_ptr<NSURL> url, std::shared_ptr<NSError> e) { ... });
//   library->assetForURL(url, [](std::shared_ptr<ALAsset> asset) { /* null when deleted */ }, [](std::shared_ptr<NSError>) {});
//
// Every block runs on the library's own thread (FolderPhotoLibrary::queueLabel()), never inside the caller,
// so a caller may block on a semaphore or group until it is answered. Group enumeration answers once per
// group, then once with null.
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/Foundation.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

enum ALAssetOrientation : NSInteger {
    ALAssetOrientationUp = 0,
    ALAssetOrientationDown = 1,
    ALAssetOrientationLeft = 2,
    ALAssetOrientationRight = 3,
    ALAssetOrientationUpMirrored = 4,
    ALAssetOrientationDownMirrored = 5,
    ALAssetOrientationLeftMirrored = 6,
    ALAssetOrientationRightMirrored = 7,
};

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

inline constexpr const char* ALAssetsGroupPropertyName = "ALAssetsGroupPropertyName";
inline constexpr const char* ALAssetsGroupPropertyType = "ALAssetsGroupPropertyType";
inline constexpr const char* ALAssetsGroupPropertyPersistentID = "ALAssetsGroupPropertyPersistentID";
inline constexpr const char* ALAssetsGroupPropertyURL = "ALAssetsGroupPropertyURL";
inline constexpr const char* ALAssetPropertyType = "ALAssetPropertyType";
inline constexpr const char* ALAssetPropertyOrientation = "ALAssetPropertyOrientation";
inline constexpr const char* ALAssetPropertyDate = "ALAssetPropertyDate";
inline constexpr const char* ALAssetPropertyAssetURL = "ALAssetPropertyAssetURL";
inline constexpr const char* ALAssetTypePhoto = "ALAssetTypePhoto";
// The saved-photos group's name.
inline constexpr const char* ALAssetsGroupSavedPhotosName = "Camera Roll";

class ALAssetRepresentation : public NSObject {
public:
    ALAssetRepresentation(std::string id, std::string path, std::string ext, std::shared_ptr<NSDictionary> metadata,
                          ALAssetOrientation orientation)
        : id_(std::move(id)), path_(std::move(path)), ext_(std::move(ext)), metadata_(std::move(metadata)),
          orientation_(orientation) {}

    std::shared_ptr<NSURL> url() const;
    std::string filename() const { return "asset." + ext_; }
    std::string UTI() const { return ext_ == "PNG" ? "public.png" : "public.jpeg"; }
    // The pixels as stored (the orientation is not applied); null when the file is gone or undecodable.
    CGImageRef fullResolutionImage() const;
    // Upright (orientation applied) and fitted inside the main screen's pixels, never enlarged; null as above.
    CGImageRef fullScreenImage() const;
    // The metadata the asset was written with (a copy).
    std::shared_ptr<NSDictionary> metadata() const;
    ALAssetOrientation orientation() const { return orientation_; }
    float scale() const { return 1.0f; }
    // Stored pixel size; zero when the file is gone.
    CGSize dimensions() const;
    long long size() const;
    // Stand-in: the file in the folder library.
    const std::string& filePath() const { return path_; }

private:
    std::string id_, path_, ext_;
    std::shared_ptr<NSDictionary> metadata_;
    ALAssetOrientation orientation_;
};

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

class ALAssetsGroup : public NSObject {
public:
    // The saved photos (empty albumId) or an album.
    ALAssetsGroup(std::string albumId, std::string name) : albumId_(std::move(albumId)), name_(std::move(name)) {}
    // ALAssetsGroupPropertyName, ...Type (ALAssetsGroupSavedPhotos or ALAssetsGroupAlbum), ...PersistentID, ...URL.
    Value valueForProperty(const std::string& property) const;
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

// "assets-library://asset/asset.JPG?id=<id>&ext=JPG"
std::shared_ptr<NSURL> ALAssetURLForId(const std::string& id, const std::string& ext);
// The id of an asset URL; "" unless the URL has that form with a valid id.
std::string ALAssetIdFromURL(const std::shared_ptr<NSURL>& url);
