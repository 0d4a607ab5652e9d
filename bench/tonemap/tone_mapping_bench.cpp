// Tone-mapping stages at 1024 x 768 over 1, 2, 4, 8 threads, and the ToneMapper front at editor sizes.
//   tonemap_bench --benchmark_filter='Stage|ToneMapper'
// Stage timings include copying the stage's input back into place (a few ms at most). Their CPU column is the
// processor time of every thread of the process, so time lost to threads that wait busily shows there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/test_paths.h"
#include "tonemap/ToneMapper.h"
#include "tonemap/input_conversion.h"
#include "tonemap/local_contrast.h"
#include "tonemap/luminance_pass.h"
#include "tonemap/method3.h"
#include "tonemap/pixel_ops.h"
#include "tonemap/tm20.h"
#include "tonemap/tone_map_image.h"
#include "tonemap/tone_reproduction.h"
#include "window_scene.h"

namespace {

using scene::rgbe_info;
using scene::window_rgbe;

constexpr int kW = 1024, kH = 768;

// Builds the method-1 inputs once and runs the luminance pass once, so stagesArea holds that
// pass's output for the stage benchmarks to copy from.
struct Method1Setup {
    imageInfo info;
    methodSettings s;
    optimParam o;
    lumStats stats{};
    float expTable[256];
    float lin[1];
    std::vector<uint8_t> pixels;
    std::vector<float> inputArea, stagesArea;
    int32_t nLevels = 0;
    uint64_t pyramidSamples = 0;
    explicit Method1Setup(float smoothingMode) : info(rgbe_info(kW, kH)), pixels(window_rgbe(kW, kH)) {
        default_method_settings(1, &s);
        // Slot 16 selects the route: above 0 runs the tm20 pass, and 0 or below runs the multigrid
        // (local) pass.
        s[16] = smoothingMode;
        init_optim_param(&o);
        // Setup runs single-threaded; each benchmark sets its own thread count only after
        // construction.
        o.nThreads = 1;
        rgbe_exponent_table(expTable, -8);
        gamma_lut(0, 1, lin);
        uint64_t rp[2], work;
        // The call returns the level count and reports byte sizes; dividing by 4 turns bytes into
        // floats, and 16 spare floats pad each area.
        nLevels = tone_map_memory_needed(0, &info, &s, rp, &work);
        pyramidSamples = rp[1];
        inputArea.assign(rp[0] / 4 + 16, 0.0f);
        stagesArea.assign((work - rp[0]) / 4 + 16, 0.0f);
        std::memcpy(inputArea.data(), pixels.data(), pixels.size());
        const progressCallback none;
        if (smoothingMode > 0.0f)
            luminance_pass_tm20(0, &info, &s, nLevels, &stats, expTable, lin, &o, none, inputArea.data(), stagesArea.data());
        else
            luminance_pass_local(0, &info, &s, &stats, expTable, lin, &o, none, inputArea.data(), stagesArea.data());
    }
};

// Each iteration restores the stage input from stagesArea, because the operator works in place on
// work.
void BM_StageMultigrid(benchmark::State& state) {
    Method1Setup m(0.0f);
    m.o.nThreads = static_cast<int32_t>(state.range(0));
    std::vector<float> work(m.stagesArea.size());
    for (auto _ : state) {
        std::copy(m.stagesArea.begin(), m.stagesArea.end(), work.begin());
        // The coarsest level's size is the full size shifted by the level count; with 3 levels
        // that is 128 x 96.
        benchmark::DoNotOptimize(local_contrast_operator(&m.info, kW >> m.nLevels, kH >> m.nLevels, m.pyramidSamples,
                                                         0, m.nLevels, &m.s, &m.o, nullptr, {}, work.data()));
    }
}

void BM_StageTm20Levels(benchmark::State& state) {
    Method1Setup m(1.0f);
    m.o.nThreads = static_cast<int32_t>(state.range(0));
    std::vector<float> work(m.stagesArea.size());
    for (auto _ : state) {
        std::copy(m.stagesArea.begin(), m.stagesArea.end(), work.begin());
        // std::max keeps the level count at 1 or more even when the setup reports 0 or 1 levels.
        benchmark::DoNotOptimize(run_tm20_levels(&m.info, std::max(1, m.nLevels - 1), &m.s, &m.o, {}, work.data()));
    }
}

void BM_StageCalcTm3(benchmark::State& state) {
    Method1Setup m(1.0f);
    std::vector<float> solved(m.stagesArea);
    // The levels are solved once here, still single-threaded, so the timed loop covers calc_tm3
    // alone.
    run_tm20_levels(&m.info, std::max(1, m.nLevels - 1), &m.s, &m.o, {}, solved.data());
    // Only the first kW x kH floats are kept, one per full-size pixel.
    solved.resize(static_cast<size_t>(kW) * kH);
    m.o.nThreads = static_cast<int32_t>(state.range(0));
    std::vector<float> lum(solved.size());
    std::vector<uint8_t> out(3ull * kW * kH);
    for (auto _ : state) {
        std::copy(solved.begin(), solved.end(), lum.begin());
        benchmark::DoNotOptimize(calc_tm3(0, &m.info, &m.s, &m.stats, m.expTable, m.lin, &m.o, {}, m.pixels.data(),
                                          lum.data(), out.data()));
    }
}

void BM_StageMethod3(benchmark::State& state) {
    const std::vector<uint8_t> pixels = window_rgbe(kW, kH);
    imageInfo info = rgbe_info(kW, kH);
    optimParam o;
    init_optim_param(&o);
    o.nThreads = static_cast<int32_t>(state.range(0));
    std::vector<uint8_t> out(4ull * kW * kH);
    for (auto _ : state) {
        // The settings are rebuilt inside the loop, so their defaulting is part of each timed
        // call.
        methodSettings s;
        default_method_settings(3, &s);
        benchmark::DoNotOptimize(tone_map_method3(&info, &o, {}, &s, 0, nullptr, pixels.data(), 0, out.data()));
    }
}

// The front as the editor calls it. Sizes: 300 x 300, 1000 x 667, 1024 x 768 synthetic; 0 x 0 = the repository's
// own Radiance file (a real bracket merged, 360 x 240).
enum Route { kTm20 = 0, kMultigrid = 1, kMethod3 = 2 };

void BM_ToneMapper(benchmark::State& state) {
    const Route route = static_cast<Route>(state.range(0));
    int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    std::shared_ptr<ToneMapper::MutableData> hdr;
    // A width of 0 selects the repository's Radiance file instead of a synthetic scene.
    if (w == 0) {
        using Own = vb::test::OwnRadiance;
        w = Own::width;
        h = Own::height;
        hdr = std::make_shared<ToneMapper::MutableData>(4ull * w * h);
        const auto path = vb::test::testdata(Own::path);
        // The read must report h rows; a missing file or a short read skips the benchmark with the
        // missing-testdata message.
        if (!path || qv_io_read_rgbe(w, h, path->c_str(), hdr->data()) != h) {
            state.SkipWithError(vb::test::missingTestdata().c_str());
            return;
        }
    } else {
        hdr = std::make_shared<ToneMapper::MutableData>(window_rgbe(w, h));
    }
    const int method = route == kMethod3 ? 3 : 1;
    methodSettings s;
    default_method_settings(method, &s);
    // Both method-1 routes share the defaults; the multigrid route only zeroes slot 16.
    if (route == kMultigrid) s[16] = 0.0f;
    // The preset carries the first 20 slots converted to doubles.
    const EffectPreset preset("bench", method, std::vector<double>(s.slot, s.slot + 20));
    ToneMapper tm;
    tm.setThreadCount(static_cast<int32_t>(state.range(3)));
    // The row stride is 4 bytes per pixel, matching the 4 x w x h buffer filled above.
    for (auto _ : state) benchmark::DoNotOptimize(tm.processPhotoWithEffect(preset, hdr, w, h, 4 * w, 32));
    // Only the result of the last iteration is checked.
    if (tm.lastResult() < 0) state.SkipWithError("render failed");
    state.SetLabel(route == kTm20 ? "method1-tm20" : route == kMultigrid ? "method1-multigrid" : "method3");
}

// Three routes, four sizes and two thread counts give 24 runs.
void ToneMapperArgs(benchmark::internal::Benchmark* b) {
    for (int route : {kTm20, kMultigrid, kMethod3})
        for (auto [w, h] : {std::pair{300, 300}, {1000, 667}, {1024, 768}, {0, 0}})
            for (int threads : {1, 8}) b->Args({route, w, h, threads});
}

}  // namespace

// Real time measures elapsed time, and MeasureProcessCPUTime sums the CPU time of every thread, so
// busy waiting shows as CPU time well above wall time.
BENCHMARK(BM_StageMultigrid)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_StageTm20Levels)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_StageCalcTm3)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_StageMethod3)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ToneMapper)->Apply(ToneMapperArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
