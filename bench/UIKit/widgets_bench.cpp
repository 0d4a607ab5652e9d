// The widgets at work: one scroll step of a table whose delegate gives every row's height (100 and
// 10,000 rows; the heights are summed at reload, so a step should not grow with the rows), and a PNG of
// a 1024 x 768 screen with a navigation bar, a table and a toolbar on it.
//
//   UIKit_bench --benchmark_filter='TableScrollStep|WriteScreenPNG'
#include <UIKit/UIKit.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit Rows(NSInteger count) : count(count) {}
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return count; }
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = UITableViewCell::initWithStyle(UITableViewCellStyleSubtitle, "row");
        cell->textLabel()->setText("Photo");
        cell->detailTextLabel()->setText(p.row() % 2 ? "shared" : "saved");
        return cell;
    }
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& p) override { return 44 + (p.row() % 3) * 8; }
    NSInteger count;
};

void BM_TableScrollStep(benchmark::State& state) {
    auto rows = std::make_shared<Rows>(state.range(0));
    auto table = UITableView::initWithFrame(CGRectMake(0, 0, 320, 480));
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->reloadData();
    const CGFloat end = table->contentSize().height - 480;
    CGFloat y = 0;
    for (auto _ : state) {
        // A finger's step: 7 points down, back to the top at the end.
        y = y + 7 > end ? 0 : y + 7;
        table->setContentOffset(CGPointMake(0, y));
        table->layoutIfNeeded();
        benchmark::DoNotOptimize(table->visibleCells().size());
    }
}
BENCHMARK(BM_TableScrollStep)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_WriteScreenPNG(benchmark::State& state) {
    UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 1024, 768));
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto rows = std::make_shared<Rows>(200);
    class Menu : public UITableViewController {
    public:
        explicit Menu(std::shared_ptr<Rows> r) : rows_(std::move(r)) {}
        NSInteger numberOfRowsInSection(UITableView& t, NSInteger s) override { return rows_->numberOfRowsInSection(t, s); }
        std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
            return rows_->cellForRowAtIndexPath(t, p);
        }

    private:
        std::shared_ptr<Rows> rows_;
    };
    auto menu = std::make_shared<Menu>(rows);
    menu->setTitle("Albums");
    menu->setToolbarItems({UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr),
                           UIBarButtonItem::initWithTitle("Share", UIBarButtonItemStylePlain, nullptr, nullptr)});
    auto nav = UINavigationController::initWithRootViewController(menu);
    nav->setToolbarHidden(false);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    const std::string path = "/tmp/vb-screen-bench-" + std::to_string(getpid()) + ".png";
    for (auto _ : state) {
        if (state.range(0)) {
            benchmark::DoNotOptimize(vb::renderScreen(1));
        } else if (!vb::writeScreenPNG(path, 1)) {
            state.SkipWithError("writeScreenPNG failed");
        }
    }
    std::remove(path.c_str());
    UIApplication::sharedApplication()->reset();
    UIScreen::mainScreen()->reset();
}
// Argument 1: the picture alone, without the PNG.
BENCHMARK(BM_WriteScreenPNG)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
