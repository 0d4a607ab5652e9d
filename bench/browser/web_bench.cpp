// Web images over loopback through the shared manager: throughput of 10 KB PNGs (download, decode, store,
// completion on main) at 2 and 3 downloads at a time, one image end to end, the rate when every completion
// holds the main thread for 50 ms, and the process CPU of a 2 MB JPEG in 16 KB pieces with and without
// partial images. The main thread is pumped while it waits, as the program's run loop would be.
#include "browser/WCWebImageManager.h"

#include "bench_images.h"
#include "support/LoopbackServer.h"

#include <Foundation/NSFileManager.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/Sandbox.h>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server and both payloads are built once. The PNG side grows from 48 pixels in steps of 4
// until the encoded file first reaches 10 KiB.
struct Fixture {
    vb::test::LoopbackServer server;
    std::string png, jpeg;
    Fixture() {
        char dir[] = "/tmp/web_bench.XXXXXX";
        vb::Sandbox::setRoot(::mkdtemp(dir));
        for (size_t side = 48;; side += 4) {
            auto data = browser_bench::encodeImage(browser_bench::photoLike(side, side), "public.png");
            if (data->length() >= 10 * 1024) {
                png.assign(reinterpret_cast<const char*>(data->bytes()), data->length());
                break;
            }
        }
        auto big = browser_bench::encodeImage(browser_bench::photoLike(2600, 2000), "public.jpeg", 0.99);
        jpeg.assign(reinterpret_cast<const char*>(big->bytes()), big->length());
        server.route("/img.png", vb::test::Reply::text(png, 200, "image/png"));
        std::vector<std::string> pieces;
        // The JPEG is cut into 16 KiB pieces, and the last one may be shorter. For 2,100,000 bytes
        // there are 129 pieces, the last being 2,848 bytes.
        for (size_t at = 0; at < jpeg.size(); at += 16 * 1024) pieces.push_back(jpeg.substr(at, 16 * 1024));
        vb::test::Reply big_reply = vb::test::Reply::text(jpeg, 200, "image/jpeg");
        big_reply.pieces(pieces, 0.01);
        server.route("/big.jpg", big_reply);
    }
};

// The fixture is created on first use and never destroyed, so the server stays up for the life of
// the process.
Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

// Completions posted to the main thread run only inside these 1 ms run-loop slices. Any flag that
// `done` reads changes only here.
void pumpUntil(const std::function<bool()>& done) {
    while (!done())
        NSRunLoop::mainRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.001));
}

// User plus system CPU of every thread in the process. The seconds and microseconds are summed
// separately: 1 s + 600,000 µs user and 500,000 µs system gives 2.1 s.
double processCPUSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Bumped on each fetch, so every round's URLs differ from all earlier ones.
int gRound = 0;

// Requests n distinct URLs of the same PNG and waits for every completion; busyMs holds main in each.
void fetchMany(int n, int busyMs) {
    auto manager = WCWebImageManager::sharedManager();
    const int round = gRound++;
    int done = 0, failed = 0;
    for (int i = 0; i < n; ++i) {
        const std::string url = fixture().server.url("/img.png?r=" + std::to_string(round) + "&i=" + std::to_string(i));
        manager->downloadImageWithURL(url, 0, nullptr,
                                      [&, busyMs](std::shared_ptr<UIImage> image, std::shared_ptr<NSError>,
                                                  WCImageCacheType, bool finished, std::shared_ptr<NSURL>) {
                                          // Only the final callback counts; non-final callbacks
                                          // are ignored.
                                          if (!finished) return;
                                          if (!image) ++failed;
                                          // The sleep holds whatever thread runs the completion,
                                          // for `busyMs` on each image.
                                          if (busyMs) std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
                                          ++done;
                                      });
    }
    // `done` and `failed` are captured by reference, so this wait must not end before all `n`
    // final callbacks have run.
    pumpUntil([&] { return done == n; });
    // Any failed image aborts the run instead of reporting times that include failures.
    if (failed) std::abort();
}

void BM_ManagerThroughput(benchmark::State& state) {
    fixture();
    // The concurrency set from `range(0)` (2 or 3) stays on the shared downloader until another
    // benchmark sets its own.
    WCWebImageDownloader::sharedDownloader()->setMaxConcurrentDownloads(state.range(0));
    const int n = 1000;
    for (auto _ : state) fetchMany(n, 0);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["png_bytes"] = double(fixture().png.size());
    // Emptying memory and disk afterwards means the following benchmarks start without these
    // images cached.
    WCImageCache::sharedImageCache()->clearMemory();
    WCImageCache::sharedImageCache()->clearDisk();
}
BENCHMARK(BM_ManagerThroughput)->Arg(2)->Arg(3)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneImageEndToEnd(benchmark::State& state) {
    fixture();
    WCWebImageDownloader::sharedDownloader()->setMaxConcurrentDownloads(2);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        fetchMany(1, 0);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // With an even count this takes the upper middle value: for 200 samples, `ms[100]`.
    state.counters["median_ms"] = ms[ms.size() / 2];
    WCImageCache::sharedImageCache()->clearMemory();
}
BENCHMARK(BM_OneImageEndToEnd)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BusyMainThread(benchmark::State& state) {
    fixture();
    WCWebImageDownloader::sharedDownloader()->setMaxConcurrentDownloads(2);
    const int n = 40;
    // 40 completions that each hold main for 50 ms add at least 2 s of main-thread time per
    // iteration.
    for (auto _ : state) fetchMany(n, 50);
    state.SetItemsProcessed(state.iterations() * n);
    WCImageCache::sharedImageCache()->clearMemory();
}
BENCHMARK(BM_BusyMainThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BigJPEGInPieces(benchmark::State& state) {
    fixture();
    // `range(0)` of 1 adds progressive download, and 0 adds nothing. Memory-only caching is added
    // in both cases.
    const NSUInteger options = state.range(0) ? NSUInteger(WCWebImageOptionProgressiveDownload) : 0;
    auto manager = WCWebImageManager::sharedManager();
    double cpu = 0;
    int partials = 0;
    for (auto _ : state) {
        const double before = processCPUSeconds();
        bool done = false;
        const std::string url = fixture().server.url("/big.jpg?r=" + std::to_string(gRound++));
        manager->downloadImageWithURL(url, options | WCWebImageOptionCacheMemoryOnly, nullptr,
                                      [&](std::shared_ptr<UIImage> image, std::shared_ptr<NSError>, WCImageCacheType,
                                          bool finished, std::shared_ptr<NSURL>) {
                                          // Counts non-final callbacks, which is how partial
                                          // images show up in the `partials` counter.
                                          if (!finished) ++partials;
                                          if (finished) done = true;
                                          if (finished && !image) std::abort();
                                      });
        pumpUntil([&] { return done; });
        cpu += processCPUSeconds() - before;
        WCImageCache::sharedImageCache()->clearMemory();
    }
    // Both counters are averaged per iteration.
    state.counters["process_cpu_s"] = cpu / double(state.iterations());
    state.counters["partials"] = double(partials) / double(state.iterations());
    state.counters["jpeg_bytes"] = double(fixture().jpeg.size());
}
BENCHMARK(BM_BigJPEGInPieces)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
