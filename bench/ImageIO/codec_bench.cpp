// Decoding and encoding a real 1080 x 720 photo: the cost of opening a capture and of saving one.
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::shared_ptr<NSData> photo() {
    // Read from disk on the first call only and shared afterwards; it is null when the file is
    // absent, which each caller checks before timing.
    static const std::shared_ptr<NSData> data =
        NSData::dataWithContentsOfFile(std::string(VB_TESTDATA_DIR) + "/brackets/OldHouse/OldHouse2.jpg");
    return data;
}

void BM_DecodeJPEG_1080x720(benchmark::State& state) {
    const auto data = photo();
    if (!data) {
        state.SkipWithError("test data absent (tests/data)");
        return;
    }
    for (auto _ : state) {
        // A new source is made from the same bytes every iteration, so the decode time includes
        // creating the source.
        const CGImageRef image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(data, nullptr), 0, nullptr);
        benchmark::DoNotOptimize(image.get());
    }
    state.SetItemsProcessed(state.iterations() * 1080 * 720);
}
BENCHMARK(BM_DecodeJPEG_1080x720)->Unit(benchmark::kMillisecond);

void encode(benchmark::State& state, const char* type, double quality) {
    const auto data = photo();
    if (!data) {
        state.SkipWithError("test data absent (tests/data)");
        return;
    }
    // Decoded once before timing; each iteration then encodes into a fresh buffer with the given
    // quality.
    const CGImageRef image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(data, nullptr), 0, nullptr);
    const auto props = NSDictionary::with({{kCGImageDestinationLossyCompressionQuality, quality}});
    size_t bytes = 0;
    for (auto _ : state) {
        auto out = NSData::data();
        auto dest = CGImageDestinationCreateWithData(out, type, 1, nullptr);
        CGImageDestinationAddImage(dest, image, props);
        CGImageDestinationFinalize(dest);
        // Only the last output size is kept; it is reported as file_kB, so 300,000 bytes shows as
        // about 293.
        bytes = out->length();
    }
    state.counters["file_kB"] = double(bytes) / 1024;
    state.SetItemsProcessed(state.iterations() * 1080 * 720);
}

void BM_EncodeJPEG_q095_1080x720(benchmark::State& state) { encode(state, "public.jpeg", 0.95); }
BENCHMARK(BM_EncodeJPEG_q095_1080x720)->Unit(benchmark::kMillisecond);

void BM_EncodePNG_1080x720(benchmark::State& state) { encode(state, "public.png", 0); }
BENCHMARK(BM_EncodePNG_1080x720)->Unit(benchmark::kMillisecond);

// Drawing the photo scaled to half size into an RGBA context (bilinear), as thumbnails are made.
void BM_DrawImageHalfSize(benchmark::State& state) {
    const auto data = photo();
    if (!data) {
        state.SkipWithError("test data absent (tests/data)");
        return;
    }
    const CGImageRef image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(data, nullptr), 0, nullptr);
    // 540 x 360 is half of 1080 x 720 in each direction; each iteration draws the whole image into
    // the full context, scaling it down.
    const CGContextRef ctx =
        CGBitmapContextCreate(nullptr, 540, 360, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    for (auto _ : state) CGContextDrawImage(ctx, CGRectMake(0, 0, 540, 360), image);
}
BENCHMARK(BM_DrawImageHalfSize)->Unit(benchmark::kMillisecond);

}  // namespace
