#include "platform_test_support/override_checker.h"

#include <Foundation/NSObject.h>

namespace vb::test {

std::vector<std::string> registeredSelectorProblems(Class cls) {
    std::vector<std::string> problems;
    if (!cls) return {"no class"};
    const std::string name = NSStringFromClass(cls);
    const auto selectors = class_copySelectorList(cls);
    if (selectors.empty()) return problems;
    const auto sample = class_createInstance(cls);
    for (const auto& selector : selectors) {
        if (!objc_isOperationDeclared(selector)) {
            problems.push_back(name + " registers \"" + selector + "\", which no protocol declares");
        } else if (!sample) {
            problems.push_back(name + " registers \"" + selector + "\" but cannot make an instance to check it");
        } else if (!objc_implementsOperation(*sample, selector)) {
            problems.push_back(name + " registers \"" + selector + "\" but does not implement it");
        }
    }
    return problems;
}

std::vector<std::string> registeredSelectorProblemsInEveryClass() {
    std::vector<std::string> problems;
    for (Class cls : objc_copyClassList())
        for (auto& p : registeredSelectorProblems(cls)) problems.push_back(std::move(p));
    return problems;
}

}  // namespace vb::test
