/*
 * Loads JPEG brackets into one SourceSet, with the shots packed one after another in path order.
 * It also supplies helpers the fusion tests and benchmarks share: a PNG writer and a masked mean
 * luma gradient. oldhouse_or_synthetic builds its set once and hands out the same reference
 * afterwards.
 */
#include "bracket_loader.h"

#include <png.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>

#include "support/jpeg_file.h"
#include "support/test_paths.h"
#include "synthetic_bracket.h"

namespace vb::fusiontest {

std::optional<SourceSet> load_bracket(const std::vector<std::string>& paths) {
    SourceSet set;
    for (const std::string& p : paths) {
        int32_t w = 0, h = 0;
        std::vector<uint8_t> img;
        if (!vb::test::decodeJpegFile(p, w, h, img)) return std::nullopt;
        // The first file fixes the size; any later file of another size discards the whole set.
        if (set.count > 0 && (w != set.width || h != set.height)) return std::nullopt;
        set.width = w;
        set.height = h;
        set.pixels.insert(set.pixels.end(), img.begin(), img.end());
        ++set.count;
    }
    // An empty path list gives a set of count 0, not nullopt.
    return set;
}

std::optional<SourceSet> load_named_bracket(const std::string& name) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 3; ++i) {
        // For example, brackets/OldHouse/OldHouse1.jpg through OldHouse3.jpg.
        auto p = vb::test::testdata("brackets/" + name + "/" + name + std::to_string(i) + ".jpg");
        if (!p) return std::nullopt;
        paths.push_back(*p);
    }
    return load_bracket(paths);
}

bool write_png(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng jumps back here on any later error, so this branch also cleans up after a failed
    // write.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

double mean_gradient(const uint8_t* rgb, int32_t width, int32_t height, const std::vector<uint8_t>& mask) {
    auto luma = [&](int32_t x, int32_t y) {
        const uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    double sum = 0.0;
    size_t count = 0;
    // The last row and column are skipped because each pixel needs its right and lower neighbours.
    // The mask is indexed like the picture, so it needs width x height entries.
    for (int32_t y = 0; y + 1 < height; ++y)
        for (int32_t x = 0; x + 1 < width; ++x) {
            if (!mask[static_cast<size_t>(y) * width + x]) continue;
            const double l = luma(x, y);
            sum += std::abs(luma(x + 1, y) - l) + std::abs(luma(x, y + 1) - l);
            ++count;
        }
    // With no masked pixel the mean is 0, which avoids a division by zero.
    return count ? sum / static_cast<double>(count) : 0.0;
}

const SourceSet& oldhouse_or_synthetic() {
    // A function-local static is built once, even under concurrent first calls. A missing OldHouse
    // falls back to the synthetic bracket.
    static const SourceSet set = [] {
        if (auto real = load_named_bracket("OldHouse")) return *real;
        SourceSet s;
        s.width = 1080;
        s.height = 720;
        s.count = 3;
        s.pixels = synthetic_bracket(1080, 720, {0.25, 1.0, 4.0});
        return s;
    }();
    return set;
}

}  // namespace vb::fusiontest
