/*
 * Reads and writes the marker that records what a run made in its output folder. `parse` sorts a
 * marker by its header, then collects its "name" lines, its "made" lines (as path and identity
 * pairs kept for `proves`) and its "ended" line; `nameLine`, `madeLine` and `kEndedLine` write the
 * same lines. `entriesBeneath` gathers the path and identity of each entry under the listed names
 * through `factsOf`, so the caller can check them against the record. `namesIn`, `readAll` and
 * `writeAll` are descriptor helpers that leave errno set on failure.
 */
#include "FolderRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Paths.h"

namespace cli {
namespace {

// The header of this format. The words of older formats' headers differ from its first word on.
constexpr const char* kHeaderWords = " output folder, format 2: what it wrote here, each entry with its identity; "
                                     "its next run removes only these, and refuses the folder if it finds anything "
                                     "else\n";
// The headers of the formats before this one: the first listed nothing, the second names only.
std::string unlistedHeader(const std::string& command) {
    // Older headers are matched as prefixes of the whole text, so what follows them is never read.
    return "This folder holds what vindlebarr " + command +
           " wrote. Its next run into this folder replaces that, and refuses the folder if it finds anything else here.\n";
}
std::string namesOnlyHeader(const std::string& command) {
    return "vindlebarr " + command +
           " wrote the entries named below into this folder; its next run removes them and refuses the folder if it "
           "finds anything else.\n";
}

// Sockets, devices and pipes all become 'o', the one letter left of the four that `parseMade`
// accepts.
char typeOf(uint16_t mode) {
    if (S_ISREG(mode)) return 'f';
    if (S_ISDIR(mode)) return 'd';
    if (S_ISLNK(mode)) return 'l';
    return 'o';
}

// Backslashes are doubled first, so a name holding a backslash followed by 'n' comes back as
// itself and not as a newline.
std::string escaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// A lone trailing backslash, any other escape, or an empty result fails, and the whole "made" line
// with it.
bool unescaped(const std::string& text, std::string& path) {
    path.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            path += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        if (text[i] == '\\') path += '\\';
        else if (text[i] == 'n') path += '\n';
        else return false;
    }
    return !path.empty();
}

// "made T DEV INO BORN PATH" without its "made ": false for anything else.
bool parseMade(const std::string& rest, std::string& path, Identity& id) {
    char type = 0;
    unsigned major = 0, minor = 0;
    uint64_t ino = 0;
    int used = 0;
    // Only four conversions count, since %n is not one; `used` is where the birth field starts.
    // For "f 8:1 1234 5.000000007 a/b", `used` is 11 and the tail is "5.000000007 a/b".
    if (std::sscanf(rest.c_str(), "%c %u:%u %" SCNu64 " %n", &type, &major, &minor, &ino, &used) != 4 || used == 0)
        return false;
    if (std::strchr("fdlo", type) == nullptr) return false;
    std::string born, tail = rest.substr(static_cast<std::size_t>(used));
    const std::size_t space = tail.find(' ');
    if (space == std::string::npos) return false;
    born = tail.substr(0, space);
    id = Identity{type, major, minor, ino, false, 0, 0};
    if (born != "-") {
        long long sec = 0;
        unsigned nsec = 0;
        int end = 0;
        // `madeLine` writes nine nanosecond digits, so "5.000000007" reads back as nanoseconds 7.
        // Trailing text after the digits fails the line.
        if (std::sscanf(born.c_str(), "%lld.%u%n", &sec, &nsec, &end) != 2 || static_cast<std::size_t>(end) != born.size())
            return false;
        id.hasBirth = true;
        id.bornSec = sec;
        id.bornNsec = nsec;
    }
    return unescaped(tail.substr(space + 1), path);
}

// Depth first, with paths joined by "/". An entry that vanished, sits on another mount, or was
// born too early is dropped together with all it holds, because recursion happens only after those
// checks pass.
void walk(int folder, const std::string& name, const std::string& path, const EntryFacts& top, int64_t bornSince,
          std::vector<std::pair<std::string, Identity>>& found) {
    EntryFacts facts;
    if (!factsOf(folder, name.c_str(), facts) || onAnotherMount(top, facts)) return;
    // Without a birth time, nothing can be told apart by age and the entry is kept.
    if (facts.id.hasBirth && facts.id.bornSec < bornSince) return;
    found.emplace_back(path, facts.id);
    if (facts.id.type != 'd') return;
    // O_NOFOLLOW keeps a link swapped in for a folder from being entered.
    const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return;
    std::vector<std::string> inner;
    if (namesIn(sub, inner))
        for (const std::string& n : inner) walk(sub, n, path + "/" + n, top, bornSince, found);
    ::close(sub);
}

}  // namespace

bool factsOf(int folder, const char* name, EntryFacts& facts) {
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (std::strcmp(name, ".") == 0 ? AT_EMPTY_PATH : 0);
    if (::statx(folder, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME | STATX_MNT_ID, &sx) != 0) return false;
    facts.id = Identity{typeOf(sx.stx_mode), sx.stx_dev_major, sx.stx_dev_minor, sx.stx_ino, false, 0, 0};
    // The birth time counts only when the kernel says it filled it; otherwise the zeros stay and
    // `hasBirth` is false.
    if ((sx.stx_mask & STATX_BTIME) != 0) {
        facts.id.hasBirth = true;
        facts.id.bornSec = sx.stx_btime.tv_sec;
        facts.id.bornNsec = sx.stx_btime.tv_nsec;
    }
    facts.hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
    facts.mountId = sx.stx_mnt_id;
    // The mount-root flag counts only where the kernel also reports that it supports it.
    facts.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return true;
}

bool onAnotherMount(const EntryFacts& folder, const EntryFacts& entry) {
    // A mount root counts as another mount whatever its ids say.
    if (entry.mountRoot) return true;
    // Devices only where there are no mount ids: an overlay gives its files the devices of its layers.
    if (folder.hasMountId && entry.hasMountId) return entry.mountId != folder.mountId;
    return entry.id.devMajor != folder.id.devMajor || entry.id.devMinor != folder.id.devMinor;
}

std::string FolderRecord::header(const std::string& command) { return "vindlebarr " + command + kHeaderWords; }

FolderRecord FolderRecord::parse(const std::string& text, const std::string& command) {
    FolderRecord record;
    const std::string current = header(command);
    if (text.empty()) {
        record.format = Format::empty;
        return record;
    }
    if (text.starts_with(unlistedHeader(command)) || text.starts_with(namesOnlyHeader(command))) {
        // What it lists proves nothing beneath the names, so nothing is read of it.
        record.format = Format::older;
        return record;
    }
    if (!text.starts_with(current)) {
        record.format = Format::unreadable;
        return record;
    }
    record.format = Format::recorded;
    // The loop stops at the last newline, so a final line cut short by a crash is never read.
    // Unknown or malformed lines are skipped.
    for (std::size_t at = current.size(), end; at < text.size() && (end = text.find('\n', at)) != std::string::npos;
         at = end + 1) {
        const std::string line = text.substr(at, end - at);
        std::string path;
        Identity id;
        // Name lines are taken as written, without unescaping, and "name " with nothing after it
        // is ignored.
        if (line.starts_with("name ") && line.size() > 5) {
            record.names.insert(line.substr(5));
        } else if (line.starts_with("made ") && parseMade(line.substr(5), path, id)) {
            record.add(path, id);
        } else if (line + "\n" == kEndedLine) {
            record.ended = true;
        }
    }
    return record;
}

// The whole identity must match, type, device, inode and birth time alike, together with the path.
// The same inode at another path is not proved.
bool FolderRecord::proves(const std::string& path, const Identity& id) const { return placed_.count({path, id}) != 0; }

void FolderRecord::add(const std::string& path, const Identity& id) { placed_.insert({path, id}); }

std::string nameLine(const std::string& name) { return "name " + name + "\n"; }

// Only the fixed fields go into the 128-byte buffer; the escaped path is appended after it, so a
// long path is not cut.
std::string madeLine(const std::string& path, const Identity& id) {
    char line[128];
    char born[48] = "-";
    if (id.hasBirth)
        std::snprintf(born, sizeof born, "%lld.%09u", static_cast<long long>(id.bornSec), static_cast<unsigned>(id.bornNsec));
    std::snprintf(line, sizeof line, "made %c %u:%u %" PRIu64 " %s ", id.type, static_cast<unsigned>(id.devMajor),
                  static_cast<unsigned>(id.devMinor), id.ino, born);
    return line + escaped(path) + "\n";
}

std::vector<std::pair<std::string, Identity>> entriesBeneath(int folder, const std::set<std::string>& names,
                                                             int64_t bornSince) {
    std::vector<std::pair<std::string, Identity>> found;
    EntryFacts top;
    // The folder's own facts set the mount that the walk may not leave; if they cannot be read,
    // nothing is found.
    if (!factsOf(folder, ".", top)) return found;
    for (const std::string& name : names) walk(folder, name, name, top, bornSince, found);
    return found;
}

bool namesIn(int folder, std::vector<std::string>& names) {
    names.clear();
    // Reopening "." gives `fdopendir` its own descriptor, so `closedir` leaves the caller's
    // `folder` open.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        errno = error;
        return false;
    }
    // errno is reset before each `readdir`, because a null return means either the end or an
    // error, and only errno tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    // errno is restored after `closedir`, which could otherwise overwrite the read's error.
    errno = error;
    return error == 0;
}

bool writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a write that takes no bytes is reported as ENOSPC.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::string& text) {
    text.clear();
    char buffer[16384];
    for (off_t at = 0;;) {
        // `pread` from offset 0 reads the whole file and leaves the descriptor's position
        // untouched.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

}  // namespace cli
