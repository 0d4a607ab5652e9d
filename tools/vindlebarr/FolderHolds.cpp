#include "FolderHolds.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Paths.h"

namespace cli {
namespace {

std::string realPathOf(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out = real;
    std::free(real);
    return out;
}

}  // namespace

FolderId folderIdOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

int foldersAbove(const std::string& path) {
    int count = 0;
    std::string at = parentOf(path);
    for (struct stat st {}; ::stat(at.c_str(), &st) != 0 && at != "." && at != "/"; at = parentOf(at)) ++count;
    const std::string real = realPathOf(at);
    return count + 1 + static_cast<int>(std::count(real.begin(), real.end(), '/')) - (real == "/" ? 1 : 0);
}

std::string shownPath(const std::string& realPath) {
    const std::string here = realPathOf(".");
    if (here.empty() || realPath.empty()) return realPath;
    if (realPath == here) return ".";
    const std::string prefix = here == "/" ? here : here + "/";
    return realPath.starts_with(prefix) ? realPath.substr(prefix.size()) : realPath;
}

FolderHolds::FolderHolds(FolderHolds&& other) noexcept
    : held_(std::move(other.held_)), made_(std::move(other.made_)) {
    other.held_.clear();
    other.made_.clear();
}

FolderHolds& FolderHolds::operator=(FolderHolds&& other) noexcept {
    if (this != &other) {
        letGo();
        held_ = std::move(other.held_);
        made_ = std::move(other.made_);
        other.held_.clear();
        other.made_.clear();
    }
    return *this;
}

FolderHolds::~FolderHolds() { letGo(); }

void FolderHolds::letGo() {
    // A made folder goes only while no other run holds it: the exclusive lock says so, and rmdir that it is empty.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        if (it->second < 0 || ::flock(it->second, LOCK_EX | LOCK_NB) == 0) ::rmdir(it->first.c_str());
    made_.clear();
    for (const Held& h : held_) ::close(h.fd);
    held_.clear();
}

// Holds the folder `name` unless it is `except` or held already; true when it was held here. A refusal names it as
// given (`asNamed`), or from the current folder.
bool FolderHolds::hold(const std::string& name, bool asNamed, const std::string& what, FolderId except) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE)
            throw std::runtime_error("cannot " + what + ": " + std::strerror(errno));
        return false;  // no run of this user can open it to lock it either
    }
    const FolderId id = folderIdOf(fd);
    int locked = 0;
    const bool held = id == except || std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.id == id; });
    if (!held)
        while ((locked = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
        }
    if (held || locked != 0) {
        const int error = errno;
        ::close(fd);
        if (!held && error == EWOULDBLOCK)
            throw FolderInUse("refusing to " + what + ": the folder " + (asNamed ? name : shownPath(name)) +
                              " is in use by another vindlebarr run "
                              "(wait for that run to end, or choose another output)");
        return false;  // held already, or on a file system without locks
    }
    held_.push_back({fd, id});
    return true;
}

void FolderHolds::holdWithParents(const std::string& folder, const std::string& what, FolderId except) {
    // The folder as named first, so that a refusal names it as the user did; then the kernel's own chain.
    hold(folder, true, what, except);
    if (std::string at = realPathOf(folder); !at.empty())
        for (;; at = parentOf(at)) {
            hold(at, false, what, except);
            if (at == "/") break;
        }
}

void FolderHolds::holdMade(const std::string& folder, bool made, const std::string& what) {
    const bool held = hold(folder, true, what);
    if (made) made_.emplace_back(folder, held ? held_.back().fd : -1);  // -1: on a file system without locks
}

bool FolderHolds::letGoOf(const FolderId& id) {
    const auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.id == id; });
    if (it == held_.end()) return false;
    const int fd = it->fd;
    held_.erase(it);
    ::close(fd);
    const auto made = std::find_if(made_.begin(), made_.end(), [&](const auto& m) { return m.second == fd; });
    if (made == made_.end()) return false;
    made_.erase(made);
    return true;
}

}  // namespace cli
