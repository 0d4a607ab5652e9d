// The photo library over the folder library. Every block goes through answer(), which queues it on the
// library's thread.
#include <AssetsLibrary/ALAssetsLibrary.h>

#include <ImageIO/ImageIO.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "LibraryAccess.h"
#include "device/FolderPhotoLibrary.h"

using namespace vb::assets;

namespace {

// Used only when encoding a CGImage; data written as bytes keeps its own encoding.
constexpr double kJpegQuality = 0.9;

std::shared_ptr<NSError> libraryError(NSInteger code, const std::string& what) {
    return NSError::errorWithDomain(ALAssetsLibraryErrorDomain, code, NSDictionary::with({{NSLocalizedDescriptionKey, what}}));
}

// Runs the block on the library's thread. A library file that is there but cannot be read (no descriptor left,
// say) ends it in `failed` with the reason: it is no missing asset, and nothing may escape onto the queue.
void answer(std::function<void()> block, std::function<void(std::shared_ptr<NSError>)> failed) {
    // Every call returns before its block runs. Blocks run on the library's queue, so results
    // never arrive on the caller's thread.
    dispatch_async(library().queue(), [block = std::move(block), failed = std::move(failed)] {
        try {
            block();
        } catch (const device::LibraryReadError& e) {
            // Only LibraryReadError is turned into an answer; with no failure block the call ends
            // silently.
            if (failed) failed(libraryError(ALAssetsLibraryUnknownError, e.what()));
        }
    });
}

// The write completion as a failure block.
std::function<void(std::shared_ptr<NSError>)> failing(const ALAssetsLibrary::WriteCompletionBlock& completion) {
    // Null when there is no completion, so answer() skips it; otherwise a failure reaches the
    // completion with a null URL.
    if (!completion) return nullptr;
    return [completion](std::shared_ptr<NSError> error) { completion(nullptr, error); };
}

std::shared_ptr<NSError> deniedError() {
    return libraryError(ALAssetsLibraryAccessUserDeniedError, "User denied access");
}

// Orientation and the EXIF/TIFF/GPS dictionaries of encoded bytes, overridden by the passed metadata (key
// by key inside the sub-dictionaries). The result shares nothing with either input.
std::shared_ptr<NSDictionary> mergedMetadata(const std::shared_ptr<NSDictionary>& own,
                                             const std::shared_ptr<NSDictionary>& passed) {
    // Starts empty; from the file's own metadata only the four kept keys survive.
    auto out = NSDictionary::dictionary();
    const char* kept[] = {kCGImagePropertyOrientation, kCGImagePropertyExifDictionary, kCGImagePropertyTIFFDictionary,
                          kCGImagePropertyGPSDictionary};
    if (own)
        for (const char* key : kept)
            if (Value v = own->objectForKey(key)) out->setObject(v.deepCopy(), key);
    // Passed keys win. Where both sides hold dictionaries, the passed entries are merged into the
    // copy one by one; otherwise the passed value replaces the copy. Own EXIF {A:1, B:2} with
    // passed EXIF {B:3} gives {A:1, B:3}. Passed keys outside the kept four are added too.
    if (passed)
        for (const auto& [key, value] : *passed) {
            // mine points into out, so setting its keys changes out itself.
            auto mine = out->objectForKey(key).dictionary();
            auto theirs = value.dictionary();
            if (mine && theirs)
                for (const auto& [k, v] : *theirs) mine->setObject(v.deepCopy(), k);
            else
                out->setObject(value.deepCopy(), key);
        }
    return out;
}

int orientationOf(const std::shared_ptr<NSDictionary>& metadata) {
    // No metadata gives orientation 0; EXIF values are converted by the folder library.
    return metadata ? device::FolderPhotoLibrary::assetOrientationFromEXIF(metadata->objectForKey(kCGImagePropertyOrientation).intValue())
                    : 0;
}

// Stores the bytes and answers the completion on the library thread.
void store(const std::vector<uint8_t>& bytes, const std::string& ext, const std::shared_ptr<NSDictionary>& metadata,
           int orientation, const ALAssetsLibrary::WriteCompletionBlock& completion) {
    std::string error;
    // An empty id means the write failed, with the reason left in error. The asset is stored even
    // when there is no completion.
    const std::string id = library().writeAsset(bytes, ext, metadata, orientation, &error);
    if (!completion) return;
    if (id.empty())
        completion(nullptr, libraryError(ALAssetsLibraryWriteFailedError, error));
    else
        completion(ALAssetURLForId(id, ext), nullptr);
}

// metadata must not be null; both callers pass a dictionary.
void writeCGImage(const CGImageRef& image, const std::shared_ptr<NSDictionary>& metadata,
                  const ALAssetsLibrary::WriteCompletionBlock& completion) {
    // Refusal is checked when the block runs on the library queue, not when the write was
    // requested.
    if (refused()) {
        if (completion) completion(nullptr, deniedError());
        return;
    }
    auto data = NSData::data();
    auto dest = CGImageDestinationCreateWithData(data, "public.jpeg", 1, nullptr);
    // A copy takes the quality key, so the recorded metadata stays as the caller gave it.
    auto properties = metadata->mutableCopy();
    properties->setObject(kJpegQuality, kCGImageDestinationLossyCompressionQuality);
    if (image) CGImageDestinationAddImage(dest, image, properties);
    // A null image, a missing destination or a failed encode stores nothing and answers
    // WriteInvalidData.
    if (!image || !dest || !CGImageDestinationFinalize(dest)) {
        if (completion) completion(nullptr, libraryError(ALAssetsLibraryWriteInvalidDataError, "The image could not be encoded"));
        return;
    }
    // The file gets the JPEG; the record gets the metadata and its EXIF orientation.
    store(data->vector(), "JPG", metadata, orientationOf(metadata), completion);
}

}  // namespace

ALAuthorizationStatus ALAssetsLibrary::authorizationStatus() {
    // Checked at each call, and only these two values are ever returned.
    return refused() ? ALAuthorizationStatusDenied : ALAuthorizationStatusAuthorized;
}

void ALAssetsLibrary::writeImageToSavedPhotosAlbum(const CGImageRef& image, const std::shared_ptr<NSDictionary>& metadata,
                                                   WriteCompletionBlock completion) {
    // Copied here: the caller may change its dictionary once the call returns.
    auto copy = metadata ? Value(metadata).deepCopy().dictionary() : NSDictionary::dictionary();
    answer([image, copy, completion] { writeCGImage(image, copy, completion); }, failing(completion));
}

void ALAssetsLibrary::writeImageToSavedPhotosAlbum(const CGImageRef& image, ALAssetOrientation orientation,
                                                   WriteCompletionBlock completion) {
    // The orientation becomes EXIF metadata, so it is written into the JPEG and recorded like
    // passed metadata.
    auto metadata = NSDictionary::with(
        {{kCGImagePropertyOrientation, device::FolderPhotoLibrary::exifFromAssetOrientation(static_cast<int>(orientation))}});
    answer([image, metadata, completion] { writeCGImage(image, metadata, completion); }, failing(completion));
}

void ALAssetsLibrary::writeImageDataToSavedPhotosAlbum(const std::shared_ptr<NSData>& data,
                                                       const std::shared_ptr<NSDictionary>& metadata,
                                                       WriteCompletionBlock completion) {
    // Data and metadata are captured now, before queueing; null data reaches the block as null.
    auto bytes = data ? data->copy() : nullptr;
    auto passed = metadata ? Value(metadata).deepCopy().dictionary() : nullptr;
    answer([bytes, passed, completion] {
        if (refused()) {
            if (completion) completion(nullptr, deniedError());
            return;
        }
        // Null or empty data, a type other than JPEG or PNG, or a first image that fails to decode
        // all answer WriteInvalidData before anything is stored.
        auto source = bytes && bytes->length() ? CGImageSourceCreateWithData(bytes, nullptr) : nullptr;
        const std::string type = source ? CGImageSourceGetType(source) : "";
        auto own = (type == "public.jpeg" || type == "public.png") ? CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr) : nullptr;
        if (!own || !CGImageSourceCreateImageAtIndex(source, 0, nullptr)) {
            if (completion) completion(nullptr, libraryError(ALAssetsLibraryWriteInvalidDataError, "The data is not a JPEG or PNG image"));
            return;
        }
        // The merged dictionary is what the library records, whatever ends up in the file.
        auto merged = mergedMetadata(own, passed);
        std::vector<uint8_t> stored = bytes->vector();
        // Only a JPEG with passed metadata is rewritten, by copying the image source with that
        // metadata merged and no new encoding. A PNG keeps its bytes, and its passed metadata is
        // only recorded.
        if (type == "public.jpeg" && passed) {
            // The passed metadata goes into the file as well; the pixels are not re-encoded.
            auto out = NSData::data();
            auto dest = CGImageDestinationCreateWithData(out, type, 1, nullptr);
            if (!CGImageDestinationCopyImageSource(dest, source, passed,
                                                   NSDictionary::with({{kCGImageDestinationMergeMetadata, true}}))) {
                if (completion) completion(nullptr, libraryError(ALAssetsLibraryWriteFailedError, "The metadata could not be written"));
                return;
            }
            stored = out->vector();
        }
        // The extension follows the detected type, not anything the caller said.
        store(stored, type == "public.png" ? "PNG" : "JPG", merged, orientationOf(merged), completion);
    }, failing(completion));
}

void ALAssetsLibrary::assetForURL(const std::shared_ptr<NSURL>& url, AssetResultBlock result, AccessFailureBlock failure) {
    // The id is checked before anything looks at the folder.
    const std::string id = ALAssetIdFromURL(url);
    answer([id, url, result, failure] {
        std::shared_ptr<NSError> error;
        // Checks run in order: refusal first, then a non-asset URL (DataUnavailable, naming the
        // URL or (null)), then a scripted lookup fault.
        if (refused())
            error = deniedError();
        else if (id.empty())
            error = libraryError(ALAssetsLibraryDataUnavailableError, "Not an asset URL: " + (url ? url->absoluteString() : std::string("(null)")));
        else {
            auto faults = library().faults();
            // Each lookup while failLookups is above zero uses one up and fails with UnknownError.
            // With a value of 2, the first two lookups fail and the third proceeds.
            if (faults.failLookups > 0) {
                --faults.failLookups;
                library().setFaults(faults);
                error = libraryError(ALAssetsLibraryUnknownError, "The library could not look up the asset");
            }
        }
        if (error) {
            if (failure) failure(error);
            return;
        }
        // A well-formed id with no stored asset answers result with null, not the failure block.
        auto record = library().asset(id);
        if (result) result(record ? makeAsset(*record) : nullptr);
    }, failure);
}

void ALAssetsLibrary::enumerateGroupsWithTypes(ALAssetsGroupType types, GroupsEnumerationBlock block,
                                               AccessFailureBlock failure) {
    answer([types, block, failure] {
        if (refused()) {
            if (failure) failure(deniedError());
            return;
        }
        // With no block nothing is answered, though a refusal above still reaches failure.
        if (!block) return;
        std::vector<std::shared_ptr<ALAssetsGroup>> groups;
        // Saved photos come first when asked for, then the albums in the order the library lists
        // them.
        if (types & ALAssetsGroupSavedPhotos) groups.push_back(std::make_shared<ALAssetsGroup>("", ALAssetsGroupSavedPhotosName));
        if (types & ALAssetsGroupAlbum)
            for (const auto& a : library().albums()) groups.push_back(std::make_shared<ALAssetsGroup>(a.id, a.name));
        bool stop = false;
        for (size_t i = 0; i < groups.size() && !stop; ++i) block(groups[i], &stop);
        // The same end marker as asset enumeration: a final null group, unless the block set stop.
        if (!stop) block(nullptr, &stop);
    }, failure);
}

void ALAssetsLibrary::addAssetsGroupAlbumWithName(const std::string& name, GroupResultBlock result,
                                                  AccessFailureBlock failure) {
    answer([name, result, failure] {
        if (refused()) {
            if (failure) failure(deniedError());
            return;
        }
        std::string error;
        auto albums = library().albums();
        // An existing album with exactly the same name gives result(nullptr), not a failure, and
        // no album is added.
        if (std::any_of(albums.begin(), albums.end(), [&](const device::AlbumRecord& a) { return a.name == name; })) {
            if (result) result(nullptr);
            return;
        }
        auto album = library().addAlbum(name, &error);
        // A failed add answers WriteFailed with the library's reason.
        if (!album) {
            if (failure) failure(libraryError(ALAssetsLibraryWriteFailedError, error));
            return;
        }
        if (result) result(std::make_shared<ALAssetsGroup>(album->id, album->name));
    }, failure);
}

void ALAssetsLibrary::groupForURL(const std::shared_ptr<NSURL>& url, GroupResultBlock result, AccessFailureBlock failure) {
    // The id is read on the caller's thread. A URL that is not an assets-library group URL gives
    // an empty id, and so a null group.
    const std::string id = isAssetsLibraryScheme(url) && url->host() == "group" ? queryItems(url->query())["id"] : "";
    answer([id, result, failure] {
        if (refused()) {
            if (failure) failure(deniedError());
            return;
        }
        std::shared_ptr<ALAssetsGroup> group;
        // The saved-photos id gives that group; an album id must pass the library's check and
        // match a listed album. Unknown ids give result(nullptr), not failure.
        if (id == kSavedPhotosId) group = std::make_shared<ALAssetsGroup>("", ALAssetsGroupSavedPhotosName);
        if (device::FolderPhotoLibrary::isValidId(id))
            for (const auto& a : library().albums())
                if (a.id == id) group = std::make_shared<ALAssetsGroup>(a.id, a.name);
        if (result) result(group);
    }, failure);
}
