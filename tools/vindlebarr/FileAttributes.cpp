#include "FileAttributes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

namespace cli {
namespace {

constexpr const char* kAccessList = "system.posix_acl_access";

std::string inWords(const std::string& name) {
    return name == kAccessList ? "its access control list" : "its extended attribute " + name;
}

[[noreturn]] void cannotKeep(const std::string& given, const std::string& what, int error) {
    throw std::runtime_error("cannot write " + given + ": " + what + " cannot be kept: " + std::strerror(error));
}

// What `call(buffer, size)` gives (listxattr, getxattr and their kin), asked for its size first and asked again
// when it grew in between. False, with errno, when it fails.
template <class Call>
bool readWhole(Call call, std::string& out) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return false;
        out.resize(static_cast<std::size_t>(size));
        const ssize_t n = size == 0 ? 0 : call(out.data(), out.size());
        if (n >= 0) {
            out.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    errno = ERANGE;
    return false;
}

bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

}  // namespace

void copyExtendedAttributes(const std::string& from, int to, const std::string& given) {
    std::string list;
    if (!readWhole([&](char* b, std::size_t n) { return ::listxattr(from.c_str(), b, n); }, list)) {
        if (unsupported(errno)) return;
        cannotKeep(given, "its extended attributes", errno);
    }
    std::set<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.insert(list.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    names.erase("");
    for (const std::string& name : names) {
        std::string value, current;
        if (!readWhole([&](char* b, std::size_t n) { return ::getxattr(from.c_str(), name.c_str(), b, n); }, value)) {
            if (errno == ENODATA) continue;  // removed meanwhile
            cannotKeep(given, inWords(name), errno);
        }
        // One the new file has already (a security label given alike to both) needs no right to set it.
        if (readWhole([&](char* b, std::size_t n) { return ::fgetxattr(to, name.c_str(), b, n); }, current) &&
            current == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) cannotKeep(given, inWords(name), errno);
    }
    // A new file takes its folder's default access control list; the file it replaces had none of its own.
    if (names.count(kAccessList) == 0 && ::fremovexattr(to, kAccessList) != 0 && errno != ENODATA &&
        !unsupported(errno))
        cannotKeep(given, "its permissions without an access control list", errno);
}

std::string removalRefusedBy(const std::string& path) {
    struct statx sx {};
    unsigned long long attributes = 0;
    constexpr unsigned long long kFlags = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &sx) == 0 && (sx.stx_attributes_mask & kFlags) == kFlags) {
        attributes = sx.stx_attributes;
    } else {
        // A file system that does not report its flags through statx may still answer the older ioctl.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            if (flags & FS_APPEND_FL) attributes |= STATX_ATTR_APPEND;
            if (flags & FS_IMMUTABLE_FL) attributes |= STATX_ATTR_IMMUTABLE;
        }
        if (fd >= 0) ::close(fd);
    }
    if (attributes & STATX_ATTR_IMMUTABLE) return "immutable (chattr +i)";
    if (attributes & STATX_ATTR_APPEND) return "append-only (chattr +a)";
    return "";
}

}  // namespace cli
