// The memory limit the kernel holds this process to through its control groups: the smallest limit of its own
// group and of every group above it, since a limit set on an enclosing group (a container's, a user slice's)
// ends a process below it as surely as its own.
//
//   uint64_t limit = controlGroupMemoryLimit();   // 0: no group limits this process
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// Where the groups are read from; a test points them at a fake hierarchy in a temp folder.
struct ControlGroupFiles {
    std::string cgroup = "/proc/self/cgroup";        // the process's group in each hierarchy
    std::string mountinfo = "/proc/self/mountinfo";  // where each hierarchy is mounted, and from which group
    std::string usualMount = "/sys/fs/cgroup";       // where they are when mountinfo cannot be read
};

// The smallest of `memory.max` (cgroup v2) or `memory.limit_in_bytes` (v1, memory controller) from the process's
// group up to the root its mount shows; "max", a v1 value of 2^62 or more (v1's "none"), a missing or unreadable
// file mean no limit at that level. 0 when no level sets one.
uint64_t controlGroupMemoryLimit(const ControlGroupFiles& files = {});

}  // namespace cli
