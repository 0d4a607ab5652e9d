// Method-1 driver: memory sizing, modes and size query, input checks, both routes and the file route.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "big_buffer.h"
#include "core/diagnostics.h"
#include "support/test_paths.h"
#include "tonemap/input_conversion.h"
#include "tonemap/pixel_ops.h"
#include "tonemap/tone_map_image.h"
#include "window_scene.h"

namespace {

using scene::rgbe_info;

struct Driver {
    imageInfo info;
    methodSettings s;
    optimParam o;
    lumStats stats{};
    float expTable[256];
    float lin[1];
    std::vector<uint8_t> input;
    std::vector<uint8_t> work;
    Driver(int w, int h, float smoothingMode = 1.0f) : info(rgbe_info(w, h)), input(scene::window_rgbe(w, h)) {
        default_method_settings(1, &s);
        s[16] = smoothingMode;
        init_optim_param(&o);
        o.nThreads = 1;
        rgbe_exponent_table(expTable, -8);
        gamma_lut(0, 1, lin);
    }
    int32_t run(const progressCallback& cb = {}, bool withInput = true) {
        uint64_t size = 0;
        tone_map_memory_needed(0, &info, &s, nullptr, &size);
        work.assign(size, 0);
        stats = lumStats{};
        return tone_map_image(0, &info, &o, &s, &stats, expTable, lin, cb, withInput ? input.data() : nullptr,
                              work.data());
    }
};

TEST(Method1Driver, MemoryNeeded) {
    methodSettings s;
    default_method_settings(1, &s);
    struct Case {
        int w, h;
        uint64_t work;
        int levels;
    } cases[] = {{1024, 768, 8388576, 5}, {1616, 1080, 18617168, 5}};
    for (const Case& c : cases) {
        imageInfo info = rgbe_info(c.w, c.h);
        uint64_t rp[2] = {0, 0}, work = 0;
        EXPECT_EQ(tone_map_memory_needed(0, &info, &s, rp, &work), c.levels) << c.w;
        EXPECT_EQ(work, c.work) << c.w;
        EXPECT_GE(rp[0], 4ull * c.w * c.h);
    }
    // Tiny images still get one level.
    imageInfo tiny = rgbe_info(12, 10);
    EXPECT_EQ(tone_map_memory_needed(0, &tiny, &s, nullptr, nullptr), 1);
}

TEST(Method1Driver, SizeQueryAndPrePassDecision) {
    for (auto [mode16, nSizes, rw, rh] : {std::tuple{0.0f, 4, 500, 375}, {2.0f, 3, 1000, 750}}) {
        Driver d(10, 10, mode16);
        d.info = rgbe_info(4000, 3000);
        d.o.mode = 9;
        std::vector<uint8_t> work(16, 0);
        EXPECT_EQ(tone_map_image(0, &d.info, &d.o, &d.s, &d.stats, d.expTable, d.lin, {}, d.input.data(), work.data()),
                  nSizes);
        int32_t size[2];
        std::memcpy(size, work.data(), sizeof size);
        EXPECT_EQ(size[0], rw);
        EXPECT_EQ(size[1], rh);
    }
    // SmoothingMode exactly 1 always runs as mode 0.
    Driver d(40, 30, 1.0f);
    d.o.mode = 9;
    EXPECT_GE(d.run(), 0);
    EXPECT_EQ(d.o.mode, 0);

    // Measure 510: the request for a pre-pass is dropped; measure 600: the pre-pass runs and warm-starts.
    Driver small(500, 680, 0.0f);
    small.o.mode = 1;
    EXPECT_GE(small.run(), 0);
    EXPECT_EQ(small.o.mode, 0);
    Driver big(600, 800, 0.0f);
    big.o.mode = 1;
    EXPECT_GE(big.run(), 0);
    EXPECT_EQ(big.o.mode, 1);
}

TEST(Method1Driver, InputChecks) {
    Driver d(32, 24);
    std::vector<uint8_t> work(1 << 20);
    auto call = [&](const char* source, void* w) {
        d.o.sourceFile = source;
        return tone_map_image(0, &d.info, &d.o, &d.s, &d.stats, d.expTable, d.lin, {}, nullptr, w);
    };
    EXPECT_EQ(call(nullptr, work.data()), -10);
    EXPECT_EQ(call("/tmp/picture.Hdr", work.data()), -11);
    EXPECT_EQ(call("/tmp/picture", work.data()), -11);
    EXPECT_LT(call("/nonexistent/picture.hdr", work.data()), -100);  // accepted name, reader fails
    EXPECT_LT(call("/nonexistent/picture.HDR", work.data()), -100);
    d.o.sourceFile = nullptr;
    EXPECT_EQ(tone_map_image(0, &d.info, &d.o, &d.s, &d.stats, d.expTable, d.lin, {}, d.input.data(), nullptr), -400);

    // Under 10 px every stage would run on unset memory: a clear error instead.
    Driver tiny(9, 40);
    EXPECT_EQ(tiny.run(), -3);
}

// A Radiance file read for the pre-pass in memory needs room for two input images in the work buffer; the
// driver refuses before reading when the caller's layout makes the input larger than that.
TEST(Method1Driver, FileInputWithoutRoomForTheReadIsRefused) {
    Driver d(64, 48, 0.0f);
    d.info.formatVariant = 10;
    d.info.rowStrideIn = 4 * 64;  // 16 bytes a pixel: more than the pyramid the work buffer is sized by
    d.o.mode = 1;
    d.o.sourceFile = "/nonexistent/never-read.hdr";
    testing::internal::CaptureStdout();
    EXPECT_EQ(d.run({}, false), -12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "work has 65520 bytes allocated, which is less than twice the size of the input image 49152\n");
}

// The engines' messages go through the diagnostics sink: a program that sets one sees them there, and nothing
// reaches the standard streams.
std::vector<std::pair<imaging_core::Stream, std::string>> g_messages;
TEST(Method1Driver, MessagesGoThroughTheDiagnosticsSink) {
    g_messages.clear();
    imaging_core::set_diagnostic_sink(
        [](imaging_core::Stream stream, const char* text) { g_messages.emplace_back(stream, text); });
    Driver d(32, 24);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    d.o.sourceFile = nullptr;
    const int32_t noInput = d.run({}, false);
    d.o.sourceFile = "/nonexistent/picture.hdr";
    const int32_t noFile = d.run({}, false);
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    imaging_core::set_diagnostic_sink(nullptr);
    EXPECT_EQ(noInput, -10);
    EXPECT_LT(noFile, -100);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].first, imaging_core::Stream::Output);
    EXPECT_EQ(g_messages[0].second, "Input buffer is null and optimParam.sourceFile null as well\n");
    EXPECT_EQ(g_messages[1].first, imaging_core::Stream::Error);  // the Radiance reader's own
    EXPECT_EQ(g_messages[1].second.rfind("qv_io_read_rgbe - could not open", 0), 0u);
}

// Out of core, the multigrid's divergence goes to tempPath1: no file is -150, a short write -151.
TEST(Method1Driver, DivergenceFileErrors) {
    vb::test::TempDir dir;
    const std::string pixels = dir.file("pixels"), logLuminance = dir.file("log-luminance");
    struct Case {
        const char* tempPath1;
        int32_t code;
        const char* message;
    } cases[] = {
        {nullptr, -150, "can not open temporary file iofpTempPath1"},
        {"/nonexistent/divergence", -150, "can not open temporary file iofpTempPath1"},
        {"/dev/full", -151, "could not write to temporary file iofpTempPath1"},
    };
    for (const Case& c : cases) {
        Driver d(96, 80, 0.0f);  // 30 KB of divergence: more than one stdio buffer, so /dev/full shows
        d.o.useFiles = 1;
        d.o.pixelFile = pixels.c_str();
        d.o.tempPath1 = c.tempPath1;
        d.o.tempPath2 = logLuminance.c_str();
        testing::internal::CaptureStdout();
        const int32_t rc = d.run();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(rc, c.code) << c.message;
    }
    // The pixel file is written by the driver itself; one it cannot create is -13.
    Driver d(32, 24, 0.0f);
    d.o.useFiles = 1;
    d.o.pixelFile = "/nonexistent/pixels";
    EXPECT_EQ(d.run(), -13);
}

// Every big allocation of both routes may fail: the call ends with a negative code (-4 in the stages, -304
// for the luminance copy) and never crashes; with enough memory it succeeds.
TEST(Method1Driver, EveryAllocationFailureEndsTheCallCleanly) {
    for (float route : {0.0f, 1.0f}) {
        std::vector<int32_t> codes;
        for (int64_t allowed = 0; allowed < 64; ++allowed) {
            Driver d(48, 40, route);
            tonemap_detail::set_big_alloc_failure_after(allowed);
            const int32_t rc = d.run();
            tonemap_detail::set_big_alloc_failure_after(-1);
            codes.push_back(rc);
            if (rc >= 0) break;
        }
        SCOPED_TRACE(route);
        ASSERT_GE(codes.back(), 0);
        ASSERT_GE(codes.size(), 2u);
        for (size_t i = 0; i + 1 < codes.size(); ++i) EXPECT_TRUE(codes[i] == -4 || codes[i] == -304) << codes[i];
        EXPECT_EQ(codes[codes.size() - 2], -304);  // the last allocation is the luminance copy
    }
}

TEST(Method1Driver, BothRoutesKeepDetailInRoomAndWindow) {
    for (float mode16 : {1.0f, 0.0f}) {
        Driver d(320, 240, mode16);
        std::vector<float> fractions;
        ASSERT_GE(d.run([&](int32_t*, float f) { fractions.push_back(f); }), 0) << mode16;
        const scene::RegionStats room = scene::region(d.work.data(), 320, 240, false);
        const scene::RegionStats window = scene::region(d.work.data(), 320, 240, true);
        EXPECT_GT(room.mean, 15.0) << mode16;
        EXPECT_LT(window.mean, 245.0) << mode16;
        EXPECT_GT(room.localContrast, 2.0) << mode16;
        EXPECT_GT(window.localContrast, 2.0) << mode16;
        ASSERT_FALSE(fractions.empty());
        EXPECT_EQ(fractions.back(), 1.0f);
        for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]) << i;
    }
}

TEST(Method1Driver, TinyImagesStillSolveAndNegativeModeMeansMultigrid) {
    // 64 x 48 on the tm20 route has one level: it must still be integrated, not exponentiate the divergence
    // (which would give an edge picture with room and window the same grey).
    Driver d(64, 48, 1.0f);
    ASSERT_GE(d.run(), 0);
    double inside = 0, outside = 0;
    int nIn = 0, nOut = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* p = d.work.data() + 3 * (y * 64 + x);
            const double luma = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
            if (scene::in_window(x - 2, y - 2, 64, 48) && scene::in_window(x + 2, y + 2, 64, 48))
                inside += luma, ++nIn;
            else if (x < 25)
                outside += luma, ++nOut;
        }
    ASSERT_GT(nIn, 0);
    EXPECT_GT(inside / nIn, outside / nOut + 40);

    Driver neg(80, 60, -1.0f), zero(80, 60, 0.0f);
    ASSERT_GE(neg.run(), 0);
    ASSERT_GE(zero.run(), 0);
    EXPECT_EQ(0, std::memcmp(neg.work.data(), zero.work.data(), 3 * 80 * 60));
}

TEST(Method1Driver, FileRouteMatchesMemory) {
    for (float mode16 : {0.0f, 1.0f}) {
        Driver mem(96, 80, mode16);
        ASSERT_GE(mem.run(), 0);
        Driver file(96, 80, mode16);
        vb::test::TempDir dir;
        std::string paths[6];
        for (int i = 0; i < 6; ++i) paths[i] = dir.file("t" + std::to_string(i));
        file.o.useFiles = 1;
        file.o.pixelFile = paths[0].c_str();
        file.o.tempPath1 = paths[1].c_str();
        file.o.tempPath2 = paths[2].c_str();
        file.o.tempPath3 = paths[3].c_str();
        file.o.tempPath4 = paths[4].c_str();
        file.o.tempPath5 = paths[5].c_str();
        ASSERT_GE(file.run(), 0) << mode16;
        const size_t n = 3 * 96 * 80;
        int worst = 0;
        for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(file.work[i] - mem.work[i]));
        EXPECT_EQ(worst, 0) << mode16;
    }
    Driver noPixels(32, 24, 0.0f);
    noPixels.o.useFiles = 1;
    EXPECT_EQ(noPixels.run(), -13);
}

}  // namespace

namespace {

// A Radiance file named in sourceFile gives the same picture as its pixels handed over in a buffer,
// with the pre-pass in memory and out of core.
TEST(Method1Driver, RadianceFileInputEqualsBufferInput) {
    using Own = vb::test::OwnRadiance;
    const auto file = vb::test::testdata(Own::path);
    if (!file) VB_SKIP_WITHOUT_TESTDATA();
    const int w = Own::width, h = Own::height;
    std::vector<uint8_t> pixels(4ull * w * h);
    ASSERT_EQ(qv_io_read_rgbe(w, h, file->c_str(), pixels.data()), h);
    vb::test::TempDir dir;
    std::string paths[6];
    for (int i = 0; i < 6; ++i) paths[i] = dir.file("t" + std::to_string(i));
    for (auto [mode, files] : {std::pair{1, 0}, std::pair{0, 1}}) {
        std::vector<uint8_t> out[2];
        for (int viaFile : {0, 1}) {
            Driver d(10, 10, 0.0f);
            d.info = rgbe_info(w, h);
            d.input = pixels;
            d.o.mode = mode;
            d.o.useFiles = files;
            d.o.pixelFile = paths[0].c_str();
            d.o.tempPath1 = paths[1].c_str();
            d.o.tempPath2 = paths[2].c_str();
            d.o.tempPath3 = paths[3].c_str();
            d.o.sourceFile = viaFile ? file->c_str() : nullptr;
            ASSERT_EQ(d.run({}, !viaFile), h) << mode << files << viaFile;
            out[viaFile].assign(d.work.begin(), d.work.begin() + 3ull * w * h);
        }
        EXPECT_EQ(out[0], out[1]) << "mode " << mode << " files " << files;
    }
}

}  // namespace
