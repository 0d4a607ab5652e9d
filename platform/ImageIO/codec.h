// The codec layer under the image sources and destinations: plain bytes in, CGImages out, and back.
// Every decoder refuses bad input with a reason instead of crashing or exiting, and checks the declared
// size against the limits below before it allocates any pixels.
#pragma once

#include <CoreGraphics/CGImage.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imageio {

enum class Format { Unknown, JPEG, PNG, GIF, WebP, TIFF };

// Largest accepted side and pixel count (512 MiB of RGBA); larger images are refused before allocation.
inline constexpr uint32_t kMaxSide = 32768;
inline constexpr uint64_t kMaxPixels = uint64_t(1) << 27;
// A GIF may hold at most this many frames, and reaching one frame may decode at most this many pixels
// (the screen, the frames up to it, and a saved screen for each frame restored afterwards).
inline constexpr size_t kMaxGIFFrames = 4096;
inline constexpr uint64_t kMaxGIFDecodedPixels = uint64_t(1) << 28;

// Format from the file's magic bytes.
Format sniff(const uint8_t* data, size_t size);
// The platform's type identifier ("public.jpeg", ...); empty for Unknown.
std::string typeIdentifier(Format format);
Format formatForTypeIdentifier(const std::string& type);
// False with a reason in `error` when width x height is zero or above the limits.
bool sizeAllowed(uint64_t width, uint64_t height, std::string& error);

// What a file declares, read without decoding pixels (GIF: every frame's control block is read).
struct FrameInfo {
    double delay = 0;  // seconds as stored, before any clamping
};
struct Header {
    Format format = Format::Unknown;
    uint32_t width = 0, height = 0;
    bool hasAlpha = false;
    int depth = 8;
    bool gray = false;
    std::vector<FrameInfo> frames;  // one entry for stills
    int loopCount = -1;             // GIF "NETSCAPE2.0" loop count; -1 when absent
};

// nullopt with a reason when the file is not one of the formats or is broken at its start.
std::optional<Header> readHeader(const uint8_t* data, size_t size, std::string& error);
// The per-format parts of readHeader; each fills `header` or returns false with a reason.
bool readJPEGHeader(const uint8_t* data, size_t size, Header& header, std::string& error);
bool readPNGHeader(const uint8_t* data, size_t size, Header& header, std::string& error);
bool readGIFHeader(const uint8_t* data, size_t size, Header& header, std::string& error);
bool readWebPHeader(const uint8_t* data, size_t size, Header& header, std::string& error);

// Decoders. Images come out as premultiplied RGBA rows padded to 16 bytes (opaque ones marked skip-last).
// A truncated JPEG is refused unless `allowTruncated`, which decodes what is there (missing rows grey).
// Corrupt entropy data (cut short before the end marker, bad codes) still decodes, with *damaged set and
// the first warning in `error`.
CGImageRef decodeJPEG(const uint8_t* data, size_t size, bool allowTruncated, std::string& error,
                      bool* damaged = nullptr);
CGImageRef decodePNG(const uint8_t* data, size_t size, std::string& error);
CGImageRef decodeWebP(const uint8_t* data, size_t size, std::string& error);
// The logical screen after frames 0..index are composited in turn (frame rectangle, transparency,
// disposal 0-3); frames after index are not decoded.
CGImageRef decodeGIFFrame(const uint8_t* data, size_t size, size_t index, std::string& error);

// Encoders. `quality` is 0..1 as the platform takes it. False with a reason on failure; `out` is then empty.
bool encodeJPEG(const CGImageRef& image, double quality, std::vector<uint8_t>& out, std::string& error);
bool encodePNG(const CGImageRef& image, std::vector<uint8_t>& out, std::string& error);

}  // namespace imageio
