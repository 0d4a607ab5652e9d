// What holding an output costs a run: an output folder locked with every folder above it held, a picture's
// folders held, at the depths outputs are written at; and claiming a folder an earlier run filled.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FolderHolds.h"
#include "OutputFolder.h"

namespace {

namespace fs = std::filesystem;

// A private folder below the temp folder, `depth` folders deep, removed at the end.
struct Nest {
    explicit Nest(int depth) {
        std::string tmpl = (fs::temp_directory_path() / "vbbench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        leaf = root;
        for (int i = 1; i < depth; ++i) leaf += "/d" + std::to_string(i);
        fs::create_directories(leaf);
    }
    ~Nest() { fs::remove_all(root); }
    std::string root, leaf;
};

// The folders above: the temp folder's own two (/tmp and /) and the nest's.
void BM_FolderLock(benchmark::State& state) {
    const Nest nest(static_cast<int>(state.range(0)));
    const std::string out = nest.leaf + "/out";
    fs::create_directory(out);
    for (auto _ : state) {
        cli::FolderLock lock(out);
        benchmark::DoNotOptimize(lock.fd());
    }
    state.counters["folders_above"] = cli::foldersAbove(out);
}
BENCHMARK(BM_FolderLock)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMicrosecond);

void BM_PictureFolderHolds(benchmark::State& state) {
    const Nest nest(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cli::FolderHolds holds;
        holds.holdWithParents(nest.leaf, "write x.jpg");
    }
}
BENCHMARK(BM_PictureFolderHolds)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMicrosecond);

// An app's folder as a run leaves it (five listed names, `range` files beneath), claimed and filled again.
void BM_ClaimAFilledFolder(benchmark::State& state) {
    const Nest nest(1);
    const std::string out = nest.leaf + "/app";
    auto fill = [&] {
        cli::OutputFolder folder(out, "app");
        for (const char* name : {"screens", "sandbox", "library", "platform.log", "contact-sheet.png"}) {
            folder.willWrite(name);
            if (std::string(name).find('.') == std::string::npos) fs::create_directory(out + "/" + name);
            else std::ofstream(out + "/" + name) << "x";
        }
        for (int64_t i = 0; i < state.range(0); ++i) std::ofstream(out + "/screens/" + std::to_string(i) + ".png") << "x";
    };
    fill();
    for (auto _ : state) fill();
}
BENCHMARK(BM_ClaimAFilledFolder)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
