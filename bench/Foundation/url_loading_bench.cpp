// URL loading over loopback: many small GETs with a few connections at a time, and one large body.
//
//   build/bin/Foundation_bench --benchmark_filter=Url
#include <benchmark/benchmark.h>

#include <chrono>

#include "Foundation/Foundation.h"
#include "support/LoopbackServer.h"

namespace {

using vb::test::LoopbackServer;
using vb::test::Reply;

// Counts finished loads and keeps `width` of them running until `total` have been started.
class Driver : public NSURLConnectionDataDelegate, public std::enable_shared_from_this<Driver> {
public:
    // Keeps the URL and the number of loads to run; every counter starts at zero.
    Driver(std::string url, int total) : url_(std::move(url)), total_(total) {}

    // Counts the start before creating the connection, so the callbacks compare started_ with
    // total_. shared_from_this needs the Driver to be owned by a shared_ptr, as both benchmarks do
    // with make_shared. The request skips the local cache, so every GET goes to the server.
    void startOne() {
        ++started_;
        auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url_), NSURLRequestReloadIgnoringLocalCacheData, 10);
        NSURLConnection::connectionWithRequest(request, shared_from_this());
    }
    bool connectionDidReceiveData(NSURLConnection&, const std::shared_ptr<NSData>& d) override {
        // Sums chunk lengths; the large-body benchmark compares this with the body size.
        bytes_ += d->length();
        return true;
    }
    bool connectionDidFinishLoading(NSURLConnection&) override {
        ++finished_;
        // A finished or failed load starts the next one while fewer than total_ have started, so
        // the starting width stays in flight; with width 4 and total 1000, starts stop after the
        // 1000th and the last four drain.
        if (started_ < total_) startOne();
        return true;
    }
    bool connectionDidFailWithError(NSURLConnection&, const std::shared_ptr<NSError>&) override {
        ++failed_;
        if (started_ < total_) startOne();
        return true;
    }
    // True only when every started load has ended, either way.
    bool done() const { return finished_ + failed_ == total_; }
    size_t bytes() const { return bytes_; }
    int failed() const { return failed_; }

private:
    std::string url_;
    int total_, started_ = 0, finished_ = 0, failed_ = 0;
    size_t bytes_ = 0;
};

// Pumps this thread's run loop until the driver is done (60 s at most).
bool pump(const Driver& driver) {
    // Each pass runs the loop for at most 10 ms, so done() is checked often; the function returns
    // false once the 60 s deadline passes.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto loop = NSRunLoop::currentRunLoop();
    while (!driver.done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        loop->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.01));
    }
    return true;
}

void BM_UrlSmallGets(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int total = 1000;
    // The server lives across iterations; each iteration makes a new driver, starts width loads
    // and pumps until all 1,000 end.
    LoopbackServer server;
    server.route("/image", Reply::text(std::string(10 * 1024, 'x'), 200, "image/jpeg"));
    for (auto _ : state) {
        auto driver = std::make_shared<Driver>(server.url("/image"), total);
        for (int i = 0; i < width; ++i) driver->startOne();
        if (!pump(*driver) || driver->failed()) state.SkipWithError("loads failed or did not end");
    }
    state.SetItemsProcessed(state.iterations() * total);
    // Read once after all iterations, from the server's own count of simultaneous requests.
    state.counters["peak"] = static_cast<double>(server.peakConcurrency());
}
BENCHMARK(BM_UrlSmallGets)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UrlLargeBody(benchmark::State& state) {
    // 50 << 20 is 52,428,800 bytes.
    const size_t size = 50u << 20;
    LoopbackServer server;
    server.route("/big", Reply::text(std::string(size, 'y'), 200, "application/octet-stream"));
    for (auto _ : state) {
        auto driver = std::make_shared<Driver>(server.url("/big"), 1);
        driver->startOne();
        if (!pump(*driver) || driver->bytes() != size) state.SkipWithError("the body did not arrive whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_UrlLargeBody)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
