// Format detection by magic bytes and the size limits every decoder applies.
#include "codec.h"

#include <cstring>

namespace imageio {

// Each test checks the length first, so a short buffer is never read past n, and the first
// signature that matches wins; null data or no match gives Unknown, so two bytes FF D8 fall
// through to Unknown because the JPEG test needs three.
Format sniff(const uint8_t* d, size_t n) {
    if (!d) return Format::Unknown;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::JPEG;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::PNG;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return Format::GIF;
    // WebP needs the RIFF tag at offset 0 and the WEBP tag at offset 8; bytes 4 to 7 in between
    // are not checked.
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return Format::WebP;
    // Both TIFF byte orders are accepted, the little-endian "II" form and the big-endian "MM"
    // form.
    if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0)) return Format::TIFF;
    return Format::Unknown;
}

std::string typeIdentifier(Format f) {
    switch (f) {
    case Format::JPEG: return "public.jpeg";
    case Format::PNG: return "public.png";
    case Format::GIF: return "com.compuserve.gif";
    case Format::WebP: return "org.webmproject.webp";
    case Format::TIFF: return "public.tiff";
    default: return "";
    }
}

// Works as a reverse lookup through typeIdentifier, so the two mappings cannot drift apart; a
// string matching none of the five formats gives Unknown.
Format formatForTypeIdentifier(const std::string& type) {
    for (Format f : {Format::JPEG, Format::PNG, Format::GIF, Format::WebP, Format::TIFF})
        if (typeIdentifier(f) == type) return f;
    return Format::Unknown;
}

// A zero side is rejected first with its own message; after that, any side or area over the limits
// is rejected, and error is written only on failure.
bool sizeAllowed(uint64_t width, uint64_t height, std::string& error) {
    if (width == 0 || height == 0) {
        error = "image has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    // Because || short-circuits, width * height is computed only once both sides are within
    // kMaxSide.
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
        error = "image of " + std::to_string(width) + " x " + std::to_string(height) + " exceeds the size limit";
        return false;
    }
    return true;
}

}  // namespace imageio
