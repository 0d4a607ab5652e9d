// Checks that what a class registers with the runtime is true of its instances: every selector it
// registers names a declared operation that an instance implements (an optional one overridden).
//
//   EXPECT_THAT(vb::test::registeredSelectorProblems(NSClassFromString("Photos")), ::testing::IsEmpty());
//   EXPECT_THAT(vb::test::registeredSelectorProblemsInEveryClass(), ::testing::IsEmpty());
#pragma once

#include <string>
#include <vector>

#include <runtime/runtime.h>

namespace vb::test {

// One line per problem: a selector no protocol declares, a selector the class does not implement, or
// a class with selectors of its own that cannot make an instance to check (give it `create` or "init").
std::vector<std::string> registeredSelectorProblems(Class cls);
// The same over every class registered so far.
std::vector<std::string> registeredSelectorProblemsInEveryClass();

}  // namespace vb::test
