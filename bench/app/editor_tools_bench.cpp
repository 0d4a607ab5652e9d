// The editor's rotate and crop tools on the preview: one quarter turn of a 1024 x 768 preview, and the overlay
// redrawn for one crop drag event on a 1024 x 683 preview (the drag, the shaded copy with its grid, the image
// made of it), upright and on a capture shown turned a quarter.
//
//   build/bin/app_bench --benchmark_filter='QuarterTurn|CropDragOverlay'
//
// Targets: a quarter turn <= 4 ms; one drag event <= 5 ms.
#include <benchmark/benchmark.h>

#include <UIKit/UIImage.h>

#include "Adjustments/CropTool.h"
#include "Adjustments/EditorImaging.h"
#include "Adjustments/RotateTool.h"

namespace {

using namespace adjustments;

EditorImage picture(int32_t w, int32_t h) {
    EditorImage img;
    img.width = w;
    img.height = h;
    img.stride = rgbaRowStride(w);
    img.bytes.resize(size_t(img.stride) * size_t(h));
    for (size_t i = 0; i < img.bytes.size(); ++i) img.bytes[i] = uint8_t(i * 31 + i / 4099);
    return img;
}

void BM_QuarterTurn(benchmark::State& state) {
    const EditorImage img = picture(1024, 768);
    for (auto _ : state) benchmark::DoNotOptimize(rotateByDegrees(img, 90.0f).bytes.data());
}
BENCHMARK(BM_QuarterTurn)->Unit(benchmark::kMillisecond);

void BM_CropDragOverlay(benchmark::State& state) {
    const int64_t orientation = state.range(0);
    const EditorImage stored = orientation == 3 ? picture(683, 1024) : picture(1024, 683);
    const CGSize shown = CGSizeMake(1024, 683);
    CGRect rect = cropPresetRectangle(kCrop4x3, shown.width, shown.height);
    double x = 300;
    for (auto _ : state) {
        x = x > 900 ? 300 : x + 7;
        rect = dragCropRectangle(rect, kCropBottomRight, CGPointMake(x, 600), CGPointZero, cropDragRatio(kCrop4x3),
                                 false, shown);
        auto image = editorImageToUIImage(drawCropOverlay(stored, rect, orientation), nullptr, kEditorBitmapInfo,
                                          orientation);
        benchmark::DoNotOptimize(image.get());
    }
}
BENCHMARK(BM_CropDragOverlay)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
