// The editor's preview on a merged 1024 x 683 capture of the built-in scene: one adjustment pass over the kept
// rendering (brightness and saturation set), one preset applied, and the five effect thumbnails.
//
//   build/bin/app_bench --benchmark_filter='UpdatePreview|ApplyEffect|EffectThumbnails'
//
// The first argument is the image view's width: 320 gives a 320 x 213 preview (phone), 1024 gives 1024 x 683
// (pad). "Time" is wall time, "CPU" the whole process's (the engines and the adjustment pass use worker
// threads), so a loaded machine shows in the first and not the second. Targets: UpdatePreview <= 3 ms at 320
// and <= 16 ms at 1024, ApplyEffect <= 33 ms at 320, the thumbnails <= 250 ms.
#include <benchmark/benchmark.h>

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>

#include <map>

#include "Adjustments/EditorImaging.h"
#include "Adjustments/EffectPresets.h"
#include "Adjustments/EffectRendering.h"
#include "scene_capture.h"  // tests/Adjustments: the capture the editor tests use

namespace {

std::shared_ptr<ImageDocument> mergedScene() {
    static const std::shared_ptr<ImageDocument> doc = [] {
        auto d = sceneDocument(1024, 683);
        adjustments::EditorImaging merger;
        merger.setImageDocument(d);
        merger.generateHdr();
        return d;
    }();
    return doc;
}

// One editor per view width, its preview built and the start effect applied.
adjustments::EditorImaging& editorAt(int64_t viewWidth) {
    static std::map<int64_t, std::unique_ptr<adjustments::EditorImaging>> editors;
    auto& e = editors[viewWidth];
    if (!e) {
        NSBundle::setMainBundlePath(std::string(VB_SOURCE_ROOT) + "/resources");
        vb::LogCapture quiet;
        e = std::make_unique<adjustments::EditorImaging>();
        e->setImageView(UIImageView::initWithFrame(CGRectMake(0, 0, CGFloat(viewWidth), 700)));
        e->setImageDocument(mergedScene());
        e->InitPreview();
    }
    return *e;
}

void BM_UpdatePreview(benchmark::State& state) {
    adjustments::EditorImaging& e = editorAt(state.range(0));
    e.setAdjustmentValue("Brightness", 20);
    e.setAdjustmentValue("Saturation", 30);
    for (auto _ : state) e.UpdatePreview();
    state.SetLabel(std::to_string(e.previewWidth()) + "x" + std::to_string(e.previewHeight()));
}
BENCHMARK(BM_UpdatePreview)->Arg(320)->Arg(1024)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ApplyEffect(benchmark::State& state) {
    adjustments::EditorImaging& e = editorAt(state.range(0));
    const auto preset = static_cast<NSInteger>(state.range(1));
    vb::LogCapture quiet;
    for (auto _ : state)
        if (!e.ApplyEffect(preset, true)) state.SkipWithError("the preset was not applied");
    state.SetLabel(e.effectPresets()[preset].displayName() + " " + std::to_string(e.previewWidth()) + "x" +
                   std::to_string(e.previewHeight()));
}
BENCHMARK(BM_ApplyEffect)
    ->ArgsProduct({{320, 1024}, {0, 1, 2, 3, 4}})
    ->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EffectThumbnails(benchmark::State& state) {
    adjustments::EditorImaging& e = editorAt(state.range(0));
    vb::LogCapture quiet;
    for (auto _ : state) e.InitEffectsThumbnails();
}
BENCHMARK(BM_EffectThumbnails)->Arg(320)->Arg(1024)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The fronts alone on the preview buffers, by engine thread count (arguments: preset, threads, view width).
void BM_FrontThreads(benchmark::State& state) {
    adjustments::EditorImaging& e = editorAt(state.range(2));
    const auto i = static_cast<std::size_t>(state.range(0));
    const EffectPreset& p = e.effectPresets()[i];
    const bool tone = adjustments::isToneMapping(p);
    const auto& data = tone ? e.previewHDRImageData() : e.previewBigBuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(adjustments::renderPresetRgb(p, data->bytes(), tone ? 1 : 3, e.previewWidth(), e.previewHeight(),
                                                              static_cast<int32_t>(state.range(1))));
    state.SetLabel(p.displayName() + " method " + std::to_string(p.methodNumber()));
}
BENCHMARK(BM_FrontThreads)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 8}, {320, 1024}})->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
}  // namespace
