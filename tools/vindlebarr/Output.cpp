#include "Output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace cli {
namespace {

std::string parentOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why nothing could be made in the existing folder `folder`. The kernel's own file systems answer "No such file
// or directory" for a folder that is plainly there; they are named instead.
std::string reasonIn(const std::string& folder, int error) {
    struct statfs fsInfo {};
    if (error == ENOENT && ::statfs(folder.c_str(), &fsInfo) == 0) {
        if (fsInfo.f_type == PROC_SUPER_MAGIC)
            return "it lies in /proc, the kernel's view of the running processes, where no file can be made";
        if (fsInfo.f_type == SYSFS_MAGIC)
            return "it lies in /sys, the kernel's view of the devices, where no file can be made";
    }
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

namespace {

// Writes bytes to a new private temp file beside path; returns the temp file's name.
std::string stage(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string folder = parentOf(path);
    makeFolders(folder);
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) systemFailure("write into", folder, errno, folder);
    auto abandon = [&](const std::string& what, int error) {
        close(fd);
        unlink(temp.c_str());
        systemFailure(what, path, error);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abandon("write", n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; outputs get the usual permissions of a new file.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0 || fsync(fd) != 0) abandon("write", errno);
    if (close(fd) != 0) {
        int error = errno;
        unlink(temp.c_str());
        systemFailure("write", path, error);
    }
    return temp;
}

}  // namespace

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFilesAtomically({{path, bytes}});
}

void writeFilesAtomically(const std::vector<OutputFile>& files) {
    // Every file is staged before any is put in place; an earlier file that a later failure would leave
    // behind is taken back (an older file it replaced is restored from a link kept until the end).
    std::vector<std::string> temps, backups, placed;
    auto cleanUp = [&](bool undo) {
        for (std::size_t i = placed.size(); undo && i-- > 0;) {
            if (!backups[i].empty())
                rename(backups[i].c_str(), placed[i].c_str());
            else
                unlink(placed[i].c_str());
        }
        for (const std::string& t : temps)
            if (!t.empty()) unlink(t.c_str());
        for (std::size_t i = 0; !undo && i < backups.size(); ++i)
            if (!backups[i].empty()) unlink(backups[i].c_str());
    };
    try {
        for (const OutputFile& f : files) temps.push_back(stage(f.path, f.bytes));
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string backup;
            struct stat st;
            if (lstat(files[i].path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                backup = temps[i] + ".old";
                if (link(files[i].path.c_str(), backup.c_str()) != 0) systemFailure("write", files[i].path, errno);
            }
            backups.push_back(backup);
            if (rename(temps[i].c_str(), files[i].path.c_str()) != 0) {
                const int error = errno;
                if (!backup.empty()) unlink(backup.c_str());
                backups.pop_back();
                systemFailure("write", files[i].path, error);
            }
            temps[i].clear();
            placed.push_back(files[i].path);
        }
    } catch (...) {
        cleanUp(true);
        throw;
    }
    cleanUp(false);
}

ProgressLine::ProgressLine(bool quiet) : quiet_(quiet), terminal_(isatty(STDERR_FILENO) != 0) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::show(const std::string& step) { print(step, -1); }

void ProgressLine::show(const std::string& step, float fraction) {
    print(step, static_cast<int>(std::clamp(fraction, 0.0f, 1.0f) * 100.0));
}

void ProgressLine::print(const std::string& step, int percent) {
    if (quiet_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (step == current_ && percent == lastPercent_) return;
    if (!terminal_ && step == current_ && percent >= 0 && lastPercent_ >= 0 && percent / 10 == lastPercent_ / 10 &&
        percent != 100)
        return;
    const std::string text = percent < 0 ? step : step + ": " + std::to_string(percent) + "%";
    if (terminal_) {
        // A new step starts on its own line; percentages of one step overwrite each other.
        if (open_ && step != current_) std::fputc('\n', stderr);
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        open_ = true;
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(stderr);
    current_ = step;
    lastPercent_ = percent;
}

void ProgressLine::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_) std::fputc('\n', stderr);
    open_ = false;
    current_.clear();
    lastPercent_ = -1;
}

}  // namespace cli
