// The README's dependency table and scripts/install-deps must name the same packages: a package that only one
// of them lists is either not installed on a fresh machine or not documented.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/test_paths.h"

namespace {

// Words between "PACKAGES=(" and ")" of the script, comments dropped.
std::set<std::string> scriptPackages(const std::string& script) {
    std::set<std::string> out;
    auto begin = script.find("PACKAGES=(");
    auto end = script.find(')', begin);
    std::istringstream lines(script.substr(begin + 10, end - begin - 10));
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string w;
        while (words >> w) out.insert(w);
    }
    return out;
}

// Backticked package names in the second column of the README's "Dependencies" table.
std::set<std::string> readmePackages(const std::string& readme) {
    std::set<std::string> out;
    auto section = readme.substr(readme.find("## Dependencies"));
    section = section.substr(0, section.find("\n## ", 3));
    std::istringstream lines(section);
    std::string line;
    std::regex cell(R"(^\|[^|]*\|([^|]*)\|)");
    std::regex pkg("`([a-z0-9.+-]+)`");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, cell)) continue;
        std::string packages = m[1];
        for (std::sregex_iterator it(packages.begin(), packages.end(), pkg), e; it != e; ++it) out.insert((*it)[1]);
    }
    return out;
}

}  // namespace

TEST(DependencyTable, ReadmeAndInstallScriptAgree) {
    auto script = scriptPackages(vb::test::readText(vb::test::sourceRoot() + "/scripts/install-deps"));
    auto readme = readmePackages(vb::test::readText(vb::test::sourceRoot() + "/README.md"));
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script, readme);
}
