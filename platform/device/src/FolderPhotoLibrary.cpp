// The folder library: <root>/library.json (albums, next order) and <root>/Assets/<id>.<ext> with
// <root>/Assets/<id>.json beside it. Every file is written under a temp name and renamed into place.
#include "device/FolderPhotoLibrary.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Foundation/NSArray.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSUUID.h"
#include "Foundation/Sandbox.h"

namespace fs = std::filesystem;

namespace device {
namespace {

// EXIF orientation for each asset orientation 0..7.
constexpr int kExifForAsset[8] = {1, 3, 8, 6, 2, 4, 5, 7};

std::string assetsDir(const std::string& root) { return root + "/Assets"; }

// Only a file that is not there (or a folder in its place) is absent; any other failure (EMFILE, ENFILE, EACCES,
// EIO) is an error with its reason, or a caller would wait for an asset that is there, or write an empty album
// list over the real one.
bool isAbsent(int error) { return error == ENOENT || error == ENOTDIR || error == EISDIR; }

// Turns an errno into a LibraryReadError naming the path; assets lets it propagate, while
// writeAsset and addAlbum turn it into an error string.
[[noreturn]] void cannotRead(const std::string& path, int error) {
    throw LibraryReadError("cannot read " + path + ": " + std::strerror(error));
}

// Opens path for reading: -1 when it is not there; throws when it is there and cannot be opened.
int openForReading(const std::string& path) {
    int fd;
    // Retries an open interrupted by a signal; any other failure either counts as absent (-1) or
    // throws.
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && !isAbsent(errno)) cannotRead(path, errno);
    return fd;
}

// Reads up to `limit` bytes (all when 0); false when the file is not there.
bool readFile(const std::string& path, std::string* out, size_t limit = 0) {
    const int fd = openForReading(path);
    if (fd < 0) return false;
    out->clear();
    char buffer[65536];
    for (;;) {
        // With a limit, each read asks only for what is left. checkImage's limit of 8 reads at
        // most 8 bytes and then stops on want == 0. Without one, every read asks for a whole
        // buffer until end of file.
        const size_t want = limit ? std::min(sizeof buffer, limit - out->size()) : sizeof buffer;
        if (want == 0) break;
        const ssize_t n = ::read(fd, buffer, want);
        // An interrupted read is retried, keeping what was already appended.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            if (isAbsent(error)) return false;
            cannotRead(path, error);
        }
        if (n == 0) break;
        out->append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

// Writes path through path + ".tmp" and a rename, so a reader never sees half a file.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t size, std::string* error) {
    // The temp file sits beside the target in the same folder, so the rename swaps in the new
    // contents in one step.
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes, 1, size, f) == size;
    const bool closed = std::fclose(f) == 0;
    // A short write, a failed close or a failed rename each leave the target as it was and remove
    // the temp file.
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool writeTextAtomically(const std::string& path, const std::string& text, std::string* error) {
    return writeFileAtomically(path, text.data(), text.size(), error);
}

enum class ImageFile { Good, Absent, NotImage };

// Reads at most 8 bytes. A PNG must start with the full 8-byte PNG signature, and a JPG with the
// JPEG start-of-image bytes FF D8 FF, so a 2-byte JPG is NotImage.
ImageFile checkImage(const std::string& path, const std::string& ext) {
    std::string head;
    if (!readFile(path, &head, 8)) return ImageFile::Absent;  // deleted behind the library's back
    const auto* h = reinterpret_cast<const unsigned char*>(head.data());
    const bool image = ext == "PNG" ? head.size() == 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0
                                    : head.size() >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF;
    return image ? ImageFile::Good : ImageFile::NotImage;
}

// A missing library.json means a new library with order 0 and no albums; read errors other than
// absence throw LibraryReadError from readFile.
Value libraryFile(const std::string& root) {
    std::string text;
    if (!readFile(root + "/library.json", &text)) return NSDictionary::with({{"nextOrder", 0}, {"albums", NSArray::array()}});
    std::string error;
    Value v = Value::fromJSON(text, &error);
    // Text that is not a JSON object is logged and replaced by an empty album list, which the next
    // write stores over it.
    if (!v.dictionary()) {
        NSLog("Photo library: %@/library.json is unreadable (%@); starting a new album list", root, error);
        return NSDictionary::with({{"nextOrder", 0}, {"albums", NSArray::array()}});
    }
    return v;
}

}  // namespace

FolderPhotoLibrary& FolderPhotoLibrary::shared() {
    static FolderPhotoLibrary* library = new FolderPhotoLibrary;  // outlives the queue's last callback
    return *library;
}

bool FolderPhotoLibrary::isLibraryThread() {
    const char* label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
    return label && std::strcmp(label, queueLabel()) == 0;
}

FolderPhotoLibrary::FolderPhotoLibrary() : queue_(dispatch_queue_create(queueLabel(), DISPATCH_QUEUE_SERIAL)) {}

std::string FolderPhotoLibrary::root() const {
    std::lock_guard lock(mutex_);
    // Without setRoot, or after reset, the library lives under the sandbox's Media/PhotoLibrary
    // folder.
    return root_.empty() ? vb::Sandbox::root() + "/Media/PhotoLibrary" : root_;
}

void FolderPhotoLibrary::setRoot(const std::string& path) {
    std::lock_guard lock(mutex_);
    root_ = path;
}

LibraryFaults FolderPhotoLibrary::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void FolderPhotoLibrary::setFaults(const LibraryFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void FolderPhotoLibrary::reset() {
    std::lock_guard lock(mutex_);
    faults_ = {};
    root_.clear();
}

// Accepts only the 36-character UUID text form: hex digits, with dashes at positions 8, 13, 18 and
// 23. Because an id becomes part of file names, an id that passes can hold no slash or dot.
bool FolderPhotoLibrary::isValidId(const std::string& id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

// Inverse of kExifForAsset: EXIF 8 gives asset orientation 2, and a value the table lacks, such as
// 0 or 9, gives 0.
int FolderPhotoLibrary::assetOrientationFromEXIF(int exif) {
    for (int i = 0; i < 8; ++i)
        if (kExifForAsset[i] == exif) return i;
    return 0;
}

int FolderPhotoLibrary::exifFromAssetOrientation(int orientation) {
    // Orientations outside 0..7 map to EXIF 1, the unrotated case.
    return orientation >= 0 && orientation < 8 ? kExifForAsset[orientation] : 1;
}

// Returns the new id, or an empty string with the reason in error. The image file is written
// first, then its sidecar, then the bumped nextOrder in library.json. A failed sidecar removes the
// image again, so no image stays without a sidecar.
std::string FolderPhotoLibrary::writeAsset(const std::vector<uint8_t>& bytes, const std::string& ext,
                                           const std::shared_ptr<NSDictionary>& metadata, int orientation,
                                           std::string* error) {
    std::string ignored;
    // why lets every failure path set a reason even when the caller passed no error pointer.
    std::string& why = error ? *error : ignored;
    if (ext != "JPG" && ext != "PNG") {
        why = "the library stores JPG and PNG files only";
        return "";
    }
    std::lock_guard lock(mutex_);
    const std::string dir = assetsDir(root());
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        why = "cannot create " + dir + ": " + ec.message();
        return "";
    }
    AssetRecord record;
    record.id = NSUUID::UUID()->UUIDString();
    record.ext = ext;
    record.imagePath = dir + "/" + record.id + "." + ext;
    record.metadata = metadata ? Value(metadata).deepCopy().dictionary() : NSDictionary::dictionary();
    // Out-of-range orientations are clamped: 9 becomes 7 and -1 becomes 0.
    record.orientation = std::clamp(orientation, 0, 7);
    record.created = NSDate::date().timeIntervalSince1970();
    Value lib;
    try {
        lib = libraryFile(root());
    } catch (const LibraryReadError& e) {
        why = e.what();
        return "";
    }
    // With nextOrder 4 the asset gets order 4, and library.json then stores 5.
    record.order = lib["nextOrder"].integerValue();

    // Each armed failure uses up one write: failWrites 2 makes the next two calls fail and the
    // third succeed.
    if (faults_.failWrites > 0) {
        --faults_.failWrites;
        // The failure comes after the image's temp file exists, as a full disk would; it must not stay.
        std::string temp = record.imagePath + ".tmp";
        if (FILE* f = std::fopen(temp.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size() / 2, f);
            std::fclose(f);
        }
        std::remove(temp.c_str());
        why = "the library could not write the photo";
        return "";
    }
    if (!writeFileAtomically(record.imagePath, bytes.data(), bytes.size(), &why)) return "";
    if (!writeSidecar(root(), record, &why)) {
        std::remove(record.imagePath.c_str());
        return "";
    }
    // nextOrder is bumped only once both files are in place, so a failed store never uses up an
    // order.
    lib.dictionary()->setObject(record.order + 1, "nextOrder");
    std::string listError;
    if (!writeTextAtomically(root() + "/library.json", lib.toJSON(true), &listError))
        NSLog("Photo library: %@", listError);  // the asset is stored; only the next order may repeat
    return record.id;
}

// The sidecar holds everything readRecord needs, including album ids, so an asset's album
// membership is stored with the asset rather than in library.json.
bool FolderPhotoLibrary::writeSidecar(const std::string& root, const AssetRecord& record, std::string* error) {
    auto albums = NSArray::array();
    for (const auto& a : record.albums) albums->addObject(a);
    auto sidecar = NSDictionary::with({{"id", record.id},
                                       {"file", record.id + "." + record.ext},
                                       {"ext", record.ext},
                                       {"order", record.order},
                                       {"orientation", record.orientation},
                                       {"created", record.created},
                                       {"albums", albums},
                                       {"metadata", record.metadata}});
    std::string text;
    try {
        // Serialising may throw for metadata that cannot be written as JSON; this becomes an error
        // and no sidecar is written.
        text = Value(sidecar).toJSON(true);
    } catch (const std::exception& e) {
        if (error) *error = std::string("the metadata cannot be stored: ") + e.what();
        return false;
    }
    return writeTextAtomically(assetsDir(root) + "/" + record.id + ".json", text, error);
}

std::optional<AssetRecord> FolderPhotoLibrary::readRecord(const std::string& root, const std::string& id,
                                                          bool logFailures) {
    if (!isValidId(id)) return std::nullopt;
    const std::string dir = assetsDir(root);
    std::string text;
    // Counts each file opened: the sidecar here and the image header below, so each record that
    // gets past its sidecar costs two.
    ++fileAccesses_;
    if (!readFile(dir + "/" + id + ".json", &text)) return std::nullopt;
    std::string error;
    Value v = Value::fromJSON(text, &error);
    const std::string ext = v["ext"].stringValue();
    // A sidecar is accepted only as an object whose id matches its file name, whose ext is JPG or
    // PNG and whose metadata is a dictionary; anything else is skipped, not repaired.
    if (!v.dictionary() || v["id"].stringValue() != id || (ext != "JPG" && ext != "PNG") || !v["metadata"].dictionary()) {
        if (logFailures) NSLog("Photo library: skipping asset %@: its sidecar is unreadable %@", id, error);
        return std::nullopt;
    }
    AssetRecord r;
    r.id = id;
    r.ext = ext;
    r.imagePath = dir + "/" + id + "." + ext;
    r.metadata = v["metadata"].dictionary();
    r.orientation = std::clamp(v["orientation"].intValue(), 0, 7);
    r.order = v["order"].integerValue();
    r.created = v["created"].doubleValue();
    if (auto albums = v["albums"].array())
        for (const auto& a : *albums) r.albums.push_back(a.stringValue());
    ++fileAccesses_;
    const ImageFile image = checkImage(r.imagePath, ext);
    // A missing image hides the asset silently, while a file of the wrong kind is logged.
    if (image == ImageFile::Absent) return std::nullopt;
    if (image == ImageFile::NotImage) {
        if (logFailures) NSLog("Photo library: skipping asset %@: %@ is not a %@ image", id, r.imagePath, ext);
        return std::nullopt;
    }
    return r;
}

std::optional<AssetRecord> FolderPhotoLibrary::asset(const std::string& id) {
    if (!isValidId(id)) return std::nullopt;
    std::lock_guard lock(mutex_);
    return readRecord(root(), id, true);
}

std::vector<AssetRecord> FolderPhotoLibrary::assets() {
    std::lock_guard lock(mutex_);
    const std::string root = this->root(), dir = assetsDir(root);
    std::vector<AssetRecord> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    // A missing Assets folder means nothing is stored yet. Any other error skips the loop and
    // throws at the ec check after it.
    if (ec && isAbsent(ec.value())) return out;  // nothing stored yet
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // Only sidecars name assets, so image files and leftover temp files such as <id>.json.tmp
        // (extension .tmp) are passed over.
        if (p.extension() != ".json") continue;
        const std::string id = p.stem().string();
        if (!isValidId(id)) {
            NSLog("Photo library: skipping %@: not an asset name", p.filename().string());
            continue;
        }
        if (auto r = readRecord(root, id, true)) out.push_back(std::move(*r));
    }
    if (ec) cannotRead(dir, ec.value());
    // Sorted by order of storing. Equal orders, possible when library.json could not be updated,
    // fall back to id so the result stays stable.
    std::sort(out.begin(), out.end(), [](const AssetRecord& a, const AssetRecord& b) {
        return a.order != b.order ? a.order < b.order : a.id < b.id;
    });
    return out;
}

std::vector<AssetRecord> FolderPhotoLibrary::assetsInAlbum(const std::string& albumId) {
    std::vector<AssetRecord> out;
    // Keeps the order of assets(), and an album id that no asset lists gives an empty list.
    for (auto& a : assets())
        if (std::find(a.albums.begin(), a.albums.end(), albumId) != a.albums.end()) out.push_back(std::move(a));
    return out;
}

std::vector<AlbumRecord> FolderPhotoLibrary::albums() {
    std::lock_guard lock(mutex_);
    std::vector<AlbumRecord> out;
    ++fileAccesses_;
    // Entries whose id is not a valid UUID are dropped.
    if (auto list = libraryFile(root())["albums"].array())
        for (const auto& a : *list) {
            AlbumRecord r{a["id"].stringValue(), a["name"].stringValue()};
            if (isValidId(r.id)) out.push_back(std::move(r));
        }
    return out;
}

std::optional<AlbumRecord> FolderPhotoLibrary::addAlbum(const std::string& name, std::string* error) {
    std::lock_guard lock(mutex_);
    try {
        return addAlbumLocked(name, error);
    } catch (const LibraryReadError& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

std::optional<AlbumRecord> FolderPhotoLibrary::addAlbumLocked(const std::string& name, std::string* error) {
    // Names must be unique; a second album with the same name is refused and library.json is left
    // unchanged.
    for (const auto& a : albums())
        if (a.name == name) {
            if (error) *error = "an album named " + name + " exists";
            return std::nullopt;
        }
    std::error_code ec;
    // A folder that cannot be created is not reported here; the write below then fails to create
    // its temp file and reports that.
    fs::create_directories(root(), ec);
    Value lib = libraryFile(root());
    auto list = lib["albums"].array();
    // A library.json without an albums array gets a new one when an album is added.
    if (!list) {
        list = NSArray::array();
        lib.dictionary()->setObject(list, "albums");
    }
    AlbumRecord album{NSUUID::UUID()->UUIDString(), name};
    list->addObject(NSDictionary::with({{"id", album.id}, {"name", album.name}}));
    if (!writeTextAtomically(root() + "/library.json", lib.toJSON(true), error)) return std::nullopt;
    return album;
}

bool FolderPhotoLibrary::addAssetToAlbum(const std::string& assetId, const std::string& albumId) {
    std::lock_guard lock(mutex_);
    // The album must be listed in library.json; otherwise the result is false and the asset is
    // left untouched.
    auto albumList = albums();
    if (std::none_of(albumList.begin(), albumList.end(), [&](const AlbumRecord& a) { return a.id == albumId; }))
        return false;
    auto record = readRecord(root(), assetId, true);
    if (!record) return false;
    // An asset already in the album succeeds without rewriting its sidecar.
    if (std::find(record->albums.begin(), record->albums.end(), albumId) != record->albums.end()) return true;
    record->albums.push_back(albumId);
    std::string error;
    if (!writeSidecar(root(), *record, &error)) {
        NSLog("Photo library: %@", error);
        return false;
    }
    return true;
}

bool FolderPhotoLibrary::deleteImageFile(const std::string& id) {
    if (!isValidId(id)) return false;
    std::lock_guard lock(mutex_);
    const std::string dir = assetsDir(root());
    for (const char* ext : {"JPG", "PNG"})
        if (std::remove((dir + "/" + id + "." + ext).c_str()) == 0) return true;
    return false;
}

bool FolderPhotoLibrary::removeAsset(const std::string& id) {
    if (!isValidId(id)) return false;
    std::lock_guard lock(mutex_);
    // Both files are tried even when the image is gone. The result is true when either was
    // removed, so an asset whose image vanished still loses its sidecar.
    const bool image = deleteImageFile(id);
    const bool sidecar = std::remove((assetsDir(root()) + "/" + id + ".json").c_str()) == 0;
    return image || sidecar;
}

}  // namespace device
