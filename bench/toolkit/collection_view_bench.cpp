// The whole collection view at work: a scroll sweep through a photo-sized grid (layout pass, cells made,
// reused and positioned) and batch updates of k inserts and k deletes on N items.
//
//   toolkit_bench --benchmark_filter='GridScroll|BatchUpdate'
#include "toolkit/RCCollectionView.h"
#include "toolkit/RCCollectionViewFlowLayout.h"

#include <benchmark/benchmark.h>
#include <platform_test_support/main_loop_fixture.h>

#include <memory>

namespace {

class Photos : public NSObject, public RCCollectionViewDataSource {
public:
    explicit Photos(NSInteger count) : count(count) {}
    NSInteger numberOfItemsInSection(RCCollectionView&, NSInteger) override { return count; }
    std::shared_ptr<RCCollectionViewCell> cellForItemAtIndexPath(RCCollectionView& cv, const NSIndexPath& p) override {
        ++requests;
        return cv.dequeueReusableCellWithReuseIdentifier("GridCell", p);
    }
    NSInteger count;
    long requests = 0;
};

class CountedCell : public RCCollectionViewCell {
public:
    using RCCollectionViewCell::RCCollectionViewCell;
    void didInitWithFrame() override {
        RCCollectionViewCell::didInitWithFrame();
        ++made;
    }
    static inline long made = 0;
};

struct Grid {
    std::shared_ptr<Photos> photos;
    std::shared_ptr<RCCollectionViewFlowLayout> layout = RCCollectionViewFlowLayout::init();
    std::shared_ptr<RCCollectionView> cv;

    explicit Grid(NSInteger count) : photos(std::make_shared<Photos>(count)) {
        objc_registerNativeClass<Photos>("BenchPhotos", NSObject::objcClass());
        // Four 76-point columns with 5-point gutters fill 319 of 320 points.
        layout->setItemSize(CGSizeMake(76, 76));
        layout->setMinimumInteritemSpacing(5);
        layout->setMinimumLineSpacing(5);
        cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), layout);
        cv->registerClass(RCRegisterViewClass<CountedCell>("BenchCountedCell", RCCollectionViewCell::objcClass()), "GridCell");
        cv->setDataSource(photos);
        cv->layoutIfNeeded();
    }
};

// 1,000 steps of 50 points down a 10k-item grid, one layout pass per step.
void BM_GridScrollSweep(benchmark::State& state) {
    vb::test::VirtualMainLoop loop;
    Grid grid(10000);
    const CGFloat maxOffset = grid.cv->contentSize().height - 480;
    CountedCell::made = 0;
    grid.photos->requests = 0;
    long steps = 0;
    for (auto _ : state) {
        for (int step = 0; step < 1000; ++step) {
            grid.cv->setContentOffset(CGPointMake(0, std::min<CGFloat>(step * 50.0, maxOffset)));
            grid.cv->layoutIfNeeded();
        }
        grid.cv->setContentOffset(CGPointZero);
        grid.cv->layoutIfNeeded();
        steps += 1001;
    }
    state.counters["cells_made"] = static_cast<double>(CountedCell::made);
    state.counters["cell_requests_per_step"] = static_cast<double>(grid.photos->requests) / static_cast<double>(steps);
    state.counters["us_per_step"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GridScrollSweep)->Unit(benchmark::kMillisecond);

// k inserts and k deletes at the top of N items per batch (the count stays N), animation run out.
void BM_BatchUpdate(benchmark::State& state) {
    vb::test::VirtualMainLoop loop;
    const NSInteger n = state.range(0), k = state.range(1);
    Grid grid(n);
    std::vector<NSIndexPath> paths;
    for (NSInteger i = 0; i < k; ++i) paths.push_back(NSIndexPath::indexPathForItem(i, 0));
    for (auto _ : state) {
        grid.cv->performBatchUpdates([&] {
            grid.cv->deleteItemsAtIndexPaths(paths);
            grid.cv->insertItemsAtIndexPaths(paths);
        }, nullptr);
        state.PauseTiming();
        loop.advance(0.3);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BatchUpdate)->Args({1000, 10})->Args({10000, 10})->Args({10000, 100})->Unit(benchmark::kMicrosecond);

}  // namespace
