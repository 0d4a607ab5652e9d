// Flow layout costs: building the model for N items, and the per-frame rect query of a scroll sweep.
//
//   toolkit_bench --benchmark_filter=Sweep
#include "toolkit/RCCollectionView.h"
#include "toolkit/RCCollectionViewFlowLayout.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class Items : public NSObject, public RCCollectionViewDataSource {
public:
    explicit Items(NSInteger count) : count(count) {}
    NSInteger numberOfItemsInSection(RCCollectionView&, NSInteger) override { return count; }
    std::shared_ptr<RCCollectionViewCell> cellForItemAtIndexPath(RCCollectionView&, const NSIndexPath&) override {
        return nullptr;
    }
    NSInteger count;
};

// Square cells in four columns with a 4-point gutter, as a photo grid sizes them.
class Grid : public NSObject, public RCFlowLayoutSizingDelegate {
public:
    std::optional<CGSize> sizeForItemAtIndexPath(RCCollectionView&, RCCollectionViewLayout&, const NSIndexPath&) override {
        return CGSizeMake(75, 75);
    }
    std::optional<UIEdgeInsets> insetForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&, NSInteger) override {
        return UIEdgeInsetsMake(4, 4, 4, 4);
    }
    std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&, NSInteger) override {
        return 4;
    }
    std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&,
                                                                    NSInteger) override {
        return 4;
    }
};

class CountingFlowLayout : public RCCollectionViewFlowLayout {
public:
    void prepareLayout() override {
        ++prepares;
        RCCollectionViewFlowLayout::prepareLayout();
    }
    int prepares = 0;
};

struct Setup {
    std::shared_ptr<Items> items;
    std::shared_ptr<Grid> grid = std::make_shared<Grid>();
    std::shared_ptr<CountingFlowLayout> layout = std::make_shared<CountingFlowLayout>();
    std::shared_ptr<RCCollectionView> cv;

    Setup(NSInteger count, bool delegateSizes) : items(std::make_shared<Items>(count)) {
        objc_registerNativeClass<Items>("BenchItems", NSObject::objcClass());
        objc_registerNativeClass<Grid>("BenchGrid", NSObject::objcClass());
        layout->setItemSize(CGSizeMake(75, 75));
        layout->setMinimumLineSpacing(4);
        layout->setMinimumInteritemSpacing(4);
        layout->setSectionInset(UIEdgeInsetsMake(4, 4, 4, 4));
        cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), layout);
        cv->setDataSource(items);
        if (delegateSizes) cv->setDelegate(grid);
    }
};

// Model building after an invalidation: fixed size (no item objects) or one delegate answer per item.
void BM_PrepareFlowLayout(benchmark::State& state) {
    Setup s(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        s.cv->invalidateLayout();
        benchmark::DoNotOptimize(s.cv->collectionViewData()->numberOfItems());
        s.cv->collectionViewData()->prepareToLoadData();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["contentHeight"] = s.cv->collectionViewData()->collectionViewContentRect().size.height;
}
BENCHMARK(BM_PrepareFlowLayout)
    ->ArgNames({"items", "delegateSizes"})
    ->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})
    ->Args({1000, 1})->Args({10000, 1})->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

// A scroll sweep over 10,000 items in four columns: 1,000 steps of 50 points, each a bounds change
// followed by the visible-rect query the layout pass makes. Scrolling must not rebuild the model.
void BM_ScrollSweep(benchmark::State& state) {
    Setup s(10000, state.range(0) != 0);
    auto& data = *s.cv->collectionViewData();
    data.validateLayoutInRect(s.cv->bounds());
    const int preparesBefore = s.layout->prepares;
    size_t elements = 0;
    constexpr int kSteps = 1000;
    for (auto _ : state) {
        for (int step = 0; step < kSteps; ++step) {
            s.cv->setBounds(CGRectMake(0, 50.0 * step + 0.25, 320, 480));
            elements += data.layoutAttributesForElementsInRect(s.cv->visibleBoundRects())->size();
        }
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
    state.counters["elementsPerStep"] = static_cast<double>(elements) / (static_cast<double>(state.iterations()) * kSteps);
    state.counters["preparesDuringSweep"] = s.layout->prepares - preparesBefore;
}
BENCHMARK(BM_ScrollSweep)->ArgNames({"delegateSizes"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
