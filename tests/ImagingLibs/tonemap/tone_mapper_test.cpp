// The editor's tone-mapping front.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tonemap/ToneMapper.h"
#include "window_scene.h"

namespace {

EffectPreset preset(int method) {
    methodSettings s;
    default_method_settings(method, &s);
    return EffectPreset("test", method, std::vector<double>(s.slot, s.slot + 20));
}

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
    EXPECT_EQ(three->size(), 4u * w * h);
    EXPECT_EQ(tm.lastResult(), h);
    EXPECT_EQ(p3.settings(), before) << "the core writes only the front's own copy";
    EXPECT_GT(scene::region(three->data(), w, h, true).mean, scene::region(three->data(), w, h, false).mean);
}

TEST(ToneMapper, EightBitInputAndReportedFailures) {
    const int w = 96, h = 64;
    auto rgb = std::make_shared<ToneMapper::MutableData>(3ull * w * h);
    for (size_t i = 0; i < rgb->size(); ++i) (*rgb)[i] = static_cast<uint8_t>((i * 13) % 251);
    ToneMapper tm;
    for (int method : {1, 3}) {
        auto out = tm.processPhotoWithEffect(preset(method), rgb, w, h, 3 * w, 8);
        ASSERT_NE(out, nullptr);
        EXPECT_GE(tm.lastResult(), 0) << method;
        long lit = 0;
        for (size_t i = 0; i < 3ull * w * h; ++i) lit += (*out)[i] != 0;
        EXPECT_GT(lit, w * h) << method;
    }
    // A failed render still returns the zero-filled buffer, and says so.
    for (int method : {1, 3}) {
        auto out = tm.processPhotoWithEffect(preset(method), nullptr, w, h, 3 * w, 8);
        ASSERT_NE(out, nullptr);
        EXPECT_LT(tm.lastResult(), 0) << method;
        for (uint8_t v : *out) ASSERT_EQ(v, 0);
    }
}

}  // namespace
