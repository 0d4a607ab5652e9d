// Checks what a class states by hand (class_addSelector) beside what is found from its code: a
// declared operation cannot be stated (the runtime refuses it, and refuses a class whose overrides it
// cannot read, at registration), so what is left to name is a member no protocol declares, taken on trust.
//
//   EXPECT_THAT(vb::test::registeredSelectorProblems(NSClassFromString("Photos")), ::testing::IsEmpty());
//   EXPECT_THAT(vb::test::registeredSelectorProblemsInEveryClass(), ::testing::IsEmpty());
#pragma once

#include <string>
#include <vector>

#include <runtime/runtime.h>

namespace vb::test {

// One line per stated selector that no protocol declares.
std::vector<std::string> registeredSelectorProblems(Class cls);
// The same over every class registered so far.
std::vector<std::string> registeredSelectorProblemsInEveryClass();

}  // namespace vb::test
