// The whole merge job (pack, HDR when a tone-mapping preset asks, render) against the fusion front alone, on a
// synthetic three-shot bracket of the given size, without alignment and with the "Natural" preset:
//
//   build/bin/app_bench --benchmark_filter=Merge
//
// Arguments: thousands of pixels of the bracket (800 = 0.8 MP), then the thread count. Time per megapixel should
// stay flat as the bracket grows; the job should stay close to the fusion alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Adjustments/EffectPresets.h"
#include "Adjustments/MergeJob.h"
#include "fusion/Blender.h"

namespace {

struct Bracket {
    int32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> rgba;  // three shots, two stops apart
};

// A 3:2 bracket of about `kilopixels` thousand pixels: a textured ramp over three decades.
const Bracket& bracket(int64_t kilopixels) {
    static std::vector<std::pair<int64_t, Bracket>> made;
    for (auto& [kp, b] : made)
        if (kp == kilopixels) return b;
    Bracket b;
    b.width = static_cast<int32_t>(std::sqrt(kilopixels * 1e3 * 1.5));
    b.height = b.width * 2 / 3;
    for (double e : {0.25, 1.0, 4.0}) {
        std::vector<uint8_t> px(static_cast<size_t>(b.width) * b.height * 4);
        for (int32_t y = 0; y < b.height; ++y)
            for (int32_t x = 0; x < b.width; ++x) {
                const double base = std::pow(10.0, 3.0 * x / b.width - 2.0);
                const double texture = 1.0 + 0.3 * std::sin(x * 0.07) * std::cos(y * 0.05);
                uint8_t* p = &px[(static_cast<size_t>(y) * b.width + x) * 4];
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255.0, 255.0 * e * base * texture));
                p[3] = 255;
            }
        b.rgba.push_back(std::move(px));
    }
    made.emplace_back(kilopixels, std::move(b));
    return made.back().second;
}

// The bracket's megapixels as a counter: the time per megapixel is the time over it.
void label(benchmark::State& state, const Bracket& b) {
    state.counters["MP"] = static_cast<double>(b.width) * b.height / 1e6;
    state.SetLabel(std::to_string(b.width) + "x" + std::to_string(b.height) + " threads " +
                   std::to_string(state.range(1)));
}

void BM_MergeJob(benchmark::State& state) {
    const Bracket& b = bracket(state.range(0));
    adjustments::MergeJob job;
    for (const auto& px : b.rgba) job.photos.push_back({px.data(), b.width, b.height, b.width * 4, 4});
    job.exposures = {1.0f, 4.0f, 16.0f};
    job.size = b.width;
    job.align = false;
    job.threadCount = static_cast<int32_t>(state.range(1));
    job.presets = {adjustments::naturalPreset()};
    for (auto _ : state) benchmark::DoNotOptimize(adjustments::runMergeJob(job, nullptr).renderings.data());
    label(state, b);
}

void BM_MergeFusionOnly(benchmark::State& state) {
    const Bracket& b = bracket(state.range(0));
    std::vector<uint8_t> set;
    for (const auto& px : b.rgba)
        for (size_t i = 0; i < px.size(); i += 4) set.insert(set.end(), px.begin() + i, px.begin() + i + 3);
    Blender blender;
    blender.setThreadCount(static_cast<int32_t>(state.range(1)));
    const EffectPreset preset = adjustments::naturalPreset();
    for (auto _ : state)
        benchmark::DoNotOptimize(blender.processPhotoWithEffect(preset, set, 3, b.width, b.height, 3 * b.width).data());
    label(state, b);
}

void sizesAndThreads(benchmark::internal::Benchmark* b) {
    for (int64_t threads : {1, 2, 4, 8}) b->Args({3000, threads});
    for (int64_t kp : {800, 12000, 24000}) b->Args({kp, 8});
    for (int64_t kp : {800, 12000, 24000}) b->Args({kp, 4});
    for (int64_t kp : {800, 12000}) b->Args({kp, 1});
}

BENCHMARK(BM_MergeJob)->Apply(sizesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_MergeFusionOnly)->Apply(sizesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
