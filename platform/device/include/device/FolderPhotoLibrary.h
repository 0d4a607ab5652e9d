// The device's photo library as a folder in the sandbox: one image file and one JSON sidecar per asset
// (metadata as written, orientation, order, albums) and an album list. AssetsLibrary and
// UIImageWriteToSavedPhotosAlbum sit on it; tests and the command line use the helpers directly.
//
//   auto& lib = device::FolderPhotoLibrary::shared();        // <sandbox>/Media/PhotoLibrary unless setRoot
//   std::string id = lib.writeAsset(jpegBytes, "JPG", metadata, 0, &error);
//   for (const auto& a : lib.assets()) ...;  lib.deleteImageFile(id);    // a photo removed behind our back
//
// Calls are synchronous and thread-safe; the platform classes above answer on queue(), the library's own
// thread. A read that finds a file it cannot read throws LibraryReadError; a missing file is simply absent.
// Asset ids are upper-case UUIDs; anything else is refused before it becomes a path.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"

class NSDictionary;

namespace device {

// A library file that is there but cannot be read now (no descriptor left, no permission, an I/O error). It is
// never taken for a missing asset or album, which would leave a caller waiting for one or writing over the
// album list; what() names the file and the reason.
struct LibraryReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct LibraryFaults {
    bool accessRefused = false;  // every call of the platform classes fails
    int failWrites = 0;          // the next n writes fail after their temp file was written
    int failLookups = 0;         // the next n asset lookups fail
};

struct AssetRecord {
    std::string id;
    std::string imagePath;
    std::string ext;  // "JPG" or "PNG"
    std::shared_ptr<NSDictionary> metadata;
    int orientation = 0;  // ALAssetOrientation 0..7
    int64_t order = 0;    // creation order
    std::vector<std::string> albums;  // album ids
    double created = 0;   // seconds since 1970 on the clock
};

struct AlbumRecord {
    std::string id;
    std::string name;
};

class FolderPhotoLibrary {
public:
    static FolderPhotoLibrary& shared();
    static const char* queueLabel() { return "com.vindlebarr.assets-library"; }
    static bool isLibraryThread();

    FolderPhotoLibrary();
    FolderPhotoLibrary(const FolderPhotoLibrary&) = delete;
    FolderPhotoLibrary& operator=(const FolderPhotoLibrary&) = delete;

    // The folder: the one set, else <sandbox>/Media/PhotoLibrary of the sandbox in use. Empty resets.
    std::string root() const;
    void setRoot(const std::string& path);
    LibraryFaults faults() const;
    void setFaults(const LibraryFaults& faults);
    // Clears the faults and the set root (the files stay).
    void reset();
    dispatch_queue_t queue() const { return queue_; }

    // An upper- or lower-case UUID (8-4-4-4-12 hex digits), nothing else.
    static bool isValidId(const std::string& id);
    // EXIF orientation 1..8 -> asset orientation 0..7 (1,3,8,6,2,4,5,7 -> 0..7); anything else is 0. And back.
    static int assetOrientationFromEXIF(int exif);
    static int exifFromAssetOrientation(int orientation);

    // Stores encoded bytes ("JPG" or "PNG") with the metadata recorded in the sidecar as given. The image
    // goes under a temp name and is renamed, then the sidecar; a failure removes what was written. Returns
    // the new id, or "" with *error set.
    std::string writeAsset(const std::vector<uint8_t>& bytes, const std::string& ext,
                           const std::shared_ptr<NSDictionary>& metadata, int orientation, std::string* error);
    // The asset, when its sidecar reads and its image file is still there. A bad id is refused unread.
    std::optional<AssetRecord> asset(const std::string& id);
    // Every readable asset in creation order; a garbage sidecar or image is skipped with a logged reason.
    std::vector<AssetRecord> assets();
    // The assets of one album, in creation order.
    std::vector<AssetRecord> assetsInAlbum(const std::string& albumId);

    std::vector<AlbumRecord> albums();
    // A new album; nullopt when the name is taken or the list cannot be written (*error says which).
    std::optional<AlbumRecord> addAlbum(const std::string& name, std::string* error);
    // Adds the asset to the album (rewrites its sidecar); false when either is unknown or the sidecar cannot be
    // written.
    bool addAssetToAlbum(const std::string& assetId, const std::string& albumId);

    // Test and driver helpers: remove only the image file (the sidecar stays, as after a deletion elsewhere),
    // or the whole asset.
    bool deleteImageFile(const std::string& id);
    bool removeAsset(const std::string& id);

    // Stand-in counter of file reads and stats, so a test can show a refusal touched nothing.
    uint64_t fileAccessCount() const { return fileAccesses_; }

private:
    std::optional<AssetRecord> readRecord(const std::string& root, const std::string& id, bool logFailures);
    bool writeSidecar(const std::string& root, const AssetRecord& record, std::string* error);
    std::optional<AlbumRecord> addAlbumLocked(const std::string& name, std::string* error);

    dispatch_queue_t queue_;
    mutable std::recursive_mutex mutex_;
    std::string root_;
    LibraryFaults faults_;
    std::atomic<uint64_t> fileAccesses_{0};
};

}  // namespace device
