#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "fusion/fusion.h"
#include "in_memory.h"
#include "pyramid_levels.h"
#include "row_bands.h"

namespace {

// Sets the process-wide two-stage flag for one test.
struct TwoStageFlag {
    explicit TwoStageFlag(int32_t on) { set_fusion_two_stage_mode(on); }
    ~TwoStageFlag() { set_fusion_two_stage_mode(0); }
};

// Two w x h grey images with their 8-bit pyramids and flat 15-bit weight pyramids.
struct BandFixture {
    int32_t w, h, levels;
    size_t P;
    std::vector<uint8_t> images;
    std::vector<int16_t> weights;
    BandFixture(int32_t width, int32_t height, int32_t lv, uint8_t grey0, uint8_t grey1)
        : w(width), h(height), levels(lv), P(pyramid_size(width, height)), images(2 * P * 3, 0), weights(2 * P) {
        std::fill(images.begin(), images.begin() + w * h * 3, grey0);
        std::fill(images.begin() + P * 3, images.begin() + P * 3 + w * h * 3, grey1);
        std::fill(weights.begin(), weights.begin() + P, int16_t{8192});
        std::fill(weights.begin() + P, weights.end(), int16_t{24575});
    }
    void set1(int32_t x, int32_t y, uint8_t v) {
        for (int s = 0; s < 3; ++s) images[P * 3 + (static_cast<size_t>(y) * w + x) * 3 + s] = v;
    }
    void build() {
        int32_t fw = w, fh = h;
        size_t off = 0;
        for (int32_t k = 0; k < levels; ++k) {
            const int32_t cw = fw / 2 + fw % 2, ch = fh / 2 + fh % 2;
            const size_t next = off + static_cast<size_t>(fw) * fh;
            for (int32_t i = 0; i < 2; ++i)
                pyramid_reduce_u8(fw, fh, cw, ch, 3, 0, i * P * 3 + off * 3, i * P * 3 + next * 3, images.data());
            off = next, fw = cw, fh = ch;
        }
    }
    int32_t analyse(int32_t T[4], lumaBandMeans* m1, lumaBandMeans* m0, lumaBandRefs* refs) {
        build();
        return analyse_luma_bands(levels, w, h, 3, nullptr, weights.data(), images.data(), 0, T, m1, m0, refs);
    }
};

TEST(LumaBands, ThresholdsFollowTheTwoStageFlag) {
    int32_t T[4];
    lumaBandMeans m1, m0;
    lumaBandRefs refs;
    {
        TwoStageFlag flag(1);
        for (uint8_t grey : {20, 171, 250}) {
            BandFixture f(16, 12, 3, 128, grey);
            f.analyse(T, &m1, &m0, &refs);
            EXPECT_EQ((std::vector<int32_t>(T, T + 4)), (std::vector<int32_t>{0, 85, 170, 255}));
        }
    }
    // Without it, a 120-wide window finds the first start that holds every pixel (luma 170: start 50).
    BandFixture f(16, 12, 3, 128, 171);
    f.analyse(T, &m1, &m0, &refs);
    EXPECT_EQ((std::vector<int32_t>(T, T + 4)), (std::vector<int32_t>{50, 90, 130, 170}));
}

TEST(LumaBands, SinglePixelBandIsMarkedMissingAndTheNextValidBandTakesReferenceZero) {
    TwoStageFlag flag(1);
    BandFixture f(8, 8, 2, 128, 171);  // image 1 at luma 170: band 2
    f.set1(3, 3, 86);                  // one pixel at luma 85: band 1
    int32_t T[4];
    lumaBandMeans m1, m0;
    lumaBandRefs refs;
    EXPECT_EQ(f.analyse(T, &m1, &m0, &refs), 1);
    EXPECT_EQ(m1.value[1][0], -1);
    EXPECT_EQ(m0.value[1][0], -1);
    EXPECT_EQ(m1.value[0][0], -1);
    EXPECT_EQ(m1.value[3][0], -1);
    EXPECT_EQ(m1.value[1][1], -1);
    EXPECT_NEAR(m0.value[2][0], 8192, 1);  // the mean of the later level
    EXPECT_NEAR(m1.value[2][0], 24575, 1);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(refs.offset[i][0], 0) << "band " << i;
    EXPECT_EQ(refs.offset[2][1], 0);  // means did not change between levels
}

TEST(LumaBands, NoMeasurableBandGivesNoReference) {
    TwoStageFlag flag(1);
    BandFixture f(8, 8, 2, 128, 40);  // luma 39: no band within 10 of 0, 85, 170 or 255
    int32_t T[4];
    lumaBandMeans m1, m0;
    lumaBandRefs refs;
    EXPECT_EQ(f.analyse(T, &m1, &m0, &refs), 0);
}

TEST(LumaBands, ReferenceUsesBandMeansNearTheThresholdAndOwnWeightsFarFromIt) {
    const int32_t w = 2, h = 1;
    const size_t P = pyramid_size(w, h);
    std::vector<uint8_t> images(2 * P * 3, 0);
    std::vector<int16_t> weights(2 * P, 0);
    const uint8_t img0[2] = {100, 100}, img1[2] = {85, 250};
    for (int32_t x = 0; x < 2; ++x)
        for (int s = 0; s < 3; ++s) images[x * 3 + s] = img0[x], images[P * 3 + x * 3 + s] = img1[x];
    weights[0] = weights[1] = 30000;        // image 0's own weights
    weights[P] = weights[P + 1] = 2767;     // image 1's own weights
    imageInfo info;
    init_image_info(&info);
    info.width = w;
    info.height = h;
    std::vector<int16_t> ref(P * 3, 0);
    EXPECT_EQ(build_band_reference(&info, 0, 0, 0, weights.data(), images.data(), 85, 20000, 12767, ref.data()), 0);
    EXPECT_EQ(ref[0], (100 * 128 * 12767 + 85 * 128 * 20000) >> 15);
    EXPECT_EQ(ref[3], (100 * 128 * 30000 + 250 * 128 * 2767) >> 15);
}

TEST(LumaBands, InterpolationBetweenTheBracketingBandReferences) {
    // Four references of one level, 4 x 1 pixels, holding 1000, 2000, 3000 and 4000.
    const int32_t w = 4, h = 1;
    const size_t P = pyramid_size(w, h);
    std::vector<int16_t> references(4 * P * 3);
    lumaBandRefs refs{};
    for (int32_t i = 0; i < 4; ++i) {
        refs.offset[i][0] = static_cast<int64_t>(i) * P * 3;
        std::fill(references.begin() + i * P * 3, references.begin() + (i + 1) * P * 3, static_cast<int16_t>(1000 * (i + 1)));
    }
    // Grey 86 and 101 have luma 85 and 100 by the interpolation weights; 0 and 255 the two ends.
    const uint8_t greys[4] = {86, 101, 0, 255};
    std::vector<uint8_t> luma(2 * w * 3, 0);
    for (int32_t x = 0; x < 4; ++x)
        for (int s = 0; s < 3; ++s) luma[w * 3 + x * 3 + s] = greys[x];
    const int32_t T[4] = {0, 85, 170, 255};
    methodSettings settings{};
    settings[18] = 1.0f;
    imageInfo info;
    init_image_info(&info);
    std::vector<int16_t> out(w * 3, 0);
    EXPECT_EQ(interpolate_band_level(&info, w, h, 0, 1, &settings, 0, luma.data(), T, &refs, references.data(), out.data()), 1);
    EXPECT_EQ(out[0], 2000);                                  // luma 85: band 1 alone
    EXPECT_EQ(out[3], static_cast<int16_t>(70.0f / 85 * 2000 + 15.0f / 85 * 3000));
    EXPECT_EQ(out[6], 1000);                                  // luma 0: band 0
    EXPECT_NEAR(out[9], 4000 - 1000 / 85, 1);                 // luma 254: all but 1/85 of band 3

    // Slot 18 at 0 takes the luma from image 0 (all black here): band 0 everywhere.
    settings[18] = 0.0f;
    optimParam options;
    init_optim_param(&options);
    options.nThreads = 4;
    interpolate_band_level_threaded(&options, &info, w, h, &settings, 0, luma.data(), T, &refs, references.data(), out.data());
    for (int16_t v : out) EXPECT_EQ(v, 1000);
}

// The two-stage blend keeps its references from level 1 on and rebuilds level 0 row by row, reducing,
// subtracting and blending levels in overlapping hand-overs: every level it gives must equal the interpolation
// between whole reference pyramids, for any band-to-reference map, odd sizes, wrap and thread count, and each
// level is reported once, in order.
TEST(LumaBands, ReferencesWithoutTheirFinestLevelBlendAsWholePyramids) {
    struct Case {
        int32_t w, h, levels, wrap, threads;
        bool measured[4];
        bool lumaFromImage1;
    } cases[] = {
        {37, 23, 4, 0, 1, {true, true, true, true}, true},
        {64, 41, 5, 1, 3, {false, true, true, true}, false},
        {300, 211, 6, 0, 4, {true, true, false, true}, true},
        {9, 8, 2, 0, 2, {false, false, true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", wrap " << c.wrap << ", threads " << c.threads);
        const size_t P = pyramid_size(c.w, c.h);
        fusion_detail::PyramidLevels lv;
        fusion_detail::pyramid_levels(c.w, c.h, c.levels + 1, &lv);
        // Pyramids of noise: the blend reads levels as they are, Gaussian or not.
        uint32_t seed = 12345;
        auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        std::vector<uint8_t> images(2 * P * 3);
        std::vector<int16_t> weights(2 * P);
        for (uint8_t& v : images) v = static_cast<uint8_t>(next());
        for (int16_t& v : weights) v = static_cast<int16_t>(next() % 32768);
        const int32_t T[4] = {30, 90, 150, 210};
        lumaBandMeans means1{}, means0{};
        lumaBandRefs refs{};
        int32_t count = 0;
        int64_t previous = 0;
        for (int32_t i = 0; i < 4; ++i) {
            means1.value[i][0] = c.measured[i] ? static_cast<int16_t>(3000 + 5000 * i) : -1;
            means0.value[i][0] = c.measured[i] ? static_cast<int16_t>(29000 - 6000 * i) : -1;
            refs.offset[i][0] = c.measured[i] ? static_cast<int64_t>(count++) * P * 3 : previous;
            previous = refs.offset[i][0];
        }
        imageInfo info;
        init_image_info(&info);
        info.width = c.w;
        info.height = c.h;
        info.samplesPerPixel = 3;
        methodSettings settings{};
        settings[18] = c.lumaFromImage1 ? 1.0f : 0.0f;

        // Whole reference pyramids, interpolated level by level from copies of both images' levels.
        std::vector<int16_t> whole(static_cast<size_t>(count) * P * 3), expected(P * 3, 0);
        for (int32_t i = 0; i < 4; ++i)
            if (c.measured[i])
                build_band_reference(&info, c.levels, 0, c.wrap, weights.data(), images.data(), T[i],
                                     means1.value[i][0], means0.value[i][0], whole.data() + refs.offset[i][0]);
        for (int32_t k = 0; k <= c.levels; ++k) {
            const size_t at = lv.offset[k] * 3, samples = static_cast<size_t>(lv.w[k]) * lv.h[k] * 3;
            std::vector<uint8_t> luma(2 * samples);
            std::memcpy(luma.data(), images.data() + at, samples);
            std::memcpy(luma.data() + samples, images.data() + P * 3 + at, samples);
            interpolate_band_level(&info, lv.w[k], lv.h[k], 0, lv.h[k], &settings, at, luma.data(), T, &refs,
                                   whole.data(), expected.data() + at);
        }

        fusion_detail::BandReferences kept =
            fusion_detail::BandReferences::of(lv, c.levels, 3, T, means1, means0, refs, P);
        ASSERT_EQ(kept.count, count);
        std::vector<int16_t> tails(static_cast<size_t>(count) * kept.tailSamples);
        kept.tails = tails.data();
        const fusion_detail::BandSources src{c.w, c.h, 3, c.wrap, c.threads, P, &lv, weights.data(), images.data()};
        // The references' level 1 in two groups, as the threaded pass builds them.
        std::optional<fusion_detail::WorkerCrewScope> crew;
        if (c.threads > 2) crew.emplace();
        const int32_t firstGroup = count / 2;
        fusion_detail::build_reference_level1(src, kept, 0, firstGroup);
        fusion_detail::build_reference_level1(src, kept, firstGroup, count - firstGroup);
        std::vector<int16_t> blended(P * 3, 0);
        const uint8_t* luma = images.data() + (c.lumaFromImage1 ? P * 3 : 0);
        std::vector<int32_t> reported;
        fusion_detail::blend_band_levels(src, kept, T, luma, blended.data(), [&](int32_t k) { reported.push_back(k); });
        std::vector<int32_t> everyLevel(static_cast<size_t>(c.levels) + 1);
        for (int32_t k = 0; k <= c.levels; ++k) everyLevel[static_cast<size_t>(k)] = k;
        EXPECT_EQ(reported, everyLevel);
        for (int32_t k = 0; k <= c.levels; ++k) {
            const size_t at = lv.offset[k] * 3, samples = static_cast<size_t>(lv.w[k]) * lv.h[k] * 3;
            ASSERT_TRUE(std::equal(blended.begin() + at, blended.begin() + at + samples, expected.begin() + at))
                << "level " << k;
        }
    }
}

// The analysis counts on workers: thresholds, means and reference offsets must not depend on the thread count,
// on whether the call's crew runs it, or on where the pixel chunks cut the levels (300 x 211 spans several).
TEST(LumaBands, AnalysisOnWorkersMatchesOneThread) {
    for (const bool twoStage : {true, false}) {
        SCOPED_TRACE(twoStage ? "two-stage" : "one-stage");
        const int32_t w = 300, h = 211, levels = 6;
        const size_t P = pyramid_size(w, h);
        uint32_t seed = 777;
        auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        std::vector<uint8_t> images(2 * P * 3);
        std::vector<int16_t> weights(2 * P);
        // A ramp with noise, so that every band holds pixels at every level; weights partly equal, so that some
        // band sums are exact.
        for (size_t p = 0; p < 2 * P; ++p)
            for (int s = 0; s < 3; ++s) images[p * 3 + s] = static_cast<uint8_t>((p % P) * 255 / P + next() % 24);
        for (int16_t& v : weights) v = static_cast<int16_t>(next() % 3 == 0 ? 16384 : next() % 32768);
        const auto analyse = [&](int32_t threads, int32_t T[4], lumaBandMeans* m1, lumaBandMeans* m0,
                                 lumaBandRefs* refs) {
            return fusion_detail::analyse_luma_bands(twoStage, threads, levels, w, h, 3, weights.data(),
                                                     images.data(), 0, T, m1, m0, refs);
        };
        int32_t T1[4];
        lumaBandMeans a1{}, a0{};
        lumaBandRefs aRefs{};
        const int32_t measured = analyse(1, T1, &a1, &a0, &aRefs);
        EXPECT_GT(measured, 1);
        for (const bool crew : {false, true})
            for (const int32_t threads : {2, 3, 8}) {
                SCOPED_TRACE(testing::Message() << threads << " threads" << (crew ? " in a crew" : ""));
                std::optional<fusion_detail::WorkerCrewScope> scope;
                if (crew) scope.emplace();
                int32_t T[4];
                lumaBandMeans b1{}, b0{};
                lumaBandRefs bRefs{};
                EXPECT_EQ(analyse(threads, T, &b1, &b0, &bRefs), measured);
                EXPECT_EQ(std::vector<int32_t>(T, T + 4), std::vector<int32_t>(T1, T1 + 4));
                EXPECT_EQ(std::memcmp(&b1, &a1, sizeof a1), 0);
                EXPECT_EQ(std::memcmp(&b0, &a0, sizeof a0), 0);
                EXPECT_EQ(std::memcmp(&bRefs, &aRefs, sizeof aRefs), 0);
            }
    }
}

}  // namespace

