#include "ControlGroupLimit.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace cli {
namespace {

// v1 says "no limit" with the largest page-aligned 64-bit count; no machine has 2^62 bytes.
constexpr uint64_t kNoLimitFrom = uint64_t{1} << 62;

enum class Kind { V2, V1Memory };

struct Mount {
    Kind kind;
    std::string root;   // the group shown at the mount point, as a path of its hierarchy
    std::string point;  // where it is mounted
};

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

bool contains(const std::vector<std::string>& words, std::string_view word) {
    for (const std::string& w : words)
        if (w == word) return true;
    return false;
}

// mountinfo writes a blank, tab, newline or backslash in a path as \ooo.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            const auto [end, error] = std::from_chars(field.data() + i + 1, field.data() + i + 4, value, 8);
            if (error == std::errc() && end == field.data() + i + 4) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The cgroup2 mounts and the v1 mounts of the memory controller.
std::vector<Mount> cgroupMounts(const std::string& mountinfo) {
    std::vector<Mount> mounts;
    std::ifstream in(mountinfo);
    for (std::string line; std::getline(in, line);) {
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
        const std::vector<std::string> f = split(line, ' ');
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        if (dash + 3 >= f.size()) continue;
        const std::string& type = f[dash + 1];
        if (type == "cgroup2") mounts.push_back({Kind::V2, unescaped(f[3]), unescaped(f[4])});
        else if (type == "cgroup" && contains(split(f[dash + 3], ','), "memory"))
            mounts.push_back({Kind::V1Memory, unescaped(f[3]), unescaped(f[4])});
    }
    return mounts;
}

// A limit file's value; 0 when it sets none or cannot be read.
uint64_t limitIn(const std::string& file) {
    std::ifstream in(file);
    std::string value;
    if (!(in >> value)) return 0;
    uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bytes);
    if (error != std::errc() || end != value.data() + value.size() || bytes >= kNoLimitFrom) return 0;  // "max"
    return bytes;
}

uint64_t lower(uint64_t a, uint64_t b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// `group` below `root`, as a path from root's mount point ("" for root itself); none when it lies elsewhere.
std::optional<std::string> below(const std::string& group, const std::string& root) {
    if (root == "/") return group == "/" ? "" : group;
    if (group == root) return "";
    if (group.compare(0, root.size(), root) == 0 && group.size() > root.size() && group[root.size()] == '/')
        return group.substr(root.size());
    return std::nullopt;
}

// The smallest limit of `group` and every group above it that the mount shows. Of the mounts of its hierarchy,
// the one whose root holds the group and lies highest sees the most of them; where none holds it (a container
// that hides the path), the group's path is taken from the first mount's point (or the usual one), and its
// levels that are not there read as no limit, up to the mount's own group, which holds the container's limit.
uint64_t smallestLimit(const std::string& group, Kind kind, const std::vector<Mount>& mounts,
                       const std::string& usualPoint) {
    if (group.empty() || group[0] != '/' || group.find("/..") != std::string::npos) return 0;
    const std::string whole = group == "/" ? "" : group;
    std::optional<std::string> point;
    std::string rest = whole;
    bool held = false;
    for (const Mount& m : mounts) {
        if (m.kind != kind) continue;
        const std::optional<std::string> r = below(group, m.root);
        if (r && (!held || r->size() > rest.size())) point = m.point, rest = *r, held = true;
        else if (!point) point = m.point;
    }
    if (!point) point = usualPoint;
    while (point->size() > 1 && point->back() == '/') point->pop_back();

    const char* file = kind == Kind::V2 ? "/memory.max" : "/memory.limit_in_bytes";
    uint64_t least = 0;
    for (std::string level = rest;;) {
        least = lower(least, limitIn(*point + level + file));
        if (level.empty()) return least;
        level.erase(level.rfind('/'));
    }
}

}  // namespace

uint64_t controlGroupMemoryLimit(const ControlGroupFiles& files) {
    const std::vector<Mount> mounts = cgroupMounts(files.mountinfo);
    uint64_t least = 0;
    // "0::/path" under cgroup v2; "N:a,memory,b:/path" for v1's memory controller.
    std::ifstream self(files.cgroup);
    for (std::string line; std::getline(self, line);) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1), group = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            least = lower(least, smallestLimit(group, Kind::V2, mounts, files.usualMount));
        else if (contains(split(controllers, ','), "memory"))
            least = lower(least, smallestLimit(group, Kind::V1Memory, mounts, files.usualMount + "/memory"));
    }
    return least;
}

}  // namespace cli
