// Editor-path pixel operations; they run on the main thread, so the figure that matters is time per call.
//   tonemap_bench --benchmark_filter=Resize
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tonemap/tonemap.h"

namespace {

// The preview size that both resize benchmarks scale down to and that the adjustment benchmark
// works at.
constexpr int kPreviewW = 1000, kPreviewH = 667;

// Planar RGBE rows of a smooth synthetic scene with a bright window (exponents 120..140).
std::vector<uint8_t> synthetic_rgbe(int w, int h) {
    std::vector<uint8_t> px(4 * size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = px.data() + 4 * size_t(w) * y;
        for (int x = 0; x < w; ++x) {
            // The first mantissa ramps from 128 to 254 across each row and the second ramps down
            // the rows; the third is a flat 200.
            row[x] = uint8_t(128 + (x * 127) / w);
            row[w + x] = uint8_t(128 + (y * 127) / h);
            row[2 * w + x] = uint8_t(200);
            // The exponent is 140 in the top third of the right half and cycles through 120..127
            // elsewhere.
            row[3 * w + x] = uint8_t(x > w / 2 && y < h / 3 ? 140 : 120 + (x + y) % 8);
        }
    }
    return px;
}

std::vector<uint8_t> synthetic_rgb8(int w, int h, int spp) {
    std::vector<uint8_t> px(size_t(w) * h * spp);
    // The byte is bits 24..31 of the index times a 32-bit odd constant, which gives a noisy but
    // repeatable pattern.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 2654435761u) >> 24);
    return px;
}

void BM_ResizeRgbeToPreview(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint8_t> src = synthetic_rgbe(w, h);
    std::vector<uint8_t> dst(4 * size_t(kPreviewW) * kPreviewH);
    for (auto _ : state) {
        // The RGBE call passes 0 for both strides, while the 8-bit call below passes 3 bytes per
        // pixel times the width.
        resize_image(w, h, 0, kPreviewW, kPreviewH, 0, 3, kFormatRgbe, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ResizeRgbeToPreview)->Args({1024, 768})->Args({3264, 2448})->Unit(benchmark::kMillisecond);

void BM_Resize8BitToPreview(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint8_t> src = synthetic_rgb8(w, h, 3);
    std::vector<uint8_t> dst(3 * size_t(kPreviewW) * kPreviewH);
    for (auto _ : state) {
        resize_image(w, h, 3 * w, kPreviewW, kPreviewH, 3 * kPreviewW, 3, kFormat8, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_Resize8BitToPreview)->Args({1024, 768})->Args({3264, 2448})->Unit(benchmark::kMillisecond);

// Sliders: 0 = all neutral, 1 = brightness and saturation, 2 = all three with contrast.
void BM_AdjustPixelsPreview(benchmark::State& state) {
    // Four samples per pixel, unlike the three of the resize source.
    std::vector<uint8_t> px = synthetic_rgb8(kPreviewW, kPreviewH, 4);
    float fwd[256], inv[256];
    uint16_t contrast[256];
    gamma_tables(fwd, inv, 256);
    const int mode = int(state.range(0));
    // Contrast is 20 only in mode 2; modes 0 and 1 build the table with 0.
    contrast_lut(contrast, mode == 2 ? 20.0f : 0.0f);
    const float brightness = mode >= 1 ? 12.0f : 0.0f, saturation = mode >= 1 ? 25.0f : 0.0f;
    const float temperature = mode == 2 ? -15.0f : 0.0f;
    for (auto _ : state) {
        // Source and destination are the same buffer, so each iteration adjusts the previous
        // iteration's output rather than the original pixels.
        adjust_pixels(px.data(), px.data(), kPreviewW, kPreviewH, fwd, inv, contrast, brightness, saturation,
                      temperature);
        benchmark::DoNotOptimize(px.data());
    }
}
BENCHMARK(BM_AdjustPixelsPreview)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
