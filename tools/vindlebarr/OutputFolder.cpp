#include "OutputFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Output.h"
#include "Paths.h"
#include "TempFiles.h"

namespace cli {
namespace {

// "b/" and "b//" are "b": mkdir takes the last component as named.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

[[noreturn]] void failed(const std::string& what, const std::string& path, int error) {
    throw std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(error));
}

using Identity = std::pair<dev_t, ino_t>;

Identity identityOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

// The folder holding `folder` and every folder above it, up to the root, as the kernel walks "..".
void addFolderChain(const std::string& folder, std::vector<Identity>& chain) {
    int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; fd >= 0 && depth < PATH_MAX; ++depth) {
        const Identity here = identityOf(fd);
        if (std::find(chain.begin(), chain.end(), here) != chain.end()) break;  // the root's ".." is itself
        chain.push_back(here);
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
    }
    if (fd >= 0) ::close(fd);
}

// True when the folder open as `folder` holds `path`, directly or below: the folder is one of those above the name
// as given, or above the file it leads to.
bool holds(int folder, const std::string& path) {
    std::vector<Identity> chain;
    addFolderChain(parentOf(withoutTrailingSlashes(path)), chain);
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        addFolderChain(parentOf(real), chain);
        std::free(real);
    }
    return std::find(chain.begin(), chain.end(), identityOf(folder)) != chain.end();
}

std::vector<std::string> entriesOf(int folder, const std::string& path) {
    const int fd = ::dup(folder);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        failed("read the folder", path, error);
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) failed("read the folder", path, error);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes the entry `name` of the folder open as `folder`: a link itself, never what it leads to; a folder with
// everything in it.
void removeEntry(int folder, const std::string& name, const std::string& path) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        failed("clear", path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        struct stat above {};
        if (::fstat(folder, &above) == 0 && above.st_dev != st.st_dev)
            throw std::runtime_error("cannot clear " + path + ": another file system is mounted there");
        const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) failed("clear", path, errno);
        try {
            for (const std::string& inner : entriesOf(sub, path)) removeEntry(sub, inner, path + "/" + inner);
        } catch (...) {
            ::close(sub);
            throw;
        }
        ::close(sub);
    }
    if (::unlinkat(folder, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
        failed("clear", path, errno);
}

std::string headerOf(const std::string& command) {
    return "vindlebarr " + command +
           " wrote the entries named below into this folder; its next run removes them and refuses the folder if it "
           "finds anything else.\n";
}

// What a marker lists, or nothing when it has no list (made before markers had one, or damaged).
struct MarkerList {
    bool hasList = false;
    std::set<std::string> names;
};

MarkerList readMarker(int folder, const std::string& marker, const std::string& command, const std::string& path) {
    const int fd = ::openat(folder, marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) failed("read", path, errno);
    std::string text;
    char buffer[4096];
    ssize_t n;
    constexpr std::size_t kMostBytes = 1 << 20;  // far more than any run writes
    while (text.size() <= kMostBytes && ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    if (error != 0) failed("read", path, error);
    MarkerList list;
    const std::string header = headerOf(command);
    if (text.size() > kMostBytes || text.compare(0, header.size(), header) != 0) return list;
    list.hasList = true;
    for (std::size_t at = header.size(); at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a name cut short by a crash names nothing
        if (end > at) list.names.insert(text.substr(at, end - at));
        at = end + 1;
    }
    return list;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder) : folder_(folder) {
    const std::string path = withoutTrailingSlashes(folder);
    checkFolderRemovable(path);  // before anything is made there
    // The missing folders above it are made as `mkdir -p` would; only the run's own mkdir makes one "made".
    std::vector<std::string> missing;
    struct stat st {};
    for (std::string up = parentOf(path); ::stat(up.c_str(), &st) != 0 && up != "." && up != "/"; up = parentOf(up))
        missing.push_back(up);
    if (!missing.empty()) makeFolders(missing.front());
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) made_.push_back(*it);
    if (::mkdir(path.c_str(), 0777) == 0) made_.push_back(path);
    else if (errno != EEXIST) makeFolders(path);  // throws with the reason in words (a folder under /proc, say)

    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        removeMadeFolders();
        if (error == ENOTDIR) throw std::runtime_error("cannot use " + folder + " as a folder: it is a file");
        failed("open the folder", folder, error);
    }
    // Taken before anything in it is judged or removed: of two runs starting together, one finds it held.
    int locked;
    while ((locked = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        // The folder is the other run's now, even if this one made it; only what was made on the way goes.
        if (!made_.empty() && made_.back() == path) made_.pop_back();
        removeMadeFolders();
        if (error == EWOULDBLOCK)
            throw OutputFolderRefused("refusing to use " + folder + " for the output: it is in use by another vindlebarr "
                                      "run (wait for that run to end, or choose another output folder)");
        failed("lock the folder", folder, error);
    }
}

FolderLock::~FolderLock() {
    removeMadeFolders();
    if (fd_ >= 0) ::close(fd_);
}

void FolderLock::removeMadeFolders() {
    // Only what is still empty goes: rmdir refuses anything else.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
    made_.clear();
}

OutputFolder::OutputFolder(const std::string& folder, const std::string& command, const std::vector<std::string>& inputs)
    : folder_(folder), marker_(".vindlebarr-" + command), lock_(folder) {
    const int dir = lock_.fd();
    for (const std::string& input : inputs)
        if (holds(dir, input))
            throw OutputFolderRefused("refusing to use " + folder + " for the output: it holds " + input +
                                      " (choose another output folder)");

    const std::string markerPath = joined(withoutTrailingSlashes(folder), marker_);
    const std::vector<std::string> entries = entriesOf(dir, folder);
    bool marked = false;
    MarkerList list;
    struct stat st {};
    if (std::find(entries.begin(), entries.end(), marker_) != entries.end() &&
        ::fstatat(dir, marker_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        marked = true;
        list = readMarker(dir, marker_, command, markerPath);
    }
    std::vector<std::string> ours;
    for (const std::string& name : entries) {
        if (marked && name == marker_) continue;
        const bool listed = list.names.count(name) != 0 ||
                            std::any_of(list.names.begin(), list.names.end(),
                                        [&](const std::string& l) { return isTempFileOf(folder, name, l); });
        if (listed) {
            ours.push_back(name);
            continue;
        }
        if (marked && !list.hasList)
            throw OutputFolderRefused("refusing to use " + folder + " for the output: it holds " + name + ", and its " +
                                      marker_ + " was left by an older vindlebarr that does not list what it wrote "
                                      "(choose another output folder, or empty this one)");
        throw OutputFolderRefused("refusing to use " + folder + " for the output: it holds " + name +
                                  ", which vindlebarr " + command + " did not write (choose another output folder)");
    }
    // The marker keeps listing an entry until it is gone, so a run killed while clearing leaves a folder the next
    // one takes.
    for (const std::string& name : ours) removeEntry(dir, name, joined(withoutTrailingSlashes(folder), name));

    const std::string header = headerOf(command);
    const int fd = ::openat(dir, marker_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) failed("write", markerPath, errno);
    // A marker that lists has its header already: cutting the list off is one step. Any other is written anew.
    int error = 0;
    if (list.hasList) {
        if (::ftruncate(fd, static_cast<off_t>(header.size())) != 0) error = errno;
    } else if (::ftruncate(fd, 0) != 0) {
        error = errno;
    } else if (const ssize_t n = ::write(fd, header.data(), header.size()); n != static_cast<ssize_t>(header.size())) {
        error = n < 0 ? errno : ENOSPC;
    }
    if (error != 0) {
        ::close(fd);
        failed("write", markerPath, error);
    }
    markerFd_ = fd;
}

OutputFolder::~OutputFolder() {
    if (markerFd_ >= 0) ::close(markerFd_);
}

void OutputFolder::willWrite(const std::string& name) {
    // One name per line: a name that would need more cannot be listed, and the run writes none such.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\n") != std::string::npos)
        throw std::logic_error("cannot list \"" + name + "\" in an output folder's marker");
    if (!listed_.insert(name).second) return;
    const std::string line = name + "\n";
    ssize_t n;
    while ((n = ::write(markerFd_, line.data(), line.size())) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(line.size()))
        failed("write", joined(withoutTrailingSlashes(folder_), marker_), n < 0 ? errno : ENOSPC);
}

}  // namespace cli
