// The whole `vindlebarr merge` process on the real bracket OldHouse (three 1080 x 720 JPEGs, --no-align,
// --preset Natural, --size 1080) against the in-process work it cannot avoid: decoding the three photos,
// the fusion front and encoding the picture. Both in one run, so that their ratio holds on a loaded machine:
//
//   build/bin/app_bench --benchmark_filter=OldHouse
//
// Argument: the thread count given to the process (--threads) and to the fusion front. Besides wall time, both
// report the processor time of all their threads ("cpu_ms" per run), which a loaded machine inflates far less.
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Adjustments/EffectPresets.h"
#include "fusion/Blender.h"

extern char** environ;

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

// Processor time of every thread of this process so far.
double processCpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string photoPath(int i) {
    return std::string(VB_TESTDATA_DIR) + "/brackets/OldHouse/OldHouse" + std::to_string(i) + ".jpg";
}

void BM_OldHouseDecodeFuseEncode(benchmark::State& state) {
    std::vector<std::shared_ptr<NSData>> files;
    for (int i = 1; i <= 3; ++i) files.push_back(NSData::dataWithContentsOfFile(photoPath(i)));
    if (!files[0] || !files[1] || !files[2]) {
        state.SkipWithError("test data absent (tests/data)");
        return;
    }
    const EffectPreset preset = adjustments::naturalPreset();
    const auto quality = NSDictionary::with({{kCGImageDestinationLossyCompressionQuality, 0.95}});
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        std::vector<uint8_t> set;
        set.reserve(3 * 1080 * 720 * 3);
        int32_t w = 0, h = 0;
        for (const auto& f : files) {
            const CGImageRef image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(f, nullptr), 0, nullptr);
            w = static_cast<int32_t>(CGImageGetWidth(image));
            h = static_cast<int32_t>(CGImageGetHeight(image));
            const size_t stride = CGImageRGBAStride(static_cast<size_t>(w));
            const std::vector<uint8_t> rgba = CGImageCopyRGBA(image, stride);
            const uint8_t* px = rgba.data();
            set.resize(set.size() + static_cast<size_t>(w) * h * 3);
            uint8_t* to = set.data() + set.size() - static_cast<size_t>(w) * h * 3;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x, to += 3) std::copy_n(px + y * stride + 4 * x, 3, to);
        }
        Blender blender;
        blender.setThreadCount(static_cast<int32_t>(state.range(0)));
        FusionBuffer rgb = blender.processPhotoWithEffect(preset, set, 3, w, h, 3 * w);
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 255);
        for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) std::copy_n(&rgb[3 * p], 3, &rgba[4 * p]);
        auto out = NSData::data();
        auto dest = CGImageDestinationCreateWithData(out, "public.jpeg", 1, nullptr);
        CGImageDestinationAddImage(dest, CGImageCreateRGBA(w, h, 4 * w, rgba, true), quality);
        CGImageDestinationFinalize(dest);
        benchmark::DoNotOptimize(out->length());
    }
    state.counters["cpu_ms"] =
        benchmark::Counter((processCpuSeconds() - cpuBefore) * 1e3, benchmark::Counter::kAvgIterations);
    state.SetLabel("threads " + std::to_string(state.range(0)));
}

void BM_OldHouseMergeProcess(benchmark::State& state) {
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "vb-merge-process-bench.jpg";
    std::vector<std::string> args = {VINDLEBARR_EXE, "merge", photoPath(1), photoPath(2), photoPath(3), "--ev",
                                      "-2,0,2", "--no-align", "--preset", "Natural", "--size", "1080", "--threads",
                                      std::to_string(state.range(0)), "-o", out.string(), "--quiet"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        std::filesystem::remove(out);
        pid_t pid = 0;
        int status = 0;
        struct rusage usage {};
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
            wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("vindlebarr merge failed");
            return;
        }
        cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuSeconds * 1e3, benchmark::Counter::kAvgIterations);
    std::filesystem::remove(out);
    state.SetLabel("threads " + std::to_string(state.range(0)));
}

BENCHMARK(BM_OldHouseDecodeFuseEncode)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OldHouseMergeProcess)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
