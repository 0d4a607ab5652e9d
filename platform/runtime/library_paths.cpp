// The path table of the libraries opened at run time.
#include "runtime/library_paths.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace vb {

namespace {

std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::string>& table() {
    static auto* t = new std::map<std::string, std::string>;  // read by loaders until the process ends
    return *t;
}

}  // namespace

std::string programLibraryDirectory() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return (exe.parent_path().parent_path() / "lib").string();
}

std::string libraryPath(const std::string& name) {
    {
        std::lock_guard lock(tableMutex());
        auto it = table().find(name);
        if (it != table().end()) return it->second;
    }
    if (name == "sqlite3") return "libsqlite3.so.0";
    const std::string file = "lib" + name + ".so";
    const std::string dir = programLibraryDirectory();
    return dir.empty() ? file : dir + "/" + file;
}

void setLibraryPath(const std::string& name, const std::string& path) {
    std::lock_guard lock(tableMutex());
    if (path.empty()) table().erase(name);
    else table()[name] = path;
}

void resetLibraryPaths() {
    std::lock_guard lock(tableMutex());
    table().clear();
}

}  // namespace vb

// A program that opens the platform's libraries shares its Foundation and runtime with them by symbol
// interposition (each library's own copy stands unused). AddressSanitizer takes the two copies for a
// broken one-definition rule; it goes on reporting copies whose sizes differ, which would be a real fault.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VB_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VB_ADDRESS_SANITIZER 1
#endif
#ifdef VB_ADDRESS_SANITIZER
extern "C" const char* __asan_default_options() { return "detect_odr_violation=1"; }
#endif
