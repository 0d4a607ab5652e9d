// Merging a capture's bracket into HDR data: runs once per capture on the editor's main thread.
//   tonemap_bench --benchmark_filter=GenerateHdr
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tonemap/tonemap.h"

namespace {

void BM_GenerateHdr(benchmark::State& state) {
    const int n = int(state.range(0)), w = 1024, h = 768;
    std::vector<float> exposures(n);
    std::vector<uint8_t> images(size_t(n) * w * h * 3);
    for (int k = 0; k < n; ++k) {
        // With n = 3 the exposures are 2^-1.5, 1 and 2^1.5 (k - n/2 runs -1..1); with n = 5 they
        // run from 2^-3 to 2^3, 1.5 stops apart.
        exposures[k] = std::pow(2.0f, float(k - n / 2) * 1.5f);
        uint8_t* img = images.data() + size_t(k) * w * h * 3;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // (x + y) / (w + h) rises from 0 to just under 1 along the diagonal, so the base
                // luminance climbs from 0.02 to about 8 before the exposure scales it.
                const float L = 0.02f * std::pow(400.0f, float(x + y) / float(w + h)) * exposures[k];
                // A 1/2.2 gamma scaled by 256 and clamped: any L from about 1 upward saturates at
                // 255, and L = 0.02 gives about 43.
                const uint8_t v = uint8_t(std::fmin(255.0f, 256.0f * std::pow(L, 1 / 2.2f)));
                uint8_t* p = img + (size_t(y) * w + x) * 3;
                p[0] = v;
                p[1] = uint8_t(v * 7 / 8);
                p[2] = uint8_t(v * 3 / 4);
            }
    }
    std::vector<uint8_t> rgbe(size_t(w) * h * 4);
    float curve[256], stats[3];
    for (auto _ : state) {
        // generate_hdr takes a writable pointer to the exposures, so each iteration passes a fresh
        // copy of the same values.
        std::vector<float> e = exposures;
        generate_hdr({}, 0, n, w, h, 3, 8, 0, curve, e.data(), images.data(), stats, rgbe.data(), -1.0f);
        benchmark::DoNotOptimize(rgbe.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}
BENCHMARK(BM_GenerateHdr)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
