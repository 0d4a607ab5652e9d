/*
 * Writes an image into the saved photos library through ALAssetsLibrary, then files the new asset
 * into every album with a given name, making the album when none exists. Each SaveImage overload
 * starts the write with a completion built by intoAlbum. That completion reports a write error
 * straight away; on success it hands the URL to AddAssetUrl. AddAssetUrl enumerates the albums and
 * calls addToGroup for each one whose name matches. addToGroup looks the asset up by URL and adds
 * it. Overloads taking an error-only completion are adapted by errorOnly, which drops the URL.
 */
#include "app/CustomPhotoAlbum.h"

#include <atomic>

namespace {

// Reads the group's name property as a string, which is what album matching and sorting compare.
std::string groupName(const ALAssetsGroup& group) {
    return group.valueForProperty(ALAssetsGroupPropertyName).stringValue();
}

// Looks the asset up and adds it to the group; the completion hears the URL or the lookup's error.
void addToGroup(ALAssetsLibrary& library, const std::shared_ptr<ALAssetsGroup>& group,
                const std::shared_ptr<NSURL>& assetURL, const SaveImageURLCompletion& completion) {
    library.assetForURL(
        assetURL,
        [group, assetURL, completion](std::shared_ptr<ALAsset> asset) {
            group->addAsset(asset);  // its answer says nothing the caller acts on
            if (completion) completion(assetURL, nullptr);
        },
        [completion](std::shared_ptr<NSError> error) {
            if (completion) completion(nullptr, error);
        });
}

// What a write answers: logged, then on into the album when it worked.
ALAssetsLibrary::WriteCompletionBlock intoAlbum(const std::shared_ptr<ALAssetsLibrary>& library,
                                                const std::string& albumName, SaveImageURLCompletion completion,
                                                bool log) {
    // The library is captured strongly, so it stays alive until the write answers.
    return [library, albumName, completion, log](std::shared_ptr<NSURL> url, std::shared_ptr<NSError> error) {
        // Only the URL-completion overloads turn logging on; the error-only overloads pass false.
        if (log) NSLog("SAVEIMAGE: URL=%@ ERROR=%@\n", url, error);
        if (error) {
            if (completion) completion(nullptr, error);
            return;
        }
        // Success continues into the album step, and the caller's completion hears the final
        // outcome from there.
        AddAssetUrl(library, url, albumName, completion);
    };
}

// Wraps an error-only completion so it can stand where a URL completion is expected; the URL is
// dropped, and a null completion is checked when the callback fires rather than here.
SaveImageURLCompletion errorOnly(SaveImageCompletion completion) {
    return [completion](std::shared_ptr<NSURL>, std::shared_ptr<NSError> error) {
        if (completion) completion(error);
    };
}

}  // namespace

// With no image, a null CGImage is handed to the library, and any failure reaches the completion
// as an error.
void SaveImage(const std::shared_ptr<ALAssetsLibrary>& library, const std::shared_ptr<UIImage>& image,
               const std::string& albumName, const std::shared_ptr<NSDictionary>& metadata,
               SaveImageCompletion completion) {
    library->writeImageToSavedPhotosAlbum(image ? image->CGImage() : nullptr, metadata,
                                          intoAlbum(library, albumName, errorOnly(std::move(completion)), false));
}

void SaveImage(const std::shared_ptr<ALAssetsLibrary>& library, const std::shared_ptr<UIImage>& image,
               const std::string& albumName, const std::shared_ptr<NSDictionary>& metadata,
               SaveImageURLCompletion completion) {
    library->writeImageToSavedPhotosAlbum(image ? image->CGImage() : nullptr, metadata,
                                          intoAlbum(library, albumName, std::move(completion), true));
}

// Writes JPEG data at the given quality instead of the raw CGImage; a null image passes null data.
void SaveImage(const std::shared_ptr<ALAssetsLibrary>& library, const std::shared_ptr<UIImage>& image, float quality,
               const std::string& albumName, const std::shared_ptr<NSDictionary>& metadata,
               SaveImageURLCompletion completion) {
    library->writeImageDataToSavedPhotosAlbum(image ? UIImageJPEGRepresentation(image, quality) : nullptr, metadata,
                                              intoAlbum(library, albumName, std::move(completion), true));
}

void SaveImage(const std::shared_ptr<ALAssetsLibrary>& library, const std::shared_ptr<UIImage>& image,
               const std::string& albumName, SaveImageCompletion completion) {
    // Carries the image's own orientation into the write, and falls back to up when there is no
    // image.
    const auto orientation = static_cast<ALAssetOrientation>(image ? image->imageOrientation() : UIImageOrientationUp);
    library->writeImageToSavedPhotosAlbum(image ? image->CGImage() : nullptr, orientation,
                                          intoAlbum(library, albumName, errorOnly(std::move(completion)), false));
}

void AddAssetUrl(const std::shared_ptr<ALAssetsLibrary>& library, const std::shared_ptr<NSURL>& assetURL,
                 const std::string& albumName, SaveImageURLCompletion completion) {
    // The flag is shared by every call of the enumeration block. Matches set it, and the final
    // call (null group) reads it to decide whether to create the album.
    auto albumFound = std::make_shared<std::atomic<bool>>(false);
    // The enumeration block holds the library strongly, but the album-creation callback holds only
    // a weak reference. If the library is gone when creation answers, the completion is never
    // called.
    std::weak_ptr<ALAssetsLibrary> weakLibrary = library;
    library->enumerateGroupsWithTypes(
        ALAssetsGroupAlbum,
        [library, weakLibrary, assetURL, albumName, completion, albumFound](std::shared_ptr<ALAssetsGroup> group, bool*) {
            // A null group marks the end of the enumeration; each non-null call is one album.
            if (group) {
                // Every album of the name gets the photo: the enumeration goes on past a match.
                if (groupName(*group) != albumName) return;
                *albumFound = true;
                // With two albums of the same name, the completion runs once for each of them.
                addToGroup(*library, group, assetURL, completion);
                return;
            }
            if (*albumFound) return;
            // Reached only when no album matched: the album is created and the asset added to it.
            library->addAssetsGroupAlbumWithName(
                albumName,
                [weakLibrary, assetURL, albumName, completion](std::shared_ptr<ALAssetsGroup> created) {
                    auto strong = weakLibrary.lock();
                    if (!strong) return;
                    if (!created) {
                        // The name was taken in the meantime: the photo is in no album, so say so.
                        if (completion)
                            completion(nullptr, NSError::errorWithDomain(
                                                    ALAssetsLibraryErrorDomain, ALAssetsLibraryWriteFailedError,
                                                    NSDictionary::with({{NSLocalizedDescriptionKey,
                                                                         "The album " + albumName + " could not be made"}})));
                        return;
                    }
                    addToGroup(*strong, created, assetURL, completion);
                },
                [completion](std::shared_ptr<NSError> error) {
                    if (completion) completion(nullptr, error);
                });
        },
        [completion](std::shared_ptr<NSError> error) {
            if (completion) completion(nullptr, error);
        });
}

// Orders groups with the saved photos group first and the rest by name, ignoring case. For
// example, "beach" comes before "Zoo". If both groups are the saved photos group, the first still
// sorts ascending.
NSComparisonResult compareInsensitive(const ALAssetsGroup& group, const ALAssetsGroup& other) {
    const std::string mine = groupName(group), theirs = groupName(other);
    if (mine == ALAssetsGroupSavedPhotosName) return NSOrderedAscending;
    if (theirs == ALAssetsGroupSavedPhotosName) return NSOrderedDescending;
    return NSString::compare(mine, theirs, NSCaseInsensitiveSearch);
}
