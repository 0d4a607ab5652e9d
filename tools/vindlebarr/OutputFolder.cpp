#include "OutputFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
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

// The folder holding `folder` and every folder above it, up to the root, as the kernel walks "..".
void addFolderChain(const std::string& folder, std::vector<FolderId>& chain) {
    int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; fd >= 0 && depth < PATH_MAX; ++depth) {
        const FolderId here = folderIdOf(fd);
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
    std::vector<FolderId> chain;
    addFolderChain(parentOf(withoutTrailingSlashes(path)), chain);
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        addFolderChain(parentOf(real), chain);
        std::free(real);
    }
    return std::find(chain.begin(), chain.end(), folderIdOf(folder)) != chain.end();
}

std::vector<std::string> entriesOf(int folder, const std::string& path) {
    std::vector<std::string> names;
    if (!namesIn(folder, names)) failed("read the folder", path, errno);
    return names;
}

// The first mount point below the folder open as `folder`, as /proc/self/mountinfo lists them: what tells mounts
// apart where statx gives no mount ids. Empty when there is none, or nothing to read.
std::string firstMountBelow(int folder) {
    char link[64], at[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    const ssize_t n = ::readlink(link, at, sizeof at - 1);
    std::FILE* table = n > 0 ? std::fopen("/proc/self/mountinfo", "re") : nullptr;
    if (!table) return {};
    const std::string prefix = withoutTrailingSlashes(std::string(at, static_cast<std::size_t>(n))) + "/";
    std::string first;
    char* line = nullptr;
    std::size_t size = 0;
    while (::getline(&line, &size, table) > 0) {
        // "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT ...", the mount point with blanks and backslashes as \ooo.
        char escaped[PATH_MAX + 1];
        if (std::sscanf(line, "%*s %*s %*s %*s %4096s", escaped) != 1) continue;
        std::string point;
        for (const char* c = escaped; *c; ++c) {
            if (c[0] == '\\' && c[1] >= '0' && c[1] <= '3' && c[2] && c[3]) {
                point += static_cast<char>((c[1] - '0') * 64 + (c[2] - '0') * 8 + (c[3] - '0'));
                c += 3;
            } else {
                point += *c;
            }
        }
        if (point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0) {
            const std::string below = point.substr(prefix.size());
            if (first.empty() || below < first) first = below;
        }
    }
    std::free(line);
    std::fclose(table);
    return first;
}

// The judge of a folder's entries against what its marker records; it removes what it has judged when asked.
class Judge {
public:
    Judge(int folder, const std::string& path, const std::string& command, const std::string& marker,
          const FolderRecord& record)
        : folder_(folder), shown_(path), path_(withoutTrailingSlashes(path)), command_(command), marker_(marker),
          record_(record) {
        if (!factsOf(folder, ".", top_)) failed("read the folder", path, errno);
        if (!top_.hasMountId)
            if (const std::string below = firstMountBelow(folder); !below.empty()) throw mounted(below);
    }

    // Refuses the folder unless the entry `name` of `folder`, which is `path` in the output folder, is the
    // marker's, with everything beneath it; removes it all when `remove`. A temp file of a listed name is the
    // run's by its name, as a killed writer leaves it.
    void entry(int folder, const std::string& name, const std::string& path, bool remove) const {
        EntryFacts facts;
        if (!factsOf(folder, name.c_str(), facts)) {
            if (errno == ENOENT) return;  // gone meanwhile
            failed("read", joined(path_, path), errno);
        }
        if (onAnotherMount(top_, facts)) throw mounted(path);
        const bool leftover = folder == folder_ && facts.id.type == 'f' &&
                              std::any_of(record_.names.begin(), record_.names.end(),
                                          [&](const std::string& l) { return isTempFileOf(path_, name, l); });
        if (!leftover && !record_.proves(path, facts.id)) throw notWritten(path);
        if (facts.id.type == 'd') {
            const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) failed(remove ? "clear" : "read", joined(path_, path), errno);
            try {
                for (const std::string& inner : entriesOf(sub, joined(path_, path)))
                    entry(sub, inner, path + "/" + inner, remove);
            } catch (...) {
                ::close(sub);
                throw;
            }
            ::close(sub);
        }
        if (remove && ::unlinkat(folder, name.c_str(), facts.id.type == 'd' ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            failed("clear", joined(path_, path), errno);
    }

private:
    OutputFolderRefused mounted(const std::string& path) const {
        return OutputFolderRefused("refusing to use " + shown_ + " for the output: another file system is mounted on " +
                                   path + " in it (choose another output folder)");
    }
    OutputFolderRefused notWritten(const std::string& path) const {
        const std::string holds = "refusing to use " + shown_ + " for the output: it holds " + path;
        const std::string unrecorded = holds + ", and nothing records it as written by vindlebarr " + command_ + ": ";
        const std::string emptyIt = " (choose another output folder, or empty this one)";
        if (path == marker_)  // a folder or a link in the marker's place
            return OutputFolderRefused(holds + ", which is no marker vindlebarr " + command_ + " wrote: it is not a file "
                                       "(choose another output folder)");
        switch (record_.format) {
        case FolderRecord::Format::none:
            return OutputFolderRefused(unrecorded + "the folder has no " + marker_ + " (choose another output folder)");
        case FolderRecord::Format::empty: return OutputFolderRefused(unrecorded + "its " + marker_ + " is empty" + emptyIt);
        case FolderRecord::Format::unreadable:
            return OutputFolderRefused(unrecorded + "its " + marker_ + " is not a record vindlebarr " + command_ +
                                       " can read" + emptyIt);
        case FolderRecord::Format::older:
            return OutputFolderRefused(holds + ", and its " + marker_ + " was left by an older vindlebarr that does not "
                                       "list what it wrote" + emptyIt);
        case FolderRecord::Format::recorded: break;
        }
        const std::string notOwn = holds + ", which vindlebarr " + command_ + " did not record as its own";
        if (!record_.ended)
            return OutputFolderRefused(notOwn + ": its last run here was stopped before it could record what it wrote" +
                                       emptyIt);
        return OutputFolderRefused(notOwn + " (choose another output folder)");
    }

    int folder_;
    std::string shown_;  // as the user gave it
    std::string path_, command_, marker_;
    const FolderRecord& record_;
    EntryFacts top_;
};

// What the folder's marker records; it waits a moment for a keeper still recording a dead run (see RecordKeeper).
FolderRecord readRecord(int folder, const std::string& marker, const std::string& command, const std::string& path,
                        const std::string& shownFolder) {
    const int fd = ::openat(folder, marker.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) failed("read", path, errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
            ::close(fd);
            throw OutputFolderRefused("refusing to use " + shownFolder + " for the output: it is in use by another "
                                      "vindlebarr run (wait for that run to end, or choose another output folder)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One larger than any run writes is nothing this vindlebarr wrote, and is not read.
    constexpr off_t kMostBytes = off_t{64} << 20;
    struct stat st {};
    std::string text;
    const bool stated = ::fstat(fd, &st) == 0;
    const bool tooLarge = stated && st.st_size > kMostBytes;
    const bool read = stated && (tooLarge || readAll(fd, text));
    const int error = errno;
    ::close(fd);
    if (!read) failed("read", path, error);
    if (tooLarge) {
        FolderRecord unreadable;
        unreadable.format = FolderRecord::Format::unreadable;
        return unreadable;
    }
    return FolderRecord::parse(text, command);
}

}  // namespace

FolderLock::FolderLock(const std::string& folder) : path_(withoutTrailingSlashes(folder)) {
    const std::string what = "use " + folder + " for the output";
    // The nearest folder above it that is there.
    struct stat st {};
    std::string up = parentOf(path_);
    while (::stat(up.c_str(), &st) != 0 && up != "." && up != "/") up = parentOf(up);
    // Before anything is made there: the folder where it is, else the nearest folder above it that is.
    struct stat self {};
    const bool there = ::stat(path_.c_str(), &self) == 0 && S_ISDIR(self.st_mode);
    if (there) refuseUnremovableFolder(path_);
    else if (S_ISDIR(st.st_mode)) refuseUnremovableFolder(up);
    // Everything above is held before anything is made or judged, each missing folder as soon as it is made: a
    // run beneath or above that started first is found here, and one starting later finds these holds.
    holds_.holdWithParents(there ? parentOf(path_) : up, what, there ? FolderId{self.st_dev, self.st_ino} : FolderId{});
    makeFoldersHeld(parentOf(path_), up, holds_, what);  // as `mkdir -p` would
    made_ = ::mkdir(path_.c_str(), 0777) == 0;
    if (!made_ && errno != EEXIST) makeFolders(path_);  // throws with the reason in words (a folder under /proc, say)

    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        if (made_) ::rmdir(path_.c_str());
        made_ = false;
        if (error == ENOTDIR) throw std::runtime_error("cannot use " + folder + " as a folder: it is a file");
        failed("open the folder", folder, error);
    }
    // A spelling through a folder below ("a/b/..") held the folder itself on the way; this run's own hold would
    // keep it from its lock.
    if (holds_.letGoOf(folderIdOf(fd_))) made_ = true;
    // Taken before anything in it is judged or removed: of two runs starting together, one finds it held.
    int locked;
    while ((locked = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        made_ = false;  // the other run's now, even if this one made it
        if (error == EWOULDBLOCK)
            throw OutputFolderRefused("refusing to use " + folder + " for the output: it is in use by another vindlebarr "
                                      "run (wait for that run to end, or choose another output folder)");
        failed("lock the folder", folder, error);
    }
    // Where the path led through a link, the folders above are the kernel's, not the spelling's.
    char link[64], real[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd_);
    if (const ssize_t n = ::readlink(link, real, sizeof real - 1); n > 0) {
        try {
            holds_.holdWithParents(parentOf(std::string(real, static_cast<std::size_t>(n))), what, folderIdOf(fd_));
        } catch (...) {
            release();
            throw;
        }
    }
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
    if (fd_ < 0) return;
    if (made_) ::rmdir(path_.c_str());  // only while empty
    ::close(fd_);
    fd_ = -1;
}

OutputFolder::OutputFolder(const std::string& folder, const std::string& command, const std::vector<std::string>& inputs)
    : folder_(folder), command_(command), marker_(".vindlebarr-" + command), lock_(folder) {
    const int dir = lock_.fd();
    for (const std::string& input : inputs)
        if (holds(dir, input))
            throw OutputFolderRefused("refusing to use " + folder + " for the output: it holds " + input +
                                      " (choose another output folder)");

    const std::string markerPath = joined(withoutTrailingSlashes(folder), marker_);
    const std::vector<std::string> entries = entriesOf(dir, folder);
    FolderRecord earlier;
    struct stat st {};
    const bool marked = std::find(entries.begin(), entries.end(), marker_) != entries.end() &&
                        ::fstatat(dir, marker_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    if (marked) earlier = readRecord(dir, marker_, command, markerPath, folder);

    // Everything is judged before anything goes; the removal judges each entry again, so that nothing put there
    // meanwhile goes either. The marker keeps its record until the entries are gone, so a run killed while
    // clearing leaves a folder the next one takes.
    const Judge judge(dir, folder, command, marker_, earlier);
    for (const bool remove : {false, true})
        for (const std::string& name : entries)
            if (!(marked && name == marker_)) judge.entry(dir, name, name, remove);

    // A new marker, never the old one cut short: that may be a link to a file of a person's.
    if (marked && ::unlinkat(dir, marker_.c_str(), 0) != 0 && errno != ENOENT) failed("write", markerPath, errno);
    const int fd = ::openat(dir, marker_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) failed("write", markerPath, errno);
    if (!writeAll(fd, FolderRecord::header(command))) {
        const int error = errno;
        ::close(fd);
        failed("write", markerPath, error);
    }
    markerFd_ = fd;
    recorded_.format = FolderRecord::Format::recorded;
    // Birth times come from the kernel's coarse clock, a tick behind; a moment's margin covers that.
    bornSince_ = static_cast<int64_t>(std::time(nullptr)) - 2;
    keeper_.start(dir, marker_, command, bornSince_);
}

OutputFolder::~OutputFolder() {
    if (markerFd_ < 0) return;
    try {
        record();
        append(kEndedLine);
        keeper_.release();
    } catch (const std::exception&) {
        // The keeper records in its place.
    }
    ::close(markerFd_);
}

void OutputFolder::append(const std::string& lines) {
    if (!writeAll(markerFd_, lines)) failed("write", joined(withoutTrailingSlashes(folder_), marker_), errno);
}

void OutputFolder::record() {
    std::string lines;
    for (const auto& [path, id] : entriesBeneath(lock_.fd(), listed_, bornSince_)) {
        if (recorded_.proves(path, id)) continue;
        recorded_.add(path, id);
        lines += madeLine(path, id);
    }
    if (!lines.empty()) append(lines);
}

void OutputFolder::willWrite(const std::string& name) {
    // One name per line: a name that would need more cannot be listed, and the run writes none such.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\n") != std::string::npos)
        throw std::logic_error("cannot list \"" + name + "\" in an output folder's marker");
    if (listed_.insert(name).second) append(nameLine(name));
    record();
}

}  // namespace cli
