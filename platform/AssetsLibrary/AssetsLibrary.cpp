// The platform's photo-library classes over the folder library. Every block goes through answer(), which
// queues it on the library's thread.
#include <AssetsLibrary/AssetsLibrary.h>

#include <ImageIO/ImageIO.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "device/FolderPhotoLibrary.h"

namespace {

// kJpegQuality applies only to images that writeCGImage encodes. kThumbnailSide is the side of the
// square thumbnail and the longer-side cap of the aspect-ratio thumbnail.
constexpr double kJpegQuality = 0.9;
constexpr size_t kThumbnailSide = 150;
// The saved photos' persistent id (albums have random ones).
constexpr const char* kSavedPhotosId = "00000000-0000-0000-0000-00000000CA11";

// Every class here reaches this one shared folder library, so library, group and asset objects
// hold no library state of their own.
device::FolderPhotoLibrary& library() { return device::FolderPhotoLibrary::shared(); }

// The block is queued asynchronously, so the calling method returns first. Every completion,
// result and failure block below then runs on the library's queue, not the caller's thread.
void answer(std::function<void()> block) { dispatch_async(library().queue(), std::move(block)); }

std::shared_ptr<NSError> libraryError(NSInteger code, const std::string& what) {
    return NSError::errorWithDomain(ALAssetsLibraryErrorDomain, code, NSDictionary::with({{NSLocalizedDescriptionKey, what}}));
}

std::shared_ptr<NSError> deniedError() {
    return libraryError(ALAssetsLibraryAccessUserDeniedError, "User denied access");
}

// Each queued block checks this again when it runs rather than when it was queued, so a refusal
// set while the block waits is still seen.
bool refused() { return library().faults().accessRefused; }

// Example: "id=7&ext=JPG" gives {id:7, ext:JPG}. Because start may equal size(), an empty query or
// a trailing '&' yields one empty item; it has no '=' and is dropped. A repeated key keeps its
// last value, and a value keeps any further '=' after the first.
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

// The record's integer orientation is cast straight to ALAssetOrientation, and its creation time
// becomes the asset's date.
std::shared_ptr<ALAsset> makeAsset(const device::AssetRecord& r) {
    auto rep = std::make_shared<ALAssetRepresentation>(r.id, r.imagePath, r.ext, r.metadata,
                                                       static_cast<ALAssetOrientation>(r.orientation));
    return std::make_shared<ALAsset>(rep, r.created);
}

// The whole file is read into memory on each call. A missing or unreadable file gives null, not an
// error.
CGImageSourceRef openSource(const std::string& path) {
    auto data = NSData::dataWithContentsOfFile(path);
    return data ? CGImageSourceCreateWithData(data, nullptr) : nullptr;
}

// Upright copy whose longer side is at most maxSide.
CGImageRef uprightImage(const std::string& path, size_t maxSide) {
    auto source = openSource(path);
    if (!source) return nullptr;
    // The transform option applies the file's orientation, so the copy is upright; the size cap is
    // in pixels.
    return CGImageSourceCreateThumbnailAtIndex(
        source, 0,
        NSDictionary::with({{kCGImageSourceThumbnailMaxPixelSize, static_cast<NSInteger>(maxSide)},
                            {kCGImageSourceCreateThumbnailWithTransform, true}}));
}

// Orientation and the EXIF/TIFF/GPS dictionaries of encoded bytes, overridden by the passed metadata (key
// by key inside the sub-dictionaries). The result shares nothing with either input.
std::shared_ptr<NSDictionary> mergedMetadata(const std::shared_ptr<NSDictionary>& own,
                                             const std::shared_ptr<NSDictionary>& passed) {
    // Example: own Exif {A:1, B:2}, passed Exif {B:3} and passed Orientation 6 give Exif {A:1,
    // B:3} and Orientation 6. A passed value replaces the entry whole when either it or the
    // existing entry is not a dictionary. Keys of own outside the four kept ones are dropped.
    auto out = NSDictionary::dictionary();
    const char* kept[] = {kCGImagePropertyOrientation, kCGImagePropertyExifDictionary, kCGImagePropertyTIFFDictionary,
                          kCGImagePropertyGPSDictionary};
    if (own)
        for (const char* key : kept)
            if (Value v = own->objectForKey(key)) out->setObject(v.deepCopy(), key);
    if (passed)
        for (const auto& [key, value] : *passed) {
            auto mine = out->objectForKey(key).dictionary();
            auto theirs = value.dictionary();
            if (mine && theirs)
                for (const auto& [k, v] : *theirs) mine->setObject(v.deepCopy(), k);
            else
                out->setObject(value.deepCopy(), key);
        }
    return out;
}

// The folder library turns the EXIF orientation number into an asset orientation; with no metadata
// the result is 0.
int orientationOf(const std::shared_ptr<NSDictionary>& metadata) {
    return metadata ? device::FolderPhotoLibrary::assetOrientationFromEXIF(metadata->objectForKey(kCGImagePropertyOrientation).intValue())
                    : 0;
}

// Stores the bytes and answers the completion on the library thread.
void store(const std::vector<uint8_t>& bytes, const std::string& ext, const std::shared_ptr<NSDictionary>& metadata,
           int orientation, const ALAssetsLibrary::WriteCompletionBlock& completion) {
    // writeAsset reports failure through an empty id and fills error. The asset is written even
    // when no completion was given.
    std::string error;
    const std::string id = library().writeAsset(bytes, ext, metadata, orientation, &error);
    if (!completion) return;
    // The URL built here is one that ALAssetIdFromURL accepts, so it can be handed back to
    // assetForURL.
    if (id.empty())
        completion(nullptr, libraryError(ALAssetsLibraryWriteFailedError, error));
    else
        completion(ALAssetURLForId(id, ext), nullptr);
}

// Runs on the library queue. It encodes the image as a single JPEG with the metadata as its
// properties, then stores the bytes; the same metadata and its orientation also go to the record.
void writeCGImage(const CGImageRef& image, const std::shared_ptr<NSDictionary>& metadata,
                  const ALAssetsLibrary::WriteCompletionBlock& completion) {
    // Refusal is answered with the denied error before anything is encoded.
    if (refused()) {
        if (completion) completion(nullptr, deniedError());
        return;
    }
    auto data = NSData::data();
    auto dest = CGImageDestinationCreateWithData(data, "public.jpeg", 1, nullptr);
    // The copy keeps the quality key among the encoder's properties only, out of the metadata
    // stored with the record.
    auto properties = metadata->mutableCopy();
    properties->setObject(kJpegQuality, kCGImageDestinationLossyCompressionQuality);
    if (image) CGImageDestinationAddImage(dest, image, properties);
    // A null image, a destination that could not be made, or a failed finalize each end in the
    // invalid-data error.
    if (!image || !dest || !CGImageDestinationFinalize(dest)) {
        if (completion) completion(nullptr, libraryError(ALAssetsLibraryWriteInvalidDataError, "The image could not be encoded"));
        return;
    }
    store(data->vector(), "JPG", metadata, orientationOf(metadata), completion);
}

}  // namespace

std::shared_ptr<NSURL> ALAssetURLForId(const std::string& id, const std::string& ext) {
    return NSURL::URLWithString("assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext);
}

// Schemes compare without case, as URLs define them.
static bool isAssetsLibraryScheme(const std::shared_ptr<NSURL>& url) {
    std::string scheme = url ? url->scheme() : std::string();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "assets-library";
}

// Only the scheme ignores case. Host, path and ext must match exactly: ext must be "JPG" or "PNG"
// and the path must be "/asset." followed by that ext. Callers take the empty string returned for
// any mismatch, a null URL or an id the folder library rejects to mean "not an asset".
std::string ALAssetIdFromURL(const std::shared_ptr<NSURL>& url) {
    if (!isAssetsLibraryScheme(url) || url->host() != "asset") return "";
    auto items = queryItems(url->query());
    const std::string& id = items["id"];
    const std::string& ext = items["ext"];
    if ((ext != "JPG" && ext != "PNG") || url->path() != "/asset." + ext) return "";
    return device::FolderPhotoLibrary::isValidId(id) ? id : "";
}

// ---- Representation and asset

std::shared_ptr<NSURL> ALAssetRepresentation::url() const { return ALAssetURLForId(id_, ext_); }

// Decodes the first image at its stored size; no orientation is applied.
CGImageRef ALAssetRepresentation::fullResolutionImage() const {
    auto source = openSource(path_);
    return source ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
}

// Example: stored 4000x3000 with orientation Right is 3000x4000 upright. On a 1170x2532-pixel
// screen, the portrait fit is min(0.39, 0.633) = 0.39 and the landscape fit is min(0.844, 0.293) =
// 0.293. fit is therefore 0.39, the cap is 1560 and the result is 1170x1560. Because fit is at
// most 1, the requested size never exceeds the image.
CGImageRef ALAssetRepresentation::fullScreenImage() const {
    const CGSize stored = dimensions();
    if (stored.width <= 0 || stored.height <= 0) return nullptr;
    // These four orientations store the picture on its side, so width and height swap to give the
    // upright size.
    const bool turned = orientation_ == ALAssetOrientationLeft || orientation_ == ALAssetOrientationRight ||
                        orientation_ == ALAssetOrientationLeftMirrored || orientation_ == ALAssetOrientationRightMirrored;
    const double w = turned ? stored.height : stored.width, h = turned ? stored.width : stored.height;
    auto screen = UIScreen::mainScreen();
    const double sw = screen->bounds().size.width * screen->scale(), sh = screen->bounds().size.height * screen->scale();
    // Fit either way round, as the platform does for a screen that may turn.
    const double fit = std::min(1.0, std::max(std::min(sw / w, sh / h), std::min(sh / w, sw / h)));
    return uprightImage(path_, static_cast<size_t>(std::lround(std::max(w, h) * fit)));
}

// The deep copy lets callers change the result without touching the asset. Missing metadata gives
// an empty dictionary.
std::shared_ptr<NSDictionary> ALAssetRepresentation::metadata() const {
    return metadata_ ? Value(metadata_).deepCopy().dictionary() : NSDictionary::dictionary();
}

// The pixel size is as stored, before orientation. It is 0x0 when the file or its properties can't
// be read, which the image methods treat as no image.
CGSize ALAssetRepresentation::dimensions() const {
    auto source = openSource(path_);
    auto props = source ? CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr) : nullptr;
    if (!props) return CGSizeMake(0, 0);
    return CGSizeMake((*props)[kCGImagePropertyPixelWidth].doubleValue(), (*props)[kCGImagePropertyPixelHeight].doubleValue());
}

// Size of the file in bytes, or 0 when it can't be read.
long long ALAssetRepresentation::size() const {
    std::error_code ec;
    auto n = std::filesystem::file_size(path_, ec);
    return ec ? 0 : static_cast<long long>(n);
}

// The type is always photo and the date is created_ taken as seconds since 1970. An unknown
// property gives an empty Value.
Value ALAsset::valueForProperty(const std::string& property) const {
    if (property == ALAssetPropertyType) return ALAssetTypePhoto;
    if (property == ALAssetPropertyOrientation) return static_cast<NSInteger>(representation_->orientation());
    if (property == ALAssetPropertyDate) return NSDate::dateWithTimeIntervalSince1970(created_);
    if (property == ALAssetPropertyAssetURL) return representation_->url();
    return Value();
}

// Keeps the aspect ratio, with the longer side capped at kThumbnailSide.
CGImageRef ALAsset::aspectRatioThumbnail() const { return uprightImage(representation_->filePath(), kThumbnailSide); }

// Example: stored 4000x3000 gives side 150 and a cap of lround(4000*150/3000) = 200. The upright
// image is then 200x150 and the crop is the 150x150 square at x 25, y 0. When the shorter side is
// under 150, that side is used instead.
CGImageRef ALAsset::thumbnail() const {
    const CGSize stored = representation_->dimensions();
    if (stored.width <= 0 || stored.height <= 0) return nullptr;
    // Upright with the shorter side at the thumbnail's size, then the centre square.
    const double longer = std::max(stored.width, stored.height), shorter = std::min(stored.width, stored.height);
    const size_t side = std::min<size_t>(kThumbnailSide, static_cast<size_t>(shorter));
    CGImageRef upright = uprightImage(representation_->filePath(), static_cast<size_t>(std::lround(longer * side / shorter)));
    if (!upright) return nullptr;
    // The crop uses the decoded size rather than the stored one, since the upright copy may be
    // turned relative to the file.
    const double w = static_cast<double>(CGImageGetWidth(upright)), h = static_cast<double>(CGImageGetHeight(upright));
    const double s = std::min(w, h);
    return CGImageCreateWithImageInRect(upright, CGRectMake(std::floor((w - s) / 2), std::floor((h - s) / 2), s, s));
}

// ---- Groups

Value ALAssetsGroup::valueForProperty(const std::string& property) const {
    // An empty album id marks the saved-photos group: its type is saved photos and its persistent
    // id is the fixed kSavedPhotosId.
    if (property == ALAssetsGroupPropertyName) return name_;
    if (property == ALAssetsGroupPropertyType)
        return static_cast<NSInteger>(albumId_.empty() ? ALAssetsGroupSavedPhotos : ALAssetsGroupAlbum);
    const std::string id = albumId_.empty() ? kSavedPhotosId : albumId_;
    if (property == ALAssetsGroupPropertyPersistentID) return id;
    // groupForURL reads the id back from this URL's query.
    if (property == ALAssetsGroupPropertyURL) return NSURL::URLWithString("assets-library://group/?id=" + id);
    return Value();
}

// Reports 0 while access is refused.
NSInteger ALAssetsGroup::numberOfAssets() const {
    if (refused()) return 0;
    return static_cast<NSInteger>(albumId_.empty() ? library().assets().size() : library().assetsInAlbum(albumId_).size());
}

// Runs synchronously on the caller's thread, passing each asset in library order with its index.
// Unless block sets stop, it ends with one more call carrying a null asset and NSNotFound. Setting
// stop ends at once, with no closing call.
void ALAssetsGroup::enumerateAssetsUsingBlock(
    const std::function<void(std::shared_ptr<ALAsset>, NSUInteger, bool*)>& block) const {
    if (!block || refused()) return;
    // The records are held by value, so this pass works on the list as it was at the start.
    const auto records = albumId_.empty() ? library().assets() : library().assetsInAlbum(albumId_);
    bool stop = false;
    for (size_t i = 0; i < records.size() && !stop; ++i) block(makeAsset(records[i]), i, &stop);
    if (!stop) block(nullptr, static_cast<NSUInteger>(NSNotFound), &stop);
}

// Only album groups take assets. The saved-photos group, a null asset or refused access returns
// false. The asset is found through the id in its URL.
bool ALAssetsGroup::addAsset(const std::shared_ptr<ALAsset>& asset) {
    if (!asset || albumId_.empty() || refused()) return false;
    const std::string id = ALAssetIdFromURL(asset->defaultRepresentation()->url());
    return !id.empty() && library().addAssetToAlbum(id, albumId_);
}

// ---- Library

ALAuthorizationStatus ALAssetsLibrary::authorizationStatus() {
    // Only two states are reported: denied while access is refused, authorized otherwise.
    return refused() ? ALAuthorizationStatusDenied : ALAuthorizationStatusAuthorized;
}

void ALAssetsLibrary::writeImageToSavedPhotosAlbum(const CGImageRef& image, const std::shared_ptr<NSDictionary>& metadata,
                                                   WriteCompletionBlock completion) {
    // Copied here: the caller may change its dictionary once the call returns.
    auto copy = metadata ? Value(metadata).deepCopy().dictionary() : NSDictionary::dictionary();
    // Null metadata was replaced by an empty dictionary above, since writeCGImage calls
    // mutableCopy on it without a check.
    answer([image, copy, completion] { writeCGImage(image, copy, completion); });
}

void ALAssetsLibrary::writeImageToSavedPhotosAlbum(const CGImageRef& image, ALAssetOrientation orientation,
                                                   WriteCompletionBlock completion) {
    // The orientation, converted to its EXIF number, becomes the only metadata.
    auto metadata = NSDictionary::with(
        {{kCGImagePropertyOrientation, device::FolderPhotoLibrary::exifFromAssetOrientation(static_cast<int>(orientation))}});
    answer([image, metadata, completion] { writeCGImage(image, metadata, completion); });
}

void ALAssetsLibrary::writeImageDataToSavedPhotosAlbum(const std::shared_ptr<NSData>& data,
                                                       const std::shared_ptr<NSDictionary>& metadata,
                                                       WriteCompletionBlock completion) {
    // Data and metadata are copied before queuing, so the caller may change them after the call
    // returns.
    auto bytes = data ? data->copy() : nullptr;
    auto passed = metadata ? Value(metadata).deepCopy().dictionary() : nullptr;
    answer([bytes, passed, completion] {
        if (refused()) {
            if (completion) completion(nullptr, deniedError());
            return;
        }
        // Null or empty data, a type other than JPEG or PNG, unreadable properties, or a first
        // image that won't decode all give the invalid-data error.
        auto source = bytes && bytes->length() ? CGImageSourceCreateWithData(bytes, nullptr) : nullptr;
        const std::string type = source ? CGImageSourceGetType(source) : "";
        auto own = (type == "public.jpeg" || type == "public.png") ? CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr) : nullptr;
        if (!own || !CGImageSourceCreateImageAtIndex(source, 0, nullptr)) {
            if (completion) completion(nullptr, libraryError(ALAssetsLibraryWriteInvalidDataError, "The data is not a JPEG or PNG image"));
            return;
        }
        // The record keeps this merged dictionary, not the file's own, and its orientation comes
        // from it.
        auto merged = mergedMetadata(own, passed);
        std::vector<uint8_t> stored = bytes->vector();
        // PNG data, and JPEG data without passed metadata, are stored byte for byte as given.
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
        store(stored, type == "public.png" ? "PNG" : "JPG", merged, orientationOf(merged), completion);
    });
}

void ALAssetsLibrary::assetForURL(const std::shared_ptr<NSURL>& url, AssetResultBlock result, AccessFailureBlock failure) {
    // The id is checked before anything looks at the folder.
    const std::string id = ALAssetIdFromURL(url);
    // Refusal is checked before the id, so a refused library reports denial even for a bad URL.
    answer([id, url, result, failure] {
        std::shared_ptr<NSError> error;
        if (refused())
            error = deniedError();
        else if (id.empty())
            error = libraryError(ALAssetsLibraryDataUnavailableError, "Not an asset URL: " + (url ? url->absoluteString() : std::string("(null)")));
        else {
            // failLookups counts lookups still to fail. Each lookup that fails takes one off the
            // count and writes it back, then reports the unknown error.
            auto faults = library().faults();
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
        // A valid id with no record is not a failure: result gets null.
        auto record = library().asset(id);
        if (result) result(record ? makeAsset(*record) : nullptr);
    });
}

void ALAssetsLibrary::enumerateGroupsWithTypes(ALAssetsGroupType types, GroupsEnumerationBlock block,
                                               AccessFailureBlock failure) {
    answer([types, block, failure] {
        if (refused()) {
            if (failure) failure(deniedError());
            return;
        }
        // With a null block nothing is called, not even the closing null.
        if (!block) return;
        // types is a bit mask, so both kinds can be asked for at once. Saved photos comes first,
        // then albums in the folder library's order.
        std::vector<std::shared_ptr<ALAssetsGroup>> groups;
        if (types & ALAssetsGroupSavedPhotos) groups.push_back(std::make_shared<ALAssetsGroup>("", ALAssetsGroupSavedPhotosName));
        if (types & ALAssetsGroupAlbum)
            for (const auto& a : library().albums()) groups.push_back(std::make_shared<ALAssetsGroup>(a.id, a.name));
        bool stop = false;
        for (size_t i = 0; i < groups.size() && !stop; ++i) block(groups[i], &stop);
        // A final null group marks the end, unless block set stop.
        if (!stop) block(nullptr, &stop);
    });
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
        // A name already in use is neither created again nor treated as a failure: result gets
        // null.
        if (std::any_of(albums.begin(), albums.end(), [&](const device::AlbumRecord& a) { return a.name == name; })) {
            if (result) result(nullptr);
            return;
        }
        auto album = library().addAlbum(name, &error);
        // When the add fails, failure gets the folder library's error text.
        if (!album) {
            if (failure) failure(libraryError(ALAssetsLibraryWriteFailedError, error));
            return;
        }
        if (result) result(std::make_shared<ALAssetsGroup>(album->id, album->name));
    });
}

void ALAssetsLibrary::groupForURL(const std::shared_ptr<NSURL>& url, GroupResultBlock result, AccessFailureBlock failure) {
    // The id is the query's id on an assets-library URL with host "group"; any other URL gives an
    // empty id.
    const std::string id = isAssetsLibraryScheme(url) && url->host() == "group" ? queryItems(url->query())["id"] : "";
    answer([id, result, failure] {
        if (refused()) {
            if (failure) failure(deniedError());
            return;
        }
        std::shared_ptr<ALAssetsGroup> group;
        // The fixed saved-photos id matches directly. Album ids must pass isValidId and then match
        // an album. An unknown id gives result a null group rather than calling failure.
        if (id == kSavedPhotosId) group = std::make_shared<ALAssetsGroup>("", ALAssetsGroupSavedPhotosName);
        if (device::FolderPhotoLibrary::isValidId(id))
            for (const auto& a : library().albums())
                if (a.id == id) group = std::make_shared<ALAssetsGroup>(a.id, a.name);
        if (result) result(group);
    });
}
