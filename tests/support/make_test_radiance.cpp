// Writes the repository's own Radiance test file: the OldHouse bracket scaled to a third (3 x 3 box average)
// and merged to HDR as the editor merges it (exposures -1, 0 and +1 stops), run-length encoded.
//
//   build/bin/make_test_radiance tests/data/radiance/OldHouse.hdr
#include <Adjustments/HdrGeneration.h>
#include <Adjustments/RelativeExposure.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/jpeg_file.h"
#include "support/radiance_file.h"
#include "support/test_paths.h"

namespace {

constexpr int32_t kFactor = 3;  // 1080 x 720 to 360 x 240: a file of a few hundred kilobytes

// Packed RGB scaled down by kFactor, each pixel the rounded mean of a kFactor x kFactor block.
std::vector<uint8_t> shrink(const std::vector<uint8_t>& rgb, int32_t w, int32_t h) {
    const int32_t sw = w / kFactor, sh = h / kFactor;
    std::vector<uint8_t> out(static_cast<size_t>(sw) * sh * 3);
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int32_t dy = 0; dy < kFactor; ++dy)
                    for (int32_t dx = 0; dx < kFactor; ++dx)
                        sum += rgb[(static_cast<size_t>(kFactor * y + dy) * w + kFactor * x + dx) * 3 + c];
                out[(static_cast<size_t>(y) * sw + x) * 3 + c] =
                    static_cast<uint8_t>((sum + kFactor * kFactor / 2) / (kFactor * kFactor));
            }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_radiance OUT.hdr\n");
        return 2;
    }
    using Own = vb::test::OwnRadiance;
    std::vector<uint8_t> photos;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "brackets/OldHouse/OldHouse" + std::to_string(i) + ".jpg";
        const auto path = vb::test::testdata(name);
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgb;
        if (!path || !vb::test::decodeJpegFile(*path, w, h, rgb)) {
            std::fprintf(stderr, "make_test_radiance: cannot read %s\n", name.c_str());
            return 1;
        }
        if (w != kFactor * Own::width || h != kFactor * Own::height) {
            std::fprintf(stderr, "make_test_radiance: %s is %d x %d, not %d x %d\n", name.c_str(), w, h,
                         kFactor * Own::width, kFactor * Own::height);
            return 1;
        }
        const std::vector<uint8_t> small = shrink(rgb, w, h);
        photos.insert(photos.end(), small.begin(), small.end());
    }
    const std::vector<uint8_t> rgbe = adjustments::generateHdrFromPhotos(
        photos.data(), 3, Own::width, Own::height, adjustments::exposuresFromStops({-1, 0, 1}), {});
    const std::string bytes = vb::test::radianceFile(rgbe, Own::width, Own::height, true);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
        std::fprintf(stderr, "make_test_radiance: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d x %d, %zu bytes\n", argv[1], Own::width, Own::height, bytes.size());
    return 0;
}
