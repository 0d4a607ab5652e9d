/*
 * Resolves one process-wide sandbox root, lazily from the environment or explicitly through
 * setRoot(), and makes sure its standard folders exist, with the root itself limited to its owner.
 */
#include "Foundation/Sandbox.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace vb {

namespace {

std::mutex& rootMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::string& rootSlot() {
    static auto* s = new std::string;
    return *s;
}

void makeStandardFolders(const std::string& root) {
    std::error_code ec;
    for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) fs::create_directories(root + "/" + sub, ec);
    ::chmod(root.c_str(), 0700);
}

}  // namespace

std::string Sandbox::root() {
    std::lock_guard lock(rootMutex());
    if (rootSlot().empty()) {
        // VINDLEBARR_SANDBOX wins when set and non-empty; otherwise $HOME/.local/share/vindlebarr,
        // with /tmp when HOME is unset or empty.
        if (const char* env = std::getenv("VINDLEBARR_SANDBOX"); env && *env) {
            rootSlot() = env;
        } else {
            const char* home = std::getenv("HOME");
            rootSlot() = std::string(home && *home ? home : "/tmp") + "/.local/share/vindlebarr";
        }
        makeStandardFolders(rootSlot());
    }
    return rootSlot();
}

void Sandbox::setRoot(const std::string& path) {
    std::lock_guard lock(rootMutex());
    rootSlot() = path;
    while (rootSlot().size() > 1 && rootSlot().back() == '/') rootSlot().pop_back();
    makeStandardFolders(rootSlot());
}

}  // namespace vb
