// The editor's tone-mapping front.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/test_paths.h"
#include "tonemap/ToneMapper.h"
#include "tonemap/input_conversion.h"
#include "tonemap/xmp_reader.h"
#include "window_scene.h"

namespace {

// Builds a preset named "test" from all 20 default slots of the method, copied as doubles.
EffectPreset preset(int method) {
    methodSettings s;
    default_method_settings(method, &s);
    return EffectPreset("test", method, std::vector<double>(s.slot, s.slot + 20));
}

// The input is 1024x768 RGBE at 4 bytes per pixel and 32 bits; methods 2 and 10 produce no buffer
// at all.
TEST(ToneMapper, MethodsAndBufferLengths) {
    const int w = 1024, h = 768;
    auto hdr = std::make_shared<ToneMapper::MutableData>(scene::window_rgbe(w, h));
    ToneMapper tm;
    EXPECT_EQ(tm.processPhotoWithEffect(preset(2), hdr, w, h, 4 * w, 32), nullptr);
    EXPECT_EQ(tm.processPhotoWithEffect(preset(10), hdr, w, h, 4 * w, 32), nullptr);

    auto one = tm.processPhotoWithEffect(preset(1), hdr, w, h, 4 * w, 32);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->size(), 8388576u);
    EXPECT_GE(tm.lastResult(), 0);

    const EffectPreset p3 = preset(3);
    const std::vector<double> before = p3.settings();
    auto three = tm.processPhotoWithEffect(p3, hdr, w, h, 4 * w, 32);
    ASSERT_NE(three, nullptr);
    // Method 3 returns 4 bytes per pixel, and lastResult equals the number of rows, h.
    EXPECT_EQ(three->size(), 4u * w * h);
    EXPECT_EQ(tm.lastResult(), h);
    EXPECT_EQ(p3.settings(), before) << "the core writes only the front's own copy";
    EXPECT_GT(scene::region(three->data(), w, h, true).mean, scene::region(three->data(), w, h, false).mean);
}

TEST(ToneMapper, EightBitInputAndReportedFailures) {
    const int w = 96, h = 64;
    // 8-bit RGB input at 3 bytes per pixel, filled with a varying (i*13) % 251 pattern.
    auto rgb = std::make_shared<ToneMapper::MutableData>(3ull * w * h);
    for (size_t i = 0; i < rgb->size(); ++i) (*rgb)[i] = static_cast<uint8_t>((i * 13) % 251);
    ToneMapper tm;
    for (int method : {1, 3}) {
        auto out = tm.processPhotoWithEffect(preset(method), rgb, w, h, 3 * w, 8);
        ASSERT_NE(out, nullptr);
        EXPECT_GE(tm.lastResult(), 0) << method;
        long lit = 0;
        for (size_t i = 0; i < 3ull * w * h; ++i) lit += (*out)[i] != 0;
        // More than a third of the output samples must be nonzero.
        EXPECT_GT(lit, w * h) << method;
    }
    // A failed render still returns the zero-filled buffer, and says so.
    for (int method : {1, 3}) {
        // A null input buffer is how the failure is provoked.
        auto out = tm.processPhotoWithEffect(preset(method), nullptr, w, h, 3 * w, 8);
        ASSERT_NE(out, nullptr);
        EXPECT_LT(tm.lastResult(), 0) << method;
        for (uint8_t v : *out) ASSERT_EQ(v, 0);
    }
}

}  // namespace

namespace {

// Reads the file in 4096-byte chunks; a file that cannot be opened gives an empty string, which
// the caller's ASSERT_FALSE rejects.
std::string read_text(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

// A real bracket merged to a run-length Radiance file, through every shipped preset of methods 1 and 3.
TEST(ToneMapper, RealRadianceFileThroughEveryShippedPreset) {
    using Own = vb::test::OwnRadiance;
    const auto file = vb::test::testdata(Own::path);
    // Without the test data the test is skipped, not failed.
    if (!file) VB_SKIP_WITHOUT_TESTDATA();
    const int w = Own::width, h = Own::height;
    auto hdr = std::make_shared<ToneMapper::MutableData>(4ull * w * h);
    // The reader returns the number of rows decoded, which must be all h.
    ASSERT_EQ(qv_io_read_rgbe(w, h, file->c_str(), hdr->data()), h);

    int rendered = 0;
    for (const char* name : {"Interior 1", "Interior 2", "Architecture 1", "Architecture 2"}) {
        SCOPED_TRACE(name);
        std::string text = read_text(vb::test::sourceRoot() + "/resources/presets/" + name + ".xmp");
        ASSERT_FALSE(text.empty());
        const int32_t length = static_cast<int32_t>(text.size()) + 1;  // with the terminator
        methodSettings s;
        const int32_t method = read_xmp_settings(-1, length, text.c_str(), nullptr, 0, &s);
        // Presets of other methods are skipped; in the shipped set, Interior 2 is method 15.
        if (method != 1 && method != 3) continue;
        // The second pass reads the settings for the method that was detected.
        ASSERT_GE(read_xmp_settings(method, length, text.c_str(), nullptr, 0, &s), 0);
        EffectPreset preset(name, method, std::vector<double>(s.slot, s.slot + 20));
        ToneMapper tm;
        auto out = tm.processPhotoWithEffect(preset, hdr, w, h, 4 * w, 32);
        ASSERT_NE(out, nullptr);
        ASSERT_GE(tm.lastResult(), 0);
        double sum = 0, diff = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x + 4 < w; ++x) {
                const uint8_t* p = out->data() + 3ull * (static_cast<uint64_t>(y) * w + x);
                // Rec. 709 luma weights; contrast is the mean absolute luma difference across that
                // 4-pixel step.
                const double l = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
                const double r = 0.2126 * p[12] + 0.7152 * p[13] + 0.0722 * p[14];
                sum += l;
                diff += std::fabs(l - r);
            }
        // Both averages divide by the (w - 4) * h pixel pairs actually summed.
        const double mean = sum / (static_cast<double>(w - 4) * h), contrast = diff / (static_cast<double>(w - 4) * h);
        EXPECT_GT(mean, 30.0);
        EXPECT_LT(mean, 225.0);
        EXPECT_GT(contrast, 2.0);
        const std::string ppm = vb::test::outputDir("tonemap") + "/house-" + name + ".ppm";
        // The PPM is written only if the file opens; a failure to open is not treated as an error.
        if (std::FILE* f = std::fopen(ppm.c_str(), "wb")) {
            std::fprintf(f, "P6 %d %d 255\n", w, h);
            std::fwrite(out->data(), 1, 3ull * w * h, f);
            std::fclose(f);
        }
        ++rendered;
        std::printf("%s: method %d, mean %.1f, local contrast %.2f\n", name, method, mean, contrast);
    }
    // Three of the four presets are method 1 or 3, so all three must have rendered.
    EXPECT_GE(rendered, 3);
}

}  // namespace
