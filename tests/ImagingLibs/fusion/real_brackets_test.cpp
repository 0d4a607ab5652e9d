/*
 * Fuses two real three-shot brackets, with two method numbers each, and checks how much local
 * detail survives where the scene is darkest and brightest. The regions come from the middle
 * shot's luma. In each region, the fused picture's mean gradient is divided by the best single
 * shot's, and each ratio must reach its floor. The fused picture is written as a PNG, and the
 * ratios are printed and recorded as test properties; the test skips when the bracket can't be
 * loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "bracket_loader.h"
#include "fusion/Blender.h"
#include "support/test_paths.h"

namespace {

// Detail kept by the fusion in the scene's dark and bright regions (taken from the middle shot), as the
// mean luma gradient of the fused picture divided by the best of the three shots in that region.
struct DetailCase {
    const char* bracket;
    int64_t method;
    // Lowest accepted ratio for the dark region; brightFloor does the same for the bright one.
    double darkFloor;
    double brightFloor;
};

// Lets gtest print a case as its bracket and method instead of raw bytes.
void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.bracket << " method " << c.method; }

class RealBrackets : public testing::TestWithParam<DetailCase> {};

TEST_P(RealBrackets, DarkAndBrightRegionsKeepDetail) {
    const DetailCase& c = GetParam();
    auto set = vb::fusiontest::load_named_bracket(c.bracket);
    if (!set) VB_SKIP_WITHOUT_TESTDATA();
    const int32_t w = set->width, h = set->height;
    const size_t pixels = static_cast<size_t>(w) * h;
    // The shots are packed one after another at pixels x 3 bytes each, so the second one starts
    // here.
    const uint8_t* middle = set->pixels.data() + pixels * 3;
    // Regions: the darkest and the brightest tenth of the scene by the middle shot's luma.
    std::vector<double> luma(pixels);
    for (size_t i = 0; i < pixels; ++i)
        luma[i] = 0.299 * middle[i * 3] + 0.587 * middle[i * 3 + 1] + 0.114 * middle[i * 3 + 2];
    std::vector<double> sorted = luma;
    std::sort(sorted.begin(), sorted.end());
    // Thresholds taken from the sorted luma: with 1000 pixels they are sorted[100] and
    // sorted[900]. Ties at a threshold can put more than a tenth of the pixels into a region.
    const double darkLimit = sorted[pixels / 10], brightLimit = sorted[pixels - pixels / 10];
    std::vector<uint8_t> dark(pixels), bright(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        dark[i] = luma[i] <= darkLimit;
        bright[i] = luma[i] >= brightLimit;
    }

    methodSettings s;
    default_method_settings(static_cast<int32_t>(c.method), &s);
    // The preset takes the method's first 20 setting slots.
    const EffectPreset preset("Natural", c.method, std::vector<double>(s.slot, s.slot + 20));
    const std::vector<uint8_t> original = set->pixels;
    const FusionBuffer out = Blender().processPhotoWithEffect(preset, set->pixels, 3, w, h, 3 * w);
    // The shots must come back unchanged, because they serve below as the per-shot baseline.
    ASSERT_EQ(set->pixels, original);

    vb::fusiontest::write_png(vb::test::outputDir("fusion") + "/" + c.bracket + "_method" + std::to_string(c.method) + ".png",
                               out.data(), w, h);

    double bestDark = 0, bestBright = 0;
    for (int32_t k = 0; k < 3; ++k) {
        const uint8_t* shot = set->pixels.data() + k * pixels * 3;
        bestDark = std::max(bestDark, vb::fusiontest::mean_gradient(shot, w, h, dark));
        bestBright = std::max(bestBright, vb::fusiontest::mean_gradient(shot, w, h, bright));
    }
    // A ratio of 1 means the fused picture is as detailed in the region as the best shot there.
    const double darkRatio = vb::fusiontest::mean_gradient(out.data(), w, h, dark) / bestDark;
    const double brightRatio = vb::fusiontest::mean_gradient(out.data(), w, h, bright) / bestBright;
    std::printf("%s method %d: dark detail %.3f, bright detail %.3f of the best shot\n", c.bracket,
                static_cast<int>(c.method), darkRatio, brightRatio);
    RecordProperty("dark_detail", std::to_string(darkRatio));
    RecordProperty("bright_detail", std::to_string(brightRatio));
    EXPECT_GE(darkRatio, c.darkFloor);
    EXPECT_GE(brightRatio, c.brightFloor);
}

INSTANTIATE_TEST_SUITE_P(Methods, RealBrackets,
                         testing::Values(DetailCase{"OldHouse", 10, 0.3, 0.7}, DetailCase{"OldHouse", 15, 0.3, 0.7},
                                         DetailCase{"Flowers", 10, 0.3, 0.7}, DetailCase{"Flowers", 15, 0.3, 0.7}),
                         [](const testing::TestParamInfo<DetailCase>& i) {
                             return std::string(i.param.bracket) + "Method" + std::to_string(i.param.method);
                         });

}  // namespace
