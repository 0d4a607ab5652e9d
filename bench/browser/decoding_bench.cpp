// Decode plus force-decode throughput, in megapixels per second (the "MP/s" counter), and an animated GIF's
// decode time with the process's peak resident memory.
#include "browser/WCImageDecoding.h"

#include "bench_images.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <sys/resource.h>

namespace {

// The image is encoded once, outside the loop, so each iteration times decoding plus
// force-decoding alone. `range(0)` and `range(1)` are the width and height from Args.
void decodeAndForce(benchmark::State& state, const char* type) {
    const size_t w = size_t(state.range(0)), h = size_t(state.range(1));
    const auto data = browser_bench::encodeImage(browser_bench::photoLike(w, h), type);
    for (auto _ : state) {
        auto image = decodedImageWithImage(wc_imageWithData(data));
        benchmark::DoNotOptimize(image);
    }
    // `kIsRate` divides by the elapsed time. For 1024×768 (0.786 MP) and 100 iterations in 1 s,
    // the counter reads 78.6 MP/s.
    state.counters["MP/s"] = benchmark::Counter(double(w * h) / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_JPEGDecodeAndForceDecode(benchmark::State& state) { decodeAndForce(state, "public.jpeg"); }
BENCHMARK(BM_JPEGDecodeAndForceDecode)->Args({1024, 768})->Args({4000, 3000})->Unit(benchmark::kMillisecond);

void BM_PNGDecodeAndForceDecode(benchmark::State& state) { decodeAndForce(state, "public.png"); }
BENCHMARK(BM_PNGDecodeAndForceDecode)->Args({1024, 768})->Unit(benchmark::kMillisecond);

// The two halves apart, to see which one dominates.
void BM_JPEGDecodeOnly(benchmark::State& state) {
    const auto data = browser_bench::encodeImage(browser_bench::photoLike(1024, 768), "public.jpeg");
    for (auto _ : state) benchmark::DoNotOptimize(wc_imageWithData(data));
    // The pixel count is written out because the size here is fixed at 1024×768.
    state.counters["MP/s"] = benchmark::Counter(1024 * 768 / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JPEGDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_ForceDecodeOnly(benchmark::State& state) {
    // Decoded once, outside the loop, so each iteration measures only the force-decode.
    const auto image = wc_imageWithData(browser_bench::encodeImage(browser_bench::photoLike(1024, 768), "public.jpeg"));
    // The label records the decoded image's bitmap info as an integer, so runs with different
    // pixel layouts can be told apart.
    state.SetLabel("bitmap info " + std::to_string(CGImageGetBitmapInfo(image->CGImage())));
    for (auto _ : state) benchmark::DoNotOptimize(decodedImageWithImage(image));
    state.counters["MP/s"] = benchmark::Counter(1024 * 768 / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ForceDecodeOnly)->Unit(benchmark::kMillisecond);

// giflib's write callback: `UserData` is the vector handed to `EGifOpen`, and returning `length`
// reports that every byte was taken.
int appendBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// frames full-size frames of a 4-colour palette, each a different stripe pattern.
std::shared_ptr<NSData> stripedGIF(int w, int h, int frames) {
    std::vector<uint8_t> out;
    int error = 0;
    // `out` receives all the output and must stay alive until `EGifCloseFile` has flushed it.
    GifFileType* file = EGifOpen(&out, appendBytes, &error);
    // `true` selects GIF89a, which the graphics control extension written for each frame needs.
    EGifSetGifVersion(file, true);
    const GifColorType palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, palette);
    // Colour resolution 8 and background index 0, with the 4-entry map as the global colour table.
    EGifPutScreenDesc(file, w, h, 8, 0, map);
    std::vector<GifByteType> row(static_cast<size_t>(w));
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock gcb{};
        // GIF delays are in hundredths of a second, so each frame lasts 40 ms.
        gcb.DelayTime = 4;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        // Each frame covers the whole screen from 0,0, is not interlaced and has no local map, so
        // the global palette applies.
        EGifPutImageDesc(file, 0, 0, w, h, false, nullptr);
        for (int y = 0; y < h; ++y) {
            // Diagonal stripes 16 pixels wide cycle through the 4 palette entries, and `f` shifts
            // them one pixel per frame. For example, x=20, y=0, f=0 gives index 1, which is green.
            for (int x = 0; x < w; ++x) row[size_t(x)] = GifByteType(((x + y + f) / 16) & 3);
            EGifPutLine(file, row.data(), w);
        }
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return NSData::dataWithVector(std::move(out));
}

void BM_AnimatedGIF50Frames500(benchmark::State& state) {
    const auto data = stripedGIF(500, 500, 50);
    for (auto _ : state) {
        auto image = wc_imageWithData(data);
        benchmark::DoNotOptimize(image);
    }
    // `ru_maxrss` is the peak of the whole process so far, so it can include memory from
    // benchmarks run earlier. It is taken as kilobytes here and divided by 1,024.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_AnimatedGIF50Frames500)->Unit(benchmark::kMillisecond);

}  // namespace
