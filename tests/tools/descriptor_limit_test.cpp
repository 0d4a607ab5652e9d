// Every command under a small open-file limit (`ulimit -n`): it ends within seconds, in success or in one line
// with the reason and exit code 1, and a command that cannot run under the limit says so before its work.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>

#include "run_program.h"
#include "support/test_paths.h"

namespace {

// One run to make: the command line, the open-file limit it runs under, and whether it must finish
// or be refused before its work.
struct LimitCase {
    const char* name;
    std::vector<std::string> args;  // "{house}" and "{hdr}" stand for the test photos' folder and Radiance file
    rlim_t limit;
    bool runs;  // else refused before the work
};

// Lets gtest print a case by its name and limit rather than as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name << " under ulimit -n " << c.limit; }

class DescriptorLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DescriptorLimit, EndsQuicklyInSuccessOrOneLineWithTheReason) {
    const LimitCase& c = GetParam();
    if (vbtest::kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
    const auto house = vb::test::testdata("brackets/OldHouse/OldHouse1.jpg");
    const auto hdr = vb::test::testdata("radiance/OldHouse.hdr");
    if (!house || !hdr) VB_SKIP_WITHOUT_TESTDATA();
    const std::string photos = std::filesystem::path(*house).parent_path().string();
    std::vector<std::string> args;
    // Taken by value so each placeholder can be replaced in place. An argument starting with
    // "{house}" keeps what follows its 7 characters, so "{house}/OldHouse1.jpg" becomes the
    // photos' folder plus "/OldHouse1.jpg"; "{hdr}" is replaced only as a whole argument.
    for (std::string a : c.args) {
        if (a.rfind("{house}", 0) == 0) a = photos + a.substr(7);
        if (a == "{hdr}") a = *hdr;
        args.push_back(a);
    }
    // A fresh folder is the working directory, so any file written before a refusal shows up in
    // it.
    vb::test::TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const vbtest::RunResult r = vbtest::runVindlebarrWithOpenFiles(c.limit, args, dir.path());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_LT(seconds, 20) << "a wait read a failed open as \"not yet\"";
    if (c.runs) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return;
    }
    // A refusal must be exactly one line on standard error naming the limit, with exit code 1,
    // nothing on standard output and no file in the folder.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("open files at once; the limit (ulimit -n) is " + std::to_string(c.limit)), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(vbtest::listFiles(dir.path()).empty()) << "written before the refusal";
}

// The merge of the three test photos, shared by the two merge cases; `plus` appends their output
// and preset options.
const std::vector<std::string> kMerge = {"merge", "{house}/OldHouse1.jpg", "{house}/OldHouse2.jpg", "{house}/OldHouse3.jpg",
                                         "--ev", "-1,0,1", "--quiet"};

std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Each command becomes two cases, at 7 and at 20 open files. At 20 every one must run; at 7 each
// runs or is refused as its runsAt7 says, and all nine here are refused.
std::vector<LimitCase> cases() {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool runsAt7;
    } commands[] = {
        {"demo", {"--size", "320", "-o", "out", "--quiet"}, false},
        {"merge", plus(kMerge, {"-o", "out"}), false},
        {"merge_of_one_preset", plus(kMerge, {"--preset", "Natural", "-o", "out.jpg"}), false},
        {"tonemap", {"tonemap", "{hdr}", "-o", "out", "--quiet"}, false},
        {"app", {"app", "--size", "320", "--quiet", "--out", "out"}, false},
        {"share_flickr", {"share", "flickr", "{house}/OldHouse2.jpg", "--fake-services", "-o", "out"}, false},
        {"share_facebook", {"share", "facebook", "{house}/OldHouse2.jpg", "--fake-services", "-o", "out"}, false},
        {"share_instagram", {"share", "instagram", "{house}/OldHouse2.jpg", "--fake-services", "-o", "out"}, false},
        {"share_twitter", {"share", "twitter", "{house}/OldHouse2.jpg", "--fake-services", "-o", "out"}, false},
    };
    std::vector<LimitCase> all;
    for (const auto& c : commands) {
        all.push_back({c.name, c.args, 7, c.runsAt7});
        all.push_back({c.name, c.args, 20, true});
    }
    return all;
}

// Names each instance by command and limit, such as merge_at_7 or demo_at_20.
INSTANTIATE_TEST_SUITE_P(Commands, DescriptorLimit, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name) + "_at_" + std::to_string(info.param.limit);
                         });

}  // namespace
