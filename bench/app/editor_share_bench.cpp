// The editor's share render and its layout pass, on a 1024 x 768 capture of three photos of the built-in scene.
//
//   build/bin/app_bench --benchmark_filter='ShareRender|EditorLayoutPass'
//
// ShareRender/1440 is the render a 4:3 capture shares at (its proportions inside 1616 x 1080); /1616 is the same
// render stretched to the whole box, for the ratio. Targets: the share render <= 600 ms, a layout pass <= 1 ms.
#include <benchmark/benchmark.h>

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIScreen.h>

#include "Adjustments/AdjustmentsViewController.h"
#include "scene_capture.h"  // tests/Adjustments: the capture the editor tests use

namespace {

using adjustments::AdjustmentsViewController;
using adjustments::EditorSaving;

std::shared_ptr<AdjustmentsViewController> openEditor() {
    static const std::shared_ptr<ImageDocument> doc = sceneDocument(1024, 768);
    NSBundle::setMainBundlePath(std::string(VB_SOURCE_ROOT) + "/resources");
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPhone);
    UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 320, 480));
    auto editor = AdjustmentsViewController::init();
    editor->setImageDocument(doc);
    editor->view();
    editor->enterAdjustPhotoMode();
    return editor;
}

void BM_ShareRender(benchmark::State& state) {
    vb::LogCapture quiet;
    auto editor = openEditor();
    editor->imaging().setAdjustmentValue("Brightness", 20);  // the adjustment pass runs too
    const EditorSaving::RenderSnapshot snapshot = editor->saving().snapshotForRender(editor->imaging().curEffectIdx());
    const auto width = int32_t(state.range(0));
    const adjustments::OutputSize box = adjustments::shareRenderSize(snapshot.width, snapshot.height);
    for (auto _ : state) benchmark::DoNotOptimize(EditorSaving::renderSnapshot(snapshot, width, box.height));
    state.counters["width"] = width;
    state.counters["height"] = box.height;
}
BENCHMARK(BM_ShareRender)->Arg(1440)->Arg(1616)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_EditorLayoutPass(benchmark::State& state) {
    vb::LogCapture quiet;
    auto editor = openEditor();
    UIDevice::currentDevice()->setOrientation(state.range(0) ? UIDeviceOrientationLandscapeLeft : UIDeviceOrientationPortrait);
    CGRect frame = editor->outlets().imageView->frame();
    const CGFloat tall = frame.size.height;
    bool flip = false;
    for (auto _ : state) {
        // A different room each pass, so every pass sets its constants.
        frame.size.height = (flip = !flip) ? tall : tall - 100;
        editor->outlets().imageView->setFrame(frame);
        editor->viewWillLayoutSubviews();
    }
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
}
BENCHMARK(BM_EditorLayoutPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
