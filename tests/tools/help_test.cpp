// Every command's --help: its usage on standard output and exit code 0, the options it lists taken by the command,
// and the names and ranges it gives the same as the command's refusals give.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>

#include "run_program.h"
#include "support/test_paths.h"

namespace {

using vbtest::runVindlebarr;

struct Option {
    std::string name, placeholder;  // "--size", "W"; a switch has no placeholder
    bool operator==(const Option&) const = default;
};

// The options a usage line lists: "[--size W]", "[--quiet]", and unbracketed ones ("--fake-services").
std::vector<Option> optionsOf(const std::string& line) {
    std::istringstream in(line);
    const std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
    std::vector<Option> options;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string w = words[i];
        const bool bracketed = w[0] == '[';
        if (bracketed) w.erase(0, 1);
        if (w.size() < 2 || w[0] != '-') continue;
        if (w.back() == ']') {
            w.pop_back();
            options.push_back({w, ""});
        } else if (bracketed && i + 1 < words.size() && words[i + 1].back() == ']') {
            options.push_back({w, words[i + 1].substr(0, words[i + 1].size() - 1)});
            ++i;
        } else {
            options.push_back({w, ""});
        }
    }
    return options;
}

// The line of `text` that starts with `start` (after blanks), or "".
std::string lineStarting(const std::string& text, const std::string& start) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(' ') != std::string::npos && line.substr(line.find_first_not_of(' ')).rfind(start, 0) == 0)
            return line;
    return "";
}

// The runs of `lines` in the folder `cwd`, side by side: each is mostly the program's start.
std::vector<vbtest::RunResult> runAll(const std::vector<std::vector<std::string>>& lines, const std::string& cwd) {
    std::vector<std::future<vbtest::RunResult>> runs;
    for (const auto& args : lines) runs.push_back(std::async(std::launch::async, [&args, &cwd] { return runVindlebarr(args, cwd); }));
    std::vector<vbtest::RunResult> results;
    for (auto& r : runs) results.push_back(r.get());
    return results;
}

// Help and refusals write nothing; they run in a fresh folder all the same.
vbtest::RunResult run(const std::vector<std::string>& args) {
    vb::test::TempDir dir;
    return runVindlebarr(args, dir.path());
}

std::string overview() { return run({"--help"}).out; }

// Each command, its usage line in the overview and in its own help, and a command line it takes that then fails
// cheaply with exit code 1: in the test's folder "out" is a file, where the demo and app want their folders.
struct Command {
    const char* name;
    const char* overviewLine;
    std::vector<std::string> help;
    const char* ownLine;
    std::vector<std::string> failing;
};
const Command kCommands[] = {
    {"the demo", "vindlebarr [", {"--help"}, "vindlebarr [", {}},
    {"merge", "vindlebarr merge ", {"merge", "--help"}, "vindlebarr merge ", {"merge", "missing1.jpg", "missing2.jpg"}},
    {"tonemap", "vindlebarr tonemap ", {"tonemap", "--help"}, "vindlebarr tonemap ", {"tonemap", "missing.hdr"}},
    {"app", "vindlebarr app ", {"app", "--help"}, "usage: vindlebarr app ", {"app"}},
    {"share", "vindlebarr share ", {"share", "--help"}, "usage: vindlebarr share ",
     {"share", "facebook", "missing.jpg", "--fake-services"}},
};

// Each command's help, in the order of kCommands.
std::vector<vbtest::RunResult> helps() {
    vb::test::TempDir dir;
    std::vector<std::vector<std::string>> lines;
    for (const Command& c : kCommands) lines.push_back(c.help);
    return runAll(lines, dir.path());
}

TEST(Help, EveryCommandPrintsItsUsageAndExitsZero) {
    const std::vector<vbtest::RunResult> results = helps();
    const std::string all = overview();
    for (size_t i = 0; i < std::size(kCommands); ++i) {
        const Command& c = kCommands[i];
        const vbtest::RunResult& r = results[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(lineStarting(r.out, c.ownLine), "") << r.out;
        // The overview lists the command with the options its own help lists.
        const std::string listed = lineStarting(all, c.overviewLine);
        ASSERT_NE(listed, "");
        EXPECT_EQ(optionsOf(listed), optionsOf(lineStarting(r.out, c.ownLine))) << listed;
    }
    EXPECT_EQ(run({"-h"}).out, all);
}

TEST(Help, EveryOptionTheHelpListsIsTakenByItsCommand) {
    // A value of the kind each placeholder stands for.
    const std::map<std::string, std::string> samples{
        {"W", "64"},  {"N", "2"},     {"NAME", "Interior 1"}, {"E1,E2,...", "-1,1"},
        {"OUT", "out"}, {"DIR", "out"}, {"STEP", "login"},      {"DAYS", "3"},
    };
    vb::test::TempDir dir;
    std::ofstream(dir.file("out")) << "a file where a folder is wanted\n";
    std::vector<std::string> labels;
    std::vector<std::vector<std::string>> lines;
    const std::vector<vbtest::RunResult> usage = helps();
    for (size_t i = 0; i < std::size(kCommands); ++i) {
        const Command& c = kCommands[i];
        const std::vector<Option> options = optionsOf(lineStarting(usage[i].out, c.ownLine));
        EXPECT_GE(options.size(), 2u) << c.name;
        labels.push_back(c.name);
        lines.push_back(c.failing);
        for (const Option& o : options) {
            labels.push_back(std::string(c.name) + " " + o.name);
            lines.push_back(c.failing);
            lines.back().push_back(o.name);
            if (!o.placeholder.empty()) {
                ASSERT_TRUE(samples.count(o.placeholder)) << "no sample value for " << o.placeholder;
                lines.back().push_back(samples.at(o.placeholder));
            }
        }
    }
    const std::vector<vbtest::RunResult> results = runAll(lines, dir.path());
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        const vbtest::RunResult& r = results[i];
        EXPECT_EQ(r.exitCode, 1) << r.err;  // a refused command line would be 2
        EXPECT_EQ(r.err.find("does not take"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
    }
}

// The help names the presets as --preset takes them, the merge's and the tone-mapping ones.
TEST(Help, ListsThePresetsThatAreInstalled) {
    const std::string help = overview();
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"merge", "a.jpg", "b.jpg", "--preset", "Sepia", "-o", "x.jpg"},
          std::vector<std::string>{"tonemap", "a.hdr", "--preset", "Sepia", "-o", "x.jpg"}}) {
        const auto r = run(refused);
        const size_t from = r.err.find("(choose from ");
        ASSERT_NE(from, std::string::npos) << r.err;
        const std::string names = r.err.substr(from + 13, r.err.find(')', from) - from - 13);
        EXPECT_NE(help.find(refused[0] == "merge" ? "NAME  " + names : "(tonemap: " + names + ")"), std::string::npos)
            << names << "\n" << help;
    }
}

// A number out of range is refused naming its range, the range the help gives.
TEST(Help, ANumberOutOfRangeIsRefusedWithTheRangeTheHelpGives) {
    const struct {
        std::vector<std::string> args;
        const char* range;
    } cases[] = {
        {{"merge", "a.jpg", "b.jpg", "--size", "70000"}, "16 to 65535"},
        {{"--size", "15"}, "16 to 65535"},
        {{"tonemap", "a.hdr", "--threads", "33"}, "1 to 32"},
        {{"merge", "a.jpg", "b.jpg", "--ev", "0,31"}, "-30 to 30"},
        {{"app", "--size", "63"}, "64 to 8192"},
        {{"share", "facebook", "a.jpg", "--fake-services", "--fake-token-age", "3651"}, "0 to 3650"},
    };
    vb::test::TempDir dir;
    std::vector<std::vector<std::string>> lines;
    for (const auto& c : cases) lines.push_back(c.args);
    for (const char* command : {"app", "share"}) lines.push_back({command, "--help"});
    const std::vector<vbtest::RunResult> results = runAll(lines, dir.path());
    const std::map<std::string, std::string> helps{{"app", results.end()[-2].out}, {"share", results.end()[-1].out}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
        EXPECT_EQ(results[i].exitCode, 2);
        EXPECT_NE(results[i].err.find(std::string("from ") + c.range + ", not \"" + c.args.back() + "\""), std::string::npos)
            << results[i].err;
        const std::string& help = helps.count(c.args[0]) ? helps.at(c.args[0]) : overview();
        EXPECT_NE(help.find(c.range), std::string::npos) << help;
    }
}

}  // namespace
