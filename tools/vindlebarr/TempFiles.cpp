#include "TempFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Paths.h"

namespace cli {
namespace {

// The mark keeps a person's own ".NAME.something" files out of the pattern.
constexpr const char* kTempMark = ".vindlebarr-";
constexpr std::size_t kTempRandom = 6;  // letters or digits, as mkstemp makes them
constexpr std::size_t kLinkSuffix = 4;  // ".old", ".new"

// The start of the names of NAME's temp files in `folder`. Where the longest of them would pass the folder's
// limit on a name, NAME is cut and tagged with a hash of the whole of it, so that two long names cut alike
// still have temp files of their own.
std::string tempPrefix(const std::string& folder, const std::string& name) {
    const long asked = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t limit = asked > 0 ? static_cast<std::size_t>(asked) : NAME_MAX;
    const std::size_t added = 1 + std::strlen(kTempMark) + kTempRandom + kLinkSuffix;
    if (name.size() + added <= limit) return "." + name + kTempMark;
    uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char tag[16];
    std::snprintf(tag, sizeof tag, "~%08x", static_cast<unsigned>(hash));
    std::size_t keep = limit > added + 9 ? std::min(name.size(), limit - added - 9) : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;  // not inside a UTF-8 letter
    return "." + name.substr(0, keep) + tag + kTempMark;
}

// The temp file that `entry` is, or whose link it is, when it starts with `prefix`.
std::optional<std::string> tempFileNamed(const std::string& entry, const std::string& prefix) {
    if (entry.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string rest = entry.substr(prefix.size());
    if (rest.size() == kTempRandom + kLinkSuffix && (rest.ends_with(".old") || rest.ends_with(".new")))
        rest.resize(kTempRandom);
    if (rest.size() != kTempRandom ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    return prefix + rest;
}

// A file this user made, found where it was listed: not a link, nor anything else placed there.
bool isOwnRegularFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid(); }

void unlinkOwnFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && isOwnRegularFile(st)) ::unlink(path.c_str());
}

}  // namespace

std::string tempFileTemplate(const std::string& folder, const std::string& name) {
    return joined(folder, tempPrefix(folder, name) + std::string(kTempRandom, 'X'));
}

bool isTempFileOf(const std::string& folder, const std::string& entry, const std::string& name) {
    return tempFileNamed(entry, tempPrefix(folder, name)).has_value();
}

void removeLeftovers(const std::string& folder, const std::string& name) {
    const std::string prefix = tempPrefix(folder, name);
    std::vector<std::string> temps;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::optional<std::string> temp = tempFileNamed(entry->d_name, prefix)) temps.push_back(*temp);
        ::closedir(dir);
    }
    std::sort(temps.begin(), temps.end());
    temps.erase(std::unique(temps.begin(), temps.end()), temps.end());
    for (const std::string& temp : temps) {
        const std::string path = joined(folder, temp);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) continue;
            unlinkOwnFile(path + ".old");
            unlinkOwnFile(path + ".new");
            continue;
        }
        if (!isOwnRegularFile(st)) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            unlinkOwnFile(path + ".old");
            unlinkOwnFile(path + ".new");
            struct stat now {};
            if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
                ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

}  // namespace cli
