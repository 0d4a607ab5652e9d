// The editor screen on a 1024 x 683 capture of three photos of the built-in scene, on a pad whose preview is
// 1024 x 683: the whole start-up (merge, preview buffers, the five effect thumbnails, the start effect, then the
// first adjustment row), one adjustment row, and one slider step on a phone's 320 x 213 preview.
//
//   build/bin/app_bench --benchmark_filter='EditorStartUp|AdjustmentRow|SliderStep'
//
// The start-up reports its parts as counters (milliseconds): merge, preview (buffers, thumbnails, start effect),
// row. Targets: start-up <= 1 s, a row <= 10 ms, a slider step at 320 x 213 <= 3 ms.
#include <benchmark/benchmark.h>

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIScreen.h>

#include <chrono>

#include "Adjustments/AdjustmentsViewController.h"
#include "scene_capture.h"  // tests/Adjustments: the capture the editor tests use

namespace {

using adjustments::AdjustmentsViewController;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::shared_ptr<ImageDocument> freshCapture() {
    static const std::shared_ptr<ImageDocument> doc = sceneDocument(1024, 683);
    return doc;
}

// A device whose editor preview is previewWidth wide: a pad of 1024 x 868 points or a 320-point phone.
void device(bool pad) {
    NSBundle::setMainBundlePath(std::string(VB_SOURCE_ROOT) + "/resources");
    UIDevice::currentDevice()->setUserInterfaceIdiom(pad ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone);
    UIScreen::mainScreen()->setBounds(pad ? CGRectMake(0, 0, 1024, 868) : CGRectMake(0, 0, 320, 480));
}

std::shared_ptr<AdjustmentsViewController> openEditor() {
    auto editor = AdjustmentsViewController::init();
    editor->setImageDocument(freshCapture());
    editor->view();
    editor->enterAdjustPhotoMode();
    return editor;
}

std::shared_ptr<UIButton> selector(AdjustmentsViewController& editor, NSInteger tag) {
    for (const auto& b : editor.outlets().adjustmentButtons)
        if (b->tag() == tag) return b;
    return nullptr;
}

void BM_EditorStartUp(benchmark::State& state) {
    device(true);
    vb::LogCapture quiet;
    double merge = 0, preview = 0, row = 0;
    for (auto _ : state) {
        auto editor = AdjustmentsViewController::init();
        editor->setImageDocument(freshCapture());
        editor->imaging().setHdrMergeCall(nullptr);
        Clock::time_point t = Clock::now();
        editor->view();  // merge, buffers, effect thumbnails, start effect
        const double load = msSince(t);
        t = Clock::now();
        editor->adjustmentChanged(selector(*editor, 0));
        row += msSince(t);
        // The merge alone, again and off the clock, to split the load.
        state.PauseTiming();
        t = Clock::now();
        editor->imaging().generateHdr();
        const double m = msSince(t);
        state.ResumeTiming();
        merge += m;
        preview += load - m;
        if (editor->imaging().previewWidth() != 1024) state.SkipWithError("the preview is not 1024 wide");
    }
    const double n = double(state.iterations());
    state.counters["merge_ms"] = merge / n;
    state.counters["preview_ms"] = preview / n;
    state.counters["row_ms"] = row / n;
}
BENCHMARK(BM_EditorStartUp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AdjustmentRow(benchmark::State& state) {
    const bool pad = state.range(0) == 1024;
    device(pad);
    vb::LogCapture quiet;
    auto editor = openEditor();
    for (auto _ : state) editor->InitAdjustmentsThumbnails(1, true);
    state.counters["preview_width"] = editor->imaging().previewWidth();
}
BENCHMARK(BM_AdjustmentRow)->Arg(320)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SliderStep(benchmark::State& state) {
    device(false);
    vb::LogCapture quiet;
    auto editor = openEditor();
    editor->adjustmentChanged(selector(*editor, 0));
    float position = 0;
    for (auto _ : state) {
        position = position >= 100 ? 0 : position + 1;
        editor->outlets().adjustmentSlider->setValue(position, false);
        editor->adjustmentSliderValueChanged();
    }
    state.counters["preview_width"] = editor->imaging().previewWidth();
}
BENCHMARK(BM_SliderStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
