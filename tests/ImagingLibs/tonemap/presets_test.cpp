// The preset files shipped with the application parse to their methods with every key of the method.
#include "tonemap/tonemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace {

// Reads the whole file as bytes; if the file cannot be read, only the terminator is returned, and
// the size check at the caller catches that.
std::vector<char> load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');  // as the editor's loader does
    return buf;
}

// For each shipped preset, the file must contain the method's keys and parse to that method with
// finite slots.
TEST(presets, ShippedPresetsParseCompletely) {
    const std::vector<std::string> method1 = {
        "Luminosity", "Strength", "ColorSaturation", "WhiteClip", "BlackClip", "SmoothingMode", "Smoothing",
        "Microcontrast", "Gamma", "HighlightsSmoothing", "ShadowsSmoothing", "ShadowsClipping", "ColorTemperature",
        "SaturationHighlights", "SaturationShadows", "IsPano360"};
    const std::vector<std::string> method3 = {"Strength", "ToneCompression", "LightingEffect", "WhiteClip", "BlackClip",
                                              "Midtone", "ColorTemperature", "Saturation", "IsPano360"};
    const std::vector<std::string> method15 = {"DepthHighlights", "Highlights", "Shadows", "Saturation",
                                               "Brightness", "LocalContrast", "IsPano360"};
    // Pairs each preset file with the method it must declare and that method's key list.
    const struct {
        const char* file;
        int32_t method;
        const std::vector<std::string>* keys;
    } cases[] = {
        {"Interior 1.xmp", 1, &method1},
        {"Interior 2.xmp", 15, &method15},
        {"Architecture 1.xmp", 3, &method3},
        {"Architecture 2.xmp", 1, &method1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<char> text = load(vb::test::sourceRoot() + "/resources/presets/" + c.file);
        ASSERT_GT(text.size(), 1u);
        // The string stops at the first NUL, which is the appended terminator, so body holds the
        // file's text.
        const std::string body(text.data());
        // A key counts only in the attribute form "qvra:<key>=".
        for (const std::string& key : *c.keys) EXPECT_NE(body.find("qvra:" + key + "="), std::string::npos) << key;
        if (c.method == 1) {
            EXPECT_TRUE(body.find("qvra:NoiseSmoothing=") != std::string::npos ||
                        body.find("qvra:Microsmoothing=") != std::string::npos);
        }

        methodSettings s;
        // Passing -1 asks the reader to detect the method; the returned value is the method
        // number.
        EXPECT_EQ(read_xmp_settings(-1, int32_t(text.size()), text.data(), nullptr, 0, &s), c.method);
        // With the method given, the return value must be the byte position of "qvra:Method" in
        // the text.
        EXPECT_EQ(read_xmp_settings(c.method, int32_t(text.size()), text.data(), nullptr, 0, &s),
                  int32_t(body.find("qvra:Method")));
        for (float v : s.slot) EXPECT_TRUE(std::isfinite(v));
    }

    // Spot checks that the word forms and transforms took effect.
    std::vector<char> a2 = load(vb::test::sourceRoot() + "/resources/presets/Architecture 2.xmp");
    methodSettings s;
    read_xmp_settings(1, int32_t(a2.size()), a2.data(), nullptr, 0, &s);
    EXPECT_EQ(s[16], 0.0f);  // "Light"
    EXPECT_EQ(s[5], 2.0f);   // "Medium"
    EXPECT_EQ(s[6], -2.0f);  // "Medium High" under version 2.0
    EXPECT_EQ(s[7], 3.0f);
    // log2(1.1) is about 0.1375, so the expected value is about 43.12.
    EXPECT_NEAR(s[8], 50.0 * (1.0 - std::log2(1.1)), 1e-4);
}

}  // namespace
