// Registration benchmarks on the real 1080 x 720 brackets in tests/data:
//   reglib_bench --benchmark_filter=Detect|Match|Warp|RtAlign|Hugin   (RtAlignThreads: 1, 2, 4, 8 threads)
// and on a bracket made from one of their shots at 0.8, 3, 12 and 24 MP (RtAlignSize).
// BM_HuginAlignImageStack runs Debian's align_image_stack -a on the same three files for comparison and is
// skipped when that program is not installed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "aligner.h"
#include "photo.h"
#include "reglib/reglib.h"
#include "sample_exclusion.h"
#include "support/test_paths.h"

extern char** environ;

namespace {

struct Bracket {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> set;
    std::vector<std::string> files;
};

const Bracket* loadBracket(const std::string& name) {
    Bracket r;
    for (int i = 1; i <= 3; ++i) {
        const std::string rel = "brackets/" + name + "/" + name + std::to_string(i) + ".jpg";
        const auto p = reglib_test::loadTestPhoto(rel);
        if (!p) return nullptr;
        r.width = p->width;
        r.height = p->height;
        r.set.insert(r.set.end(), p->rgb.begin(), p->rgb.end());
        r.files.push_back(*vb::test::testdata(rel));
    }
    return new Bracket(std::move(r));  // kept for the program's life
}

const Bracket* oldHouse() {
    static const Bracket* b = loadBracket("OldHouse");
    return b;
}

const Bracket* flowers() {
    static const Bracket* b = loadBracket("Flowers");
    return b;
}

struct Keys {
    std::vector<int32_t> x, y, code;
    std::vector<float> desc;
    int32_t count = 0;
    Keys() : x(kKeypointCapacity), y(kKeypointCapacity), code(kKeypointCapacity), desc(kKeypointCapacity * 64) {}
};

// The driver's single tile window of a 1080 x 720 image: columns 8 .. 1072, all rows.
std::vector<uint8_t> tileLuma(const Bracket& b, int32_t image, int32_t* ww, int32_t* wh) {
    TileGrid g;
    make_tile_grid(b.width, b.height, &g);
    const int32_t x0 = std::max(0, g.originX(0) - 20), x1 = std::min(b.width, g.originX(0) + g.tileW + 20);
    *ww = x1 - x0;
    *wh = b.height;
    std::vector<uint8_t> luma(static_cast<size_t>(*ww) * *wh);
    const int64_t base = static_cast<int64_t>(image) * b.width * b.height * 3;
    for (int32_t r = 0; r < *wh; ++r)
        tile_luma(*ww, 1, 3, 8, base + (static_cast<int64_t>(r) * b.width + x0) * 3, b.set.data(),
                  luma.data() + static_cast<size_t>(r) * *ww);
    return luma;
}

void BM_DetectKeypoints(benchmark::State& state) {
    const Bracket* b = oldHouse();
    if (!b) return state.SkipWithError("test data absent (tests/data)");
    reglib_set_trace(false);
    int32_t ww, wh;
    const auto luma = tileLuma(*b, 1, &ww, &wh);
    Keys k;
    for (auto _ : state) {
        k.count = detect_keypoints(1, ww, wh, kKeypointLimit, 0, 0, luma.data(), 0, k.x.data(), k.y.data(),
                                   k.code.data(), k.desc.data());
        benchmark::DoNotOptimize(k.count);
    }
    state.counters["keypoints"] = k.count;
    state.counters["pixels"] = static_cast<double>(ww) * wh;
}
BENCHMARK(BM_DetectKeypoints)->Unit(benchmark::kMillisecond);

void BM_MatchKeypoints(benchmark::State& state) {
    const Bracket* b = oldHouse();
    if (!b) return state.SkipWithError("test data absent (tests/data)");
    reglib_set_trace(false);
    Keys a, c;
    int32_t ww, wh;
    for (auto [img, keys] : {std::pair{2, &a}, std::pair{1, &c}}) {
        const auto luma = tileLuma(*b, img, &ww, &wh);
        keys->count = detect_keypoints(1, ww, wh, kKeypointLimit, 0, 0, luma.data(), 0, keys->x.data(),
                                       keys->y.data(), keys->code.data(), keys->desc.data());
    }
    const int32_t cap = (b->width + b->height) >> 4;
    std::vector<int32_t> x1(cap), y1(cap), x2(cap), y2(cap);
    std::vector<float> score(cap);
    int32_t n = 0;
    for (auto _ : state) {
        n = match_keypoints(cap, b->width / 10, b->height / 10, a.count, a.x.data(), a.y.data(), a.code.data(),
                            a.desc.data(), c.count, c.x.data(), c.y.data(), c.code.data(), c.desc.data(), x1.data(),
                            y1.data(), x2.data(), y2.data(), score.data());
        benchmark::DoNotOptimize(n);
    }
    state.counters["matches"] = n;
}
BENCHMARK(BM_MatchKeypoints)->Unit(benchmark::kMillisecond);

// The driver's detection step alone: the keypoints of all three shots on all processors, the workers started
// once as in rt_align.
void BM_DetectAllOldHouse(benchmark::State& state) {
    const Bracket* b = oldHouse();
    if (!b) return state.SkipWithError("test data absent (tests/data)");
    reglib_set_trace(false);
    progressCallback none;
    reglib_internal::Aligner aligner(processor_count(), b->width / 10, b->height / 10, 1, 3, b->width, b->height, 3,
                                     8, b->set.data(), none);
    for (auto _ : state)
        if (aligner.detectKeypoints() != 0) return state.SkipWithError("detection failed");
    state.counters["threads"] = processor_count();
}
BENCHMARK(BM_DetectAllOldHouse)->Unit(benchmark::kMillisecond)->UseRealTime();

// The driver's warp step alone: the three shots resampled through the transforms rt_align finds for them,
// copied back and packed at the cropped size.
void BM_WarpAllOldHouse(benchmark::State& state) {
    const Bracket* b = oldHouse();
    if (!b) return state.SkipWithError("test data absent (tests/data)");
    reglib_set_trace(false);
    progressCallback none;
    const int32_t wx = static_cast<int32_t>(b->width * 0.1f), wy = static_cast<int32_t>(b->height * 0.1f);
    alignEstimate e;
    if (rt_align_estimate(processor_count(), wx, wy, 1, 3, b->width, b->height, 3, 8, 0, b->set.data(), none, &e) < 0)
        return state.SkipWithError("rt_align_estimate failed");
    std::vector<uint8_t> set = b->set;
    reglib_internal::Aligner aligner(processor_count(), wx, wy, 1, 3, b->width, b->height, 3, 8, set.data(), none);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(b->set.begin(), b->set.end(), set.begin());
        state.ResumeTiming();
        if (aligner.warpAll(e, set.data()) != 0) return state.SkipWithError("warp failed");
    }
    state.counters["outWidth"] = e.newWidth;
    state.counters["outHeight"] = e.newHeight;
}
BENCHMARK(BM_WarpAllOldHouse)->Unit(benchmark::kMillisecond)->UseRealTime();

// rt_align with the capture screen's arguments: all processors, window 10% of width and height, perspective
// model, 3 samples of 8 bits.
void BM_RtAlignOldHouse(benchmark::State& state) {
    const Bracket* b = oldHouse();
    if (!b) return state.SkipWithError("test data absent (tests/data)");
    reglib_set_trace(false);
    std::vector<uint8_t> set;
    int32_t size[2] = {0, 0};
    for (auto _ : state) {
        state.PauseTiming();
        set = b->set;
        size[0] = size[1] = 0;
        state.ResumeTiming();
        const int32_t rc = rt_align(processor_count(), static_cast<int32_t>(b->width * 0.1f),
                                    static_cast<int32_t>(b->height * 0.1f), 1, 3, b->width, b->height, 3, 8, size,
                                    set.data(), nullptr);
        if (rc < 0) return state.SkipWithError("rt_align failed");
    }
    state.counters["threads"] = processor_count();
    state.counters["outWidth"] = size[0];
    state.counters["outHeight"] = size[1];
}
BENCHMARK(BM_RtAlignOldHouse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// rt_align by thread count (the argument) on both brackets: the scaling from 1 to 2, 4 and 8 threads. The CPU
// column is the processor time of every thread: what the work ahead of the replay costs beyond one thread.
// The alignment reports progress once per tile of each pair, after the pair's matching, and once per warped
// shot; on these single-tile brackets that splits the call into stretches, given as counters in milliseconds
// per call, wall time and processor time of every thread: keypoints and matching of pair 1 ("match1"), the
// sample search of pair 1 and matching of pair 2 ("search1"), the sample search of pair 2, repair passes, crop
// fit and the first shot's warp ("search2"), and the other two shots' warp ("warp").
void alignWithThreads(benchmark::State& state, const Bracket* b) {
    if (!b) return state.SkipWithError("test data absent (tests/data)");
    reglib_set_trace(false);
    std::vector<uint8_t> set;
    int32_t size[2] = {0, 0};
    struct Mark {
        double wall, cpu;
    };
    auto now = [] {
        timespec w, c;
        clock_gettime(CLOCK_MONOTONIC, &w);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c);
        return Mark{w.tv_sec * 1e3 + w.tv_nsec / 1e6, c.tv_sec * 1e3 + c.tv_nsec / 1e6};
    };
    std::vector<Mark> marks;
    const progressCallback progress = [&](int32_t*, float) { marks.push_back(now()); };
    const char* names[] = {"match1", "search1", "search2", "warp"};
    const size_t ends[] = {1, 2, 3, 6};  // the mark each stretch ends at
    double wall[4] = {}, cpu[4] = {};
    for (auto _ : state) {
        state.PauseTiming();
        set = b->set;
        marks.clear();
        state.ResumeTiming();
        marks.push_back(now());
        if (rt_align(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(b->width * 0.1f),
                     static_cast<int32_t>(b->height * 0.1f), 1, 3, b->width, b->height, 3, 8, size, set.data(),
                     progress) < 0)
            return state.SkipWithError("rt_align failed");
        marks.push_back(now());
        if (marks.size() != 7) return state.SkipWithError("expected a progress report per pair and per shot");
        for (int i = 0; i < 4; ++i) {
            const Mark& from = marks[i == 0 ? 0 : ends[i - 1]];
            wall[i] += marks[ends[i]].wall - from.wall;
            cpu[i] += marks[ends[i]].cpu - from.cpu;
        }
    }
    for (int i = 0; i < 4; ++i) {
        state.counters[names[i]] = benchmark::Counter(wall[i], benchmark::Counter::kAvgIterations);
        state.counters[std::string(names[i]) + "Cpu"] = benchmark::Counter(cpu[i], benchmark::Counter::kAvgIterations);
    }
    state.SetLabel("threads " + std::to_string(state.range(0)));
}
void BM_RtAlignThreadsOldHouse(benchmark::State& state) { alignWithThreads(state, oldHouse()); }
void BM_RtAlignThreadsFlowers(benchmark::State& state) { alignWithThreads(state, flowers()); }
BENCHMARK(BM_RtAlignThreadsOldHouse)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_RtAlignThreadsFlowers)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A 3:2 bracket of about `kilopixels` thousand pixels: the middle OldHouse shot scaled up (or down), its three
// shots two stops apart and moved by a known shift of a few pixels, as a camera on a tripod leaves them.
struct SizedBracket {
    int32_t width = 0, height = 0;
    double shift = 0;  // the crop the shifts call for, width plus height, in pixels
    std::vector<uint8_t> set;
};

const SizedBracket* sizedBracket(int64_t kilopixels) {
    static std::vector<std::pair<int64_t, SizedBracket*>> made;
    for (auto& [kp, b] : made)
        if (kp == kilopixels) return b;
    const auto photo = reglib_test::loadTestPhoto("brackets/OldHouse/OldHouse2.jpg");
    if (!photo) return nullptr;
    auto* b = new SizedBracket;  // kept for the program's life
    b->width = static_cast<int32_t>(std::sqrt(kilopixels * 1e3 * 1.5));
    b->height = b->width * 2 / 3;
    // Source pixels per bracket pixel, with a margin of 8 source pixels for the shifts.
    const double scale = std::min((photo->width - 16.0) / b->width, (photo->height - 16.0) / b->height);
    const double dx[3] = {0, 2.5, -1.5}, dy[3] = {0, -1.0, 2.0}, gain[3] = {0.5, 1.0, 1.8};
    for (int i = 0; i < 3; ++i) {
        const double m[6] = {scale, 0, 8 + dx[i], 0, scale, 8 + dy[i]};
        const auto shot = reglib_test::resampleAffine(*photo, b->width, b->height, m, gain[i]);
        b->set.insert(b->set.end(), shot.begin(), shot.end());
    }
    b->shift = (4.0 + 3.0) / scale;
    made.emplace_back(kilopixels, b);
    return b;
}

// rt_align by size (thousands of pixels, then the thread count): the time per megapixel should stay flat as the
// bracket grows; what does not grow with the pixels (the model fits, the per-call setup) shows at small sizes.
void BM_RtAlignSize(benchmark::State& state) {
    const SizedBracket* b = sizedBracket(state.range(0));
    if (!b) return state.SkipWithError("test data absent (tests/data)");
    reglib_set_trace(false);
    std::vector<uint8_t> set;
    int32_t size[2] = {0, 0};
    int32_t shift = 0;
    for (auto _ : state) {
        state.PauseTiming();
        set = b->set;
        size[0] = size[1] = 0;
        state.ResumeTiming();
        shift = rt_align(static_cast<int32_t>(state.range(1)), b->width / 10, b->height / 10, 1, 3, b->width,
                         b->height, 3, 8, size, set.data(), nullptr);
        if (shift < 0) return state.SkipWithError("rt_align failed");
    }
    const double mp = static_cast<double>(b->width) * b->height / 1e6;
    state.counters["MP"] = mp;
    // Seconds per megapixel of the bracket's size.
    state.counters["s_per_MP"] =
        benchmark::Counter(mp, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["shift"] = shift;  // the crop found, against the one the shifts call for
    state.counters["knownShift"] = b->shift;
    state.SetLabel(std::to_string(b->width) + "x" + std::to_string(b->height) + " threads " +
                   std::to_string(state.range(1)));
}
void sizes(benchmark::internal::Benchmark* b) {
    for (int64_t threads : {1, 8})
        for (int64_t kp : {800, 3000, 12000, 24000}) b->Args({kp, threads});
}
BENCHMARK(BM_RtAlignSize)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same work including the JPEG decoding, which align_image_stack also does.
void BM_RtAlignOldHouseFromFiles(benchmark::State& state) {
    const Bracket* b = oldHouse();
    if (!b) return state.SkipWithError("test data absent (tests/data)");
    reglib_set_trace(false);
    for (auto _ : state) {
        std::vector<uint8_t> set;
        for (int i = 1; i <= 3; ++i) {
            const auto p = reglib_test::loadTestPhoto("brackets/OldHouse/OldHouse" + std::to_string(i) + ".jpg");
            set.insert(set.end(), p->rgb.begin(), p->rgb.end());
        }
        int32_t size[2] = {0, 0};
        rt_align(processor_count(), static_cast<int32_t>(b->width * 0.1f), static_cast<int32_t>(b->height * 0.1f), 1,
                 3, b->width, b->height, 3, 8, size, set.data(), nullptr);
        benchmark::DoNotOptimize(set.data());
    }
}
BENCHMARK(BM_RtAlignOldHouseFromFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

void BM_HuginAlignImageStack(benchmark::State& state) {
    const Bracket* b = oldHouse();
    if (!b) return state.SkipWithError("test data absent (tests/data)");
    const std::string program = findProgram("align_image_stack");
    if (program.empty()) return state.SkipWithError("align_image_stack not installed (Debian hugin-tools)");
    vb::test::TempDir dir;
    const std::string prefix = dir.path() + "/aligned_";
    std::vector<std::string> args = {program, "-a", prefix};
    args.insert(args.end(), b->files.begin(), b->files.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ) != 0)
            return state.SkipWithError("align_image_stack did not start");
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("align_image_stack failed");
    }
    posix_spawn_file_actions_destroy(&quiet);
}
BENCHMARK(BM_HuginAlignImageStack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The sample search's test of one four-point sample at 6000 x 4000, on the replay's path for every sample drawn:
// half of the samples hold a match moved by up to 600 pixels, as an outlier anchor's do.
void BM_FourPointFitExcluded(benchmark::State& state) {
    struct Sample {
        int32_t x[4], y[4], X[4], Y[4];
    };
    std::vector<Sample> samples(1024);
    uint32_t seed = 1;
    auto next = [&](int32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (size_t k = 0; k < samples.size(); ++k) {
        Sample& s = samples[k];
        for (int i = 0; i < 4; ++i) {
            s.x[i] = next(6000);
            s.y[i] = next(4000);
            s.X[i] = s.x[i] + 3 + next(5);
            s.Y[i] = s.y[i] - 2 + next(5);
        }
        if (k % 2) {
            s.X[0] += next(1201) - 600;
            s.Y[0] += next(1201) - 600;
        }
    }
    size_t i = 0;
    int64_t excluded = 0;
    for (auto _ : state) {
        const Sample& s = samples[i++ % samples.size()];
        excluded += reglib_internal::four_point_fit_excluded(s.x, s.y, s.X, s.Y, 6000, 4000);
    }
    state.counters["excluded"] = benchmark::Counter(static_cast<double>(excluded), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FourPointFitExcluded);

}  // namespace
