// The folder library's two costs: writing one 1024 x 768 photo with metadata (JPEG encoding, exiv2, image
// and sidecar files), and enumerating a library of 1,000 assets (every sidecar read and checked).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "AssetsLibrary/AssetsLibrary.h"
#include "ImageIO/ImageIO.h"
#include "device/FolderPhotoLibrary.h"

namespace {

// Builds a temporary folder whose name holds the benchmark name and this process id (for example
// name "write" and pid 4242 give "vb-library-bench-write-4242"), deletes whatever an earlier run
// left there and points the shared folder library at it, so each benchmark starts on an empty
// library; each caller deletes the folder again when it ends.
std::string freshRoot(const char* name) {
    auto root = std::filesystem::temp_directory_path() / (std::string("vb-library-bench-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    device::FolderPhotoLibrary::shared().setRoot(root.string());
    return root.string();
}

// Fills a w x h RGBA image with a gradient: red rises with x, green with y, blue is the low byte
// of x XOR y, and alpha is opaque.
CGImageRef photo(size_t w, size_t h) {
    const size_t stride = CGImageRGBAStride(w);
    std::vector<uint8_t> px(stride * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            // Rows are CGImageRGBAStride(w) bytes apart, so the pixel offset uses the stride
            // rather than w * 4.
            uint8_t* p = &px[y * stride + x * 4];
            // Since x < w this stays below 255; for w = 1024 and x = 512 it gives 127.
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>((x ^ y) & 0xff);
            p[3] = 255;
        }
    return CGImageCreateRGBA(w, h, stride, std::move(px), true);
}

// Orientation 1 and EXIF exposure 1/60 s, ISO 100 (as a one-item array) and aperture 2.0; each
// call builds a new dictionary.
std::shared_ptr<NSDictionary> metadata() {
    return NSDictionary::with({{kCGImagePropertyOrientation, 1},
                               {kCGImagePropertyExifDictionary,
                                NSDictionary::with({{kCGImagePropertyExifExposureTime, 1.0 / 60},
                                                    {kCGImagePropertyExifISOSpeedRatings, NSArray::with({100})},
                                                    {kCGImagePropertyExifApertureValue, 2.0}})}});
}

void BM_Write1024x768(benchmark::State& state) {
    const std::string root = freshRoot("write");
    auto library = ALAssetsLibrary::init();
    // The image and metadata are made once, before timing, so each iteration measures only the
    // write itself.
    CGImageRef image = photo(1024, 768);
    auto meta = metadata();
    std::mutex m;
    std::condition_variable cv;
    for (auto _ : state) {
        // The flag is reset every iteration and set under the mutex, so the predicate wait also
        // returns when the callback finishes before the wait begins, and writes never overlap.
        bool done = false;
        // The URL and error are ignored, so a failed write also ends the wait.
        library->writeImageToSavedPhotosAlbum(image, meta, [&](std::shared_ptr<NSURL>, std::shared_ptr<NSError>) {
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_Write1024x768)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Enumerate1000(benchmark::State& state) {
    const std::string root = freshRoot("enumerate");
    auto& lib = device::FolderPhotoLibrary::shared();
    // Small files: the cost measured is the library's bookkeeping, not the photos' size.
    auto data = NSData::data();
    // One 32 x 24 JPEG with metadata is encoded once, and its bytes are written below as 1,000
    // separate assets before timing starts.
    auto dest = CGImageDestinationCreateWithData(data, "public.jpeg", 1, nullptr);
    CGImageDestinationAddImage(dest, photo(32, 24), metadata());
    CGImageDestinationFinalize(dest);
    for (int i = 0; i < 1000; ++i) lib.writeAsset(data->vector(), "JPG", metadata(), 0, nullptr);
    auto group = std::make_shared<ALAssetsGroup>("", ALAssetsGroupSavedPhotosName);
    for (auto _ : state) {
        size_t n = 0;
        // Each iteration walks the whole library; only non-null assets are counted.
        group->enumerateAssetsUsingBlock([&](std::shared_ptr<ALAsset> a, NSUInteger, bool*) { n += a != nullptr; });
        benchmark::DoNotOptimize(n);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_Enumerate1000)->Unit(benchmark::kMillisecond);

}  // namespace
