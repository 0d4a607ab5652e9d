// What a run of app or share wrote into its output folder, kept in the folder's marker ".vindlebarr-<command>",
// one line each:
//   the header             names the command and the format, so that a marker of another format is known as such
//   "name NAME"            an entry of the folder the run is about to make, listed before it is made
//   "made T DEV INO BORN PATH"
//                          an entry the run made beneath a listed name, with its identity: T its type (f, d, l,
//                          o), DEV "major:minor", INO its inode, BORN its birth time "sec.nsec" ("-" where the
//                          file system keeps none), PATH its path in the folder (backslash and newline escaped)
//   "ended"                everything the run wrote is recorded (at its end, or after its death)
// A line cut short by a crash is ignored.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// Who an entry is. A number reused for another file after the run's went has another birth time.
struct Identity {
    char type = 'o';
    uint32_t devMajor = 0, devMinor = 0;
    uint64_t ino = 0;
    bool hasBirth = false;
    int64_t bornSec = 0;
    uint32_t bornNsec = 0;
    auto operator<=>(const Identity&) const = default;
};

// An entry of a folder as statx sees it, links not followed.
struct EntryFacts {
    Identity id;
    bool hasMountId = false;
    uint64_t mountId = 0;
    bool mountRoot = false;  // the kernel says a mount starts here
};

// Facts of the entry `name` of the folder open as `folder` ("." for the folder itself); false with errno set
// when it cannot be had.
bool factsOf(int folder, const char* name, EntryFacts& facts);

// True when `entry` lies on another mount than `folder`, or a mount starts there: another mount id, or another
// device where the kernel gives no mount ids.
bool onAnotherMount(const EntryFacts& folder, const EntryFacts& entry);

class FolderRecord {
public:
    enum class Format {
        none,        // no marker
        empty,       // an empty marker
        unreadable,  // a marker in no format a vindlebarr wrote: damaged, another command's, or too large to be one
        older,       // a marker of an older vindlebarr, which does not record what it made beneath the names
        recorded,    // this format
    };
    static std::string header(const std::string& command);
    static FolderRecord parse(const std::string& text, const std::string& command);

    Format format = Format::none;
    bool ended = false;
    std::set<std::string> names;
    // True when the entry at `path` (in the folder) with `id` is one the run recorded there: the same file at the
    // same path. One a person moved, renamed or linked to another name is theirs from then on.
    bool proves(const std::string& path, const Identity& id) const;
    void add(const std::string& path, const Identity& id);

private:
    std::set<std::pair<std::string, Identity>> placed_;
};

std::string nameLine(const std::string& name);
std::string madeLine(const std::string& path, const Identity& id);
inline constexpr const char* kEndedLine = "ended\n";

// Every entry beneath the listed `names` of the folder open as `folder`, the named entries included, with its
// identity; mounts are not entered. Entries that go while they are walked are left out, and so are those born
// before `bornSince` (seconds of the real-time clock) with all they hold: not made by a run that started then,
// but moved in.
std::vector<std::pair<std::string, Identity>> entriesBeneath(int folder, const std::set<std::string>& names,
                                                             int64_t bornSince);

// The names in the folder open as `folder`, sorted, without "." and ".."; false with errno set when it cannot
// be read.
bool namesIn(int folder, std::vector<std::string>& names);

// Writes all of `text` to `fd`; false with errno set when it cannot.
bool writeAll(int fd, const std::string& text);

// The whole of the file open as `fd`, read from its start; false with errno set when it cannot be read.
bool readAll(int fd, std::string& text);

}  // namespace cli
