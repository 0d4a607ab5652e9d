/*
 * Lists, for one class or for each registered class, every selector from class_copySelectorList
 * that objc_isOperationDeclared does not know. A null class yields the single line "no class".
 */
#include "platform_test_support/override_checker.h"

#include <Foundation/NSObject.h>

namespace vb::test {

std::vector<std::string> registeredSelectorProblems(Class cls) {
    if (!cls) return {"no class"};
    std::vector<std::string> problems;
    for (const auto& selector : class_copySelectorList(cls))
        if (!objc_isOperationDeclared(selector))
            problems.push_back(NSStringFromClass(cls) + " states \"" + selector + "\", which no protocol declares");
    return problems;
}

std::vector<std::string> registeredSelectorProblemsInEveryClass() {
    std::vector<std::string> problems;
    for (Class cls : objc_copyClassList())
        for (auto& p : registeredSelectorProblems(cls)) problems.push_back(std::move(p));
    return problems;
}

}  // namespace vb::test
