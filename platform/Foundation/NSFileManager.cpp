// File operations over std::filesystem and stat.
#include "Foundation/NSFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "Foundation/NSDictionary.h"
#include "Foundation/Sandbox.h"

namespace fs = std::filesystem;

namespace vb {

// Tries path.corrupt, then path.corrupt.1 up to path.corrupt.999, never replacing an existing
// file, because RENAME_NOREPLACE fails with EEXIST on a taken name. Returns the new name. On a
// real error it returns "" with errno set, and after 1000 taken names it returns "" with EEXIST.
std::string setFileAside(const std::string& path) {
    for (int n = 0; n < 1000; ++n) {
        const std::string aside = path + ".corrupt" + (n ? "." + std::to_string(n) : "");
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        // EINVAL or ENOSYS mean the rename flag is not supported; any other error ends the search.
        if (errno != EINVAL && errno != ENOSYS) return "";
        // A file system without an exclusive rename: a hard link fails just as well on a taken name.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
            return aside;
        }
        if (errno != EEXIST) return "";
    }
    errno = EEXIST;
    return "";
}

}  // namespace vb

// Maps each of the four listed directories to one fixed path under the sandbox root; any other
// value gives an empty vector. The domain mask and the bool are ignored.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, NSSearchPathDomainMask, bool) {
    const std::string root = vb::Sandbox::root();
    switch (directory) {
        case NSDocumentDirectory: return {root + "/Documents"};
        case NSCachesDirectory: return {root + "/Library/Caches"};
        case NSLibraryDirectory: return {root + "/Library"};
        case NSDocumentationDirectory: return {root + "/Library/Documentation"};
    }
    return {};
}

// Ends with a slash, unlike NSHomeDirectory.
std::string NSTemporaryDirectory() { return vb::Sandbox::root() + "/tmp/"; }

std::string NSHomeDirectory() { return vb::Sandbox::root(); }

namespace {

// Wraps an errno value as an NSPOSIXErrorDomain error that carries the path and the strerror text.
std::shared_ptr<NSError> posixError(int code, const std::string& path) {
    return NSError::errorWithDomain(NSPOSIXErrorDomain, code,
                                    NSDictionary::with({{NSFilePathErrorKey, path},
                                                        {NSLocalizedDescriptionKey, std::string(std::strerror(code))}}));
}

// Fills *error only when the caller passed a pointer. It always returns false, so callers can
// write return fail(...).
bool fail(std::shared_ptr<NSError>* error, int code, const std::string& path) {
    if (error) *error = posixError(code, path);
    return false;
}

// Combines seconds and nanoseconds into a fractional time.
NSDate modificationDate(const struct stat& st) {
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
}

}  // namespace

// The heap-held shared_ptr is never deleted, so the same manager is still reachable during static
// destruction.
std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
    static auto* m = new std::shared_ptr<NSFileManager>(std::make_shared<NSFileManager>());
    return *m;
}

// stat follows symlinks, so a dangling link or an empty path reports false.
bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

// With intermediates, success is judged by whether a directory exists afterwards, so an existing
// directory counts as success. If a file sits at the path and no error code was set, ENOTDIR is
// reported. Without intermediates, mkdir fails with EEXIST on an existing directory.
bool NSFileManager::createDirectoryAtPath(const std::string& path, bool intermediates, std::shared_ptr<NSError>* error) {
    if (path.empty()) return fail(error, ENOENT, path);
    if (intermediates) {
        std::error_code ec;
        fs::create_directories(path, ec);
        bool isDir = false;
        if (fileExistsAtPath(path, &isDir) && isDir) return true;
        return fail(error, ec ? ec.value() : ENOTDIR, path);
    }
    if (::mkdir(path.c_str(), 0755) != 0) return fail(error, errno, path);
    return true;
}

// A null contents writes an empty file. The write is always atomic and replaces an existing file.
bool NSFileManager::createFileAtPath(const std::string& path, const std::shared_ptr<NSData>& contents) {
    return (contents ? *contents : *NSData::data()).writeToFile(path, true);
}

std::shared_ptr<NSData> NSFileManager::contentsAtPath(const std::string& path) const { return NSData::dataWithContentsOfFile(path); }

// lstat lets a dangling symlink still be removed, and a missing path reports ENOENT. remove_all
// deletes directories recursively and removes a symlink itself, not its target.
bool NSFileManager::removeItemAtPath(const std::string& path, std::shared_ptr<NSError>* error) {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return fail(error, ENOENT, path);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fail(error, ec.value(), path);
    return true;
}

bool NSFileManager::moveItemAtPath(const std::string& from, const std::string& to, std::shared_ptr<NSError>* error) {
    if (fileExistsAtPath(to)) return fail(error, EEXIST, to);  // the platform never overwrites on move
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(error, errno, from);
    return true;
}

bool NSFileManager::copyItemAtPath(const std::string& from, const std::string& to, std::shared_ptr<NSError>* error) {
    if (fileExistsAtPath(to)) return fail(error, EEXIST, to);
    std::error_code ec;
    // Copies directories recursively; an error is reported against the source path.
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) return fail(error, ec.value(), from);
    return true;
}

// Returns only names, sorted bytewise, without "." and "..". On error it returns an empty vector,
// as an empty directory would, so callers must check error to tell the two apart.
std::vector<std::string> NSFileManager::contentsOfDirectoryAtPath(const std::string& path, std::shared_ptr<NSError>* error) const {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) {
        fail(error, ec.value(), path);
        return names;
    }
    for (const auto& e : it) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<NSDictionary> NSFileManager::attributesOfItemAtPath(const std::string& path, std::shared_ptr<NSError>* error) const {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        fail(error, errno ? errno : ENOENT, path);
        return nullptr;
    }
    // Any file that is not a directory, including a socket or FIFO, is reported as
    // NSFileTypeRegular. Permissions keep the low 12 mode bits, so setuid, setgid and sticky are
    // included.
    return NSDictionary::with({{NSFileSize, static_cast<int64_t>(st.st_size)},
                               {NSFileModificationDate, modificationDate(st)},
                               {NSFileType, S_ISDIR(st.st_mode) ? NSFileTypeDirectory : NSFileTypeRegular},
                               {NSFilePosixPermissions, static_cast<int64_t>(st.st_mode & 07777)}});
}

namespace {

// Depth-first and pre-order: a directory's entry comes before its contents, and siblings are
// sorted by name, giving a, a/x, b. A folder that cannot be opened adds nothing. lstat keeps
// symlinked directories from being descended. allocatedSize counts the 512-byte blocks reported by
// stat.
void walk(const std::string& base, const std::string& relative, NSUInteger options, std::vector<NSDirectoryEntry>& out) {
    const std::string folder = relative.empty() ? base : base + "/" + relative;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if ((options & NSDirectoryEnumerationSkipsHiddenFiles) && name[0] == '.') continue;
        NSDirectoryEntry entry;
        entry.relativePath = relative.empty() ? name : relative + "/" + name;
        entry.path = base + "/" + entry.relativePath;
        struct stat st;
        if (::lstat(entry.path.c_str(), &st) != 0) continue;  // vanished meanwhile
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.fileSize = static_cast<NSUInteger>(st.st_size);
        entry.allocatedSize = static_cast<NSUInteger>(st.st_blocks) * 512;
        entry.modificationDate = modificationDate(st);
        out.push_back(entry);
        if (entry.isDirectory && !(options & NSDirectoryEnumerationSkipsSubdirectoryDescendants))
            walk(base, entry.relativePath, options, out);
    }
}

}  // namespace

// relativePath is relative to path. A missing or unreadable root gives an empty vector.
std::vector<NSDirectoryEntry> NSFileManager::enumerateAtPath(const std::string& path, NSUInteger options) const {
    std::vector<NSDirectoryEntry> out;
    walk(path, "", options, out);
    return out;
}
