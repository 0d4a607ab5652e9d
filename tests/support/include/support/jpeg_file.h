// Decodes a JPEG file into packed 8-bit RGB rows for tests and benchmarks that start from real photos.
// Header-only, so that only the programs that include it need libjpeg (they link JPEG::JPEG themselves).
//
//   int32_t w = 0, h = 0;
//   std::vector<uint8_t> rgb;
//   if (!vb::test::decodeJpegFile(path, w, h, rgb)) GTEST_SKIP() << "cannot open " << path;
#pragma once

#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE without including it
#include <string>
#include <vector>

#include <jpeglib.h>

namespace vb::test {

// False when the file cannot be opened. libjpeg's default error handler ends the program on a damaged
// file: the inputs are the shared test photos, not hostile data.
inline bool decodeJpegFile(const std::string& path, int32_t& width, int32_t& height, std::vector<uint8_t>& rgb) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int32_t>(cinfo.output_width);
    height = static_cast<int32_t>(cinfo.output_height);
    rgb.resize(static_cast<size_t>(width) * height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.output_scanline) * width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

}  // namespace vb::test
