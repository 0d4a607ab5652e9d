// PNG through libpng. libpng reports errors by long jump; reads go through a bounded memory reader so a
// truncated file raises an error instead of reading past the buffer.
#include "codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace imageio {
namespace {

constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

struct Failure {
    char message[256];
};

void readBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > r->size - r->offset) png_error(png, "PNG data is truncated");
    std::memcpy(out, r->data + r->offset, length);
    r->offset += length;
}

void onError(png_structp png, png_const_charp message) {
    auto* f = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(f->message, sizeof f->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// libpng takes a chunk's length as given and allocates it before reading, even to skip the chunk: a damaged or
// hostile length (hundreds of megabytes in a file of a few bytes) is allocated and cleared before the read finds
// the file short. True when every chunk up to the first pixel chunk (or, with `toEnd`, up to the end chunk)
// fits in the data; the chunks after it are libpng's to judge.
bool chunksFit(const uint8_t* data, size_t size, bool toEnd) {
    size_t at = 8;  // after the signature
    while (size >= 12 && at <= size - 12) {
        const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                                uint32_t(data[at + 3]);
        const bool pixels = std::memcmp(data + at + 4, "IDAT", 4) == 0;
        if ((pixels && !toEnd) || std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        if (length > size - at - 12) return false;
        at += 12 + size_t{length};
    }
    return true;
}

// Reader state kept outside the jumping frame.
struct Decoder {
    Reader reader{};
    Failure failure{};
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// False, with the error set and nothing left allocated, when libpng cannot allocate its structures.
bool open(Decoder& d, const uint8_t* data, size_t size, std::string& error) {
    d.reader = Reader{data, size, 0};
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.failure, onError, onWarning);
    if (d.png) d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) {
        png_destroy_read_struct(&d.png, &d.info, nullptr);
        error = "out of memory reading PNG";
        return false;
    }
    png_set_read_fn(d.png, &d.reader, readBytes);
    png_set_user_limits(d.png, kMaxSide, kMaxSide);
    // Compressed text and profiles are inflated whole: larger ones are skipped (no real one comes near the cap).
    png_set_chunk_malloc_max(d.png, kMaxChunkBytes);
    return true;
}

}  // namespace

bool readPNGHeader(const uint8_t* data, size_t size, Header& header, std::string& error) {
    if (!chunksFit(data, size, false)) {
        error = "PNG header unreadable: PNG data is truncated";
        return false;
    }
    Decoder d;
    if (!open(d, data, size, error)) return false;
    if (setjmp(png_jmpbuf(d.png))) {
        error = std::string("PNG header unreadable: ") + d.failure.message;
        png_destroy_read_struct(&d.png, &d.info, nullptr);
        return false;
    }
    png_read_info(d.png, d.info);
    const int colorType = png_get_color_type(d.png, d.info);
    header.format = Format::PNG;
    header.width = png_get_image_width(d.png, d.info);
    header.height = png_get_image_height(d.png, d.info);
    header.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(d.png, d.info, PNG_INFO_tRNS);
    header.gray = !(colorType & PNG_COLOR_MASK_COLOR);
    header.depth = png_get_bit_depth(d.png, d.info);
    header.frames.assign(1, FrameInfo{});
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    return sizeAllowed(header.width, header.height, error);
}

CGImageRef decodePNG(const uint8_t* data, size_t size, std::string& error) {
    Decoder d;
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    if (!chunksFit(data, size, true)) {
        error = "PNG data unreadable: PNG data is truncated";
        return nullptr;
    }
    if (!open(d, data, size, error)) return nullptr;
    if (setjmp(png_jmpbuf(d.png))) {
        error = std::string("PNG data unreadable: ") + d.failure.message;
        png_destroy_read_struct(&d.png, &d.info, nullptr);
        return nullptr;
    }
    png_read_info(d.png, d.info);
    const png_uint_32 width = png_get_image_width(d.png, d.info);
    const png_uint_32 height = png_get_image_height(d.png, d.info);
    if (!sizeAllowed(width, height, error)) {
        png_destroy_read_struct(&d.png, &d.info, nullptr);
        return nullptr;
    }
    const int colorType = png_get_color_type(d.png, d.info);
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(d.png, d.info, PNG_INFO_tRNS);
    // Everything becomes 8-bit RGBA.
    png_set_expand(d.png);
    png_set_strip_16(d.png);
    png_set_gray_to_rgb(d.png);
    png_set_add_alpha(d.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);

    const size_t stride = CGImageRGBAStride(width);
    pixels.assign(stride * height, 0);
    rows.resize(height);
    for (size_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * stride;
    png_read_image(d.png, rows.data());
    png_read_end(d.png, nullptr);
    png_destroy_read_struct(&d.png, &d.info, nullptr);

    if (hasAlpha) {
        for (size_t y = 0; y < height; ++y) {
            uint8_t* p = pixels.data() + y * stride;
            for (size_t x = 0; x < width; ++x, p += 4) {
                const unsigned a = p[3];
                if (a == 255) continue;
                p[0] = static_cast<uint8_t>((p[0] * a + 127) / 255);
                p[1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
                p[2] = static_cast<uint8_t>((p[2] * a + 127) / 255);
            }
        }
    }
    return CGImageCreateRGBA(width, height, stride, std::move(pixels), !hasAlpha);
}

namespace {
void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flushNothing(png_structp) {}
}  // namespace

bool encodePNG(const CGImageRef& image, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    if (!image) {
        error = "no image to encode";
        return false;
    }
    const size_t width = image->width(), height = image->height();
    const uint32_t alpha = image->bitmapInfo() & kCGBitmapAlphaInfoMask;
    const bool opaque = alpha == kCGImageAlphaNone || alpha == kCGImageAlphaNoneSkipLast ||
                        alpha == kCGImageAlphaNoneSkipFirst;
    // PNG stores straight alpha: undo the premultiplication (exact for values that came from PNG).
    const size_t stride = CGImageRGBAStride(width);
    std::vector<uint8_t> rgba = CGImageCopyRGBA(image, stride);
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y) {
        uint8_t* p = rgba.data() + y * stride;
        rows[y] = p;
        if (opaque) {
            // Pack to RGB in place.
            for (size_t x = 0; x < width; ++x) std::memmove(p + 3 * x, p + 4 * x, 3);
            continue;
        }
        for (size_t x = 0; x < width; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255) continue;
            for (int i = 0; i < 3; ++i)
                p[i] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (p[i] * 255u + a / 2) / a));
        }
    }

    Failure failure{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        error = "out of memory writing PNG";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        error = std::string("PNG encoding failed: ") + failure.message;
        return false;
    }
    png_set_write_fn(png, &out, writeBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast settings: the files are snapshots and representations, not archives; level 6 with every
    // filter tried takes three to four times as long for files a few per cent smaller.
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace imageio
