// The sharers' main-thread work: the JPEG (quality 1.0) of a share-sized photo that the photo-site and
// hand-off sharers encode before anything is sent, and the output-size list of a large photo.
#include <benchmark/benchmark.h>

#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <cmath>

#include "sharing/OutputSizes.h"

namespace {

// A photo-like picture (smooth gradients with detail), so the encoder works as hard as on a real one.
std::shared_ptr<UIImage> sharePhoto(int w, int h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    auto ctx = UIGraphicsGetCurrentContext();
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4) {
            const double r = 0.5 + 0.5 * std::sin(x * 0.013 + y * 0.007), g = 0.5 + 0.5 * std::sin(y * 0.021),
                         b = 0.5 + 0.5 * std::cos((x ^ y) * 0.05);
            CGContextSetRGBFillColor(ctx, r, g, b, 1);
            CGContextFillRect(ctx, CGRectMake(x, y, 4, 4));
        }
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

void BM_ShareJPEGEncode(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto image = sharePhoto(w, h);
    size_t bytes = 0;
    for (auto _ : state) {
        auto jpeg = UIImageJPEGRepresentation(image, 1.0);
        bytes = jpeg->length();
        benchmark::DoNotOptimize(jpeg);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_ShareJPEGEncode)->Args({1616, 1080})->Args({1080, 1616})->Unit(benchmark::kMillisecond);

void BM_OutputSizeList(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sharing::outputSizeList(CGSizeMake(8000, 6000)));
}
BENCHMARK(BM_OutputSizeList);

}  // namespace
