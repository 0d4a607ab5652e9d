// The first stage of method 1 at the capture size; only the attenuation stage is threaded.
//   tonemap_bench --benchmark_filter=LuminancePass
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tonemap/tonemap.h"

namespace {

// Rows are planar: w bytes each of the three mantissas, then w exponent bytes.
std::vector<uint8_t> scene_rgbe(int w, int h) {
    std::vector<uint8_t> px(4 * size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = px.data() + 4 * size_t(w) * y;
        for (int x = 0; x < w; ++x) {
            // The bright window spans the open ranges w/2 < x < 3w/4 and h/5 < y < h/2.
            const bool window = x > w / 2 && x < 3 * w / 4 && y > h / 5 && y < h / 2;
            // Each mantissa stays in 128..254, so its top bit is always set.
            row[x] = uint8_t(128 + (x * 31 + y * 17) % 127);
            row[w + x] = uint8_t(128 + (x * 13 + y * 7) % 127);
            row[2 * w + x] = uint8_t(128 + (x * 5 + y * 29) % 127);
            // The window's exponent is 142 and the rest stays in 126..129, so the window is far
            // brighter than its surroundings.
            row[3 * w + x] = uint8_t(window ? 142 : 126 + (x / 16 + y / 16) % 4);
        }
    }
    return px;
}

// range(0): 0 the multigrid route's pass, 1 the tm20 route's pass; range(1): threads.
void BM_LuminancePass(benchmark::State& state) {
    const int w = 1024, h = 768;
    const std::vector<uint8_t> px = scene_rgbe(w, h);
    imageInfo info;
    init_image_info(&info);
    info.width = w;
    info.height = h;
    optimParam optim;
    init_optim_param(&optim);
    optim.nThreads = int32_t(state.range(1));
    methodSettings s;
    default_method_settings(1, &s);
    float expTable[256];
    rgbe_exponent_table(expTable, -8);
    // Both float areas are sized by pyramid_size for the capture, which is the layout the pass
    // functions receive.
    std::vector<float> input(pyramid_size(w, h)), work(pyramid_size(w, h));
    for (auto _ : state) {
        // The copy runs outside the timed region, so every pass starts from the same bytes and
        // only the pass itself is measured.
        state.PauseTiming();
        std::memcpy(input.data(), px.data(), px.size());
        lumStats stats{};
        state.ResumeTiming();
        if (state.range(0) == 0)
            luminance_pass_local(0, &info, &s, &stats, expTable, nullptr, &optim, {}, input.data(), work.data());
        else
            luminance_pass_tm20(0, &info, &s, 5, &stats, expTable, nullptr, &optim, {}, input.data(), work.data());
        benchmark::DoNotOptimize(work.data());
    }
}
// Wall time is reported because with several threads the summed CPU time of the benchmark thread
// alone would not show the elapsed cost.
BENCHMARK(BM_LuminancePass)->Args({0, 1})->Args({0, 2})->Args({0, 8})->Args({1, 1})->Args({1, 8})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
