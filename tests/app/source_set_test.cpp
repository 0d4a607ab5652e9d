#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/SourceSet.h"

namespace {

TEST(SourceSet, LongSideBecomesTheTargetAndStoredOrientationIsKept) {
    struct Case {
        int w, h, longSide, outW, outH;
    } cases[] = {
        {3264, 2448, 1024, 1024, 768},  // 4:3 camera still
        {1920, 1080, 1024, 1024, 576},  // 16:9
        {1080, 720, 1024, 1024, 682},   // truncated, not rounded
        {512, 384, 1024, 1024, 768},    // small stills are enlarged
        {720, 1080, 1024, 682, 1024},   // pixels stored upright stay upright rather than being squashed
        {4000, 10, 1024, 1024, 2},
    };
    for (const Case& c : cases) {
        app::SourceSize s = app::sourceSetSize(c.w, c.h, c.longSide);
        EXPECT_EQ(s.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.outH) << c.w << "x" << c.h;
    }
    EXPECT_THROW(app::sourceSetSize(0, 10), std::invalid_argument);
}

TEST(SourceSet, PacksScaledStillsInOrder) {
    // Two 8 x 6 RGBA stills with padded rows: a flat colour and a one-pixel checker.
    const int w = 8, h = 6, stride = 40;
    std::vector<uint8_t> flat(stride * h, 0xEE), checker(stride * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* f = &flat[y * stride + x * 4];
            f[0] = 10, f[1] = 200, f[2] = 77;
            uint8_t* c = &checker[y * stride + x * 4];
            c[0] = c[1] = c[2] = (x + y) % 2 ? 200 : 0;
        }
    app::SourceSet set = app::packSourceSet({{flat.data(), w, h, stride, 4}, {checker.data(), w, h, stride, 4}}, 4);
    ASSERT_EQ(set.width, 4);
    ASSERT_EQ(set.height, 3);
    ASSERT_EQ(set.numImages, 2);
    ASSERT_EQ(set.bytes.size(), 2u * 4 * 3 * 3);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(set.image(0)[i * 3 + 0], 10);
        EXPECT_EQ(set.image(0)[i * 3 + 1], 200);
        EXPECT_EQ(set.image(0)[i * 3 + 2], 77);
        EXPECT_EQ(set.image(1)[i * 3], 100);  // a 2 x 2 area of the checker averages to half
    }

    // Enlarging keeps a flat colour flat.
    std::vector<uint8_t> rgb(3 * 3 * 2, 50);
    app::SourceSet big = app::packSourceSet({{rgb.data(), 3, 2, 9, 3}}, 12);
    EXPECT_EQ(big.width, 12);
    EXPECT_EQ(big.height, 8);
    for (uint8_t v : big.bytes) EXPECT_EQ(v, 50);
}

// Shrinking, enlarging and keeping the size give the same bytes on any number of workers; at the same size
// every sample is the source's own.
TEST(SourceSet, ScalingIsTheSameOnAnyNumberOfWorkersAndASameSizeScaleCopies) {
    const int w = 97, h = 61, stride = w * 4 + 12;
    std::vector<uint8_t> px(static_cast<size_t>(stride) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    const app::StillPixels still{px.data(), w, h, stride, 4};
    struct Size {
        int w, h;
    } sizes[] = {{40, 25}, {150, 94}, {97, 61}, {97, 30}};
    for (const Size& s : sizes) {
        std::vector<uint8_t> one(static_cast<size_t>(s.w) * s.h * 3), many(one.size());
        app::scaleToRgb(still, s.w, s.h, one.data(), 1);
        app::scaleToRgb(still, s.w, s.h, many.data(), 7);
        EXPECT_EQ(one, many) << s.w << "x" << s.h;
        if (s.w != w || s.h != h) continue;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(one[(static_cast<size_t>(y) * w + x) * 3 + c], px[static_cast<size_t>(y) * stride + x * 4 + c]);
    }
}

// A same-size copy takes the first three samples of RGB and RGBA pixels, narrow rows and odd widths included,
// and writes nothing past the picture's end.
TEST(SourceSet, SameSizeCopyKeepsEverySampleAndStopsAtThePicturesEnd) {
    for (int spp : {3, 4})
        for (int w : {1, 2, 3, 4, 5, 97}) {
            const int h = 3, stride = w * spp + 5;
            std::vector<uint8_t> px(static_cast<size_t>(stride) * h);
            for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
            for (int threads : {1, 3}) {
                std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 + 16, 0xA5);
                app::scaleToRgb({px.data(), w, h, stride, spp}, w, h, out.data(), threads);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(out[(static_cast<size_t>(y) * w + x) * 3 + c],
                                      px[static_cast<size_t>(y) * stride + x * spp + c])
                                << spp << " samples, " << w << " wide, " << threads << " threads";
                for (size_t i = static_cast<size_t>(w) * h * 3; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << w;
            }
        }
}

TEST(SourceSet, RejectsBracketsItCannotPack) {
    std::vector<uint8_t> a(10 * 8 * 3), b(8 * 10 * 3);
    try {
        app::packSourceSet({{a.data(), 10, 8, 30, 3}, {b.data(), 8, 10, 24, 3}});
        FAIL() << "sizes differ";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "photo 2 is 8 x 10 but photo 1 is 10 x 8; the photos of a bracket must have one size");
    }
    EXPECT_THROW(app::packSourceSet({}), std::invalid_argument);
    EXPECT_THROW(app::packSourceSet({{nullptr, 10, 8, 30, 3}}), std::invalid_argument);
    EXPECT_THROW(app::packSourceSet({{a.data(), 10, 8, 20, 3}}), std::invalid_argument);  // stride too short
    EXPECT_THROW(app::packSourceSet({{a.data(), 10, 8, 30, 2}}), std::invalid_argument);
}

// Photos packed one by one, in any order and on threads at once, give packSourceSet's bytes, scaled or not; a
// photo that is not the bracket's is refused.
TEST(SourceSet, APackerGivesTheBytesOfPackingAllAtOnce) {
    const int w = 61, h = 37, stride = w * 4 + 8;
    std::vector<std::vector<uint8_t>> px(3, std::vector<uint8_t>(static_cast<size_t>(stride) * h));
    std::vector<app::StillPixels> stills;
    for (size_t k = 0; k < px.size(); ++k) {
        for (size_t i = 0; i < px[k].size(); ++i) px[k][i] = static_cast<uint8_t>(((i + 977 * k) * 2654435761u) >> 24);
        stills.push_back({px[k].data(), w, h, stride, 4});
    }
    for (int longSide : {61, 40, 90}) {
        const app::SourceSet all = app::packSourceSet(stills, longSide, 3);
        app::SourceSetPacker packer(w, h, 3, longSide);
        std::vector<std::thread> threads;
        for (int i : {2, 0, 1}) threads.emplace_back([&, i] { packer.pack(i, stills[static_cast<size_t>(i)]); });
        for (std::thread& t : threads) t.join();
        const app::SourceSet one = packer.take();
        EXPECT_EQ(one.width, all.width);
        EXPECT_EQ(one.height, all.height);
        EXPECT_EQ(one.numImages, 3);
        EXPECT_EQ(one.bytes, all.bytes) << longSide;
    }
    app::SourceSetPacker packer(w, h, 2, 40);
    EXPECT_THROW(packer.pack(0, {px[0].data(), w - 1, h, stride, 4}), std::invalid_argument);
    EXPECT_THROW(packer.pack(0, {nullptr, w, h, stride, 4}), std::invalid_argument);
    EXPECT_THROW(packer.pack(2, stills[0]), std::invalid_argument);
    EXPECT_THROW(app::SourceSetPacker(w, h, 0, 40), std::invalid_argument);
}

}  // namespace
