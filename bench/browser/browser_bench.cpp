// The photo browser's per-frame work: one paging scroll step (tiling, page changes, photo release) and
// one grid scroll step (layout pass, cells reused and filled), each over 100 and 10,000 photos. The
// steps sweep back and forth over the same stretch in the middle of the photos, so the two sizes do the
// same work and any difference is what the photo count costs.
//
//   browser_bench --benchmark_filter='PagingStep|PageChangeStep|GridStep'
#include "browser/PBGridViewController.h"
#include "browser/PBPhotoBrowser.h"

#include <UIKit/UIGraphics.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>

#include <benchmark/benchmark.h>
#include <platform_test_support/main_loop_fixture.h>

#include <memory>
#include <vector>

namespace {

// A photo that always has its image: loading and releasing are bookkeeping only.
class ReadyPhoto : public PBPhotoProtocol {
public:
    explicit ReadyPhoto(std::shared_ptr<UIImage> image) : image_(std::move(image)) {}
    std::shared_ptr<UIImage> underlyingImage() const override { return image_; }
    void setUnderlyingImage(std::shared_ptr<UIImage> image) override { image_ = std::move(image); }
    void loadUnderlyingImageAndNotify() override {}
    void performLoadUnderlyingImageAndNotify() override {}
    void unloadUnderlyingImage() override {}

private:
    std::shared_ptr<UIImage> image_;
};

class Album : public NSObject, public PBPhotoBrowserDelegate {
public:
    explicit Album(size_t count) {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(64, 48), true, 1);
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        for (size_t i = 0; i < count; ++i) photos.push_back(std::make_shared<ReadyPhoto>(image));
    }
    NSUInteger numberOfPhotosInPhotoBrowser(PBPhotoBrowser&) override { return photos.size(); }
    std::shared_ptr<PBPhotoProtocol> photoAtIndex(PBPhotoBrowser&, NSUInteger index) override { return photos[index]; }
    std::optional<std::shared_ptr<PBPhotoProtocol>> thumbPhotoAtIndex(PBPhotoBrowser&, NSUInteger index) override {
        return photos[index];
    }
    bool didDisplayPhotoAtIndex(PBPhotoBrowser&, NSUInteger) override {
        ++pageChanges;
        return true;
    }
    std::vector<std::shared_ptr<PBPhotoProtocol>> photos;
    long pageChanges = 0;
};

struct Shown {
    std::shared_ptr<Album> album;
    std::shared_ptr<PBPhotoBrowser> browser;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> nav;

    Shown(size_t count, bool onGrid, vb::test::VirtualMainLoop& loop) : album(std::make_shared<Album>(count)) {
        browser = PBPhotoBrowser::initWithDelegate(album);
        browser->setStartOnGrid(onGrid);
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        nav = UINavigationController::initWithRootViewController(browser);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        loop.runUntilIdle();
        loop.advance(1);
        window->layoutIfNeeded();
    }
};

// Back and forth over 40 pages in the middle, 17 points per step (about 20 steps a page).
void BM_PagingStep(benchmark::State& state) {
    vb::test::VirtualMainLoop loop;
    const auto count = static_cast<size_t>(state.range(0));
    Shown shown(count, false, loop);
    auto& browser = *shown.browser;
    browser.setCurrentPhotoIndex(count / 2 - 20);
    auto paging = browser.pagingScrollView();
    const CGFloat width = paging->bounds().size.width;
    const CGFloat start = width * static_cast<CGFloat>(count / 2 - 20), end = start + 40 * width;
    CGFloat x = start, step = 17;
    long steps = 0;
    shown.album->pageChanges = 0;
    for (auto _ : state) {
        x += step;
        if (x > end || x < start) {
            step = -step;
            x += 2 * step;
        }
        paging->setContentOffset(CGPointMake(x, 0));
        ++steps;
    }
    state.counters["pages_alive"] = static_cast<double>(browser.visiblePages().size() + browser.recycledPages().size());
    state.counters["steps_per_page_change"] = static_cast<double>(steps) / static_cast<double>(std::max(1L, shown.album->pageChanges));
    state.counters["us_per_step"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PagingStep)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Every step a page change: the offset alternates between two neighbouring pages, so each step tiles,
// recycles a page, releases the far photos and reports the new page.
void BM_PageChangeStep(benchmark::State& state) {
    vb::test::VirtualMainLoop loop;
    const auto count = static_cast<size_t>(state.range(0));
    Shown shown(count, false, loop);
    auto& browser = *shown.browser;
    const size_t middle = count / 2;
    browser.setCurrentPhotoIndex(middle);
    auto paging = browser.pagingScrollView();
    const CGFloat width = paging->bounds().size.width;
    long steps = 0;
    shown.album->pageChanges = 0;
    for (auto _ : state) {
        paging->setContentOffset(CGPointMake(width * static_cast<CGFloat>(middle + (steps & 1)), 0));
        ++steps;
    }
    state.counters["page_changes_per_step"] = static_cast<double>(shown.album->pageChanges) / static_cast<double>(std::max(1L, steps));
    state.counters["us_per_step"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PageChangeStep)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Back and forth over 20 rows' worth in the middle of the grid, 30 points per step, one layout pass each.
void BM_GridStep(benchmark::State& state) {
    vb::test::VirtualMainLoop loop;
    const auto count = static_cast<size_t>(state.range(0));
    Shown shown(count, true, loop);
    auto cv = shown.browser->gridController()->collectionView();
    cv->layoutIfNeeded();
    const CGFloat rowHeight = 107;  // 106-point squares and a 1-point gutter on a 320-point phone
    const CGFloat start = rowHeight * static_cast<CGFloat>(count / 3 / 2 - 10), end = start + 20 * rowHeight;
    CGFloat y = start, step = 30;
    long steps = 0;
    for (auto _ : state) {
        y += step;
        if (y > end || y < start) {
            step = -step;
            y += 2 * step;
        }
        cv->setContentOffset(CGPointMake(0, std::max<CGFloat>(0, y)));
        cv->layoutIfNeeded();
        ++steps;
    }
    state.counters["cells"] = static_cast<double>(cv->visibleCells().size());
    state.counters["us_per_step"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GridStep)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
