// JPEG through libjpeg-turbo. libjpeg's default error handler exits the process, so every call runs under
// an error manager that jumps back here; warnings are collected and a premature end of data refuses the
// file unless the caller asked for a partial decode.
#include "codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace imageio {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
    bool damaged;  // the entropy data was corrupt: parts of the picture are made up
};

void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0) {
        // Warnings: remember the first, and whether the data ran out.
        const int code = cinfo->err->msg_code;
        if (code == JWRN_JPEG_EOF) err->truncated = true;
        // Extraneous bytes between segments (common in camera files) leave the pixels intact.
        if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC ||
            code == JWRN_NOT_SEQUENTIAL || code == JWRN_BOGUS_PROGRESSION)
            err->damaged = true;
        if (err->message[0] == 0) (*cinfo->err->format_message)(cinfo, err->message);
        ++cinfo->err->num_warnings;
    }
}

void install(ErrorManager& err) {
    jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    err.message[0] = 0;
    err.truncated = false;
    err.damaged = false;
}

struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};

// The decompressor with its error manager; lives in memory so that values survive the long jump.
struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
};

}  // namespace

bool readJPEGHeader(const uint8_t* data, size_t size, Header& header, std::string& error) {
    Decoder d;
    install(d.err);
    d.cinfo.err = &d.err.base;
    if (setjmp(d.err.jump)) {
        error = std::string("JPEG header unreadable: ") + d.err.message;
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    header.format = Format::JPEG;
    header.width = d.cinfo.image_width;
    header.height = d.cinfo.image_height;
    header.hasAlpha = false;
    header.gray = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    header.depth = 8;
    header.frames.assign(1, FrameInfo{});
    jpeg_destroy_decompress(&d.cinfo);
    return sizeAllowed(header.width, header.height, error);
}

CGImageRef decodeJPEG(const uint8_t* data, size_t size, bool allowTruncated, std::string& error, bool* damaged) {
    Decoder d;
    // Uninitialised: the decoder writes every pixel, and the row ends and any rows it never reached are
    // cleared below, so the bytes are cleared once instead of twice.
    std::unique_ptr<uint8_t, FreeBytes> pixels;
    std::vector<uint8_t> cmykRow;
    install(d.err);
    d.cinfo.err = &d.err.base;
    if (setjmp(d.err.jump)) {
        error = std::string("JPEG data unreadable: ") + d.err.message;
        jpeg_destroy_decompress(&d.cinfo);
        return nullptr;
    }
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    if (!sizeAllowed(d.cinfo.image_width, d.cinfo.image_height, error)) {
        jpeg_destroy_decompress(&d.cinfo);
        return nullptr;
    }
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    jpeg_start_decompress(&d.cinfo);
    const size_t width = d.cinfo.output_width, height = d.cinfo.output_height;
    const size_t stride = CGImageRGBAStride(width);
    pixels.reset(static_cast<uint8_t*>(std::malloc(stride * height)));
    if (!pixels) {
        error = "not enough memory to decode the JPEG data";
        jpeg_destroy_decompress(&d.cinfo);
        return nullptr;
    }
    if (cmyk) cmykRow.resize(width * 4);
    while (d.cinfo.output_scanline < height) {
        uint8_t* row = pixels.get() + d.cinfo.output_scanline * stride;
        std::memset(row + 4 * width, 0, stride - 4 * width);
        JSAMPROW target = cmyk ? cmykRow.data() : row;
        if (jpeg_read_scanlines(&d.cinfo, &target, 1) != 1) break;
        if (cmyk) {
            // Adobe writes CMYK inverted; the platform shows such files that way.
            const bool inverted = d.cinfo.saw_Adobe_marker;
            for (size_t x = 0; x < width; ++x) {
                const uint8_t* s = cmykRow.data() + 4 * x;
                int c = s[0], m = s[1], y = s[2], k = s[3];
                if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                row[4 * x + 0] = static_cast<uint8_t>(c * k / 255);
                row[4 * x + 1] = static_cast<uint8_t>(m * k / 255);
                row[4 * x + 2] = static_cast<uint8_t>(y * k / 255);
                row[4 * x + 3] = 255;
            }
        }
    }
    const size_t reached = d.cinfo.output_scanline;
    if (reached < height) std::memset(pixels.get() + reached * stride, 0, (height - reached) * stride);
    const bool truncated = d.err.truncated;
    if (damaged) *damaged = d.err.damaged;
    if (d.err.damaged) error = std::string("JPEG data is damaged: ") + d.err.message;
    jpeg_abort_decompress(&d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
    if (truncated && !allowTruncated) {
        error = "JPEG data is truncated";
        return nullptr;
    }
    const CGDataProviderRef provider =
        CGDataProviderCreateWithData(nullptr, pixels.release(), stride * height,
                                     [](void*, const void* bytes, size_t) { std::free(const_cast<void*>(bytes)); });
    return CGImageCreate(width, height, 8, 32, stride, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast,
                         provider, nullptr, false, kCGRenderingIntentDefault);
}

bool encodeJPEG(const CGImageRef& image, double quality, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    if (!image) {
        error = "no image to encode";
        return false;
    }
    // Premultiplied RGBA: transparent parts come out composited over black. An image already in that layout
    // is read where it is; any other is converted into a copy first.
    std::vector<uint8_t> converted;
    const uint8_t* rgba = image->bytes();
    size_t stride = image->bytesPerRow();
    if (!CGImageIsInRGBALayout(image)) {
        stride = CGImageRGBAStride(image->width());
        converted = CGImageCopyRGBA(image, stride);
        rgba = converted.data();
    }

    struct Encoder {
        jpeg_compress_struct cinfo;
        ErrorManager err;
        unsigned char* buffer = nullptr;
        unsigned long length = 0;
    } e;
    install(e.err);
    e.cinfo.err = &e.err.base;
    if (setjmp(e.err.jump)) {
        error = std::string("JPEG encoding failed: ") + e.err.message;
        jpeg_destroy_compress(&e.cinfo);
        std::free(e.buffer);
        return false;
    }
    jpeg_create_compress(&e.cinfo);
    jpeg_mem_dest(&e.cinfo, &e.buffer, &e.length);
    e.cinfo.image_width = static_cast<JDIMENSION>(image->width());
    e.cinfo.image_height = static_cast<JDIMENSION>(image->height());
    e.cinfo.input_components = 4;
    e.cinfo.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&e.cinfo);
    const double q = quality < 0 ? 0 : quality > 1 ? 1 : quality;
    jpeg_set_quality(&e.cinfo, static_cast<int>(q * 100 + 0.5) < 1 ? 1 : static_cast<int>(q * 100 + 0.5), TRUE);
    jpeg_start_compress(&e.cinfo, TRUE);
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgba + e.cinfo.next_scanline * stride);
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    out.assign(e.buffer, e.buffer + e.length);
    jpeg_destroy_compress(&e.cinfo);
    std::free(e.buffer);
    return true;
}

}  // namespace imageio
