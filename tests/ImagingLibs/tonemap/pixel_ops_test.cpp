#include "tonemap/tonemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A 2 x 2 grey source enlarged to 4 x 4: the third column and row reach past the source and are clamped to
// its last column and row; the fourth are copies of the third.
const float kSource2x2[4] = {0, 100, 200, 50};
const float kEnlarged4x4[16] = {
    0,   50,  100, 100,  //
    100, 87.5, 75, 75,   //
    200, 125, 50,  50,   //
    200, 125, 50,  50,
};

float decode_planar(const uint8_t* rows, int w, int x, int y, int c) {
    float t[256];
    rgbe_exponent_table(t, -8);
    float rgb[3];
    rgbe_to_float(rows, t, w, 2 * w, 3 * w, 4 * uint64_t(w) * y + x, &rgb[0], &rgb[1], &rgb[2]);
    return rgb[c];
}

TEST(pixelops, ResizeEnlargesWithClampedNeighboursInEveryFormat) {
    // 8-bit, three samples per pixel in a four-sample layout: alpha bytes must survive.
    std::vector<uint8_t> src8(2 * 2 * 4), dst8(4 * 4 * 4, 7);
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) src8[i * 4 + c] = uint8_t(kSource2x2[i]);
    EXPECT_EQ(resize_image(2, 2, 8, 4, 4, 16, 4, kFormat8, src8.data(), dst8.data()), 3);
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dst8[i * 4 + c], uint8_t(kEnlarged4x4[i])) << i;
        EXPECT_EQ(dst8[i * 4 + 3], 7) << i;
    }

    // 16-bit in and out, and 16-bit in with 8-bit out when the destination starts with the marker byte.
    std::vector<uint16_t> src16(4), dst16(16, 0);
    for (int i = 0; i < 4; ++i) src16[i] = uint16_t(kSource2x2[i] * 256 + 255);
    EXPECT_EQ(resize_image(2, 2, 2, 4, 4, 4, 1, kFormat16, src16.data(), dst16.data()), 3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dst16[i], uint16_t(kEnlarged4x4[i] * 256 + 255)) << i;
    std::vector<uint8_t> dst16to8(16, 0);
    dst16to8[0] = kResize16To8Marker;
    EXPECT_EQ(resize_image(2, 2, 2, 4, 4, 4, 1, kFormat16, src16.data(), dst16to8.data()), 3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dst16to8[i], uint8_t(kEnlarged4x4[i])) << i;

    // Float in and out: unrounded.
    std::vector<float> srcF(kSource2x2, kSource2x2 + 4), dstF(16);
    EXPECT_EQ(resize_image(2, 2, 2, 4, 4, 4, 1, kFormatFloat, srcF.data(), dstF.data()), 3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dstF[i], kEnlarged4x4[i]) << i;

    // Float RGB in, planar RGBE out; and planar RGBE in and out. Exponent 136 makes mantissa = value.
    std::vector<float> srcRgb(12);
    std::vector<uint8_t> srcRgbe(16, 0);
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c) srcRgb[i * 3 + c] = kSource2x2[i] * (c + 1) / 3;
        const int x = i % 2, y = i / 2;
        for (int c = 0; c < 3; ++c) srcRgbe[8 * y + 2 * c + x] = uint8_t(kSource2x2[i] * (c + 1) / 3);
        srcRgbe[8 * y + 6 + x] = kSource2x2[i] == 0 ? 0 : 136;
    }
    std::vector<uint8_t> outA(64), outB(64);
    EXPECT_EQ(resize_image(2, 2, 6, 4, 4, 0, 3, kFormatFloatRgbe, srcRgb.data(), outA.data()), 3);
    EXPECT_EQ(resize_image(2, 2, 0, 4, 4, 0, 0, kFormatRgbe, srcRgbe.data(), outB.data()), 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) {
                const float want = kEnlarged4x4[4 * y + x] * (c + 1) / 3;
                // Mantissas quantise to 1/128 of the largest channel; the integer-mantissa source also loses
                // the fraction of each input value.
                const float step = kEnlarged4x4[4 * y + x] / 128;
                EXPECT_NEAR(decode_planar(outA.data(), 4, x, y, c), want, step + 1e-6) << x << "," << y;
                EXPECT_NEAR(decode_planar(outB.data(), 4, x, y, c), want, step + 1.0) << x << "," << y;
            }
}

TEST(pixelops, ResizeToSameSizeCopiesAllButTheLastColumnAndRow) {
    const int w = 5, h = 4;
    std::vector<uint8_t> src(w * h), dst(w * h);
    for (int i = 0; i < w * h; ++i) src[i] = uint8_t(i * 11);
    resize_image(w, h, w, w, h, w, 1, kFormat8, src.data(), dst.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x == w - 1 ? w - 2 : x, sy = y == h - 1 ? h - 2 : y;
            EXPECT_EQ(dst[y * w + x], src[sy * w + sx]) << x << "," << y;
        }
}

TEST(pixelops, ResizeRgbeBlackAndUnknownFormat) {
    // Exponent 0 decodes as black whatever the mantissas; a tiny float value encodes as four zero bytes.
    std::vector<uint8_t> src(4 * 2 * 2, 255);
    src[6] = src[7] = src[14] = src[15] = 0;
    std::vector<uint8_t> dst(4 * 3 * 3, 9);
    resize_image(2, 2, 0, 3, 3, 0, 0, kFormatRgbe, src.data(), dst.data());
    for (uint8_t b : dst) EXPECT_EQ(b, 0);
    const float tiny[12] = {1e-33f, 1e-33f, 0, 1e-33f, 1e-33f, 0, 1e-33f, 1e-33f, 0, 1e-33f, 1e-33f, 0};
    std::fill(dst.begin(), dst.end(), 9);
    resize_image(2, 2, 6, 3, 3, 0, 3, kFormatFloatRgbe, tiny, dst.data());
    for (uint8_t b : dst) EXPECT_EQ(b, 0);

    std::vector<uint8_t> untouched(36, 9);
    for (int32_t format : {0, 24, 64, 3233}) {
        EXPECT_EQ(resize_image(2, 2, 6, 3, 3, 9, 3, format, src.data(), untouched.data()), 0);
        for (uint8_t b : untouched) EXPECT_EQ(b, 9);
    }
    EXPECT_EQ(resize_image(2, 2, 6, 1, 3, 3, 3, kFormat8, src.data(), untouched.data()), 0);
    for (uint8_t b : untouched) EXPECT_EQ(b, 9);
}

TEST(pixelops, WhitePointFollowsTheDaylightLocus) {
    float d65[3];
    temperature_to_white_point(6500, d65);
    EXPECT_EQ(d65[1], 1.0f);
    EXPECT_NEAR(d65[0], 0.9502, 1e-3);
    EXPECT_NEAR(d65[2], 1.0883, 1e-3);

    // The locus switches formulas above 7000 K; the two meet nearly continuously.
    const auto upper = [](double T) {
        const double x = -2.0064e9 / (T * T * T) + 1.9018e6 / (T * T) + 247.48 / T + 0.23704;
        const double y = 2.87 * x - 3.0 * x * x - 0.275;
        return std::pair{x / y, (1 - x - y) / y};
    };
    const auto lower = [](double T) {
        const double x = -4.607e9 / (T * T * T) + 2.9678e6 / (T * T) + 99.11 / T + 0.244063;
        const double y = 2.87 * x - 3.0 * x * x - 0.275;
        return std::pair{x / y, (1 - x - y) / y};
    };
    float w7000[3], w7001[3], w10000[3];
    temperature_to_white_point(7000, w7000);
    temperature_to_white_point(7001, w7001);
    temperature_to_white_point(10000, w10000);
    EXPECT_NEAR(w7000[0], lower(7000).first, 2e-6);
    EXPECT_NEAR(w7000[2], lower(7000).second, 2e-6);
    EXPECT_NEAR(w7001[2], upper(7001).second, 2e-6);
    EXPECT_NEAR(w10000[0], upper(10000).first, 2e-6);
    EXPECT_GT(std::fabs(w10000[0] - lower(10000).first), 5e-5);
    EXPECT_EQ(w7001[1], 1.0f);
    EXPECT_NEAR(w7000[2], w7001[2], 5e-4);
}

TEST(pixelops, HslConversions) {
    EXPECT_EQ(hue_to_rgb(0.2f, 0.8f, -0.25f), hue_to_rgb(0.2f, 0.8f, 0.75f));
    EXPECT_FLOAT_EQ(hue_to_rgb(0.2f, 0.8f, 0.1f), 0.2f + 0.6f * 0.6f);
    EXPECT_EQ(hue_to_rgb(0.2f, 0.8f, 0.4f), 0.8f);
    EXPECT_EQ(hue_to_rgb(0.2f, 0.8f, 0.9f), 0.2f);

    const float grey[3] = {0.3f, 0.0f, 0.42f};
    float rgb[3];
    EXPECT_EQ(hsl_to_rgb(grey, rgb), 1);
    EXPECT_EQ(rgb[0], 0.42f);
    EXPECT_EQ(rgb[2], 0.42f);

    const float colours[][3] = {{1, 0, 0}, {0.2f, 0.6f, 0.4f}, {0.9f, 0.8f, 0.1f}, {0.1f, 0.2f, 0.7f}, {0.5f, 0.5f, 0.5f}};
    for (const auto& c : colours) {
        float hsl[3], back[3];
        EXPECT_EQ(rgb_to_hsl(c, hsl), 1);
        EXPECT_GE(hsl[0], 0.0f);
        EXPECT_LE(hsl[0], 1.0f);
        hsl_to_rgb(hsl, back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c[i], 1e-4) << c[0] << "," << c[1] << "," << c[2];
    }
    float hsl[3];
    rgb_to_hsl(colours[0], hsl);  // pure red: hue 0, lightness 0.5, saturation just under 1
    EXPECT_EQ(hsl[0], 0.0f);
    EXPECT_EQ(hsl[2], 0.5f);
    EXPECT_NEAR(hsl[1], 1.0f / (1.0f + 1e-5f), 1e-7);
}

TEST(pixelops, ContrastAndGammaTables) {
    uint16_t t[256];
    contrast_lut(t, 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i);
    contrast_lut(t, 100);  // factor 1.9263
    for (int i = 0; i <= 61; ++i) EXPECT_EQ(t[i], 0) << i;
    EXPECT_EQ(t[62], 1);
    EXPECT_EQ(t[127], 127);
    EXPECT_EQ(t[193], 254);
    for (int i = 194; i < 256; ++i) EXPECT_EQ(t[i], 255) << i;

    float fwd[256], inv[256];
    gamma_tables(fwd, inv, 256);
    EXPECT_NEAR(inv[255], 255.54f, 0.005f);
    EXPECT_NEAR(fwd[255], 253.80f, 0.01f);
    EXPECT_NEAR(fwd[1], 0.0012885f, 1e-6f);
    EXPECT_EQ(fwd[0], fwd[1]);
    EXPECT_EQ(inv[0], fwd[1]);

    float lut[256];
    EXPECT_EQ(gamma_lut(0, 256, lut), 256);
    EXPECT_NEAR(lut[1], 0.0012946f, 1e-7f);
    EXPECT_EQ(lut[0], lut[1]);
    EXPECT_FLOAT_EQ(lut[255], 255.0f);
    EXPECT_EQ(gamma_lut(1, 256, lut), 256);
    for (int i = 1; i < 256; ++i) EXPECT_FLOAT_EQ(lut[i], float(i)) << i;
    lut[0] = -1;
    EXPECT_EQ(gamma_lut(0, 1, lut), 1);
    EXPECT_EQ(lut[0], -1);
}

struct Adjuster {
    float fwd[256], inv[256];
    uint16_t contrast[256];
    explicit Adjuster(float c = 0) {
        contrast_lut(contrast, c);
        gamma_tables(fwd, inv, 256);
    }
    std::vector<uint8_t> run(std::vector<uint8_t> px, float brightness, float saturation, float temperature) {
        adjust_pixels(px.data(), px.data(), int(px.size() / 4), 1, fwd, inv, contrast, brightness, saturation,
                      temperature);
        return px;
    }
};

TEST(pixelops, AdjustPixels) {
    Adjuster a;
    const std::vector<uint8_t> px = {200, 100, 50, 0, 0, 0, 0, 9, 255, 255, 255, 3, 12, 240, 77, 128};

    std::vector<uint8_t> same = px;
    for (int i = 0; i < 4; ++i) same[i * 4 + 3] = 255;
    EXPECT_EQ(a.run(px, 0, 0, 0), same);

    // Saturation -100 greys every pixel at its lightness (on the 0..255 scale, lifted by 0.75 x brightness).
    const std::vector<uint8_t> grey = a.run(px, 20, -100, 0);
    const uint8_t expectGrey[4] = {140, 15, 255, 141};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(grey[i * 4 + c], expectGrey[i]) << i;

    // Brightness alone on a colour keeps its hue: (200, 100, 50) + 10 -> (212, 105, 52).
    const std::vector<uint8_t> lit = a.run({200, 100, 50, 0}, 10, 0, 0);
    EXPECT_EQ(lit, (std::vector<uint8_t>{212, 105, 52, 255}));

    // A positive temperature lowers the kelvin value: a grey turns warm.
    const std::vector<uint8_t> warm = a.run({128, 128, 128, 0}, 0, 0, 40);
    EXPECT_GT(warm[0], 128);
    EXPECT_LT(warm[2], 128);

    // Separate destination equals in place; contrast applies last.
    Adjuster c(100);
    std::vector<uint8_t> out(px.size());
    adjust_pixels(px.data(), out.data(), 4, 1, c.fwd, c.inv, c.contrast, 5, 30, -20);
    EXPECT_EQ(out, c.run(px, 5, 30, -20));
    EXPECT_EQ(c.run({30, 30, 30, 0}, 0, 0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST(pixelops, AdjustPixelsWithTheContrastTableAloneLooksUpEachSample) {
    // Without brightness, saturation or temperature each sample only goes through the contrast table (the
    // neutral one keeps it), alpha becomes 255; copied or in place, over a run long enough for wide loops.
    std::vector<uint8_t> px(4 * 301);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37 + i / 256);
    for (float contrast : {0.0f, 60.0f}) {
        Adjuster a(contrast);
        std::vector<uint8_t> expected = px;
        for (size_t i = 0; i < px.size(); ++i) expected[i] = i % 4 == 3 ? 255 : uint8_t(a.contrast[px[i]]);
        std::vector<uint8_t> out(px.size());
        adjust_pixels(px.data(), out.data(), 7, 43, a.fwd, a.inv, a.contrast, 0, 0, 0);
        EXPECT_EQ(out, expected) << contrast;
        EXPECT_EQ(a.run(px, 0, 0, 0), expected) << contrast;
    }
}

TEST(pixelops, CropAndRgbaRows) {
    // 4 x 3 RGB source with a 14-byte stride; crop 2 x 2 at (1, 1); negative origins clamp to 0.
    std::vector<uint8_t> src(14 * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i);
    std::vector<uint8_t> dst(8 * 2, 0xee);
    EXPECT_EQ(crop_copy(8, 14, 2, 2, 8, 3, 1, 1, src.data(), dst.data()), 2);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 6), (std::vector<uint8_t>{17, 18, 19, 20, 21, 22}));
    EXPECT_EQ(dst[6], 0xee);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 8, dst.begin() + 14), (std::vector<uint8_t>{31, 32, 33, 34, 35, 36}));
    EXPECT_EQ(crop_copy(8, 14, 1, 1, 8, 3, -5, -2, src.data(), dst.data()), 1);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(crop_copy(8, 14, 2, 0, 8, 3, 0, 0, src.data(), dst.data()), 0);

    // In-place expansion of 3 x 2 packed RGB into RGBA rows of 16 bytes: padding untouched.
    const int w = 3, h = 2, stride = 16;
    std::vector<uint8_t> buf(stride * h, 0xab);
    for (int i = 0; i < w * h * 3; ++i) buf[i] = uint8_t(i + 1);
    const std::vector<uint8_t> packed(buf.begin(), buf.begin() + w * h * 3);
    rgb_to_rgba(buf.data(), buf.data(), w, h, stride);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(buf[y * stride + 4 * x + c], packed[(y * w + x) * 3 + c]);
            EXPECT_EQ(buf[y * stride + 4 * x + 3], 255);
        }
        for (int p = 4 * w; p < stride; ++p) EXPECT_EQ(buf[y * stride + p], y == 0 ? buf[p] : 0xab) << p;
    }
    for (int p = 4 * w; p < stride; ++p) EXPECT_EQ(buf[stride + p], 0xab);

    std::vector<uint8_t> back(w * h * 3);
    rgba_to_rgb(back.data(), buf.data(), w, h, stride);
    EXPECT_EQ(back, packed);
}

}  // namespace
