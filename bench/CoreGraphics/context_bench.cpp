// Cost of small drawing calls on a photo-sized context: in cairo's own layout the surface is the caller's
// memory; in RGBA the rows under each call are converted there and back.
#include <CoreGraphics/CoreGraphics.h>

#include <benchmark/benchmark.h>

namespace {

void smallFills(benchmark::State& state, CGBitmapInfo info) {
    const CGContextRef c = CGBitmapContextCreate(nullptr, 1080, 720, 8, 0, CGColorSpaceCreateDeviceRGB(), info);
    CGContextSetRGBFillColor(c, 0.2, 0.4, 0.6, 0.8);
    int i = 0;
    for (auto _ : state) {
        const double x = (i * 37) % 1000, y = (i * 53) % 680;
        CGContextFillRect(c, CGRectMake(x, y, 24, 24));
        ++i;
    }
}

void BM_FillSmallRect_RGBA_1080x720(benchmark::State& state) { smallFills(state, kCGImageAlphaPremultipliedLast); }
BENCHMARK(BM_FillSmallRect_RGBA_1080x720);

void BM_FillSmallRect_NativeBGRA_1080x720(benchmark::State& state) {
    smallFills(state, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
}
BENCHMARK(BM_FillSmallRect_NativeBGRA_1080x720);

void BM_FillWholeContext_RGBA_1080x720(benchmark::State& state) {
    const CGContextRef c =
        CGBitmapContextCreate(nullptr, 1080, 720, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    CGContextSetRGBFillColor(c, 0.2, 0.4, 0.6, 0.8);
    for (auto _ : state) CGContextFillRect(c, CGRectMake(0, 0, 1080, 720));
}
BENCHMARK(BM_FillWholeContext_RGBA_1080x720)->Unit(benchmark::kMillisecond);

}  // namespace
