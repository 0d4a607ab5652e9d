/*
 * Picks the per-format header reader from the sniffed magic bytes and returns its Header, or
 * nullopt with the reader's reason; TIFF is recognised but refused, and empty data gets its own
 * message.
 */
#include "codec.h"

namespace imageio {

std::optional<Header> readHeader(const uint8_t* data, size_t size, std::string& error) {
    Header header;
    bool ok = false;
    switch (sniff(data, size)) {
    case Format::JPEG: ok = readJPEGHeader(data, size, header, error); break;
    case Format::PNG: ok = readPNGHeader(data, size, header, error); break;
    case Format::GIF: ok = readGIFHeader(data, size, header, error); break;
    case Format::WebP: ok = readWebPHeader(data, size, header, error); break;
    case Format::TIFF: error = "TIFF images are not supported"; break;
    case Format::Unknown: error = size == 0 ? "no image data" : "unknown image format"; break;
    }
    if (!ok) return std::nullopt;
    return header;
}

}  // namespace imageio
