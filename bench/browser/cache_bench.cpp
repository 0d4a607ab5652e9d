// The image cache: memory hits (one thread and eight), a disk-hit query answered on the main queue, stores
// to disk, and a clean over a large folder. The cache lives in a private sandbox under /tmp.
#include "browser/WCImageCache.h"

#include "bench_images.h"

#include <Foundation/NSFileManager.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/Sandbox.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Builds one cache on the first call and hands the same instance to every benchmark in this file.
// The sandbox root is set before `initWithNamespace` so that the cache's disk folder is created
// under the fresh temporary directory; swapping these two steps would put it elsewhere.
std::shared_ptr<WCImageCache> benchCache() {
    static const std::shared_ptr<WCImageCache> cache = [] {
        char dir[] = "/tmp/browser_bench.XXXXXX";
        vb::Sandbox::setRoot(::mkdtemp(dir));
        return WCImageCache::initWithNamespace("bench");
    }();
    return cache;
}

// Queues an empty synchronous block on the cache's I/O queue so that the caller waits behind the
// stores and cleans queued before it. This brings that disk work into the measured time.
void waitForQueue(const std::shared_ptr<WCImageCache>& cache) { dispatch_sync(cache->ioQueue(), [] {}); }

void BM_MemoryHit(benchmark::State& state) {
    const auto cache = benchCache();
    // Only thread 0 stores the 1,000 small images, under keys key0 to key999, so the eight-thread
    // run does not store each key eight times.
    if (state.thread_index() == 0) {
        for (int i = 0; i < 1000; ++i)
            cache->storeImage(UIImage::imageWithCGImage(browser_bench::photoLike(4, 4)), "key" + std::to_string(i), false);
    }
    // Each thread starts at its own index and wraps at 1,000. Thread 3, for example, reads key3,
    // key4 … key999, then key0.
    int i = state.thread_index();
    for (auto _ : state) {
        auto image = cache->imageFromMemoryCacheForKey("key" + std::to_string(i++ % 1000));
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_MemoryHit)->Threads(1)->Threads(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DiskHitQueryAnsweredOnMain(benchmark::State& state) {
    const auto cache = benchCache();
    const auto jpeg = browser_bench::encodeImage(browser_bench::photoLike(1024, 768), "public.jpeg");
    // The JPEG is stored once with its encoded bytes, and the queue is drained so the file is on
    // disk before timing starts.
    cache->storeImage(UIImage::imageWithData(jpeg), false, jpeg, "disk-hit", true);
    waitForQueue(cache);
    for (auto _ : state) {
        // Emptying memory each iteration means the query can be answered only from disk.
        cache->clearMemory();
        bool answered = false;
        cache->queryDiskCacheForKey("disk-hit", [&](std::shared_ptr<UIImage> image, WCImageCacheType) {
            answered = image != nullptr;
        });
        // The answer arrives through the main run loop, so that loop is pumped in 0.5 ms slices
        // until the flag flips; without pumping, this loop would never end.
        while (!answered)
            NSRunLoop::mainRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.0005));
    }
}
BENCHMARK(BM_DiskHitQueryAnsweredOnMain)->Unit(benchmark::kMillisecond);

void BM_Store1000Files10KB(benchmark::State& state) {
    const auto cache = benchCache();
    const auto image = UIImage::imageWithCGImage(browser_bench::photoLike(4, 4));
    const auto bytes = NSData::dataWithVector(std::vector<uint8_t>(10 * 1024, 0x5A));
    for (auto _ : state) {
        // The same 1,000 keys are rewritten with 10 KiB each every iteration, and the wait below
        // keeps the writes inside the timing.
        for (int i = 0; i < 1000; ++i) cache->storeImage(image, false, bytes, "store" + std::to_string(i), true);
        waitForQueue(cache);
    }
}
BENCHMARK(BM_Store1000Files10KB)->Unit(benchmark::kMillisecond);

// 10,000 one-block files, half past the age limit; the rest trimmed to below half of a limit they exceed.
void BM_Clean10000Files(benchmark::State& state) {
    const auto cache = benchCache();
    const std::string folder = cache->diskCachePath() + "/clean";
    for (auto _ : state) {
        state.PauseTiming();
        // The whole disk path is removed so that no file survives from the previous iteration or
        // another benchmark.
        std::filesystem::remove_all(cache->diskCachePath());
        std::filesystem::create_directories(folder);
        const double now = NSDate::date().timeIntervalSince1970();
        for (int i = 0; i < 10000; ++i) {
            const std::string path = folder + "/" + std::to_string(i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            (void)!::write(fd, "x", 1);
            // The 5,000 odd-numbered files are between 1 and 9,999 seconds old, so each is younger
            // than the expired half.
            const double age = (i % 2 == 0) ? 30 * 86400.0 : double(i);  // even: expired
            // Both the access time and the modification time are set to the same past instant.
            timespec times[2] = {{time_t(now - age), 0}, {time_t(now - age), 0}};
            ::futimens(fd, times);
            ::close(fd);
        }
        // One file's allocated size is `st_blocks` × 512. With 8 blocks that is 4,096 bytes,
        // giving a limit of 16,384,000 bytes.
        struct stat st {};
        ::stat((folder + "/1").c_str(), &st);
        cache->setMaxCacheSize(uint64_t(st.st_blocks) * 512 * 4000);  // 5,000 left against a 4,000 limit
        state.ResumeTiming();
        cache->cleanDisk();
        waitForQueue(cache);
    }
    // The limit is put back to 0 on the shared cache for the benchmarks that run after this one.
    cache->setMaxCacheSize(0);
}
// Three iterations only, since each one rebuilds 10,000 files outside the timing.
BENCHMARK(BM_Clean10000Files)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
