#include "Output.h"
#include "FileAttributes.h"
#include "Paths.h"
#include "StandardStreams.h"
#include "TempFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace cli {
namespace {

// Why nothing could be made in the existing folder `folder`. The kernel's own file systems answer "No such file
// or directory" or "Permission denied" even to root; they are named instead, as is a folder that was deleted
// while it was in use (a relative name in a deleted current folder).
std::string reasonIn(const std::string& folder, int error) {
    struct statfs fsInfo {};
    if (::statfs(folder.c_str(), &fsInfo) == 0) {
        if (fsInfo.f_type == PROC_SUPER_MAGIC)
            return "it lies in /proc, the kernel's view of the running processes, where no file can be made";
        if (fsInfo.f_type == SYSFS_MAGIC)
            return "it lies in /sys, the kernel's view of the devices, where no file can be made";
    }
    struct stat st {};
    if (error == ENOENT && ::stat(folder.c_str(), &st) == 0 && st.st_nlink == 0)
        return folder == "." ? "the current folder has been deleted" : "the folder has been deleted";
    return std::strerror(error);
}

// A failure to make `path` in its folder `folder`.
[[noreturn]] void systemFailure(const std::string& what, const std::string& path, int error,
                                const std::string& folder = "") {
    throw std::runtime_error("cannot " + what + " " + path + ": " + (folder.empty() ? std::strerror(error) : reasonIn(folder, error)));
}

}  // namespace

void makeFolders(const std::string& path) {
    if (path.empty() || path == "." || path == "/") return;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw std::runtime_error("cannot use " + path + " as a folder: it is a file");
        return;
    }
    makeFolders(parentOf(path));
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) systemFailure("create the folder", path, errno, parentOf(path));
}

void makeFoldersHeld(const std::string& folder, const std::string& there, FolderHolds& holds, const std::string& what) {
    std::vector<std::string> missing;  // innermost first
    for (std::string m = folder; m != there && m != "." && m != "/"; m = parentOf(m)) missing.push_back(m);
    for (auto m = missing.rbegin(); m != missing.rend(); ++m) {
        const bool made = ::mkdir(m->c_str(), 0777) == 0;
        if (!made && errno != EEXIST) makeFolders(*m);  // throws with the reason in words
        holds.holdMade(*m, made, what);
    }
}

namespace {

// How an output is written.
enum class Way {
    Replace,  // a regular file, new or replaced through a temp file beside it
    Into,     // a FIFO or character device, opened by its name and written into
    Stream,   // a descriptor this process holds open (/dev/stdout, /dev/fd/N), written into where it stands
};
struct Target {
    std::string given;  // as named: the messages use it
    std::string path;   // the file replaced: `given`, or where its links lead
    Way way = Way::Replace;
    int descriptor = -1;  // of a stream
};

// What the symbolic link `at` holds, as a name from the current folder (a relative link leads from the link's
// own folder); nothing when `at` is no link. `path` is the output's name, for the messages.
std::optional<std::string> linkTarget(const std::string& at, const std::string& path) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    // The kernel's own links (/dev/stdout's) give no size.
    std::vector<char> buffer(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), PATH_MAX) + 1);
    const ssize_t n = ::readlink(at.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) systemFailure("write", path, n < 0 ? errno : ENAMETOOLONG);
    const std::string to(buffer.data(), static_cast<std::size_t>(n));
    const std::string folder = parentOf(at);
    return to.starts_with('/') || folder == "." ? to : joined(folder, to);
}

// Where the chain of symbolic links starting at `path` ends: the first name that is not a link (or not there).
std::string followLinks(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::optional<std::string> next = linkTarget(at, path);
        if (!next) return at;
        at = std::move(*next);
    }
    systemFailure("write", path, ELOOP);
}

// The descriptor that `name` stands for when it names one of this process's own: /dev/stdin, /dev/stdout,
// /dev/stderr, and N in /dev/fd, /proc/self/fd or /proc/thread-self/fd (its folder is compared as the kernel
// resolves it, however it is spelled). -1 for any other name.
int descriptorNamed(const std::string& name) {
    char* resolved = ::realpath(parentOf(name).c_str(), nullptr);
    if (!resolved) return -1;
    const std::string folder = resolved;
    std::free(resolved);
    const std::string base = baseName(name);
    if (folder == "/dev") {
        if (base == "stdin") return STDIN_FILENO;
        if (base == "stdout") return STDOUT_FILENO;
        if (base == "stderr") return STDERR_FILENO;
        return -1;
    }
    const std::string own = "/proc/" + std::to_string(::getpid());
    const bool fdFolder = folder == own + "/fd" || (folder.starts_with(own + "/task/") && folder.ends_with("/fd"));
    if (!fdFolder || base.empty() || base.size() > 9 ||
        !std::all_of(base.begin(), base.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoi(base);
}

// The descriptor an output names, spelled as one or reached through links that lead to such a name; -1 when it
// names none. Such an output is the stream the run was given, never the file behind it.
int streamDescriptor(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (const int fd = descriptorNamed(at); fd >= 0) return fd;
        std::optional<std::string> next = linkTarget(at, path);
        if (!next) return -1;
        at = std::move(*next);
    }
    return -1;
}

// Decides how `path` is written, or refuses it: nothing but a regular file is ever replaced.
Target resolveTarget(const std::string& path) {
    if (const int fd = streamDescriptor(path); fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        const std::string what = "cannot write " + path + ": descriptor " + std::to_string(fd);
        // One of 0-2 closed at start stands on the null device now, which would swallow the picture.
        if (flags < 0 || closedAtStart(fd)) throw std::runtime_error(what + " is not open");
        if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0)
            throw std::runtime_error(what + " is open for reading only");
        return {path, path, Way::Stream, fd};
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR) systemFailure("write", path, error);
        return {path, followLinks(path)};  // a new file, or the one a dangling link names
    }
    if (S_ISREG(st.st_mode)) return {path, followLinks(path)};
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return {path, path, Way::Into};
    struct stat own {};
    const bool link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    if (S_ISDIR(st.st_mode))
        throw std::runtime_error("cannot write " + path + ": it is " + (link ? "a link to a folder" : "a folder"));
    const char* kind = S_ISBLK(st.st_mode) ? "a block device" : S_ISSOCK(st.st_mode) ? "a socket" : "not a file";
    throw std::runtime_error("refusing to write " + path + ": it is " + (link ? "a link to " : "") + kind +
                             " (only a file is replaced, and a FIFO or character device written into)");
}

// The nearest folder above `path` that is there, and the topmost missing folder on the way to `path` (none when
// `path`'s own folder is there). Refuses a file in the way, or a folder that cannot be looked at.
struct Place {
    std::string folder;
    std::string missing;
};
Place placeOf(const std::string& path) {
    std::string below = path;
    for (std::string folder = parentOf(path);; below = folder, folder = parentOf(folder)) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) throw std::runtime_error("cannot use " + folder + " as a folder: it is a file");
            return {folder, below == path ? "" : below};
        }
        if ((errno != ENOENT && errno != ENOTDIR) || folder == "." || folder == "/")
            systemFailure("write into", folder, errno);
    }
}

// The name of a user or group, or its number when it has none.
std::string ownerName(uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    return p ? std::string(p->pw_name) : std::to_string(uid);
}
std::string groupName(gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g ? std::string(g->gr_name) : std::to_string(gid);
}

// Gives the file open at `fd`, which this process made, the owner and group of the file `old` it is to replace,
// or refuses: a replacement that became this user's would take the file from its owner, and one of another
// group would change who may read it.
void takeOwnerOf(int fd, const struct stat& old, const std::string& given) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) systemFailure("write", given, errno);
    if (mine.st_uid != old.st_uid && ::fchown(fd, old.st_uid, static_cast<gid_t>(-1)) != 0) {
        if (errno != EPERM) systemFailure("write", given, errno);
        throw std::runtime_error("cannot write " + given + ": it belongs to another user (" + ownerName(old.st_uid) +
                                 "), whose file a replacement would take over");
    }
    if (mine.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        if (errno != EPERM) systemFailure("write", given, errno);
        throw std::runtime_error("cannot write " + given + ": its group (" + groupName(old.st_gid) +
                                 ") is not one of this user's, and a replacement would lose it");
    }
}

// A staged output: its temp file beside the file it replaces, locked through `fd` until the write ends.
struct Staged {
    Target target;
    std::string temp;    // emptied once renamed away
    std::string backup;  // the replaced file's link, kept until every file is in place
    int fd = -1;
};

// Writes `bytes` to a new temp file beside `target.path`, locked, after removing the leftovers of killed writers.
// The temp file takes the mode, owner and group of the file it replaces before any byte is in it.
Staged stage(const Target& target, const std::vector<uint8_t>& bytes) {
    const std::string folder = parentOf(target.path);
    const std::string name = baseName(target.path);
    // A check's probe that a kill left where a missing folder was to be made.
    if (const Place place = placeOf(target.path); !place.missing.empty())
        removeLeftovers(place.folder, baseName(place.missing));
    makeFolders(folder);
    removeLeftovers(folder, name);
    Staged staged{target, "", "", -1};
    // A writer locks its temp file right after making it. A cleaner that found it unlocked in between has removed
    // it: the name no longer leads to this file, and another is made.
    for (int attempt = 0; staged.fd < 0; ++attempt) {
        std::string temp = tempFileTemplate(folder, name);
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) systemFailure("write into", folder, errno, folder);
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat mine {}, named {};
        if (locked == 0 && ::fstat(fd, &mine) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
            staged.fd = fd;
            staged.temp = temp;
            break;
        }
        const int error = locked == 0 ? EAGAIN : errno;
        ::close(fd);
        if (locked != 0 || attempt == 100) {
            if (locked != 0) ::unlink(temp.c_str());
            systemFailure("write", target.given, error);
        }
    }
    try {
        // mkstemp makes the file private. A replacement keeps the replaced file's owner, group and mode (owner and
        // group first: changing them clears the set-user-ID bit); a new file gets the usual mode of one.
        struct stat old {};
        mode_t mode;
        if (::stat(target.path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            takeOwnerOf(staged.fd, old, target.given);
            copyExtendedAttributes(target.path, staged.fd, target.given);
            mode = old.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(staged.fd, mode) != 0) systemFailure("write", target.given, errno);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(staged.fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) systemFailure("write", target.given, n < 0 ? errno : EIO);
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(staged.fd) != 0) systemFailure("write", target.given, errno);
    } catch (...) {
        ::unlink(staged.temp.c_str());
        ::close(staged.fd);
        throw;
    }
    return staged;
}

// Writes all of `bytes` into `fd` from where it stands. A reader that goes away is a failure of this write, not a
// signal that ends the program; a descriptor set not to block is waited for. Returns the system's error, or 0.
int writeAll(int fd, const std::vector<uint8_t>& bytes) {
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    int error = 0;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error == EPIPE && !wasPending) {
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return error;
}

// Writes into a FIFO or character device as it is: there is nothing to stage it beside, and nothing to replace.
void writeInto(const Target& target, const std::vector<uint8_t>& bytes) {
    int fd;
    while ((fd = ::open(target.given.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (fd < 0) systemFailure("write", target.given, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        ::close(fd);
        throw std::runtime_error("cannot write " + target.given + ": it was replaced while the run went on");
    }
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) systemFailure("write", target.given, error);
}

// Writes into a descriptor the run was given, from where it stands: appended when it was opened for appending.
// It stays open, as its owner left it.
void writeStream(const Target& target, const std::vector<uint8_t>& bytes) {
    if (target.descriptor == STDOUT_FILENO) std::fflush(stdout);
    if (const int error = writeAll(target.descriptor, bytes); error != 0) systemFailure("write", target.given, error);
}

// Proves, changing nothing, that `target` can be written: the file it replaces can be written into and given
// to its owner, group and extended attributes again, and a file can be made (and removed) in its folder or in the
// nearest one there, to make the missing ones in. The proof is a temp file made and at once removed, named as a
// write's leftovers, so that a kill in between leaves nothing a later write of the same name does not clean.
void proveWritable(const Target& target, const Place& place) {
    struct stat old {};
    const bool replaces = ::stat(target.path.c_str(), &old) == 0;
    if (replaces) {
        if (const std::string flag = removalRefusedBy(target.path); !flag.empty())
            throw std::runtime_error("cannot write " + target.given + ": it is " + flag + " and cannot be replaced");
        if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0)
            systemFailure("write", target.given, errno);
    }
    refuseUnremovableFolder(place.folder);
    const std::string name = baseName(place.missing.empty() ? target.path : place.missing);
    std::string probe = tempFileTemplate(place.folder, name);
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        if (place.missing.empty()) systemFailure("write into", place.folder, errno, place.folder);
        systemFailure("create the folder", place.missing, errno, place.folder);
    }
    struct Removed {
        const std::string& probe;
        int fd;
        ~Removed() { ::unlink(probe.c_str()), ::close(fd); }
    } removed{probe, fd};
    if (replaces) {
        takeOwnerOf(fd, old, target.given);
        copyExtendedAttributes(target.path, fd, target.given);
    }
}

}  // namespace

PictureFormat pictureFormatFor(const std::string& path) {
    const std::string name = baseName(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        // A stream (/dev/stdout) is JPEG whatever file is behind it.
        if (streamDescriptor(path) >= 0) return PictureFormat::Jpeg;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return PictureFormat::Jpeg;
        // A link named without an extension ("latest") takes the format of the file it leads to.
        if (const std::string target = followLinks(path); target != path) return pictureFormatFor(target);
        throw std::runtime_error("cannot write " + path + ": its name has no extension to choose the format by" +
                                 " (name it .jpg, .jpeg or .png)");
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "jpg" || extension == "jpeg") return PictureFormat::Jpeg;
    if (extension == "png") return PictureFormat::Png;
    throw std::runtime_error("cannot write " + path + ": ." + name.substr(dot + 1) +
                             " files are not written (name it .jpg, .jpeg or .png)");
}

bool isStandardOutput(const std::string& path) {
    struct stat out {}, st {};
    if (::fstat(STDOUT_FILENO, &out) != 0) return false;
    const int fd = streamDescriptor(path);
    if (fd == STDOUT_FILENO) return true;
    const int found = fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st);
    return found == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

FolderHolds checkPictureOutputs(const std::vector<std::string>& paths, bool holdFolders) {
    FolderHolds holds;
    for (const std::string& path : paths) {
        const Target target = resolveTarget(path);
        pictureFormatFor(path);
        if (target.way == Way::Replace) {
            // Held before the place is proven, so that a folder run's folder is not touched even by the proof; the
            // missing folders are made and held, so that no folder run takes one before the file is written there.
            Place place = placeOf(target.path);
            if (holdFolders) {
                const std::string what = "write " + path;
                holds.holdWithParents(place.folder, what);
                if (!place.missing.empty()) {
                    refuseUnremovableFolder(place.folder);
                    makeFoldersHeld(parentOf(target.path), place.folder, holds, what);
                    place = {parentOf(target.path), ""};
                }
            }
            proveWritable(target, place);
        } else if (target.way == Way::Into && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            systemFailure("write", path, errno);
        }
    }
    return holds;
}

// A folder where files can be made but not removed or renamed over (chattr +a, +i) would keep the proof of a
// place, and the temp file of a write that then fails.
void refuseUnremovableFolder(const std::string& folder) {
    if (const std::string flag = removalRefusedBy(folder); !flag.empty())
        throw std::runtime_error("cannot write into " + folder + ": it is " + flag +
                                 ", where files can be neither removed nor replaced");
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFilesAtomically({{path, bytes}});
}

void writeFilesAtomically(const std::vector<OutputFile>& files) {
    std::vector<Target> targets;
    for (const OutputFile& f : files) targets.push_back(resolveTarget(f.path));
    // Every file is staged before any is put in place; an earlier file that a later failure would leave behind
    // is taken back (an older file it replaced is restored from a link kept until the end). The last rename
    // needs no such link: nothing can fail after it.
    std::vector<Staged> staged;
    std::size_t placed = 0;
    auto cleanUp = [&](bool undo) {
        for (std::size_t i = placed; undo && i-- > 0;) {
            if (!staged[i].backup.empty() && ::rename(staged[i].backup.c_str(), staged[i].target.path.c_str()) == 0)
                staged[i].backup.clear();
            else if (staged[i].backup.empty())
                ::unlink(staged[i].target.path.c_str());
        }
        // Links first, the locked temp file last: a cleaner takes links without their temp file for a dead writer's.
        for (Staged& s : staged) {
            if (!s.backup.empty()) ::unlink(s.backup.c_str());
            if (!s.temp.empty()) ::unlink((s.temp + ".new").c_str());
            if (!s.temp.empty()) ::unlink(s.temp.c_str());
            if (s.fd >= 0) ::close(s.fd);
        }
    };
    try {
        std::size_t last = 0;  // the index in `staged` of the last file renamed
        for (std::size_t i = 0; i < files.size(); ++i)
            if (targets[i].way == Way::Replace) {
                staged.push_back(stage(targets[i], files[i].bytes));
                last = staged.size() - 1;
            }
        for (std::size_t i = 0; i < files.size(); ++i)
            if (targets[i].way == Way::Into) writeInto(targets[i], files[i].bytes);
            else if (targets[i].way == Way::Stream) writeStream(targets[i], files[i].bytes);
        for (Staged& s : staged) {
            const std::string& path = s.target.path;
            struct stat st {};
            if (placed != last && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                // The temp file's locked name stays until the end, so that its backup is known to be a live
                // writer's: a second link to it is what is renamed into place.
                const std::string backup = s.temp + ".old", replacement = s.temp + ".new";
                if (::link(path.c_str(), backup.c_str()) != 0) systemFailure("write", s.target.given, errno);
                s.backup = backup;
                if (::link(s.temp.c_str(), replacement.c_str()) != 0 ||
                    ::rename(replacement.c_str(), path.c_str()) != 0)
                    systemFailure("write", s.target.given, errno);
            } else {
                if (::rename(s.temp.c_str(), path.c_str()) != 0) systemFailure("write", s.target.given, errno);
                s.temp.clear();
            }
            ++placed;
        }
    } catch (...) {
        cleanUp(true);
        throw;
    }
    cleanUp(false);
}

}  // namespace cli
