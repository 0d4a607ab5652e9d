// The image source object, shared by the source functions and the destination's lossless copy.
#pragma once

#include <ImageIO/CGImageSource.h>

#include "codec.h"
#include "metadata.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CGImageSource {
public:
    std::mutex mutex;
    std::shared_ptr<NSData> data;
    bool incremental = false;
    bool final = true;

    // Filled lazily, dropped when incremental data changes.
    bool headerRead = false;
    std::optional<imageio::Header> header;
    std::string headerError;
    std::vector<CGImageRef> frames;
    std::shared_ptr<NSDictionary> metadata;
    CGImageSourceStatus decodeStatus = kCGImageStatusComplete;  // what the last full decode found

    // With no data these give nullptr and 0, and the readers receive that as an empty buffer.
    const uint8_t* bytes() const { return data ? data->bytes() : nullptr; }
    size_t size() const { return data ? data->length() : 0; }

    // Clears every cached result so the next read parses the current data again; decodeStatus
    // returns to complete.
    void reset() {
        headerRead = false;
        header.reset();
        headerError.clear();
        frames.clear();
        metadata.reset();
        decodeStatus = kCGImageStatusComplete;
    }

    // headerRead is set before parsing, so a failed parse is cached as well: later calls return
    // null without retrying until reset, and headerError keeps the message.
    const imageio::Header* readHeader() {
        if (!headerRead) {
            headerRead = true;
            header = imageio::readHeader(bytes(), size(), headerError);
        }
        return header ? &*header : nullptr;
    }

    // The dictionary is created before readMetadata fills it, so a read that finds nothing still
    // caches an empty dictionary and is not repeated.
    const NSDictionary& readMetadata() {
        if (!metadata) {
            metadata = NSDictionary::dictionary();
            imageio::readMetadata(bytes(), size(), *metadata);
        }
        return *metadata;
    }
};
