/*
 * Reads photo and Radiance files from disk and encodes editor pictures as JPEG or PNG. A photo
 * goes through readInputFile (the whole file in one buffer), then openPhoto (header only, checked
 * against the pixel budgets), then decodePhoto (RGBA rows, borrowed from the decoder when already
 * in RGBA layout, copied otherwise). Failure reasons come from one shared log line: each platform
 * call is preceded by keepPlatformLog(""), and platformReason or saysOutOfMemory then read what
 * that call left. Because threads share the line, eachOnItsOwnThread repeats failed items one by
 * one on the calling thread.
 */
#include "ImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <stdexcept>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSDictionary.h"
#include "ImageIO/CGImageDestination.h"
#include "ImageIO/CGImageProperties.h"
#include "ImageIO/CGImageSource.h"
#include "OutOfMemory.h"
#include "RadianceHeader.h"
#include "core/band_runner.h"
#include "tonemap/input_conversion.h"

namespace cli {

namespace {

// Function-local statics exist by the time any thread first logs, whatever the order of static
// initialisation.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::string& lastLogLine() {
    static std::string line;
    return line;
}

// The platform's reason without its "ImageIO: Function: " prefix.
std::string platformReason(const std::string& fallback) {
    std::string line = lastPlatformLogLine();
    const std::size_t colon = line.rfind(": ");
    // Only a line starting with "ImageIO:" and holding ": " is used, cut after its last ": ":
    // "ImageIO: Function: bad data" gives "bad data". A line cleared before the call gives
    // `fallback`.
    if (line.rfind("ImageIO:", 0) != 0 || colon == std::string::npos) return fallback;
    return line.substr(colon + 2);
}

}  // namespace

// Adding half a million rounds to the nearest megapixel: 63,499,999 pixels give "63", 63,500,000
// give "64".
std::string megapixels(uint64_t pixels) { return std::to_string((pixels + 500'000) / 1'000'000); }

void keepPlatformLog(const std::string& message) {
    std::lock_guard lock(logMutex());
    lastLogLine() = message;
}

// The stream is ignored. A null text is kept as an empty line, and trailing newlines are dropped,
// so a message kept from an engine ends without a line break.
void keepEngineMessage(imaging_core::Stream, const char* text) {
    std::string line(text ? text : "");
    while (!line.empty() && line.back() == '\n') line.pop_back();
    keepPlatformLog(line);
}

// The copy is taken under the lock, so a reader never sees a line another thread is halfway
// through writing.
std::string lastPlatformLogLine() {
    std::lock_guard lock(logMutex());
    return lastLogLine();
}

std::shared_ptr<NSData> readInputFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw std::runtime_error("cannot read " + path + ": it is a folder");
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("cannot read " + path + ": not a regular file");
    if (st.st_size == 0) throw std::runtime_error("cannot read " + path + ": the file is empty");
    // Sizes are shown in MiB by a right shift, truncated: a file of 300.7 MiB reads "300 MB"
    // against "256 MB".
    if (static_cast<uint64_t>(st.st_size) > kMaxInputBytes)
        throw std::runtime_error("cannot read " + path + ": the file holds " + std::to_string(st.st_size >> 20) +
                                 " MB; at most " + std::to_string(kMaxInputBytes >> 20) + " MB are read");
    // Read at its known size in one buffer, rather than grown (and copied) as a stream is read. What is opened is
    // checked again: a FIFO put in the file's place must not hold the run (O_NONBLOCK) nor be read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxInputBytes) {
        ::close(fd);
        throw std::runtime_error("cannot read " + path + ": it changed while it was read");
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is simply retried; any other error closes the descriptor
        // first and keeps errno from before close().
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0) break;  // the file shrank since it was measured
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Only the bytes actually read are kept; a file that grew is read up to its measured size
    // only, and one that shrank to nothing is refused below.
    bytes.resize(got);
    if (bytes.empty()) throw std::runtime_error("cannot read " + path + ": the file is empty");
    return NSData::dataWithVector(std::move(bytes));
}

PhotoFile openPhoto(const std::string& path, const char* use) {
    PhotoFile file;
    file.path = path;
    // Cleared so that the reason read on failure comes from this call, not from an earlier photo.
    keepPlatformLog("");
    const CGImageSourceRef source = CGImageSourceCreateWithData(readInputFile(path), nullptr);
    if (!source || CGImageSourceGetStatus(source) == kCGImageStatusUnknownType)
        throw std::runtime_error("cannot read " + path + ": not a JPEG, PNG, GIF or WebP photo");
    std::shared_ptr<NSDictionary> props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    if (!props) throw std::runtime_error("cannot read " + path + ": " + platformReason("the photo is damaged"));
    file.width = (*props)[kCGImagePropertyPixelWidth].intValue();
    file.height = (*props)[kCGImagePropertyPixelHeight].intValue();
    // Computed in 64 bits: 40,000 x 40,000 pixels (1.6 billion) would overflow a 32-bit product.
    const uint64_t pixels = uint64_t(file.width) * uint64_t(file.height);
    if (pixels > kMaxPhotoPixels)
        throw std::runtime_error("cannot read " + path + ": the photo is " + std::to_string(file.width) + " x " +
                                 std::to_string(file.height) + " pixels (" + megapixels(pixels) +
                                 " megapixels); at most " + megapixels(kMaxPhotoPixels) + " megapixels are " + use);
    file.source = source;
    return file;
}

// The sum is 64-bit. Three 60 MP photos pass one by one but total 180 MP, over 160, and are
// refused.
void checkBracketBudget(const std::vector<PhotoFile>& files) {
    uint64_t total = 0;
    for (const PhotoFile& f : files) total += uint64_t(f.width) * uint64_t(f.height);
    if (total > kMaxBracketPixels)
        throw std::runtime_error("the " + std::to_string(files.size()) + " photos hold " + megapixels(total) +
                                 " megapixels together; at most " + megapixels(kMaxBracketPixels) +
                                 " megapixels are merged at once (use fewer or smaller photos)");
}

void checkOneSize(const std::vector<PhotoFile>& files) {
    const auto size = [](const PhotoFile& f) { return std::to_string(f.width) + " x " + std::to_string(f.height); };
    // Each photo is compared with photo 1 only, so the first differing one is named; zero or one
    // photo always passes.
    for (std::size_t i = 1; i < files.size(); ++i)
        if (files[i].width != files[0].width || files[i].height != files[0].height)
            throw std::runtime_error(files[i].path + ": photo " + std::to_string(i + 1) + " is " + size(files[i]) +
                                     " but photo 1 is " + size(files[0]) + "; the photos of a bracket must have one size");
}

CGImageRef decodePhotoImage(const PhotoFile& file) {
    keepPlatformLog("");
    const CGImageSourceRef& source = file.source;
    // A PhotoFile without a source yields no image and so the fallback reason.
    CGImageRef image = source ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
    if (!image) {
        const std::string reason = platformReason("the photo is damaged");
        // A reason that reads as out of memory is thrown as OutOfMemory, a type of its own, rather
        // than as a damaged photo.
        if (saysOutOfMemory(reason)) throw OutOfMemory("decoding " + file.path);
        throw std::runtime_error("cannot read " + file.path + ": " + reason);
    }
    // An image the decoder did return is still refused unless the source reports it complete, so
    // truncated data never yields a partial photo.
    if (CGImageSourceGetStatusAtIndex(source, 0) != kCGImageStatusComplete)
        throw std::runtime_error("cannot read " + file.path + ": the photo is damaged (its image data is corrupt or cut short)");
    return image;
}

Photo decodePhoto(const PhotoFile& file) {
    const CGImageRef image = decodePhotoImage(file);
    const CGImageSourceRef& source = file.source;
    Photo photo;
    photo.path = file.path;
    photo.width = static_cast<int32_t>(CGImageGetWidth(image));
    photo.height = static_cast<int32_t>(CGImageGetHeight(image));
    if (CGImageIsInRGBALayout(image)) {
        // The decoder's own rows (a JPEG's always are): no copy of the largest buffers of the run.
        photo.stride = static_cast<int32_t>(image->bytesPerRow());
        photo.rgba = image->bytes();
        photo.pixels = image;
    } else {
        // The copy's rows use the platform's RGBA stride for the width. `rgba` points into the
        // vector, which the shared_ptr keeps in place after the move.
        photo.stride = static_cast<int32_t>(CGImageRGBAStride(CGImageGetWidth(image)));
        auto copy = std::make_shared<std::vector<uint8_t>>(CGImageCopyRGBA(image));
        photo.rgba = copy->data();
        photo.pixels = std::move(copy);
    }
    photo.properties = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    // A photo whose properties cannot be read gets an empty dictionary, so `properties` is never
    // null.
    if (!photo.properties) photo.properties = NSDictionary::dictionary();
    return photo;
}

namespace {

// out[i] = make(i) for every i: the first `onCaller` items on the calling thread, which starts no thread for
// them, the others each on a thread of its own; then meanwhile() on the calling thread. The platform's log is
// shared by the threads: an item that failed is made again on its own, in order, so that the first failure
// throws with its own reason.
template <class T, class Make, class Meanwhile>
std::vector<T> eachOnItsOwnThread(std::size_t n, const Make& make, std::size_t onCaller, const Meanwhile& meanwhile) {
    std::vector<T> out(n);
    // char rather than vector<bool>: threads setting neighbouring entries must not share a packed
    // word.
    std::vector<char> failed(n, 0);
    auto attempt = [&](std::size_t i) {
        try {
            out[i] = make(i);
        } catch (...) {
            failed[i] = 1;
        }
    };
    // With n = 3 and onCaller = 1, item 0 runs on the caller and bands 0 and 1 make items 1 and 2.
    // An onCaller above n is clamped to n.
    const std::size_t mine = std::min(onCaller, n);
    imaging_core::run_bands(
        static_cast<int32_t>(n - mine), [&](int32_t b) { attempt(mine + static_cast<std::size_t>(b)); },
        [&] {
            for (std::size_t i = 0; i < mine; ++i) attempt(i);
            meanwhile();
        });
    for (std::size_t i = 0; i < n; ++i)
        if (failed[i]) out[i] = make(i);
    return out;
}

}  // namespace

// With onCaller = 1, a single photo starts no thread at all.
std::vector<PhotoFile> openPhotos(const std::vector<std::string>& paths) {
    // The first header is read here rather than on a thread started for it: a start costs more than a read.
    return eachOnItsOwnThread<PhotoFile>(
        paths.size(), [&](std::size_t i) { return openPhoto(paths[i]); }, 1, [] {});
}

std::vector<Photo> decodePhotos(const std::vector<PhotoFile>& files, const std::function<void()>& meanwhile,
                                const std::function<void(std::size_t, const Photo&)>& decoded) {
    // onCaller = 0: every decode gets a thread while the caller runs `meanwhile`. A throw from
    // `decoded` marks the item failed, so that photo is decoded and handed over again.
    return eachOnItsOwnThread<Photo>(
        files.size(),
        [&](std::size_t i) {
            Photo photo = decodePhoto(files[i]);
            if (decoded) decoded(i, photo);
            return photo;
        },
        0,
        [&] {
            if (meanwhile) meanwhile();
        });
}

namespace {

std::vector<uint8_t> encode(const CGImageRef& image, const char* type, std::shared_ptr<NSDictionary> properties) {
    auto data = NSData::data();
    CGImageDestinationRef dest = CGImageDestinationCreateWithData(data, type, 1, nullptr);
    if (!image || !dest) throw std::runtime_error("cannot encode the picture");
    CGImageDestinationAddImage(dest, image, properties);
    // Cleared after the image is added, so an out-of-memory reason must come from finalizing.
    keepPlatformLog("");
    if (!CGImageDestinationFinalize(dest)) {
        if (saysOutOfMemory(lastPlatformLogLine())) throw OutOfMemory("encoding the pictures");
        throw std::runtime_error("cannot encode the picture");
    }
    return data->vector();
}

// The editor's pictures are opaque with the stand-in's stride already; alpha is 255 everywhere. The image reads
// them where they are: it must not outlive `image`.
CGImageRef borrowedImage(const adjustments::EditorImage& image) {
    // The provider has no release callback and reads image.bytes in place. That is 8 bits a
    // channel and 32 a pixel, with the fourth byte skipped as alpha.
    const CGDataProviderRef borrowed = CGDataProviderCreateWithData(nullptr, image.bytes.data(), image.bytes.size(), nullptr);
    return CGImageCreate(image.width, image.height, 8, 32, image.stride, CGColorSpaceCreateDeviceRGB(),
                         kCGImageAlphaNoneSkipLast, borrowed, nullptr, false, kCGRenderingIntentDefault);
}

}  // namespace

std::vector<uint8_t> encodeJpeg(const adjustments::EditorImage& image, const std::shared_ptr<NSDictionary>& properties,
                                double quality) {
    const CGImageRef cg = borrowedImage(image);
    auto all = properties ? properties->mutableCopy() : NSDictionary::dictionary();
    // The quality is set on the dictionary passed to the destination, next to the given properties
    // or alone when there are none.
    all->setObject(quality, kCGImageDestinationLossyCompressionQuality);
    return encode(cg, "public.jpeg", all);
}

std::vector<uint8_t> encodePng(const adjustments::EditorImage& image) {
    return encode(borrowedImage(image), "public.png", nullptr);
}

std::vector<uint8_t> encodePng(const uint8_t* rgb, int32_t width, int32_t height) {
    // The packed RGB rows are expanded into an editor picture first, then encoded like any other.
    return encodePng(adjustments::expandToRgba(rgb, width, height));
}

RadianceImage readRadiance(const std::string& path, const std::function<void()>& headerTaken) {
    RadianceHeader header;
    try {
        // A regular file within the size limit; its bytes go before the pixels are allocated.
        const std::shared_ptr<NSData> bytes = readInputFile(path);
        header = parseRadianceHeader(bytes->bytes(), bytes->length());
    } catch (const RadianceHeaderError& e) {
        throw std::runtime_error("cannot read " + path + ": " + e.what());
    }
    RadianceImage image;
    image.width = header.width;
    image.height = header.height;
    const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    // Sides below 2 are refused before the budget, whatever the pixel count.
    if (image.width < 2 || image.height < 2)
        throw std::runtime_error("cannot read " + path + ": unsupported size " + std::to_string(image.width) + " x " +
                                 std::to_string(image.height));
    // 6000 x 4500 is 27 million pixels, over 24 million, and refused before any pixel memory is
    // taken.
    if (pixels > kMaxRadiancePixels)
        throw std::runtime_error("cannot read " + path + ": the picture is " + std::to_string(image.width) + " x " +
                                 std::to_string(image.height) + " pixels (" + megapixels(pixels) + " megapixels); at most " +
                                 megapixels(kMaxRadiancePixels) + " megapixels are tone-mapped");
    // Runs only once the header and size have passed, and before the pixel buffer is allocated.
    if (headerTaken) headerTaken();
    // The engine reads the pixels of the size the header gave.
    image.rgbe.assign(static_cast<std::size_t>(pixels) * 4, 0);
    int32_t rc = qv_io_read_rgbe(image.width, image.height, path.c_str(), image.rgbe.data());
    // The engine returns the rows it read. Anything other than `height`, whether a short count or
    // an error code, is reported with that number.
    if (rc != image.height)
        throw std::runtime_error("cannot read " + path + ": the pixel data is damaged (code " + std::to_string(rc) + ")");
    return image;
}

}  // namespace cli
