// A test without its data skips, naming what is missing, except under CI, where a skip would pass a run that
// never tried the real inputs.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/test_paths.h"

namespace {

// Sets CI for one scope (nullptr: unset) and puts back what was there.
class ScopedCI {
public:
    explicit ScopedCI(const char* value) {
        if (const char* old = std::getenv("CI")) saved_ = old;
        value ? setenv("CI", value, 1) : unsetenv("CI");
    }
    ~ScopedCI() { saved_ ? setenv("CI", saved_->c_str(), 1) : unsetenv("CI"); }

private:
    std::optional<std::string> saved_;
};

TEST(MissingTestdata, SkipsNamingTheFileAndFailsUnderCI) {
    ASSERT_FALSE(vb::test::testdata("brackets/Nowhere/Nowhere1.jpg"));
    const struct {
        const char* ci;
        testing::TestPartResult::Type result;
    } cases[] = {
        {nullptr, testing::TestPartResult::kSkip},       {"", testing::TestPartResult::kSkip},
        {"false", testing::TestPartResult::kSkip},       {"0", testing::TestPartResult::kSkip},
        {"true", testing::TestPartResult::kFatalFailure}, {"1", testing::TestPartResult::kFatalFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ci ? c.ci : "unset");
        ScopedCI ci(c.ci);
        testing::TestPartResultArray results;
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            vb::test::endWithoutTestdata(__FILE__, __LINE__);
        }
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.GetTestPartResult(0).type(), c.result);
        EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("tests/data/brackets/Nowhere/Nowhere1.jpg"),
                  std::string::npos)
            << results.GetTestPartResult(0).message();
    }
}

}  // namespace
