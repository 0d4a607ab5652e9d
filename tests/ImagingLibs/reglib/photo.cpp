/*
 * Supplies test images: loadTestPhoto resolves a path under the test data and decodes the JPEG,
 * giving nullopt if either step fails, resampleAffine draws a warped, brightened copy of a photo,
 * and lumaOf reduces packed RGB to one 8-bit channel.
 */
#include "photo.h"

#include <algorithm>
#include <cmath>

#include "support/jpeg_file.h"
#include "support/test_paths.h"

namespace reglib_test {

std::optional<Photo> loadTestPhoto(const std::string& relative) {
    const auto path = vb::test::testdata(relative);
    if (!path) return std::nullopt;
    Photo p;
    if (!vb::test::decodeJpegFile(*path, p.width, p.height, p.rgb)) return std::nullopt;
    return p;
}

std::vector<uint8_t> resampleAffine(const Photo& p, int32_t w, int32_t h, const double m[6], double gain) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3, 0);
    for (int32_t v = 0; v < h; ++v)
        for (int32_t u = 0; u < w; ++u) {
            const double x = m[0] * u + m[1] * v + m[2], y = m[3] * u + m[4] * v + m[5];
            const int32_t x0 = static_cast<int32_t>(std::floor(x)), y0 = static_cast<int32_t>(std::floor(y));
            // The output starts at zero, so a pixel whose 2x2 source block is not wholly inside
            // the photo stays black; checking x0 + 1 and y0 + 1 keeps the a[c + 3] and b reads in
            // bounds.
            if (x0 < 0 || y0 < 0 || x0 + 1 >= p.width || y0 + 1 >= p.height) continue;
            const double fx = x - x0, fy = y - y0;
            const uint8_t* a = &p.rgb[(static_cast<size_t>(y0) * p.width + x0) * 3];
            const uint8_t* b = a + static_cast<size_t>(p.width) * 3;
            for (int c = 0; c < 3; ++c) {
                const double s = (1 - fx) * (1 - fy) * a[c] + fx * (1 - fy) * a[c + 3] + (1 - fx) * fy * b[c] +
                                 fx * fy * b[c + 3];
                // Samples round half up through floor(s * gain + 0.5) and are capped at 255.
                out[(static_cast<size_t>(v) * w + u) * 3 + c] =
                    static_cast<uint8_t>(std::min(255.0, std::floor(s * gain + 0.5)));
            }
        }
    return out;
}

std::vector<uint8_t> lumaOf(const uint8_t* rgb, int32_t w, int32_t h) {
    std::vector<uint8_t> l(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = static_cast<uint8_t>((54 * rgb[3 * i] + 183 * rgb[3 * i + 1] + 19 * rgb[3 * i + 2]) >> 8);
    return l;
}

}  // namespace reglib_test
