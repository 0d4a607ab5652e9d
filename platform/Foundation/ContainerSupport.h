// What NSArray and NSDictionary share: taking a deeply nested value apart without recursion, and
// describing one in the platform's old-style property-list form.
#pragma once

#include <string>
#include <vector>

#include "Foundation/Value.h"

class NSArray;
class NSDictionary;

// Containers that die with their holder hand their elements to one work list, so a chain nested
// thousands deep is taken apart in a loop instead of by as many nested destructor calls.
struct ContainerTeardown {
    static void release(std::vector<Value>&& elements);
    // Whether any element is an array or a dictionary (else plain destruction is shallow).
    static bool holdsContainer(const std::vector<Value>& elements);
};

namespace vb {
// The description of rootArray or rootDictionary (exactly one is set); deep nesting prints as "(...)".
std::string describeContainer(const NSArray* rootArray, const NSDictionary* rootDictionary);
}  // namespace vb
