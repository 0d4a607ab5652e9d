// Photo files in and out: decoding a user's photo with its metadata, encoding results, reading Radiance files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Adjustments/EditorImage.h"
#include "core/diagnostics.h"

class NSData;
class CGImage;
class CGImageSource;
class NSDictionary;

namespace cli {

// One decoded photo: its pixels as stored (RGBA rows, orientation not applied) and its image properties.
struct Photo {
    std::string path;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    const uint8_t* rgba = nullptr;      // height rows of `stride` bytes, valid while `pixels` is held
    std::shared_ptr<const void> pixels;  // owns the rows: the decoded image itself, or a converted copy of it
    std::shared_ptr<NSDictionary> properties;  // "{Exif}", "Orientation", ...; empty when the file has none
};

// What one run takes in, checked before anything is decoded: a person's file is at most kMaxInputBytes,
// a photo at most kMaxPhotoPixels, and the photos of one bracket together at most kMaxBracketPixels
// (decoded at four bytes a pixel, with the merge's own buffers after them).
inline constexpr uint64_t kMaxInputBytes = uint64_t(256) << 20;
inline constexpr uint64_t kMaxPhotoPixels = 64'000'000;
inline constexpr uint64_t kMaxBracketPixels = 160'000'000;
// A Radiance picture is tone-mapped whole, at its own size, holding about 30 bytes a pixel for a preset (its RGBE
// rows, the luminance planes, the picture): at most kMaxRadiancePixels, checked from its header.
inline constexpr uint64_t kMaxRadiancePixels = 24'000'000;

// A pixel count in whole megapixels, rounded, for the messages of the budgets ("64").
std::string megapixels(uint64_t pixels);

// The bytes of a regular file of at most kMaxInputBytes. Throws std::runtime_error naming the path.
std::shared_ptr<NSData> readInputFile(const std::string& path);

// A photo file whose header has been read: its size is known and nothing is decoded yet.
struct PhotoFile {
    std::string path;
    std::shared_ptr<CGImageSource> source;  // holds the file's bytes; decoded from without another copy
    int32_t width = 0;
    int32_t height = 0;
};

// Reads a JPEG, PNG, GIF or WebP file's header and checks its size against kMaxPhotoPixels. Throws
// std::runtime_error naming the path and the reason, a size refused with what the run does (`use`) to photos.
PhotoFile openPhoto(const std::string& path, const char* use = "merged");
// Reads every photo's header, each on a thread of its own. Throws what openPhoto throws for the first photo (in
// the paths' order) that cannot be read.
std::vector<PhotoFile> openPhotos(const std::vector<std::string>& paths);
// Checks the bracket's total against kMaxBracketPixels. Throws std::runtime_error.
void checkBracketBudget(const std::vector<PhotoFile>& files);
// Checks that the photos of a bracket have one size, from their headers. Throws std::runtime_error naming the
// first that differs from the first photo.
void checkOneSize(const std::vector<PhotoFile>& files);
// Decodes a photo (a GIF's first frame). A photo whose data is damaged is refused, never patched with
// made-up pixels. Throws std::runtime_error naming the path and the reason.
Photo decodePhoto(const PhotoFile& file);
// The same decode, as the platform's image.
std::shared_ptr<const CGImage> decodePhotoImage(const PhotoFile& file);
// Decodes every photo, each on a thread of its own, while the calling thread runs `meanwhile`; each photo
// decoded is handed to `decoded` (which must not throw) on the thread that decoded it. Either may be null.
// Throws what decodePhoto throws for the first photo (in the files' order) that cannot be decoded.
std::vector<Photo> decodePhotos(const std::vector<PhotoFile>& files, const std::function<void()>& meanwhile = nullptr,
                                const std::function<void(std::size_t, const Photo&)>& decoded = nullptr);

// Where the platform's log lines go during a run: kept, never printed, so that a failure ends in the
// program's one line; the last line kept gives the reason of an image the platform refused.
void keepPlatformLog(const std::string& message);
std::string lastPlatformLogLine();
// The imaging engines' diagnostics sink of a run: their messages are kept with the platform's log lines.
void keepEngineMessage(imaging_core::Stream stream, const char* text);

// JPEG bytes of the picture at `quality` (0..1) carrying `properties` as they are (null: none).
std::vector<uint8_t> encodeJpeg(const adjustments::EditorImage& image, const std::shared_ptr<NSDictionary>& properties,
                                double quality);

// PNG bytes of the picture (RGB: it carries no alpha, nor any metadata).
std::vector<uint8_t> encodePng(const adjustments::EditorImage& image);
// PNG bytes of packed RGB rows.
std::vector<uint8_t> encodePng(const uint8_t* rgb, int32_t width, int32_t height);

// A Radiance .hdr file as RGBE rows of four channel sub-rows, of at most kMaxRadiancePixels. Throws
// std::runtime_error naming the path. `headerTaken` (when given) is called once the header and size pass,
// before the pixels are read.
struct RadianceImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgbe;
};
RadianceImage readRadiance(const std::string& path, const std::function<void()>& headerTaken = nullptr);

}  // namespace cli
