#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "../../tools/vindlebarr/ControlGroupLimit.h"
#include "../../tools/vindlebarr/MemoryBudget.h"
#include "../../tools/vindlebarr/OutOfMemory.h"
#include "Adjustments/EffectRendering.h"
#include "Foundation/NSException.h"
#include "fusion/FusionException.h"
#include "run_program.h"
#include "support/test_paths.h"

namespace {

using cli::MergeLoad;

const EffectPreset kNatural("Natural", 10, {}), kInterior1("Interior 1", 1, {}), kInterior2("Interior 2", 15, {}),
    kArchitecture1("Architecture 1", 3, {}), kArchitecture2("Architecture 2", 1, {});
const std::vector<EffectPreset> kEveryPreset = {kNatural, kInterior1, kInterior2, kArchitecture1, kArchitecture2};

MergeLoad load(int32_t photos, int32_t storedW, int32_t storedH, int32_t w, int32_t h, std::vector<EffectPreset> presets,
               bool align = false, int32_t threads = 8) {
    return {photos, uint64_t(photos) * uint64_t(storedW) * uint64_t(storedH), {w, h}, std::move(presets), align, threads};
}

// Peaks measured with the program (largest resident size, KiB, as bench/memory-peaks prints them; the 64-megapixel
// rows too, which are too large for a test): the estimate must never fall short of them, nor overshoot so far that
// it would refuse what fits. At 8 threads unless the load says 1: the tone mappers' workers each hold scratch.
TEST(MemoryBudget, EstimateCoversTheMeasuredPeaks) {
    struct Measured {
        const char* what;
        MergeLoad load;
        uint64_t peakKiB;
    };
    const Measured cases[] = {
        {"3 x 24 MP Natural", load(3, 6000, 4000, 6000, 4000, {kNatural}), 843872},
        {"3 x 24 MP Interior 2", load(3, 6000, 4000, 6000, 4000, {kInterior2}), 1130484},
        {"3 x 24 MP Interior 1", load(3, 6000, 4000, 6000, 4000, {kInterior1}), 975128},
        {"3 x 24 MP Architecture 1", load(3, 6000, 4000, 6000, 4000, {kArchitecture1}), 1591132},
        {"3 x 24 MP Architecture 1, 1 thread", load(3, 6000, 4000, 6000, 4000, {kArchitecture1}, false, 1), 1358412},
        {"3 x 24 MP Architecture 2", load(3, 6000, 4000, 6000, 4000, {kArchitecture2}), 883428},
        {"3 x 24 MP every preset", load(3, 6000, 4000, 6000, 4000, kEveryPreset), 1934744},
        {"3 x 24 MP every preset, aligned", load(3, 6000, 4000, 6000, 4000, kEveryPreset, true), 1955588},
        {"3 x 24 MP Natural, aligned", load(3, 6000, 4000, 6000, 4000, {kNatural}, true), 889096},
        {"3 x 24 MP Architecture 1, aligned", load(3, 6000, 4000, 6000, 4000, {kArchitecture1}, true), 1615352},
        {"2 x 24 MP Natural", load(2, 6000, 4000, 6000, 4000, {kNatural}), 700040},
        {"2 x 24 MP Interior 2", load(2, 6000, 4000, 6000, 4000, {kInterior2}), 1058484},
        {"2 x 24 MP Architecture 1", load(2, 6000, 4000, 6000, 4000, {kArchitecture1}), 1519100},
        {"3 x 6 MP Natural", load(3, 3000, 2000, 3000, 2000, {kNatural}), 269176},
        {"3 x 6 MP Architecture 1", load(3, 3000, 2000, 3000, 2000, {kArchitecture1}), 415816},
        {"3 x 6 MP every preset", load(3, 3000, 2000, 3000, 2000, kEveryPreset), 526656},
        {"5 x 6 MP Natural", load(5, 3000, 2000, 3000, 2000, {kNatural}), 377044},
        {"5 x 6 MP Interior 2", load(5, 3000, 2000, 3000, 2000, {kInterior2}), 405804},
        {"2 x 64 MP Architecture 1", load(2, 8000, 8000, 8000, 8000, {kArchitecture1}), 3986328},
        {"2 x 64 MP Architecture 1, 1 thread", load(2, 8000, 8000, 8000, 8000, {kArchitecture1}, false, 1), 3395968},
        {"2 x 64 MP every preset, aligned", load(2, 8000, 8000, 8000, 8000, kEveryPreset, true), 4946864},
        {"2 x 64 MP every preset, aligned, 1 thread", load(2, 8000, 8000, 8000, 8000, kEveryPreset, true, 1), 4520556},
        {"3 x 24 MP scaled to 6 MP, Natural", load(3, 6000, 4000, 3000, 2000, {kNatural}), 494368},
        {"3 x 24 MP scaled to 6 MP, Architecture 1", load(3, 6000, 4000, 3000, 2000, {kArchitecture1}), 492260},
    };
    for (const Measured& c : cases) {
        const double estimate = static_cast<double>(cli::estimatePeakBytes(c.load));
        const double measured = static_cast<double>(c.peakKiB) * 1024;
        EXPECT_GE(estimate, measured) << c.what;
        EXPECT_LE(estimate, 1.5 * measured) << c.what;
    }
}

// Every bracket within the input limits (160 megapixels together, 64 a photo) merges at its own size with every
// preset on a machine of 24 GB.
TEST(MemoryBudget, TheLargestBracketsTakenFitAMachineOf24GB) {
    const cli::MemoryBudget budget = cli::memoryBudgetOf(uint64_t{24} << 30, 0, 0, 0);
    const MergeLoad largest[] = {
        load(2, 8000, 8000, 8000, 8000, kEveryPreset, true),    // two of the largest photos
        load(3, 9240, 5760, 9240, 5760, kEveryPreset, true),    // three 53-megapixel photos
        load(10, 4896, 3264, 4896, 3264, kEveryPreset, true),   // ten 16-megapixel photos
        load(2, 8000, 8000, 7999, 7999, kEveryPreset, true),    // scaled by one pixel
    };
    for (const MergeLoad& l : largest) EXPECT_LE(cli::estimatePeakBytes(l), budget.bytes) << l.photos;
}

TEST(MemoryBudget, TheLowestLimitSetsTheBudget) {
    using Counts = cli::MemoryBudget::Counts;
    struct Case {
        uint64_t physical, group, addressSpace, data;
        uint64_t bytes;
        const char* source;
        Counts counts;
    };
    const uint64_t GB = 1'000'000'000;
    const Case cases[] = {
        {24 * GB, 0, 0, 0, 18 * GB, "the machine's 24.0 GB", Counts::Resident},
        {24 * GB, 8 * GB, 0, 0, 6 * GB, "this process's control group limit of 8.00 GB", Counts::Resident},
        {24 * GB, 8 * GB, 4 * GB, 0, 3 * GB, "this process's address space limit of 4.00 GB", Counts::AddressSpace},
        {24 * GB, 0, 0, 2 * GB, GB + GB / 2, "this process's data limit of 2.00 GB", Counts::Data},
        {24 * GB, 0, 4 * GB, 2 * GB, GB + GB / 2, "this process's data limit of 2.00 GB", Counts::Data},
        {24 * GB, 32 * GB, 0, 0, 18 * GB, "the machine's 24.0 GB", Counts::Resident},
        {24 * GB, 0, 32 * GB, 0, 18 * GB, "the machine's 24.0 GB", Counts::Resident},
    };
    for (const Case& c : cases) {
        const cli::MemoryBudget b = cli::memoryBudgetOf(c.physical, c.group, c.addressSpace, c.data);
        EXPECT_EQ(b.bytes, c.bytes) << c.source;
        EXPECT_EQ(b.source, c.source);
        EXPECT_EQ(b.counts, c.counts) << c.source;
    }
}

// A limit that counts mappings adds what the budget found mapped, and the fusion's blocks reserved whole; the
// machine's memory and a control group count what is resident, which the estimate is.
TEST(MemoryBudget, ALimitOfMappingsCountsMoreThanTheResidentPeak) {
    const MergeLoad natural = load(3, 6000, 4000, 6000, 4000, {kNatural}),
                    twoStage = load(3, 6000, 4000, 6000, 4000, {kInterior2}),
                    toneMapped = load(3, 6000, 4000, 6000, 4000, {kArchitecture1});
    const uint64_t mapped = 40'000'000;
    cli::MemoryBudget budget{18'000'000'000, "the machine's 24.0 GB"};
    budget.mapped = mapped;  // ignored: resident pages only
    for (const MergeLoad& l : {natural, twoStage, toneMapped})
        EXPECT_EQ(cli::neededBytes(l, budget), cli::estimatePeakBytes(l));
    for (const auto counts : {cli::MemoryBudget::Counts::AddressSpace, cli::MemoryBudget::Counts::Data}) {
        budget.counts = counts;
        for (const MergeLoad& l : {natural, twoStage, toneMapped})
            EXPECT_EQ(cli::neededBytes(l, budget), cli::estimatePeakBytes(l) + mapped + cli::unresidentPeakBytes(l));
    }
    // The two-stage fusion reserves the most it does not fill; a run of every preset counts its largest.
    EXPECT_GT(cli::unresidentPeakBytes(twoStage), cli::unresidentPeakBytes(natural));
    EXPECT_EQ(cli::unresidentPeakBytes(load(3, 6000, 4000, 6000, 4000, kEveryPreset)), cli::unresidentPeakBytes(twoStage));
}

TEST(MemoryBudget, TwoAmountsReadAsDifferentWhenTheyAre) {
    struct Case {
        uint64_t a, b;
        const char *wordsA, *wordsB;
    } cases[] = {
        {1'153'000'000, 1'152'000'000, "1.153 GB", "1.152 GB"},
        {4'280'000'000, 19'000'000'000, "4.28 GB", "19.0 GB"},
        {115'400'000, 115'200'000, "115.4 MB", "115.2 MB"},
        {103'000'000, 92'000'000, "103 MB", "92 MB"},
        {1'000'000'001, 1'000'000'000, "1.000000001 GB", "1.000000000 GB"},
        {999'600'000, 1'000'000'000, "999.6 MB", "1.000 GB"},
        {52'000'000, 52'000'000, "52 MB", "52 MB"},
    };
    for (const Case& c : cases) {
        const auto [a, b] = cli::memoriesInWords(c.a, c.b);
        EXPECT_EQ(a, c.wordsA);
        EXPECT_EQ(b, c.wordsB);
    }
}

TEST(MemoryBudget, RefusesInOneLineWithTheLargestSizeThatFits) {
    const cli::MemoryBudget budget{1'000'000'000, "the machine's 1.33 GB"};
    const auto at = [](int32_t side) {
        return load(3, 6000, 4000, side, side * 2 / 3, {kInterior2});
    };
    EXPECT_NO_THROW(cli::checkMemoryBudget(at(3000), budget, at));
    try {
        cli::checkMemoryBudget(at(6000), budget, at);
        FAIL() << "not refused";
    } catch (const std::runtime_error& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.find('\n'), std::string::npos) << m;
        EXPECT_EQ(m.rfind("merging 3 photos of 6000 x 4000 pixels with \"Interior 2\" needs about ", 0), 0u) << m;
        EXPECT_NE(m.find("more than this run's budget of 1.00 GB (three quarters of the machine's 1.33 GB)"),
                  std::string::npos) << m;
        const std::size_t at_ = m.find("give --size ");
        ASSERT_NE(at_, std::string::npos) << m;
        // The largest size within the budget, less the little the mappings read vary between runs.
        const int fits = std::stoi(m.substr(at_ + 12));
        EXPECT_LE(cli::estimatePeakBytes(at(fits)), budget.bytes - budget.bytes / 64);
        EXPECT_GT(cli::estimatePeakBytes(at(fits + 1)), budget.bytes - budget.bytes / 64);
    }
    // Where even the smallest size is too much, there is no size to give.
    const cli::MemoryBudget tiny{1'000'000, "a tiny limit"};
    EXPECT_THROW(
        {
            try {
                cli::checkMemoryBudget(at(6000), tiny, at);
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("no size of these photos fits"), std::string::npos) << e.what();
                throw;
            }
        },
        std::runtime_error);
}

// Where no size fits at the threads asked, fewer threads may make one fit: the advice gives both, the largest
// size that fits on one thread and the most threads at which it still fits. A program that takes no --threads
// (the app) keeps saying that no size fits.
TEST(MemoryBudget, AdviceGivesFewerThreadsWhereOnlyTheyMakeASizeFit) {
    // Under an address space limit each thread's stack counts, and a tone mapper's workers each hold scratch.
    cli::MemoryBudget budget{260'000'000, "this process's address space limit of 347 MB",
                             cli::MemoryBudget::Counts::AddressSpace};
    budget.stackBytes = uint64_t{8} << 20;
    const auto at = [](int32_t side) { return load(3, 2400, 1600, side, side * 2 / 3, {kArchitecture1}, false, 16); };
    const auto with = [&](int32_t side, int32_t threads) {
        MergeLoad l = at(side);
        l.threads = threads;
        return cli::neededBytes(l, budget);
    };
    const uint64_t advised = budget.bytes - budget.bytes / 64;
    ASSERT_GT(with(cli::kSmallestSize, 16), advised) << "no size fits at 16 threads";
    ASSERT_LE(with(cli::kSmallestSize, 1), advised) << "one does on one thread";

    std::string m;
    try {
        cli::checkMemoryBudget(at(2400), budget, at);
        FAIL() << "not refused";
    } catch (const std::runtime_error& e) {
        m = e.what();
    }
    const std::size_t give = m.find("; give --threads ");
    ASSERT_NE(give, std::string::npos) << m;
    int threads = 0, side = 0;
    ASSERT_EQ(std::sscanf(m.c_str() + give, "; give --threads %d --size %d or less", &threads, &side), 2) << m;
    EXPECT_EQ(m.substr(m.rfind(" or less")), " or less") << m;
    EXPECT_LT(threads, 16);
    EXPECT_LE(with(side, threads), advised) << m;
    EXPECT_GT(with(side + 1, 1), advised) << "the largest size on one thread: " << m;
    EXPECT_GT(with(side, threads + 1), advised) << "the most threads at that size: " << m;

    try {
        cli::checkMemoryBudget(at(2400), budget, at, {cli::kSmallestSize, "not even --size 16 fits", false});
        FAIL() << "not refused";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find("--threads"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("; not even --size 16 fits"), std::string::npos) << e.what();
    }
}

// The memory limit of the process's control group or of any group above it, read from a fake hierarchy: "@"
// stands for the temp folder that holds it (the mounts under it, the process's cgroup and mountinfo files).
TEST(MemoryBudget, TheSmallestControlGroupLimitAboveTheProcessCounts) {
    struct File {
        const char* path;
        const char* text;
    };
    struct Case {
        const char* what;
        const char* cgroup;
        const char* mountinfo;  // nullptr: none can be read, the usual mount @/sys is
        std::vector<File> files;
        uint64_t limit;
    };
    const char* v2 = "30 25 0:26 / @/cg rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
    const char* v1 = "41 25 0:36 / @/cpu rw - cgroup cgroup rw,cpu,cpuacct\n"
                     "40 25 0:35 / @/mem rw,nosuid shared:9 - cgroup cgroup rw,memory\n";
    const char* none = "9223372036854771712\n";  // v1's "no limit"
    const Case cases[] = {
        {"v2: an enclosing group's limit", "0::/user.slice/user-0.slice/s.scope\n", v2,
         {{"cg/user.slice/memory.max", "400000000\n"}, {"cg/user.slice/user-0.slice/memory.max", "max\n"},
          {"cg/user.slice/user-0.slice/s.scope/memory.max", "max\n"}},
         400'000'000},
        {"v2: the own group's, lower than its parent's", "0::/a/b\n", v2,
         {{"cg/a/memory.max", "500000000\n"}, {"cg/a/b/memory.max", "300000000\n"}}, 300'000'000},
        {"v2: max at every level", "0::/a/b\n", v2, {{"cg/a/memory.max", "max\n"}, {"cg/a/b/memory.max", "max\n"}}, 0},
        {"v1: an enclosing group's limit under the own group's none", "12:pids:/docker/abc\n9:memory:/docker/abc\n", v1,
         {{"mem/memory.limit_in_bytes", none}, {"mem/docker/memory.limit_in_bytes", "200000000\n"},
          {"mem/docker/abc/memory.limit_in_bytes", none}, {"cpu/docker/abc/memory.limit_in_bytes", "1000\n"}},
         200'000'000},
        {"v1: none at every level", "9:memory:/a\n", v1,
         {{"mem/memory.limit_in_bytes", none}, {"mem/a/memory.limit_in_bytes", none}}, 0},
        {"a container's mount of its own group", "0::/docker/abc/inner\n",
         "30 25 0:26 /docker/abc @/cg rw - cgroup2 cgroup2 rw\n",
         {{"cg/memory.max", "250000000\n"}, {"cg/inner/memory.max", "max\n"}}, 250'000'000},
        {"of two mounts, the one that shows more of the groups above",
         "0::/docker/abc/inner\n",
         "30 25 0:26 /docker/abc @/cg rw - cgroup2 cgroup2 rw\n31 25 0:26 / @/all rw - cgroup2 cgroup2 rw\n",
         {{"cg/memory.max", "250000000\n"}, {"all/docker/memory.max", "150000000\n"}}, 150'000'000},
        {"a path the mount does not show: its own group's limit", "0::/hidden/deeper\n", v2,
         {{"cg/memory.max", "180000000\n"}}, 180'000'000},
        {"no mountinfo: the usual mount", "0::/a/b\n", nullptr, {{"sys/a/memory.max", "120000000\n"}}, 120'000'000},
        {"no mountinfo, v1: the usual mount's memory folder", "3:memory:/a\n", nullptr,
         {{"sys/memory/memory.limit_in_bytes", "110000000\n"}}, 110'000'000},
        {"a mount point with a blank in its name", "0::/a\n", "30 25 0:26 / @/c\\040g rw - cgroup2 cgroup2 rw\n",
         {{"c g/a/memory.max", "140000000\n"}}, 140'000'000},
        {"v1's memory among other controllers, beside a v2 hierarchy without it", "0::/u\n4:cpu,memory:/m\n",
         "30 25 0:26 / @/unified rw - cgroup2 cgroup2 rw\n40 25 0:35 / @/mem rw - cgroup cgroup rw,cpu,memory\n",
         {{"unified/u/cgroup.procs", "1\n"}, {"mem/m/memory.limit_in_bytes", "90000000\n"}}, 90'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vb::test::TempDir dir;
        const auto placed = [&](std::string text) {
            for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
                text.replace(at, 1, dir.path());
            return text;
        };
        const auto write = [&](const std::string& path, const std::string& text) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path) << text;
        };
        write(dir.file("proc/cgroup"), c.cgroup);
        if (c.mountinfo) write(dir.file("proc/mountinfo"), placed(c.mountinfo));
        for (const File& f : c.files) write(dir.file(f.path), f.text);
        EXPECT_EQ(cli::controlGroupMemoryLimit({dir.file("proc/cgroup"), dir.file("proc/mountinfo"), dir.file("sys")}),
                  c.limit);
    }
}

// Memory that runs out in an engine, however the engine says so, is told apart from any other failure.
TEST(MemoryBudget, EveryEnginesOutOfMemoryIsRecognised) {
    struct Case {
        std::function<void()> raise;
        std::optional<std::string> what;
    };
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, ""},
        {[] { throw FusionException("CorvantineException", "Exposure fusion failed with error code -4", -4); },
         "the exposure fusion"},
        {[] { throw adjustments::RenderingOutOfMemory("preset \"Interior 1\" (method 1) cannot be rendered"); },
         "the tone mapper"},
        {[] { throw NSException("CorvantineException", "Out of memory during HDR generation"); }, "the HDR merge"},
        {[] { throw NSException("CorvantineException", "HDR generation failed with error code -4"); }, "the HDR merge"},
        {[] { throw NSException("CorvantineException", "Alignment failed with error code -4"); }, "the alignment"},
        {[] { throw cli::OutOfMemory("decoding a.jpg"); }, "decoding a.jpg"},
        // Not memory: the failure keeps its own words.
        {[] { throw FusionException("CorvantineException", "Exposure fusion failed with error code -1", -1); },
         std::nullopt},
        {[] { throw NSException("CorvantineException", "Alignment failed with error code -3"); }, std::nullopt},
        {[] { throw std::system_error(std::make_error_code(std::errc::permission_denied)); }, std::nullopt},
        // A thread the system refused: no smaller size would get one.
        {[] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }, std::nullopt},
        {[] { throw std::runtime_error("cannot read a.jpg: the photo is damaged"); }, std::nullopt},
    };
    for (const Case& c : cases) {
        std::exception_ptr error;
        try {
            c.raise();
        } catch (...) {
            error = std::current_exception();
        }
        EXPECT_EQ(cli::outOfMemoryIn(error), c.what) << c.what.value_or("(not memory)");
    }
    EXPECT_TRUE(cli::saysOutOfMemory("not enough memory to decode the JPEG data"));
    EXPECT_TRUE(cli::saysOutOfMemory("Insufficient memory (case 4)"));
    EXPECT_FALSE(cli::saysOutOfMemory("JPEG data unreadable: Premature end of JPEG file"));
}

// A run the check admitted that ran out all the same says what ran out and a size that needs half as much of
// what grows with the size; decoding, which no size shrinks, asks for fewer photos.
TEST(MemoryBudget, RunningOutAfterTheCheckEndsInOneLineWithASizeThatNeedsLess) {
    const cli::MemoryBudget budget{1'000'000'000, "the machine's 1.33 GB"};
    const auto at = [](int32_t side) { return load(3, 6000, 4000, side, side * 2 / 3, {kNatural}); };
    const std::string m = cli::outOfMemoryInWords("the exposure fusion", at(3000), budget, at);
    EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    EXPECT_EQ(m.rfind("the exposure fusion ran out of memory merging 3 photos of 3000 x 2000 pixels with \"Natural\" "
                      "(this run's budget is 1.00 GB, three quarters of the machine's 1.33 GB); give --size ", 0),
              0u)
        << m;
    const int advised = std::stoi(m.substr(m.find("give --size ") + 12));
    const uint64_t floor = cli::estimatePeakBytes(at(cli::kSmallestSize)), peak = cli::estimatePeakBytes(at(3000));
    EXPECT_LE(cli::estimatePeakBytes(at(advised)) - floor, (peak - floor) / 2);
    EXPECT_GT(cli::estimatePeakBytes(at(advised + 1)) - floor, (peak - floor) / 2);

    const std::string decoding = cli::outOfMemoryInWords("decoding b.jpg", at(3000), budget, at);
    EXPECT_NE(decoding.find("decoding b.jpg ran out of memory merging 3 photos"), std::string::npos) << decoding;
    EXPECT_NE(decoding.find("; merge fewer photos, or smaller ones"), std::string::npos) << decoding;
}

class MemoryLimits : public ::testing::Test {
protected:
    void SetUp() override {
        if (vbtest::kSanitized) GTEST_SKIP() << "the sanitizers reserve far more address space than any limit tried here";
        const auto first = vb::test::testdata("brackets/OldHouse/OldHouse1.jpg");
        if (!first) VB_SKIP_WITHOUT_TESTDATA();
        folder = first->substr(0, first->rfind('/'));
    }
    std::vector<std::string> merge(const std::string& preset) const {
        return {"merge", folder + "/OldHouse1.jpg", folder + "/OldHouse2.jpg", folder + "/OldHouse3.jpg", "--ev",
                "-1,0,1", "--preset", preset, "-o", "x.jpg"};
    }
    std::string folder;
};

// The program reads its budget from the limits it runs under, and refuses before it decodes anything.
TEST_F(MemoryLimits, TheProgramRefusesAMergeBeyondItsLimit) {
    vb::test::TempDir dir;
    std::vector<std::string> args = merge("Natural");
    args.push_back("--quiet");
    const vbtest::RunResult r = vbtest::runVindlebarr(args, dir.path(), 100'000'000);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err.rfind("vindlebarr: merging 3 photos of 1080 x 720 pixels with \"Natural\" needs about ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("budget of 75 MB (three quarters of this process's address space limit of 100 MB); "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(vbtest::listFiles(dir.path()).empty());
}

// Under an address space or a data limit, a merge either finishes, or is refused in one line before any work
// and then finishes at the size the refusal gives, under the same limit.
TEST_F(MemoryLimits, AnAdmittedMergeFinishesAndAnAdvisedSizeRuns) {
    struct Limit {
        int resource;
        const char* name;
    };
    int admitted = 0, refused = 0;
    for (const Limit limit : {Limit{RLIMIT_AS, "address space"}, Limit{RLIMIT_DATA, "data"}})
        for (const unsigned long long bytes : {170'000'000ull, 240'000'000ull, 400'000'000ull})
            for (const char* preset : {"Natural", "Interior 2", "Architecture 1"}) {
                SCOPED_TRACE(std::string(limit.name) + " limit of " + std::to_string(bytes) + ", " + preset);
                vb::test::TempDir dir;
                std::vector<std::string> args = merge(preset);
                vbtest::RunResult r = vbtest::runVindlebarr(args, dir.path(), bytes, limit.resource);
                ++(r.exitCode == 0 ? admitted : refused);
                if (r.exitCode != 0) {
                    EXPECT_EQ(r.exitCode, 1) << r.err;
                    const std::string refusal = r.err.substr(r.err.find("vindlebarr: "));
                    EXPECT_EQ(std::count(refusal.begin(), refusal.end(), '\n'), 1) << r.err;
                    EXPECT_NE(refusal.find(std::string("this process's ") + limit.name + " limit of"), std::string::npos)
                        << r.err;
                    EXPECT_TRUE(vbtest::listFiles(dir.path()).empty());
                    const std::size_t at = refusal.find("give --size ");
                    ASSERT_NE(at, std::string::npos) << r.err;
                    args.insert(args.end(), {"--size", std::to_string(std::stoi(refusal.substr(at + 12)))});
                    r = vbtest::runVindlebarr(args, dir.path(), bytes, limit.resource);
                }
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_EQ(r.out, "wrote x.jpg\n");
                // Before the work, and before any other progress, the progress names the estimate and the budget.
                EXPECT_EQ(r.err.rfind("Memory: about ", 0), 0u) << r.err;
                EXPECT_NE(r.err.find(" of a budget of "), std::string::npos) << r.err;
            }
    // The limits tried give both.
    EXPECT_GT(admitted, 0);
    EXPECT_GT(refused, 0);
}

// Under a limit that no size fits at eight threads, the refusal advises fewer threads with a size, and that
// advice runs under the same limit. Where the window of such limits lies depends a little on the machine's
// libraries, so several are tried and at least one must advise threads.
TEST_F(MemoryLimits, AdvisedThreadsAndSizeRunUnderTheSameLimit) {
    int threadAdvice = 0;
    for (const unsigned long long kib : {115'000ull, 120'000ull, 125'000ull, 130'000ull}) {
        SCOPED_TRACE("address space limit of " + std::to_string(kib) + " KiB");
        vb::test::TempDir dir;
        std::vector<std::string> args = merge("Interior 2");
        args.insert(args.end(), {"--threads", "8", "--quiet"});
        vbtest::RunResult r = vbtest::runVindlebarr(args, dir.path(), kib * 1024);
        if (r.exitCode == 0) continue;
        ASSERT_EQ(r.exitCode, 1) << r.err;
        const std::size_t give = r.err.find("; give --threads ");
        if (give == std::string::npos) continue;
        ++threadAdvice;
        int threads = 0, size = 0;
        ASSERT_EQ(std::sscanf(r.err.c_str() + give, "; give --threads %d --size %d or less\n", &threads, &size), 2) << r.err;
        EXPECT_LT(threads, 8);
        args.insert(args.end(), {"--threads", std::to_string(threads), "--size", std::to_string(size)});
        r = vbtest::runVindlebarr(args, dir.path(), kib * 1024);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir.file("x.jpg")));
    }
    EXPECT_GT(threadAdvice, 0);
}

// The demo and app make their photos themselves: a size beyond the limit is refused before anything is written
// (no bracket/ of the demo's, no folder of the app's), and the size advised then runs under the same limit.
TEST_F(MemoryLimits, TheDemoAndAppCheckBeforeTheyWriteAndTheirAdvisedSizeRuns) {
    struct Case {
        std::vector<std::string> args;
        unsigned long long limit;
        const char* refusal;
    } cases[] = {
        {{"--size", "2400", "-o", "out", "--quiet"}, 400'000'000,
         "vindlebarr: merging 4 photos of 2400 x 1800 pixels with 5 presets needs about "},
        {{"app", "--out", "out", "--quiet"}, 400'000'000,
         "vindlebarr app: merging 4 photos of 1024 x 768 pixels with 5 presets needs about "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        vb::test::TempDir dir;
        std::vector<std::string> args = c.args;
        vbtest::RunResult r = vbtest::runVindlebarr(args, dir.path(), c.limit);
        ASSERT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err.rfind(c.refusal, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(vbtest::listFiles(dir.path()).empty());
        EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
        const std::size_t at = r.err.find("give --size ");
        ASSERT_NE(at, std::string::npos) << r.err;
        args.insert(args.end(), {"--size", std::to_string(std::stoi(r.err.substr(at + 12)))});
        r = vbtest::runVindlebarr(args, dir.path(), c.limit);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir.file("out/contact-sheet.png")));
    }
}

}  // namespace
