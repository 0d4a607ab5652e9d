// Exposure fusion timings on the real bracket OldHouse (three 1080 x 720 shots; a synthetic bracket of
// the same size when the test data is absent) and at the editor's preview size (the bracket fitted into
// 640 x 480).
//
//   build/bin/fusion_bench --benchmark_filter=Blender
#include <benchmark/benchmark.h>

#include <vector>

#include "bracket_loader.h"
#include "fusion/Blender.h"
#include "fusion/fusion.h"
#include "support/test_paths.h"

namespace {

using vb::fusiontest::SourceSet;

const SourceSet& full_bracket() { return vb::fusiontest::oldhouse_or_synthetic(); }

// The bracket fitted into 640 x 480 by box averaging over the source pixels each preview pixel covers.
const SourceSet& preview_bracket() {
    static const SourceSet set = [] {
        const SourceSet& full = full_bracket();
        SourceSet s;
        s.count = full.count;
        s.width = 640;
        s.height = static_cast<int32_t>(static_cast<int64_t>(full.height) * 640 / full.width);
        s.pixels.resize(static_cast<size_t>(s.count) * s.width * s.height * 3);
        for (int32_t k = 0; k < s.count; ++k)
            for (int32_t y = 0; y < s.height; ++y)
                for (int32_t x = 0; x < s.width; ++x) {
                    const int32_t x0 = x * full.width / s.width, x1 = (x + 1) * full.width / s.width;
                    const int32_t y0 = y * full.height / s.height, y1 = (y + 1) * full.height / s.height;
                    for (int32_t c = 0; c < 3; ++c) {
                        int32_t sum = 0, n = 0;
                        for (int32_t yy = y0; yy < y1; ++yy)
                            for (int32_t xx = x0; xx < x1; ++xx, ++n)
                                sum += full.pixels[((static_cast<size_t>(k) * full.height + yy) * full.width + xx) * 3 + c];
                        s.pixels[((static_cast<size_t>(k) * s.height + y) * s.width + x) * 3 + c] =
                            static_cast<uint8_t>(sum / n);
                    }
                }
        return s;
    }();
    return set;
}

// One fusion pass (method 10's fusion) through fuse_exposures, in memory (arg 0) or out of core (arg 1).
void BM_FusionPass(benchmark::State& state) {
    const SourceSet& set = full_bracket();
    const bool files = state.range(0) != 0;
    vb::test::TempDir dir;
    const std::string src = dir.file("src"), poids = dir.file("poids"), pyr = dir.file("pyr");
    imageInfo info;
    init_image_info(&info);
    info.width = set.width;
    info.height = set.height;
    info.rowStrideIn = info.rowStrideOut = 3 * set.width;
    size_t bytes = 0;
    fusion_memory_needed(1, set.count, &info, 16, 16, &bytes);
    std::vector<uint8_t> work(6 * pyramid_size(set.width, set.height) + bytes);
    std::vector<int32_t> mask(set.count, -1);
    for (auto _ : state) {
        std::vector<uint8_t> images = set.pixels;  // out of core overwrites the shots
        optimParam opt;
        init_optim_param(&opt);
        opt.nThreads = processor_count();
        if (files) {
            opt.useFiles = 1;
            opt.sourceFile = src.c_str();
            opt.tempPath1 = poids.c_str();
            opt.tempPath2 = pyr.c_str();
        }
        methodSettings s;
        default_method_settings(10, &s);
        imageInfo in = info;
        if (fuse_exposures(&opt, {}, &s, set.count, &in, 16, 16, 0, 0, 0, nullptr, images.data(), mask.data(),
                           nullptr, bytes, work.data()) <= 0)
            state.SkipWithError("fusion failed");
        benchmark::DoNotOptimize(work.data());
    }
    state.SetLabel(std::to_string(set.width) + "x" + std::to_string(set.height) + (files ? " temp files" : " memory"));
}
BENCHMARK(BM_FusionPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The front as the editor calls it: arg 0 = method (10 or 15), arg 1 = 1 for the full bracket, 0 for preview.
void BM_Blender(benchmark::State& state) {
    const int64_t method = state.range(0);
    const SourceSet& set = state.range(1) ? full_bracket() : preview_bracket();
    methodSettings s;
    default_effect_settings(static_cast<int32_t>(method), 2, &s);
    const EffectPreset preset("Natural", method, std::vector<double>(s.slot, s.slot + 20));
    std::vector<uint8_t> images = set.pixels;
    for (auto _ : state) {
        FusionBuffer out = Blender().processPhotoWithEffect(preset, images, set.count, set.width, set.height,
                                                                   3 * set.width);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("method " + std::to_string(method) + " " + std::to_string(set.width) + "x" + std::to_string(set.height));
}
BENCHMARK(BM_Blender)
    ->Args({10, 1})
    ->Args({15, 1})
    ->Args({10, 0})
    ->Args({15, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
