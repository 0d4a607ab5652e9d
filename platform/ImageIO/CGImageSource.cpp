// Image sources: the data, its header read once, decoded frames cached, metadata read once.
#include <ImageIO/CGImageSource.h>

#include "codec.h"
#include "metadata.h"
#include "source_impl.h"

#include <mutex>
#include <utility>


namespace {

// Each failure log line puts the public function's name before the reason, so a logged reason
// leads back to the call that failed.
void logFailure(const char* function, const std::string& reason) { NSLog("ImageIO: %s: %@", function, reason); }

// Callers already hold source->mutex. A missing header is logged with the source's stored
// headerError; index 3 in a 3-frame GIF logs "image index 3 out of range (3 images)".
bool validIndex(CGImageSource& s, size_t index, const char* function) {
    const imageio::Header* h = s.readHeader();
    if (!h) {
        logFailure(function, s.headerError);
        return false;
    }
    if (index >= h->frames.size()) {
        logFailure(function, "image index " + std::to_string(index) + " out of range (" +
                                 std::to_string(h->frames.size()) + " images)");
        return false;
    }
    return true;
}

}  // namespace

// The options dictionary is not read. Null or zero-length data is refused here, before any source
// exists.
CGImageSourceRef CGImageSourceCreateWithData(const std::shared_ptr<NSData>& data,
                                             const std::shared_ptr<NSDictionary>&) {
    if (!data || data->length() == 0) {
        logFailure("CGImageSourceCreateWithData", "no data");
        return nullptr;
    }
    auto source = std::make_shared<CGImageSource>();
    // Keep a private copy: later changes to a mutable caller buffer must not change decoded results.
    source->data = data->copy();
    return source;
}

// Null, empty or shared data goes to the copying overload, which logs the refusal or makes the
// copy. A use_count of 1 means this reference is the only owner, so moving it in leaves no one
// else able to change the bytes.
CGImageSourceRef CGImageSourceCreateWithData(std::shared_ptr<NSData>&& data, const std::shared_ptr<NSDictionary>& options) {
    // Data that nobody else holds cannot be changed behind the source's back: it needs no private copy.
    if (!data || data->length() == 0 || data.use_count() != 1)
        return CGImageSourceCreateWithData(std::as_const(data), options);
    auto source = std::make_shared<CGImageSource>();
    source->data = std::move(data);
    return source;
}

// No data is held yet, so GetStatus reports ReadingHeader until CGImageSourceUpdateData brings
// bytes or marks the data final.
CGImageSourceRef CGImageSourceCreateIncremental(const std::shared_ptr<NSDictionary>&) {
    auto source = std::make_shared<CGImageSource>();
    source->incremental = true;
    source->final = false;
    return source;
}

// The held bytes are replaced, not appended to, so the caller passes everything received so far;
// null data empties the source. Null sources are ignored; non-incremental sources are ignored only
// after the lock is taken.
void CGImageSourceUpdateData(const CGImageSourceRef& source, const std::shared_ptr<NSData>& data, bool final) {
    if (!source) return;
    std::lock_guard<std::mutex> lock(source->mutex);
    if (!source->incremental) return;
    source->data = data ? data->copy() : nullptr;
    source->final = final;
    source->reset();
}

// The checks go from least to most data: nothing held, unrecognised magic, unreadable header, then
// complete or not. A non-final source in one of these states is told to wait; a final source in
// the same state is invalid.
CGImageSourceStatus CGImageSourceGetStatus(const CGImageSourceRef& source) {
    if (!source) return kCGImageStatusInvalidData;
    std::lock_guard<std::mutex> lock(source->mutex);
    if (source->size() == 0) return source->final ? kCGImageStatusInvalidData : kCGImageStatusReadingHeader;
    const imageio::Format format = imageio::sniff(source->bytes(), source->size());
    // Below 12 bytes the magic may still be cut short, so an unfinished source keeps waiting. For
    // example, 5 unrecognised bytes give ReadingHeader, and the same 5 with final set give
    // UnknownType.
    if (format == imageio::Format::Unknown)
        return !source->final && source->size() < 12 ? kCGImageStatusReadingHeader : kCGImageStatusUnknownType;
    if (!source->readHeader()) return source->final ? kCGImageStatusInvalidData : kCGImageStatusReadingHeader;
    return source->final ? kCGImageStatusComplete : kCGImageStatusIncomplete;
}

// GetStatus takes and releases the lock itself; only a complete source, whose header was read,
// gets past it to the index check.
CGImageSourceStatus CGImageSourceGetStatusAtIndex(const CGImageSourceRef& source, size_t index) {
    const CGImageSourceStatus status = CGImageSourceGetStatus(source);
    if (status != kCGImageStatusComplete) return status;
    std::lock_guard<std::mutex> lock(source->mutex);
    if (index >= source->readHeader()->frames.size()) return kCGImageStatusInvalidData;
    // decodeStatus is one field for the whole source, set by the last final decode in
    // CGImageSourceCreateImageAtIndex, so every valid index reports the same value.
    return source->decodeStatus;
}

std::string CGImageSourceGetType(const CGImageSourceRef& source) {
    if (!source) return "";
    std::lock_guard<std::mutex> lock(source->mutex);
    return imageio::typeIdentifier(imageio::sniff(source->bytes(), source->size()));
}

size_t CGImageSourceGetCount(const CGImageSourceRef& source) {
    if (!source) return 0;
    std::lock_guard<std::mutex> lock(source->mutex);
    const imageio::Header* h = source->readHeader();
    return h ? h->frames.size() : 0;
}

// FileSize is the byte count held now, which for an unfinished incremental source is only what has
// arrived.
std::shared_ptr<NSDictionary> CGImageSourceCopyProperties(const CGImageSourceRef& source,
                                                          const std::shared_ptr<NSDictionary>&) {
    if (!source) return nullptr;
    std::lock_guard<std::mutex> lock(source->mutex);
    const imageio::Header* h = source->readHeader();
    if (!h) return nullptr;
    auto props = NSDictionary::dictionary();
    props->setObject(NSNumber(static_cast<int64_t>(source->size())), kCGImagePropertyFileSize);
    // The GIF dictionary appears only when a NETSCAPE2.0 loop count was found, since loopCount
    // stays -1 otherwise.
    if (h->format == imageio::Format::GIF && h->loopCount >= 0)
        props->setObject(NSDictionary::with({{kCGImagePropertyGIFLoopCount, h->loopCount}}),
                         kCGImagePropertyGIFDictionary);
    return props;
}

std::shared_ptr<NSDictionary> CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index,
                                                                 const std::shared_ptr<NSDictionary>&) {
    if (!source) return nullptr;
    std::lock_guard<std::mutex> lock(source->mutex);
    if (!validIndex(*source, index, "CGImageSourceCopyPropertiesAtIndex")) return nullptr;
    // validIndex returned true only for a non-null header, so this dereference follows from that
    // check.
    const imageio::Header& h = *source->readHeader();
    auto props = NSDictionary::dictionary();
    // Size, depth and colour model come from the file header, so every index of a GIF reports the
    // same screen size.
    props->setObject(NSNumber(static_cast<int64_t>(h.width)), kCGImagePropertyPixelWidth);
    props->setObject(NSNumber(static_cast<int64_t>(h.height)), kCGImagePropertyPixelHeight);
    props->setObject(NSNumber(static_cast<int64_t>(h.depth)), kCGImagePropertyDepth);
    props->setObject(h.gray ? kCGImagePropertyColorModelGray : kCGImagePropertyColorModelRGB,
                     kCGImagePropertyColorModel);
    if (h.hasAlpha) props->setObject(true, kCGImagePropertyHasAlpha);
    if (h.format == imageio::Format::GIF) {
        // A stored delay of 0.01 s gives DelayTime 0.1 and UnclampedDelayTime 0.01; a stored 0.02
        // s gives 0.02 for both.
        const double stored = h.frames[index].delay;
        props->setObject(NSDictionary::with({{kCGImagePropertyGIFDelayTime, stored < 0.011 ? 0.1 : stored},
                                             {kCGImagePropertyGIFUnclampedDelayTime, stored}}),
                         kCGImagePropertyGIFDictionary);
    } else {
        // Copies: a caller changing its dictionary must not change what the next caller reads.
        for (const auto& [key, value] : source->readMetadata()) {
            // Only dictionary values are copied; other values go in as they are.
            const auto dict = value.dictionary();
            props->setObject(dict ? Value(dict->mutableCopy()) : value, key);
        }
    }
    return props;
}

CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index,
                                           const std::shared_ptr<NSDictionary>&) {
    static const char* kFunction = "CGImageSourceCreateImageAtIndex";
    if (!source) return nullptr;
    std::lock_guard<std::mutex> lock(source->mutex);
    if (!validIndex(*source, index, kFunction)) return nullptr;
    // A cached frame is returned as it is, with no new decode and no change to decodeStatus.
    if (index < source->frames.size() && source->frames[index]) return source->frames[index];

    const imageio::Header& h = *source->readHeader();
    const bool partial = !source->final;
    // For other formats, an unfinished source returns null here without a log and leaves
    // decodeStatus alone.
    if (partial && h.format != imageio::Format::JPEG) return nullptr;  // only JPEG shows partial rows
    std::string error;
    CGImageRef decoded;
    bool damaged = false;
    switch (h.format) {
    case imageio::Format::JPEG:
        decoded = imageio::decodeJPEG(source->bytes(), source->size(), partial, error, &damaged);
        break;
    case imageio::Format::PNG: decoded = imageio::decodePNG(source->bytes(), source->size(), error); break;
    case imageio::Format::WebP: decoded = imageio::decodeWebP(source->bytes(), source->size(), error); break;
    case imageio::Format::GIF: decoded = imageio::decodeGIFFrame(source->bytes(), source->size(), index, error); break;
    default: error = "unsupported image format";
    }
    if (!decoded) {
        // A failed partial decode leaves decodeStatus as it was. A failed final decode gives
        // UnexpectedEOF only when the decoder's reason contains "truncated", otherwise
        // InvalidData.
        if (!partial)
            source->decodeStatus = error.find("truncated") != std::string::npos ? kCGImageStatusUnexpectedEOF
                                                                                 : kCGImageStatusInvalidData;
        logFailure(kFunction, error.empty() ? "image could not be decoded" : error);
        return nullptr;
    }
    // A damaged image is still shown; its status says that parts of it are made up.
    if (!partial) source->decodeStatus = damaged ? kCGImageStatusInvalidData : kCGImageStatusComplete;
    // A partial image is not cached: more data will replace it.
    if (!partial) {
        // One screen-sized frame of an animation is kept at a time; stills keep their only image.
        if (h.format == imageio::Format::GIF) source->frames.clear();
        // After a GIF clear, decoding frame 3 makes the vector four long with three empty slots.
        // Only the last decoded frame stays cached, and an earlier frame is walked again from the
        // first frame.
        if (source->frames.size() <= index) source->frames.resize(index + 1);
        source->frames[index] = decoded;
    }
    return decoded;
}
