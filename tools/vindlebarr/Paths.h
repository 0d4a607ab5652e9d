// The parts of a path as spelled, without asking the file system: the outputs' folders and names.
#pragma once

#include <string>

namespace cli {

// "a/b" -> "a", "b" -> ".", "/b" -> "/".
inline std::string parentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "a/b" -> "b".
inline std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a" and "b" -> "a/b"; "/" and "b" -> "/b".
inline std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace cli
