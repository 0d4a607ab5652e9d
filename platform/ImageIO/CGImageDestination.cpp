// Image destinations: one image, encoded on finalize, metadata added by exiv2, written only when complete.
#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageSource.h>

#include "codec.h"
#include "metadata.h"
#include "source_impl.h"

// One image and its properties, held until Finalize or CopyImageSource writes the file. The
// creators set exactly one of data and path. finalized blocks any further use.
class CGImageDestination {
public:
    std::shared_ptr<NSData> data;  // either this...
    std::string path;              // ...or this receives the file
    imageio::Format format = imageio::Format::Unknown;
    CGImageRef image;
    // Starts empty. It collects AddImage's properties over SetProperties' file-level ones.
    std::shared_ptr<NSDictionary> properties = NSDictionary::dictionary();
    bool finalized = false;
};

namespace {

void logFailure(const char* function, const std::string& reason) { NSLog("ImageIO: %s: %@", function, reason); }

// Only JPEG and PNG types are accepted, with a count of exactly 1. The caller then sets data or
// path.
CGImageDestinationRef create(const char* function, const std::string& type, size_t count) {
    const imageio::Format format = imageio::formatForTypeIdentifier(type);
    if (format != imageio::Format::JPEG && format != imageio::Format::PNG) {
        logFailure(function, "unsupported destination type \"" + type + "\"");
        return nullptr;
    }
    if (count != 1) {
        logFailure(function, "a " + type + " file holds exactly one image, not " + std::to_string(count));
        return nullptr;
    }
    auto dest = std::make_shared<CGImageDestination>();
    dest->format = format;
    return dest;
}

// Top-level keys of from replace those in into, so a nested dictionary is replaced whole. A null
// from is ignored.
void merge(NSDictionary& into, const std::shared_ptr<NSDictionary>& from) {
    if (from) into.addEntriesFromDictionary(*from);
}

// A copy whose sub-dictionaries are copies too.
std::shared_ptr<NSDictionary> deepCopy(const NSDictionary& d) {
    // Only dictionary values are copied in depth; any other value is stored as it is.
    auto out = NSDictionary::dictionary();
    for (const auto& [key, value] : d) {
        const auto sub = value.dictionary();
        out->setObject(sub ? Value(deepCopy(*sub)) : value, key);
    }
    return out;
}

// `from` over `into`, key by key inside sub-dictionaries present in both.
void mergeInto(NSDictionary& into, const NSDictionary& from) {
    // For example, into {Exif:{A:1,B:2}} with from {Exif:{B:3}} gives {Exif:{A:1,B:3}}. A
    // dictionary taken from from is deep-copied, so later merges never change the caller's
    // metadata.
    for (const auto& [key, value] : from) {
        const auto mine = into[key].dictionary();
        const auto theirs = value.dictionary();
        if (mine && theirs) mergeInto(*mine, *theirs);
        else into.setObject(theirs ? Value(deepCopy(*theirs)) : value, key);
    }
}

// Hands the finished file to the destination's data object or path.
bool deliver(CGImageDestination& dest, std::vector<uint8_t> bytes, const char* function) {
    // A path takes precedence. The file is written atomically, and a failure is logged and
    // returned.
    if (!dest.path.empty()) {
        if (!NSData::dataWithVector(std::move(bytes))->writeToFile(dest.path, true)) {
            logFailure(function, "cannot write " + dest.path);
            return false;
        }
        return true;
    }
    // The caller's data object gets the bytes as its whole new contents.
    dest.data->vector() = std::move(bytes);
    return true;
}

// The properties to write with an encoded image: the EXIF pixel size is that of the pixels encoded, whatever
// size the caller's dictionary (copied from another photo, say) gives.
std::shared_ptr<NSDictionary> propertiesFor(const std::shared_ptr<NSDictionary>& properties, const CGImageRef& image) {
    // The deep copy keeps the size override out of dest->properties and the caller's dictionaries.
    // Only an existing Exif dictionary gets the two dimensions.
    auto out = Value(properties).deepCopy().dictionary();
    if (auto exif = out->objectForKey(kCGImagePropertyExifDictionary).dictionary()) {
        exif->setObject(static_cast<NSInteger>(CGImageGetWidth(image)), kCGImagePropertyExifPixelXDimension);
        exif->setObject(static_cast<NSInteger>(CGImageGetHeight(image)), kCGImagePropertyExifPixelYDimension);
    }
    return out;
}

}  // namespace

CGImageDestinationRef CGImageDestinationCreateWithData(const std::shared_ptr<NSData>& data, const std::string& type,
                                                       size_t count, const std::shared_ptr<NSDictionary>&) {
    if (!data) {
        logFailure("CGImageDestinationCreateWithData", "no data object to write into");
        return nullptr;
    }
    auto dest = create("CGImageDestinationCreateWithData", type, count);
    if (dest) dest->data = data;
    return dest;
}

CGImageDestinationRef CGImageDestinationCreateWithPath(const std::string& path, const std::string& type, size_t count,
                                                       const std::shared_ptr<NSDictionary>&) {
    if (path.empty()) {
        logFailure("CGImageDestinationCreateWithPath", "no path");
        return nullptr;
    }
    auto dest = create("CGImageDestinationCreateWithPath", type, count);
    if (dest) dest->path = path;
    return dest;
}

// A second image is refused. Its properties go over any set earlier by SetProperties.
void CGImageDestinationAddImage(const CGImageDestinationRef& dest, const CGImageRef& image,
                                const std::shared_ptr<NSDictionary>& properties) {
    if (!dest) return;
    if (!image) {
        logFailure("CGImageDestinationAddImage", "no image");
        return;
    }
    if (dest->image) {
        logFailure("CGImageDestinationAddImage", "the destination already holds its one image");
        return;
    }
    dest->image = image;
    merge(*dest->properties, properties);
}

// The source's own properties come first, and the caller's entries replace matching keys. An
// unreadable index is logged and adds nothing.
void CGImageDestinationAddImageFromSource(const CGImageDestinationRef& dest, const CGImageSourceRef& source,
                                          size_t index, const std::shared_ptr<NSDictionary>& properties) {
    if (!dest) return;
    const CGImageRef image = CGImageSourceCreateImageAtIndex(source, index, nullptr);
    auto merged = CGImageSourceCopyPropertiesAtIndex(source, index, nullptr);
    if (!image || !merged) {
        logFailure("CGImageDestinationAddImageFromSource", "the source image is unreadable");
        return;
    }
    merge(*merged, properties);
    CGImageDestinationAddImage(dest, image, merged);
}

// The destination's current properties go over the given ones, so image-level values win whether
// this is called before or after AddImage: file {A:1} with image {A:2} keeps A:2.
void CGImageDestinationSetProperties(const CGImageDestinationRef& dest,
                                     const std::shared_ptr<NSDictionary>& properties) {
    if (!dest || !properties) return;
    // File-level values sit under the image's own.
    auto combined = properties->mutableCopy();
    combined->addEntriesFromDictionary(*dest->properties);
    dest->properties = combined;
}

// finalized is set before the image check, so even a failed Finalize cannot be retried. JPEG
// quality defaults to 0.75 when absent or not a number.
bool CGImageDestinationFinalize(const CGImageDestinationRef& dest) {
    static const char* kFunction = "CGImageDestinationFinalize";
    if (!dest) return false;
    if (dest->finalized) {
        logFailure(kFunction, "already finalized");
        return false;
    }
    dest->finalized = true;
    if (!dest->image) {
        logFailure(kFunction, "no image was added");
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    bool ok;
    if (dest->format == imageio::Format::JPEG) {
        const Value quality = (*dest->properties)[kCGImageDestinationLossyCompressionQuality];
        ok = imageio::encodeJPEG(dest->image, quality.number() ? quality.doubleValue() : 0.75, bytes, error);
    } else {
        ok = imageio::encodePNG(dest->image, bytes, error);
    }
    if (ok) ok = imageio::writeMetadata(bytes, *propertiesFor(dest->properties, dest->image), true, error);
    if (!ok) {
        logFailure(kFunction, error);
        return false;
    }
    return deliver(*dest, std::move(bytes), kFunction);
}

// The source's encoded bytes are copied as they are, with no re-encoding. Only the metadata is
// rewritten.
bool CGImageDestinationCopyImageSource(const CGImageDestinationRef& dest, const CGImageSourceRef& source,
                                       const std::shared_ptr<NSDictionary>& metadata,
                                       const std::shared_ptr<NSDictionary>& options) {
    static const char* kFunction = "CGImageDestinationCopyImageSource";
    if (!dest || !source) return false;
    if (dest->finalized || dest->image) {
        logFailure(kFunction, "the destination is already in use");
        return false;
    }
    std::vector<uint8_t> bytes;
    std::shared_ptr<NSDictionary> properties;
    {
        // The lock covers reading the source's header, bytes and metadata, so they come from one
        // consistent state.
        std::lock_guard<std::mutex> lock(source->mutex);
        if (!source->readHeader() || source->readHeader()->format != dest->format) {
            logFailure(kFunction, "a lossless copy needs a readable source of the destination's type");
            return false;
        }
        bytes.assign(source->bytes(), source->bytes() + source->size());
        const bool mergeMetadata = options && (*options)[kCGImageDestinationMergeMetadata].boolValue();
        // Without the merge option, only the caller's metadata is written.
        properties = mergeMetadata ? deepCopy(source->readMetadata()) : NSDictionary::dictionary();
    }
    if (metadata) mergeInto(*properties, *metadata);
    // From here on, the destination is spent whether or not the write succeeds.
    dest->finalized = true;
    std::string error;
    if (!imageio::writeMetadata(bytes, *properties, false, error)) {
        logFailure(kFunction, error);
        return false;
    }
    return deliver(*dest, std::move(bytes), kFunction);
}
