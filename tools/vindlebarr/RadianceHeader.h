// The header of a Radiance .hdr file, read from its bytes before anything is allocated for its pixels.
//
//   RadianceHeader header = parseRadianceHeader(bytes.data(), bytes.size());   // throws RadianceHeaderError
//   if (uint64_t(header.width) * header.height > limit) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace cli {

// Why a header cannot be read; the message is one line for the user, without the file's name.
struct RadianceHeaderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RadianceHeader {
    int32_t width = 0;
    int32_t height = 0;
    std::size_t pixelOffset = 0;  // where the pixel data starts, just after the resolution line
};

// The largest width or height taken; a file declaring more is refused before its size is multiplied out.
inline constexpr int32_t kMaxRadianceSide = 1 << 20;

// Reads the magic line ("#?RADIANCE" or "#?RGBE"), the variable lines up to the blank line (LF or CRLF ends), of
// which a FORMAT line must say 32-bit_rle_rgbe (none means RGBE too; 32-bit_rle_xyze and others are refused), and
// the resolution line, which must be "-Y H +X W" (top-down, left to right) with whole numbers from 1 to
// kMaxRadianceSide. Throws RadianceHeaderError.
RadianceHeader parseRadianceHeader(const uint8_t* bytes, std::size_t size);

}  // namespace cli
