// The capture road's own work around the engines: photographing the scene, packing a still into the source set,
// and the editor's final steps (adjustment pass, quarter turn).
#include <benchmark/benchmark.h>

#include "Adjustments/EditorImage.h"
#include "Adjustments/FinalEdit.h"
#include "app/Metering.h"
#include "app/SourceSet.h"
#include "app/StillPacking.h"
#include "device/StillEncoder.h"
#include "device/VirtualCamera.h"

namespace {

const device::RadianceMap& scene(int width) {
    static device::RadianceMap s;
    if (s.width != width) s = device::makeInteriorScene(width, width * 3 / 4);
    return s;
}

void BM_TakeStill(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    device::VirtualCamera camera;
    const device::RadianceMap& s = scene(w);
    for (auto _ : state) benchmark::DoNotOptimize(camera.takeStill(s, {1.0 / 60, 100}, 1));
    state.SetLabel(std::to_string(w) + " x " + std::to_string(w * 3 / 4));
}
BENCHMARK(BM_TakeStill)->Arg(1024)->Arg(1536)->Unit(benchmark::kMillisecond);

// A phone still (3264 x 2448 RGBA) into a 1024 x 768 source photo.
void BM_PackStill(benchmark::State& state) {
    const int w = 3264, h = 2448, stride = w * 4;
    std::vector<uint8_t> rgba(static_cast<size_t>(stride) * h);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    for (auto _ : state) benchmark::DoNotOptimize(app::packSourceSet({{rgba.data(), w, h, stride, 4}}));
}
BENCHMARK(BM_PackStill)->Unit(benchmark::kMillisecond);

// The metering histogram of one video frame, rows padded as the camera pads them.
void BM_LumaHistogram(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const size_t bytesPerRow = (static_cast<size_t>(w) * 4 + 63) / 64 * 64 + 64;
    std::vector<uint8_t> bgra(bytesPerRow * h);
    for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    app::Histogram histogram;
    for (auto _ : state) {
        app::lumaHistogram(bgra.data(), w, h, bytesPerRow, histogram);
        benchmark::DoNotOptimize(histogram);
    }
    state.SetLabel(std::to_string(w) + " x " + std::to_string(h));
}
BENCHMARK(BM_LumaHistogram)->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// A camera still as the capture screen packs it: JPEG bytes decoded and scaled into 1024 x 768, on 1 and 4
// threads.
void BM_PackCameraStill(benchmark::State& state) {
    static const std::shared_ptr<NSData> jpeg = [] {
        device::VirtualCamera camera;
        const device::Still still = camera.takeStill(device::makeInteriorScene(3264, 2448), {1.0 / 60, 100}, 1);
        return NSData::dataWithVector(device::encodeStillJpeg(still, 0.9, 6));
    }();
    std::vector<uint8_t> packed(1024 * 768 * 3);
    for (auto _ : state) {
        auto image = UIImage::imageWithDataDecodedOnUse(jpeg);
        app::packStill(*image, {1024, 768}, packed.data(), static_cast<int32_t>(state.range(0)));
        benchmark::DoNotOptimize(packed.data());
    }
}
BENCHMARK(BM_PackCameraStill)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_PostProcess(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 120);
    adjustments::EditorImage img = adjustments::expandToRgba(rgb.data(), w, h);
    for (auto _ : state) benchmark::DoNotOptimize(adjustments::postProcessImage(img, {20, 30, 10, 15, 100}));
}
BENCHMARK(BM_PostProcess)->Arg(320)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TurnQuarter(benchmark::State& state) {
    std::vector<uint8_t> rgb(1024 * 768 * 3, 90);
    adjustments::EditorImage img = adjustments::expandToRgba(rgb.data(), 1024, 768);
    for (auto _ : state) benchmark::DoNotOptimize(adjustments::turnQuarter(img, true));
}
BENCHMARK(BM_TurnQuarter)->Unit(benchmark::kMillisecond);

}  // namespace
