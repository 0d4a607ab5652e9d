// Poisson solvers of method 1: the multigrid local-contrast operator and the tm20 conjugate gradients.
// Round trips solve the Laplacian of a known field and must give the field back up to a constant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "support/test_paths.h"
#include "tonemap/local_contrast.h"
#include "tonemap/tm20.h"

namespace {

// Smooth test field with structure at several scales.
std::vector<float> field(int w, int h) {
    std::vector<float> u(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            u[static_cast<size_t>(y) * w + x] =
                static_cast<float>(0.8 * std::sin(3.0 * fx + 1.0) * std::cos(2.0 * fy) + 0.5 * fx * fy);
        }
    return u;
}

// Neumann 5-point Laplacian (sum of the neighbours inside minus n times the cell); pano wraps the
// left/right edges and gives the top row the top-row middle cell as upper neighbour.
std::vector<float> laplacian(const std::vector<float>& u, int w, int h, bool pano) {
    std::vector<float> out(u.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            int n = 0;
            auto at = [&](int xx, int yy) { return static_cast<double>(u[static_cast<size_t>(yy) * w + xx]); };
            if (x > 0) s += at(x - 1, y), ++n; else if (pano) s += at(w - 1, y), ++n;
            if (x < w - 1) s += at(x + 1, y), ++n; else if (pano) s += at(0, y), ++n;
            if (y > 0) s += at(x, y - 1), ++n; else if (pano) s += at(w / 2, 0), ++n;
            if (y < h - 1) s += at(x, y + 1), ++n;
            out[static_cast<size_t>(y) * w + x] = static_cast<float>(s - n * at(x, y));
        }
    return out;
}

// Largest deviation of (a - b) from its mean.
double spread(const std::vector<float>& a, const std::vector<float>& b) {
    double mean = 0;
    for (size_t i = 0; i < a.size(); ++i) mean += static_cast<double>(a[i]) - b[i];
    mean /= static_cast<double>(a.size());
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i] - mean));
    return worst;
}

std::vector<float> logs(const float* v, size_t n) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = std::log(v[i]);
    return out;
}

struct MultigridRun {
    std::vector<float> work;
    int32_t rc;
    std::vector<float> fractions;
};

MultigridRun run_multigrid(int w, int h, int levels, bool pano, int threads, int mode = 0) {
    const std::vector<float> u = field(w, h);
    const std::vector<float> f = laplacian(u, w, h, pano);
    imageInfo info;
    init_image_info(&info);
    info.width = w;
    info.height = h;
    methodSettings s;
    default_method_settings(1, &s);
    s[15] = pano ? 1.0f : 0.0f;
    optimParam o;
    init_optim_param(&o);
    o.nThreads = threads;
    o.mode = mode;
    MultigridRun run;
    const uint64_t samples = pyramid_size(w, h);
    run.work.assign(samples * 2, 0.0f);
    // Mode 1 takes u (here 0) from the start of work and f from a byte offset; other modes take f at the start.
    const uint64_t fAt = mode == 1 ? samples : 0;
    std::copy(f.begin(), f.end(), run.work.begin() + static_cast<long>(fAt));
    progressCallback cb = [&](int32_t*, float v) { run.fractions.push_back(v); };
    run.rc = local_contrast_operator(&info, w >> levels, h >> levels, samples, fAt * 4, levels, &s, &o, nullptr, cb,
                                     run.work.data());
    return run;
}

// The coarsest grid is never solved, so four cycles only approach the field; warm-started single cycles
// (mode 1: u at the start of work, f at a byte offset) must keep closing the gap until it is gone.
TEST(Multigrid, RoundTripRecoversTheFieldUpToAConstant) {
    struct Case {
        int w, h, levels;
        bool pano;
    } cases[] = {{64, 48, 3, false}, {70, 50, 3, false}, {64, 48, 3, true}, {93, 61, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pano " << c.pano);
        MultigridRun run = run_multigrid(c.w, c.h, c.levels, c.pano, 1);
        ASSERT_EQ(run.rc, c.h);
        const std::vector<float> u = field(c.w, c.h);
        const size_t n = u.size();
        double err = spread(logs(run.work.data(), n), u);
        EXPECT_LT(err, 0.25);

        const std::vector<float> f = laplacian(u, c.w, c.h, c.pano);
        const uint64_t samples = pyramid_size(c.w, c.h);
        std::vector<float> work(2 * samples, 0.0f);
        const std::vector<float> start = logs(run.work.data(), n);
        std::copy(start.begin(), start.end(), work.begin());
        imageInfo info;
        init_image_info(&info);
        info.width = c.w;
        info.height = c.h;
        methodSettings s;
        default_method_settings(1, &s);
        s[15] = c.pano ? 1.0f : 0.0f;
        optimParam o;
        init_optim_param(&o);
        o.mode = 1;
        for (int cycle = 0; cycle < 40; ++cycle) {
            std::copy(f.begin(), f.end(), work.begin() + static_cast<long>(samples));
            ASSERT_EQ(local_contrast_operator(&info, 0, 0, samples, samples * 4, c.levels, &s, &o, nullptr, {},
                                              work.data()),
                      c.h);
            const std::vector<float> next = logs(work.data() + samples, n);
            const double e = spread(next, u);
            EXPECT_LT(e, err * 1.0001) << "cycle " << cycle;
            err = e;
            std::copy(next.begin(), next.end(), work.begin());
        }
        EXPECT_LT(err, 0.01);
    }
}

TEST(Multigrid, SameBitsForOneFourAndEightThreads) {
    const int w = 96, h = 672;  // 84-row bands at 8 threads, so the threaded sweeps really run
    MultigridRun one = run_multigrid(w, h, 3, true, 1);
    for (int threads : {4, 8}) {
        MultigridRun many = run_multigrid(w, h, 3, true, threads);
        ASSERT_EQ(many.rc, h);
        EXPECT_EQ(0, std::memcmp(one.work.data(), many.work.data(), sizeof(float) * w * h)) << threads;
    }
}

TEST(Multigrid, ProgressStepsFromPointFourToPointEight) {
    MultigridRun four = run_multigrid(32, 32, 2, false, 1);
    ASSERT_EQ(four.fractions.size(), 40u);
    for (size_t i = 0; i < 40; ++i) EXPECT_NEAR(four.fractions[i], 0.40 + 0.01 * i, 1e-5) << i;
    MultigridRun one = run_multigrid(32, 32, 2, false, 1, /*mode=*/1);
    ASSERT_EQ(one.fractions.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(one.fractions[i], 0.40 + 0.04 * i, 1e-5) << i;
}

// Two operators at once: each keeps its own progress position.
TEST(Multigrid, ConcurrentRunsKeepTheirOwnProgress) {
    MultigridRun a, b;
    std::thread ta([&] { a = run_multigrid(64, 48, 3, false, 1); });
    std::thread tb([&] { b = run_multigrid(48, 64, 3, false, 1, /*mode=*/1); });
    ta.join();
    tb.join();
    ASSERT_EQ(a.fractions.size(), 40u);
    ASSERT_EQ(b.fractions.size(), 10u);
    for (size_t i = 0; i < 40; ++i) EXPECT_NEAR(a.fractions[i], 0.40 + 0.01 * i, 1e-5) << i;
    for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(b.fractions[i], 0.40 + 0.04 * i, 1e-5) << i;
}

TEST(Multigrid, RejectsZeroLevels) {
    std::vector<float> work(100, 0.0f);
    imageInfo info;
    init_image_info(&info);
    info.width = info.height = 10;
    methodSettings s;
    default_method_settings(1, &s);
    optimParam o;
    init_optim_param(&o);
    EXPECT_EQ(local_contrast_operator(&info, 10, 10, 150, 0, 0, &s, &o, nullptr, {}, work.data()), -2);
}

TEST(Multigrid, FileRouteEqualsMemoryRoute) {
    for (auto [w, h] : {std::pair{64, 48}, std::pair{70, 50}}) {
        MultigridRun mem = run_multigrid(w, h, 3, false, 1);
        vb::test::TempDir dir;
        const std::string p1 = dir.file("t1"), p2 = dir.file("t2"), p3 = dir.file("t3");
        const std::vector<float> f = laplacian(field(w, h), w, h, false);
        FILE* ff = std::fopen(p1.c_str(), "wb+");
        ASSERT_NE(ff, nullptr);
        ASSERT_EQ(std::fwrite(f.data(), 4, f.size(), ff), f.size());
        imageInfo info;
        init_image_info(&info);
        info.width = w;
        info.height = h;
        methodSettings s;
        default_method_settings(1, &s);
        optimParam o;
        init_optim_param(&o);
        o.useFiles = 1;
        o.nThreads = 4;
        o.tempPath1 = p1.c_str();
        o.tempPath2 = p2.c_str();
        o.tempPath3 = p3.c_str();
        std::vector<float> work(pyramid_size(w, h), 0.0f);
        ASSERT_EQ(local_contrast_operator(&info, w >> 3, h >> 3, work.size(), 0, 3, &s, &o, ff, {}, work.data()), h);
        EXPECT_EQ(0, std::memcmp(work.data(), mem.work.data(), sizeof(float) * w * h));
        std::vector<float> saved(static_cast<size_t>(w) * h);
        FILE* in = std::fopen(p1.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(std::fread(saved.data(), 4, saved.size(), in), saved.size());
        std::fclose(in);
        EXPECT_EQ(0, std::memcmp(saved.data(), work.data(), sizeof(float) * w * h));
    }
}

// tm20 levels as the tm20 luminance pass lays them out: level 0, then ceil halvings while sides >= 4.
struct Pyramid {
    std::vector<float> data;
    std::vector<std::pair<int, int>> sizes;
};

Pyramid divergence_pyramid(int w, int h, int levels, bool pano) {
    Pyramid p;
    for (int k = 0; k < levels; ++k) {
        p.sizes.push_back({w, h});
        // The same smooth field seen at this level's resolution.
        std::vector<float> u(static_cast<size_t>(w) * h);
        const int W0 = p.sizes[0].first, H0 = p.sizes[0].second;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double fx = (x * static_cast<double>(W0) / w) / W0, fy = (y * static_cast<double>(H0) / h) / H0;
                u[static_cast<size_t>(y) * w + x] = static_cast<float>(
                    (0.8 * std::sin(3.0 * fx + 1.0) * std::cos(2.0 * fy) + 0.5 * fx * fy));
            }
        const std::vector<float> f = laplacian(u, w, h, pano);
        p.data.insert(p.data.end(), f.begin(), f.end());
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return p;
}

std::vector<float> run_levels(int w, int h, int levels, int threads, bool files, int32_t* rc,
                              const std::string& dirPath = "") {
    Pyramid p = divergence_pyramid(w, h, levels, false);
    imageInfo info;
    init_image_info(&info);
    info.width = w;
    info.height = h;
    methodSettings s;
    default_method_settings(1, &s);
    s[17] = 10;  // 150 iterations per level
    s[18] = 2;   // tight tolerance
    optimParam o;
    init_optim_param(&o);
    o.nThreads = threads;
    std::string t[5];
    if (files) {
        o.useFiles = 1;
        for (int i = 0; i < 5; ++i) t[i] = dirPath + "/tp" + std::to_string(i + 1);
        o.tempPath1 = t[0].c_str();
        o.tempPath2 = t[1].c_str();
        o.tempPath3 = t[2].c_str();
        o.tempPath4 = t[3].c_str();
        o.tempPath5 = t[4].c_str();
    }
    *rc = run_tm20_levels(&info, levels, &s, &o, {}, p.data.data());
    p.data.resize(static_cast<size_t>(w) * h);
    return p.data;
}

TEST(Tm20, LevelsRoundTripRecoversTheFieldUpToAConstant) {
    int32_t rc = 0;
    const std::vector<float> result = run_levels(80, 60, 4, 1, false, &rc);
    ASSERT_EQ(rc, 1);
    EXPECT_LT(spread(logs(result.data(), result.size()), field(80, 60)), 1e-3);
}

TEST(Tm20, FileRouteMatchesMemoryAndThreadsAgreeWithinTolerance) {
    int32_t rc = 0;
    const std::vector<float> mem = run_levels(80, 60, 4, 1, false, &rc);
    ASSERT_EQ(rc, 1);
    vb::test::TempDir dir;
    const std::vector<float> file = run_levels(80, 60, 4, 1, true, &rc, dir.path());
    ASSERT_EQ(rc, 1);
    // The file route performs the unthreaded memory route's operations in the same order.
    EXPECT_EQ(0, std::memcmp(file.data(), mem.data(), sizeof(float) * mem.size()));

    // Threads split the dot products, so results agree closely but not bit for bit.
    const std::vector<float> one = run_levels(64, 340, 3, 1, false, &rc);
    const std::vector<float> four = run_levels(64, 340, 3, 4, false, &rc);
    ASSERT_EQ(rc, 1);
    for (size_t i = 0; i < one.size(); ++i) ASSERT_NEAR(four[i], one[i], 1e-3 * std::fabs(one[i])) << i;
}

TEST(Tm20, ZeroDivergenceStopsAtOnceAndKeepsX) {
    std::vector<float> f(12 * 10, 0.0f), x(12 * 10, 0.25f);
    EXPECT_EQ(tm20(12, 10, 50, 0, 0, 0, {}, nullptr, nullptr, nullptr, nullptr, nullptr, 0, f.data(), x.data(), 1e-6f), 0);
    for (float v : x) EXPECT_EQ(v, 0.25f);
}

TEST(Tm20, IterationLimitToleranceAndProgress) {
    methodSettings s;
    default_method_settings(1, &s);
    for (auto [smoothing, limit] : {std::pair{0.0f, 50}, {10.0f, 150}, {-10.0f, 16}}) {
        s[17] = smoothing;
        EXPECT_EQ(tm20_max_iterations(&s), limit) << smoothing;
    }
    s[18] = -1.5f;  // rounds toward zero: base 1e-4
    EXPECT_FLOAT_EQ(tm20_tolerance(&s, 100, 100, false), 1e-4f);
    EXPECT_FLOAT_EQ(tm20_tolerance(&s, 100, 100, true), 1e-8f);
    s[18] = 7;
    EXPECT_NEAR(tm20_tolerance(&s, 2000, 2000, false), 1e-6 * 20 * std::log(2000.0) / 1000, 1e-12);

    // A field that needs many iterations: the callback sees 0.45 then four steps to 0.8.
    const int w = 40, h = 30;
    std::vector<float> f = laplacian(field(w, h), w, h, false), x(static_cast<size_t>(w) * h, 0.0f);
    std::vector<float> seen;
    const int32_t it = tm20(w, h, 16, 0, 0, 0, [&](int32_t*, float v) { seen.push_back(v); }, nullptr, nullptr,
                            nullptr, nullptr, nullptr, 0, f.data(), x.data(), 1e-12f);
    EXPECT_EQ(it, 16);
    const float expected[] = {0.45f, 0.5375f, 0.625f, 0.7125f, 0.8f};
    ASSERT_EQ(seen.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(seen[i], expected[i], 1e-6);
}

TEST(Tm20, UpsampleOfOneCellIsConstantAndPanoWraps) {
    const float one = 2.0f;
    std::vector<float> fine(6 * 4);
    EXPECT_EQ(upsample_level(6, 4, 1, 1, 0, &one, fine.data()), 4);
    for (float v : fine) EXPECT_NEAR(v, 2.0f, 1e-6);

    // A coarse row 0 0 0 9: only the wrapped left column of the fine plane sees the 9 with pano.
    const float coarse[4 * 2] = {0, 0, 0, 9, 0, 0, 0, 9};
    std::vector<float> plain(8 * 4), pano(8 * 4);
    upsample_level(8, 4, 4, 2, 0, coarse, plain.data());
    upsample_level(8, 4, 4, 2, 1, coarse, pano.data());
    EXPECT_EQ(plain[0], 0.0f);
    EXPECT_GT(pano[0], 0.0f);
    EXPECT_LT(pano[7], plain[7]);  // the right edge wraps onto the first column (value 0)
}

}  // namespace
