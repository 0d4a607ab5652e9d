#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../../tools/vindlebarr/MemoryBudget.h"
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
    struct Case {
        uint64_t physical, group, addressSpace, data;
        uint64_t bytes;
        const char* source;
    };
    const uint64_t GB = 1'000'000'000;
    const Case cases[] = {
        {24 * GB, 0, 0, 0, 18 * GB, "the machine's 24.0 GB"},
        {24 * GB, 8 * GB, 0, 0, 6 * GB, "this process's control group limit of 8.00 GB"},
        {24 * GB, 8 * GB, 4 * GB, 0, 3 * GB, "this process's address space limit of 4.00 GB"},
        {24 * GB, 0, 0, 2 * GB, GB + GB / 2, "this process's data limit of 2.00 GB"},
        {24 * GB, 32 * GB, 0, 0, 18 * GB, "the machine's 24.0 GB"},
    };
    for (const Case& c : cases) {
        const cli::MemoryBudget b = cli::memoryBudgetOf(c.physical, c.group, c.addressSpace, c.data);
        EXPECT_EQ(b.bytes, c.bytes) << c.source;
        EXPECT_EQ(b.source, c.source);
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
        const int fits = std::stoi(m.substr(at_ + 12));
        EXPECT_LE(cli::estimatePeakBytes(at(fits)), budget.bytes);
        EXPECT_GT(cli::estimatePeakBytes(at(fits + 1)), budget.bytes);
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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The program reads its budget from the limits it runs under, and refuses before it decodes anything.
TEST(MemoryBudget, TheProgramRefusesAMergeBeyondItsLimit) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve far more address space than any limit tried here";
    auto first = vb::test::testdata("brackets/OldHouse/OldHouse1.jpg");
    if (!first) VB_SKIP_WITHOUT_TESTDATA();
    const std::string folder = first->substr(0, first->rfind('/'));
    vb::test::TempDir dir;
    const std::vector<std::string> args = {"merge", folder + "/OldHouse1.jpg", folder + "/OldHouse2.jpg",
                                           folder + "/OldHouse3.jpg", "--ev", "-1,0,1", "--preset", "Natural",
                                           "-o", "x.jpg", "--quiet"};
    const vbtest::RunResult r = vbtest::runVindlebarr(args, dir.path(), 100'000'000);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err.rfind("vindlebarr: merging 3 photos of 1080 x 720 pixels with \"Natural\" needs about ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("budget of 75 MB (three quarters of this process's address space limit of 100 MB); "
                         "give --size "),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(vbtest::listFiles(dir.path()).empty());
}

}  // namespace
