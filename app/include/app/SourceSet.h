// The source set: every still of a bracket scaled to one size and packed into one buffer of 8-bit RGB.
//
//   SourceSet set = packSourceSet({still0, still1, still2}, kSourceLongSide);
//   const uint8_t* photo1 = set.image(1);   // set.width x set.height x 3 bytes, rows packed
//
// The alignment aligns this buffer in place and shrinks width and height; the merge and the fusion read it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace app {

// Long side of every photo of a capture's source set.
constexpr int32_t kSourceLongSide = 1024;

struct SourceSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Size of the packed photos for stills of width x height pixels as stored: the long side becomes `longSide`
// (scale computed in single precision, both sides truncated), and the orientation of the stored pixels is kept,
// so a camera's landscape stills give width = longSide. Throws std::invalid_argument for a non-positive size.
SourceSize sourceSetSize(int32_t stillWidth, int32_t stillHeight, int32_t longSide = kSourceLongSide);

// One decoded still as the packer reads it: rows of `stride` bytes, 3 (RGB) or 4 (RGBA, alpha ignored) samples.
struct StillPixels {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t samplesPerPixel = 3;
};

struct SourceSet {
    int32_t width = 0;
    int32_t height = 0;
    int32_t numImages = 0;
    std::vector<uint8_t> bytes;  // numImages photos of width x height x 3 bytes, in bracket order

    std::size_t imageBytes() const { return static_cast<std::size_t>(width) * height * 3; }
    uint8_t* image(int32_t i) { return bytes.data() + imageBytes() * i; }
    const uint8_t* image(int32_t i) const { return bytes.data() + imageBytes() * i; }
};

// Scales every still to sourceSetSize(first still) and packs them in order, on threadCount workers (1..32; the
// bytes do not depend on it). A bracket shares one size: a still whose size differs from the first, an empty
// list or a malformed still throws std::invalid_argument.
SourceSet packSourceSet(const std::vector<StillPixels>& stills, int32_t longSide = kSourceLongSide,
                        int32_t threadCount = 1);

// Packs a bracket photo by photo, so that each photo is packed as soon as it is decoded, on the thread that
// decoded it, while the others still decode:
//
//   SourceSetPacker packer(width, height, 3, longSide);   // the stills' size, known from their headers
//   packer.pack(i, still);                                // once per photo, on any thread, photos at once
//   SourceSet set = packer.take();                        // once every photo is packed
//
// The bytes are packSourceSet's. Construction faults the set's pages in on `threads` workers (1..32) and
// throws std::invalid_argument as sourceSetSize does.
class SourceSetPacker {
public:
    SourceSetPacker(int32_t stillWidth, int32_t stillHeight, int32_t count, int32_t longSide = kSourceLongSide,
                    int32_t threads = 1);

    // Scales still i (0 <= i < count) into its place on the calling thread. Throws std::invalid_argument, with
    // packSourceSet's message, for a malformed still or one whose size is not the one given at construction;
    // and for an index out of range.
    void pack(int32_t i, const StillPixels& still);

    // The set; call once, after every photo is packed.
    SourceSet take() { return std::move(set_); }

private:
    SourceSet set_;
    int32_t stillWidth_;
    int32_t stillHeight_;
};

// Resamples one interleaved 8-bit image to dstWidth x dstHeight: area average when shrinking, bilinear when
// enlarging, a plain copy at the same size. Only the first 3 samples of each source pixel are read; the
// destination is packed RGB. Rows are split over threadCount workers (1..32), which never changes a byte.
void scaleToRgb(const StillPixels& src, int32_t dstWidth, int32_t dstHeight, uint8_t* dst, int32_t threadCount = 1);

}  // namespace app
