// Exposure fusion against OpenCV's (Mertens) in one process, on the real bracket OldHouse (three 1080 x 720
// shots; synthetic ones of that size when the test data is absent). Built only where OpenCV is installed.
//
//   taskset -c 2-7 build/bin/fusion_peer_bench
//
// Ratios are ours over OpenCV's from the same run (below 1: we are faster). Method 10 also reports how far it
// is from the memory-traffic floor of its own design: the bytes it cannot avoid moving (each shot read once, the
// result written once, every byte of its pyramid and weight work area written once and read once), over the
// copy rate of this machine measured in the same run (bytes read plus bytes written per second by memcpy of
// 256 MB). "x_floor" is the wall time over that floor.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bracket_loader.h"
#include "core/band_runner.h"
#include "fusion/Blender.h"
#include "fusion/fusion.h"

namespace {

using vb::fusiontest::SourceSet;

const SourceSet& bracket() { return vb::fusiontest::oldhouse_or_synthetic(); }

// Bytes per second that memcpy moves (read plus written) through buffers far larger than the caches.
double copyRate() {
    static const double rate = [] {
        const size_t bytes = size_t{256} << 20;
        std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
        double best = 1e30;
        for (int k = 0; k < 5; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            std::memcpy(k % 2 ? a.data() : b.data(), k % 2 ? b.data() : a.data(), bytes);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        benchmark::DoNotOptimize(a.data());
        return 2.0 * static_cast<double>(bytes) / best;
    }();
    return rate;
}

// Bytes method 10's design cannot avoid moving for the set, as described at the top.
double method10FloorBytes(const SourceSet& set) {
    imageInfo info;
    init_image_info(&info);
    info.width = set.width;
    info.height = set.height;
    info.rowStrideIn = info.rowStrideOut = 3 * set.width;
    size_t work = 0;
    fusion_memory_needed(1, set.count, &info, 16, 16, &work);
    const double shots = static_cast<double>(set.pixels.size());
    const double result = shots / set.count;
    const double area = 2.0 * static_cast<double>(pyramid_size(set.width, set.height)) * 3.0 + static_cast<double>(work);
    return shots + result + 2.0 * area;
}

// Arguments: the method, then the threads (0: one per processor, as the editor runs it).
void BM_Ours(benchmark::State& state) {
    const int64_t method = state.range(0);
    const int32_t threads = static_cast<int32_t>(state.range(1));
    const SourceSet& set = bracket();
    methodSettings s;
    default_effect_settings(static_cast<int32_t>(method), 2, &s);
    const EffectPreset preset("Natural", method, std::vector<double>(s.slot, s.slot + 20));
    Blender blender;
    if (threads > 0) blender.setThreadCount(threads);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        FusionBuffer out = blender.processPhotoWithEffect(preset, set.pixels, set.count, set.width, set.height,
                                                          3 * set.width);
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    if (method == 10) {
        const double floorBytes = method10FloorBytes(set);
        const double floorSeconds = floorBytes / copyRate();
        state.counters["floor_MB"] = floorBytes / 1e6;
        state.counters["copy_GBps"] = copyRate() / 1e9;
        state.counters["floor_ms"] = floorSeconds * 1e3;
        state.counters["x_floor"] = seconds / floorSeconds;
    }
    state.SetLabel("method " + std::to_string(method) + ", " +
                   std::to_string(threads > 0 ? threads : imaging_core::processor_count()) + " threads");
}
BENCHMARK(BM_Ours)
    ->Args({10, 0})
    ->Args({15, 0})
    ->Args({10, 4})
    ->Args({15, 4})
    ->Args({10, 1})
    ->Args({15, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// OpenCV's exposure fusion with its default weights, to 8-bit as ours returns it. Argument: OpenCV's threads
// (0: its default).
void BM_OpenCvMertens(benchmark::State& state) {
    const int previous = cv::getNumThreads();
    if (state.range(0) > 0) cv::setNumThreads(static_cast<int>(state.range(0)));
    const SourceSet& set = bracket();
    std::vector<cv::Mat> shots;
    const size_t plane = static_cast<size_t>(set.width) * set.height * 3;
    for (int32_t k = 0; k < set.count; ++k)
        shots.emplace_back(set.height, set.width, CV_8UC3, const_cast<uint8_t*>(set.pixels.data() + k * plane));
    cv::Ptr<cv::MergeMertens> merge = cv::createMergeMertens();
    cv::Mat fused, out;
    for (auto _ : state) {
        merge->process(shots, fused);
        fused.convertTo(out, CV_8U, 255.0);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetLabel(std::to_string(cv::getNumThreads()) + " OpenCV threads");
    cv::setNumThreads(previous);
}
BENCHMARK(BM_OpenCvMertens)->Arg(0)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
