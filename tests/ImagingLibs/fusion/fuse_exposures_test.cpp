#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fusion/fusion.h"
#include "tonemap/rgbe_encode.h"
#include "support/test_paths.h"
#include "synthetic_bracket.h"

namespace {

imageInfo info_for(int32_t w, int32_t h) {
    imageInfo info;
    init_image_info(&info);
    info.width = w;
    info.height = h;
    info.rowStrideIn = info.rowStrideOut = 3 * w;
    return info;
}

struct FusionRun {
    int32_t result;
    std::vector<uint8_t> picture;
    methodSettings settings;
};

struct RunOptions {
    int32_t threads = 4;
    bool carve = true;
    const char* source = nullptr;
    const char* weights = nullptr;
    const char* pyramid = nullptr;
    uint8_t* backup = nullptr;
};

// Fuses n shots of `images` (changed in place where the mode does so) with the given settings.
FusionRun fuse(std::vector<uint8_t>& images, int32_t n, int32_t w, int32_t h, methodSettings settings,
         const RunOptions& ro = {}) {
    imageInfo info = info_for(w, h);
    optimParam opt;
    init_optim_param(&opt);
    opt.nThreads = ro.threads;
    if (ro.source) {
        opt.useFiles = 1;
        opt.sourceFile = ro.source;
        opt.tempPath1 = ro.weights;
        opt.tempPath2 = ro.pyramid;
    }
    size_t bytes = 0;
    fusion_memory_needed(settings[9] == 1.0f ? 2 : 1, n, &info, 16, 16, &bytes);
    const size_t P = pyramid_size(w, h);
    std::vector<uint8_t> work(6 * P + bytes, 0);
    std::vector<int32_t> mask(n, -1);
    FusionRun r;
    r.result = fuse_exposures(&opt, {}, &settings, n, &info, 16, 16, 0, 0.0f, 0, ro.backup, images.data(), mask.data(),
                              nullptr, ro.carve ? bytes : 0, work.data());
    r.picture.assign(work.begin(), work.begin() + static_cast<size_t>(w) * h * 3);
    r.settings = settings;
    return r;
}

methodSettings defaults(int32_t method) {
    methodSettings s;
    default_method_settings(method, &s);
    return s;
}

off_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(FuseExposures, MemoryNeededForBothFusionMethods) {
    imageInfo info = info_for(4, 4);
    size_t bytes = 0;
    EXPECT_EQ(fusion_memory_needed(1, 3, &info, 16, 16, &bytes), 1);
    EXPECT_EQ(bytes, 256u);
    EXPECT_EQ(fusion_memory_needed(2, 3, &info, 16, 16, &bytes), 1);
    EXPECT_EQ(bytes, 912u);
    bytes = 77;
    EXPECT_EQ(fusion_memory_needed(3, 3, &info, 16, 16, &bytes), -1);
    EXPECT_EQ(bytes, 77u);
}

TEST(FuseExposures, UniformBracketGivesAUniformPicture) {
    const int32_t w = 48, h = 32;
    std::vector<uint8_t> images(3 * w * h * 3, 120);
    const FusionRun r = fuse(images, 3, w, h, defaults(10));
    EXPECT_EQ(r.result, h);
    for (uint8_t v : r.picture) ASSERT_NEAR(v, 120, 2);
}

// Thread counts and where the accumulator and weights live do not change a single byte. The larger bracket's
// stages are big enough to be split over the workers, several of them in one hand-over.
TEST(FuseExposures, ThreadsAndCarvingLeaveTheResultUnchanged) {
    for (const auto& [w, h] : {std::pair{61, 45}, std::pair{301, 203}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.2, 1.0, 5.0});
        for (int32_t method : {10, 15}) {
            std::vector<uint8_t> images = set;
            const FusionRun one = fuse(images, 3, w, h, defaults(method), {.threads = 1});
            ASSERT_GT(one.result, 0);
            for (const int32_t threads : {3, 8}) {
                images = set;
                EXPECT_EQ(fuse(images, 3, w, h, defaults(method), {.threads = threads}).picture, one.picture)
                    << method << ", " << threads << " threads";
            }
            images = set;
            EXPECT_EQ(fuse(images, 3, w, h, defaults(method), {.threads = 2, .carve = false}).picture, one.picture)
                << method;
        }
    }
}

TEST(FuseExposures, FileModeMatchesMemoryModeByteForByte) {
    const int32_t w = 64, h = 48;  // 6 x P fits in the 3-shot images buffer exactly
    const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
    std::vector<uint8_t> images = set;
    const FusionRun memory = fuse(images, 3, w, h, defaults(10));
    ASSERT_EQ(images, set);

    vb::test::TempDir dir;
    const std::string src = dir.file("src"), poids = dir.file("poids"), pyr = dir.file("pyr");
    const FusionRun file = fuse(images, 3, w, h, defaults(10), {.source = src.c_str(), .weights = poids.c_str(), .pyramid = pyr.c_str()});
    EXPECT_EQ(file.result, h);
    EXPECT_EQ(file.picture, memory.picture);
    EXPECT_NE(images, set);  // out of core reuses the images buffer
    EXPECT_EQ(file_size(src), 3 * w * h * 3);
    EXPECT_EQ(file_size(poids), 3 * w * h * 2);
    EXPECT_EQ(file_size(pyr), static_cast<off_t>(pyramid_size(w, h)) * 2);
}

// In memory, several shots are in flight at once, each accumulator level still taking them in order; out of core
// they go one at a time. Brackets of more shots than fit in flight make later shots wait for room, and the
// smallest sizes have one band level or none.
TEST(FuseExposures, ShotsInFlightTogetherGiveTheOneAtATimeBytes) {
    const std::vector<double> exposures{0.1, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0};
    for (const auto& [w, h] : {std::pair{301, 203}, std::pair{64, 48}, std::pair{7, 5}, std::pair{3, 3}}) {
        for (const int32_t n : {4, 7}) {  // three shots are too few to go out of core at most sizes
            SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << n << " shots");
            const std::vector<double> some(exposures.begin(), exposures.begin() + n);
            const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, some);
            std::vector<uint8_t> images = set;
            vb::test::TempDir dir;
            const std::string src = dir.file("src"), poids = dir.file("poids"), pyr = dir.file("pyr");
            const FusionRun file = fuse(images, n, w, h, defaults(10),
                                        {.source = src.c_str(), .weights = poids.c_str(), .pyramid = pyr.c_str()});
            ASSERT_EQ(file.result, h);
            ASSERT_GT(file_size(pyr), 0);  // it did run out of core
            for (const int32_t threads : {1, 8}) {
                images = set;
                EXPECT_EQ(fuse(images, n, w, h, defaults(10), {.threads = threads}).picture, file.picture)
                    << threads << " threads";
            }
        }
    }
}

TEST(FuseExposures, FileModeFallsBackToMemoryWhenItCannotWork) {
    vb::test::TempDir dir;
    const std::string src = dir.file("src"), poids = dir.file("poids"), pyr = dir.file("pyr");
    // An odd pixel count makes the accumulator 3 bytes larger than the images buffer.
    {
        const int32_t w = 63, h = 47;
        const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
        std::vector<uint8_t> images = set;
        const FusionRun memory = fuse(images, 3, w, h, defaults(10));
        const FusionRun file = fuse(images, 3, w, h, defaults(10), {.source = src.c_str(), .weights = poids.c_str(), .pyramid = pyr.c_str()});
        EXPECT_EQ(file.picture, memory.picture);
        EXPECT_EQ(images, set);
        EXPECT_EQ(file_size(src), -1);
    }
    // A temp path that cannot be opened (a folder).
    {
        const int32_t w = 64, h = 48;
        const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
        std::vector<uint8_t> images = set;
        const FusionRun memory = fuse(images, 3, w, h, defaults(10));
        const FusionRun file = fuse(images, 3, w, h, defaults(10), {.source = src.c_str(), .weights = dir.path().c_str(), .pyramid = pyr.c_str()});
        EXPECT_EQ(file.picture, memory.picture);
        EXPECT_EQ(images, set);
    }
}

TEST(FuseExposures, TwoStageRestoresSettingsAndSourceSetAndClearsItsFlag) {
    const int32_t w = 64, h = 48;
    const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.2, 1.0, 5.0});
    methodSettings s = defaults(15);
    s[0] = 0;
    s[1] = -0.5f;
    s[2] = 5;
    std::vector<uint8_t> images = set;
    std::vector<uint8_t> backup(static_cast<size_t>(w) * h * 6);
    const FusionRun r = fuse(images, 3, w, h, s, {.backup = backup.data()});
    EXPECT_EQ(r.result, h);
    EXPECT_EQ(images, set);
    EXPECT_FLOAT_EQ(r.settings[1], -0.5f);
    EXPECT_EQ(r.settings[2], 0.0f);
    EXPECT_EQ(r.settings[0], 0.0f);
    EXPECT_EQ(r.settings[10], 5.625f);
    EXPECT_EQ(r.settings[18], 1.0f);
    EXPECT_EQ(fusion_two_stage_mode(), 0);

    // Without a backup the first two slots keep the first result and the brightened darkest shot.
    const FusionRun bare = fuse(images, 3, w, h, s);
    EXPECT_EQ(bare.picture, r.picture);
    EXPECT_NE(std::vector<uint8_t>(images.begin(), images.begin() + 2 * w * h * 3),
              std::vector<uint8_t>(set.begin(), set.begin() + 2 * w * h * 3));
    EXPECT_TRUE(std::equal(images.begin() + 2 * w * h * 3, images.end(), set.begin() + 2 * w * h * 3));
}

// With a backup the second pass makes its pair there and takes it as its scratch: the shots are never
// written, so they may sit in read-only memory (a write would fault), and the picture is the one the run that
// borrows the first two shots gives.
TEST(FuseExposures, TwoStageWithABackupNeverWritesTheShots) {
    const int32_t w = 96, h = 64;
    const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.2, 1.0, 5.0});
    void* map = mmap(nullptr, set.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::copy(set.begin(), set.end(), static_cast<uint8_t*>(map));
    ASSERT_EQ(mprotect(map, set.size(), PROT_READ), 0);
    for (const int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::vector<uint8_t> borrowed = set;
        const FusionRun bare = fuse(borrowed, 3, w, h, defaults(15), {.threads = threads});
        imageInfo info = info_for(w, h);
        optimParam opt;
        init_optim_param(&opt);
        opt.nThreads = threads;
        methodSettings s = defaults(15);
        size_t bytes = 0;
        fusion_memory_needed(2, 3, &info, 16, 16, &bytes);
        std::vector<uint8_t> work(6 * pyramid_size(w, h) + bytes), backup(static_cast<size_t>(w) * h * 6);
        std::vector<int32_t> mask(3, -1);
        ASSERT_EQ(fuse_exposures(&opt, {}, &s, 3, &info, 16, 16, 0, 0.0f, 0, backup.data(), static_cast<uint8_t*>(map),
                                 mask.data(), nullptr, bytes, work.data()),
                  h);
        EXPECT_TRUE(std::equal(bare.picture.begin(), bare.picture.end(), work.begin()));
    }
    munmap(map, set.size());
}

// While the call runs, the caller's settings keep the values it passed (the stages work on the call's own
// copy); the final state reaches them when the call returns.
TEST(FuseExposures, TheCallersSettingsStayAsGivenWhileTheCallRuns) {
    const int32_t w = 40, h = 32;
    const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
    for (const int32_t method : {10, 15}) {
        std::vector<uint8_t> images = set;
        imageInfo info = info_for(w, h);
        optimParam opt;
        init_optim_param(&opt);
        opt.nThreads = 2;
        methodSettings s = defaults(method);
        s[2] = 5;
        const methodSettings given = s;
        size_t bytes = 0;
        fusion_memory_needed(method == 15 ? 2 : 1, 3, &info, 16, 16, &bytes);
        std::vector<uint8_t> work(6 * pyramid_size(w, h) + bytes), backup(static_cast<size_t>(w) * h * 6);
        int32_t reports = 0, changed = 0;
        ASSERT_GT(fuse_exposures(&opt,
                                 [&](int32_t*, float) {
                                     ++reports;
                                     changed += !std::equal(s.slot, s.slot + 20, given.slot);
                                 },
                                 &s, 3, &info, 16, 16, 0, 0, 0, backup.data(), images.data(), nullptr, nullptr, bytes,
                                 work.data()),
                  0);
        EXPECT_GT(reports, 3) << method;
        EXPECT_EQ(changed, 0) << method;
        if (method == 15) {
            EXPECT_EQ(s[2], 0.0f);  // the final state, as before
            EXPECT_EQ(s[10], 5.625f);
        }
    }
}

// Progress: the first share after the weights (0.3; 0.1 for RGBE rows), then one report per shot up to
// 1 - 0.2; the two-stage variant fits its first pass into 0.4 (shares x 0.4, tail 0.08).
TEST(FuseExposures, ProgressFractionsOfTheWeightsAndEachShot) {
    const int32_t w = 40, h = 32;
    const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
    struct Case {
        int32_t method;
        std::vector<float> first;
    } cases[] = {
        {10, {0.3f, 0.3f + 0.5f / 3, 0.3f + 1.0f / 3, 0.8f}},
        {15, {0.12f, 0.12f + 0.2f / 3, 0.12f + 0.4f / 3, 0.32f}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> images = set;
        imageInfo info = info_for(w, h);
        optimParam opt;
        init_optim_param(&opt);
        opt.nThreads = 2;
        methodSettings s = defaults(c.method);
        size_t bytes = 0;
        fusion_memory_needed(c.method == 15 ? 2 : 1, 3, &info, 16, 16, &bytes);
        std::vector<uint8_t> work(6 * pyramid_size(w, h) + bytes), backup(static_cast<size_t>(w) * h * 6);
        std::vector<float> fractions;
        ASSERT_GT(fuse_exposures(&opt, [&](int32_t*, float f) { fractions.push_back(f); }, &s, 3, &info, 16, 16, 0, 0,
                                 0, backup.data(), images.data(), nullptr, nullptr, bytes, work.data()),
                  0);
        ASSERT_GE(fractions.size(), c.first.size()) << c.method;
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_FLOAT_EQ(fractions[i], c.first[i]) << c.method << " " << i;
        for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]) << c.method << " " << i;
    }
}

// On pictures too small for the second stage to measure a luma band, the two-stage fusion gives its first
// pass's picture (which, without a backup, it also leaves in the first image slot) instead of a black one.
TEST(FuseExposures, TwoStageOnTinyPicturesGivesTheFirstPassPicture) {
    for (int32_t side : {2, 4, 5, 7, 8}) {
        SCOPED_TRACE(side);
        std::vector<uint8_t> images = vb::fusiontest::synthetic_bracket(side, side + 1, {0.5, 1.0, 2.0});
        const FusionRun r = fuse(images, 3, side, side + 1, defaults(15), {.threads = 2});
        ASSERT_GT(r.result, 0);
        const std::vector<uint8_t> firstPass(images.begin(), images.begin() + r.picture.size());
        if (side < 8) {
            EXPECT_EQ(r.picture, firstPass);
        }
        double mean = 0, firstMean = 0;
        for (size_t i = 0; i < r.picture.size(); ++i) mean += r.picture[i], firstMean += firstPass[i];
        EXPECT_GT(mean, firstMean * 0.5);
    }
}

// 16-bit shots and pictures: memory and out-of-core agree, and both stay close to the 8-bit fusion.
TEST(FuseExposures, SixteenBitShotsInMemoryAndOutOfCore) {
    const int32_t w = 40, h = 30;
    const std::vector<uint8_t> set8 = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
    std::vector<uint8_t> images8 = set8;
    const FusionRun eight = fuse(images8, 3, w, h, defaults(10));

    vb::test::TempDir dir;
    const std::string src = dir.file("src"), poids = dir.file("poids"), pyr = dir.file("pyr");
    std::vector<uint16_t> pictures[2];
    for (int mode = 0; mode < 2; ++mode) {
        std::vector<uint16_t> shots(set8.size());
        for (size_t i = 0; i < set8.size(); ++i) shots[i] = static_cast<uint16_t>(set8[i] * 257);
        imageInfo info = info_for(w, h);
        info.bitsPerSample = info.bitsPerSampleOut = 16;
        optimParam opt;
        init_optim_param(&opt);
        opt.nThreads = 3;
        if (mode == 1) {
            opt.useFiles = 1;
            opt.sourceFile = src.c_str();
            opt.tempPath1 = poids.c_str();
            opt.tempPath2 = pyr.c_str();
        }
        size_t bytes = 0;
        fusion_memory_needed(1, 3, &info, 16, 16, &bytes);
        std::vector<uint8_t> work(6 * pyramid_size(w, h) + bytes);
        methodSettings s = defaults(10);
        ASSERT_EQ(fuse_exposures(&opt, {}, &s, 3, &info, 16, 16, 0, 0, 0, nullptr,
                                 reinterpret_cast<uint8_t*>(shots.data()), nullptr, nullptr, bytes, work.data()),
                  h);
        const uint16_t* out = reinterpret_cast<const uint16_t*>(work.data());
        pictures[mode].assign(out, out + w * h * 3);
    }
    EXPECT_EQ(pictures[1], pictures[0]);
    EXPECT_GT(file_size(src), 0);
    for (size_t i = 0; i < pictures[0].size(); ++i) ASSERT_NEAR(pictures[0][i] >> 8, eight.picture[i], 3) << i;
}

// Planar RGBE rows of a bracket: each shot's 8-bit samples as linear values v / 255, exposure by exposure.
std::vector<uint8_t> rgbe_bracket(const std::vector<uint8_t>& set8, int32_t n, int32_t w, int32_t h) {
    std::vector<uint8_t> rows(static_cast<size_t>(n) * w * h * 4);
    for (int32_t r = 0; r < n * h; ++r)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = &set8[(static_cast<size_t>(r) * w + x) * 3];
            uint8_t* R = &rows[static_cast<size_t>(r) * w * 4];
            tonemap_detail::encode_rgbe(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, R + x, R + w + x, R + 2 * w + x,
                                        R + 3 * w + x);
        }
    return rows;
}

// Luminance of pixel (x, y) of RGBE rows of width w.
float rgbe_luminance(const uint8_t* rows, int32_t w, int32_t x, int32_t y) {
    static const std::vector<float> table = [] {
        std::vector<float> t(256);
        rgbe_exponent_table(t.data(), -8);
        return t;
    }();
    float r, g, b;
    rgbe_to_float(rows + static_cast<size_t>(y) * w * 4, table.data(), w, 2 * w, 3 * w, x, &r, &g, &b);
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

// RGBE shots fuse into RGBE rows: a uniform bracket keeps its value, and a real one lands between its darkest
// and its brightest shot, with both fusion methods.
TEST(FuseExposures, RgbeShotsFuseIntoRgbeRows) {
    const auto luminance = rgbe_luminance;
    for (int32_t method : {10, 15}) {
        SCOPED_TRACE(method);
        for (bool uniform : {true, false}) {
            const int32_t w = 48, h = 40;
            std::vector<uint8_t> set8 = uniform ? std::vector<uint8_t>(static_cast<size_t>(3) * w * h * 3, 128)
                                                : vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
            std::vector<uint8_t> shots = rgbe_bracket(set8, 3, w, h);
            imageInfo info = info_for(w, h);
            info.bitsPerSample = info.bitsPerSampleOut = 32;
            optimParam opt;
            init_optim_param(&opt);
            opt.nThreads = 2;
            methodSettings s = defaults(method);
            size_t bytes = 0;
            fusion_memory_needed(method == 15 ? 2 : 1, 3, &info, 16, 32, &bytes);
            std::vector<uint8_t> work(6 * pyramid_size(w, h) + bytes);
            std::vector<float> fractions;
            ASSERT_EQ(fuse_exposures(&opt, [&](int32_t*, float f) { fractions.push_back(f); }, &s, 3, &info, 16, 32,
                                     0, 0, 0, nullptr, shots.data(), nullptr, nullptr, bytes, work.data()),
                      h);
            ASSERT_FALSE(fractions.empty());
            EXPECT_FLOAT_EQ(fractions.front(), method == 15 ? 0.04f : 0.1f);  // the RGBE route's first share
            double worst = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const float v = luminance(work.data(), w, x, y);
                    if (uniform) {
                        worst = std::max(worst, std::fabs(v - 128.0 / 255.0));
                        continue;
                    }
                    float lo = 1e9f, hi = 0;
                    for (int32_t k = 0; k < 3; ++k) {
                        const uint8_t* p = &set8[((static_cast<size_t>(k) * h + y) * w + x) * 3];
                        const float l = (0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]) / 255.0f;
                        lo = std::min(lo, l), hi = std::max(hi, l);
                    }
                    worst = std::max(worst, std::max(0.0, lo - 0.05 - v) + std::max(0.0, v - hi - 0.05));
                }
            EXPECT_LT(worst, uniform ? 0.01 : 1e-9) << (uniform ? "uniform" : "bracket");
        }
    }
}

// 8-bit shots into RGBE rows, against the fusion's steps run one by one: the weights on the linear curve, a
// pyramid of 6 levels at 640 x 480 (7 for 8- and 16-bit pictures), the collapse finished on the 16-bit scale
// and each pixel encoded with 65535 as 1.0.
TEST(FuseExposures, EightBitShotsIntoRgbeRowsAreTheStepsOnePyramidLevelShorter) {
    const int32_t w = 640, h = 480, n = 3;
    const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
    const size_t P = pyramid_size(w, h), pixels = static_cast<size_t>(w) * h;

    // The steps, single-threaded, with L levels.
    auto steps = [&](int32_t L) {
        methodSettings s = defaults(10);
        std::vector<uint16_t> weights((n - 1) * pixels + P), pyramid(P), shot(P * 3), acc(P * 3, 0),
            picture(pixels * 3);
        int32_t darkest = 0;
        EXPECT_GT(compute_fusion_weights(1, &s, n, w, h, 3, 8, 16, /*linearCurve=*/1, 0, 0, nullptr, nullptr,
                                         set.data(), nullptr, nullptr, 0, &darkest, weights.data()),
                  0);
        size_t bandSamples = 0;
        for (int32_t k = 0, lw = w, lh = h; k < L; ++k, lw = (lw + 1) / 2, lh = (lh + 1) / 2)
            bandSamples += static_cast<size_t>(lw) * lh * 3;
        std::fill(acc.begin(), acc.begin() + bandSamples, uint16_t{32767});
        for (int32_t i = n - 1; i >= 0; --i) {
            std::copy_n(weights.begin() + i * pixels, pixels, pyramid.begin());
            build_weight_pyramid(L, w, h, 16, 0, pyramid.data());
            for (size_t k = 0; k < pixels * 3; ++k) shot[k] = static_cast<uint16_t>(set[i * pixels * 3 + k] << 7);
            EXPECT_GT(accumulate_image(L, w, h, 3, 16, 16, 0, pyramid.data(), nullptr, nullptr, shot.data(),
                                       acc.data()),
                      0);
        }
        EXPECT_EQ(collapse_and_finish(&s, L, w, h, 3, 16, 16, w * 3, 0, 0, acc.data(), picture.data()), h);
        std::vector<uint8_t> rows(pixels * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t* p = &picture[(static_cast<size_t>(y) * w + x) * 3];
                uint8_t* R = &rows[static_cast<size_t>(y) * w * 4];
                tonemap_detail::encode_rgbe(p[0] / 65535.0f, p[1] / 65535.0f, p[2] / 65535.0f, R + x, R + w + x,
                                            R + 2 * w + x, R + 3 * w + x);
            }
        return rows;
    };

    std::vector<uint8_t> images = set;
    imageInfo info = info_for(w, h);
    info.bitsPerSampleOut = 32;
    optimParam opt;
    init_optim_param(&opt);
    opt.nThreads = 4;
    methodSettings s = defaults(10);
    size_t bytes = 0;
    fusion_memory_needed(1, n, &info, 16, 16, &bytes);
    std::vector<uint8_t> work(6 * P + bytes);
    std::vector<float> fractions;
    ASSERT_EQ(fuse_exposures(&opt, [&](int32_t*, float f) { fractions.push_back(f); }, &s, n, &info, 16, 16, 0, 0, 0,
                             nullptr, images.data(), nullptr, nullptr, bytes, work.data()),
              h);
    const std::vector<uint8_t> rows(work.begin(), work.begin() + pixels * 4);
    EXPECT_TRUE(rows == steps(6));
    EXPECT_FALSE(rows == steps(7));
    EXPECT_EQ(images, set);
    // 0.1 after the weights, then one report per shot up to 0.8.
    EXPECT_EQ(fractions, (std::vector<float>{0.1f, 0.1f + 0.7f / 3, 0.1f + 1.4f / 3, 0.8f}));
}

// 8- and 16-bit shots into RGBE rows on every road: in memory and out of core alike (byte for byte), and with the
// two-stage variant blending its second pass into them; a uniform bracket of 128 (32896 at 16 bits) comes out at
// 0.5 in every pixel, within the mantissas' precision.
TEST(FuseExposures, ShotsIntoRgbeRowsOnEveryRoad) {
    const int32_t w = 48, h = 40, n = 3;
    const size_t pixels = static_cast<size_t>(w) * h;
    vb::test::TempDir dir;
    const std::string src = dir.file("src"), poids = dir.file("poids"), pyr = dir.file("pyr");
    struct Case {
        int32_t method, bitsIn;
        bool files;
        float firstShare;
    } cases[] = {
        {10, 8, false, 0.1f}, {10, 8, true, 0.1f}, {10, 16, false, 0.1f}, {10, 16, true, 0.1f},
        {15, 8, false, 0.04f}, {15, 16, false, 0.04f},
    };
    for (bool uniform : {true, false}) {
        const std::vector<uint8_t> set8 = uniform ? std::vector<uint8_t>(n * pixels * 3, 128)
                                                  : vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
        std::vector<uint8_t> previous;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "method " << c.method << ", " << c.bitsIn << " bits"
                                            << (c.files ? ", temp files" : "") << (uniform ? ", uniform" : ""));
            std::vector<uint8_t> shots(set8.size() * c.bitsIn / 8);
            for (size_t i = 0; i < set8.size(); ++i) {
                if (c.bitsIn == 8)
                    shots[i] = set8[i];
                else
                    reinterpret_cast<uint16_t*>(shots.data())[i] = static_cast<uint16_t>(set8[i] * 257);
            }
            imageInfo info = info_for(w, h);
            info.bitsPerSample = c.bitsIn;
            info.bitsPerSampleOut = 32;
            optimParam opt;
            init_optim_param(&opt);
            opt.nThreads = 2;
            if (c.files) {
                opt.useFiles = 1;
                opt.sourceFile = src.c_str();
                opt.tempPath1 = poids.c_str();
                opt.tempPath2 = pyr.c_str();
            }
            methodSettings s = defaults(c.method);
            size_t bytes = 0;
            fusion_memory_needed(c.method == 15 ? 2 : 1, n, &info, 16, 16, &bytes);
            std::vector<uint8_t> work(6 * pyramid_size(w, h) + bytes), backup(pixels * 6);
            std::vector<float> fractions;
            ASSERT_EQ(fuse_exposures(&opt, [&](int32_t*, float f) { fractions.push_back(f); }, &s, n, &info, 16, 16, 0,
                                     0, 0, backup.data(), shots.data(), nullptr, nullptr, bytes, work.data()),
                      h);
            ASSERT_FALSE(fractions.empty());
            EXPECT_FLOAT_EQ(fractions.front(), c.firstShare);
            EXPECT_EQ(info.bitsPerSampleOut, 32);
            const std::vector<uint8_t> rows(work.begin(), work.begin() + pixels * 4);
            if (c.files) {
                EXPECT_TRUE(rows == previous) << "out of core differs from memory";
            }
            previous = rows;
            double worst = 0, sum = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const float v = rgbe_luminance(rows.data(), w, x, y);
                    worst = std::max(worst, std::fabs(v - (c.bitsIn == 8 ? 32768.0 : 32896.0) / 65535.0));
                    sum += v;
                    ASSERT_LE(v, 1.0f);
                }
            if (uniform && c.method == 10) {
                EXPECT_LT(worst, 1.0 / 256);  // the mantissas' step at 0.5
            }
            if (!uniform) {
                EXPECT_GT(sum / static_cast<double>(pixels), 0.1);
            }
        }
    }
}

TEST(FuseExposures, RejectsWhatItCannotFuse) {
    std::vector<uint8_t> images(3 * 8 * 8 * 4, 0);
    std::vector<uint8_t> work(4096);
    optimParam opt;
    init_optim_param(&opt);
    struct Case { int32_t n, w, h, bitsIn, bitsOut, weightBits, accumulatorBits, expected; } cases[] = {
        {3, 8, 8, 32, 8, 16, 16, -2},   // RGBE shots only into RGBE rows through the 32-bit request
        {3, 8, 8, 32, 32, 16, 16, -2},
        {3, 8, 8, 8, 32, 16, 32, -2},   // RGBE rows only from RGBE shots
        {3, 8, 8, 12, 8, 16, 16, -2},
        {0, 8, 8, 8, 8, 16, 16, -1},
        {3, 0, 8, 8, 8, 16, 16, -1},
        {3, 8, 8, 8, 8, 12, 16, -1},
    };
    for (const Case& c : cases) {
        imageInfo info = info_for(c.w, c.h);
        info.bitsPerSample = c.bitsIn;
        info.bitsPerSampleOut = c.bitsOut;
        methodSettings s = defaults(10);
        EXPECT_EQ(fuse_exposures(&opt, {}, &s, c.n, &info, c.weightBits, c.accumulatorBits, 0, 0, 0, nullptr,
                                 images.data(), nullptr, nullptr, 0, work.data()),
                  c.expected)
            << c.bitsIn << " " << c.bitsOut << " " << c.accumulatorBits;
    }
}

}  // namespace
