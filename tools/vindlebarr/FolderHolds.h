// Shared locks (flock) on the folders above a run's output, each held once for the whole run, and on the folders
// the run makes on the way. A run into an output folder of its own locks that folder exclusively (FolderLock), so
// a run into a folder beneath or above one that another run holds is refused at once, whichever starts first, and
// no run removes a folder that another holds.
//
//   FolderHolds holds;
//   holds.holdWithParents("pics", "write pics/x.jpg");  // pics, its parents, up to /
//   holds.holdMade("pics/2024", ::mkdir("pics/2024", 0777) == 0, "write pics/2024/x.jpg");
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// Another run holds a folder this one would hold; the message is one line for the user.
struct FolderInUse : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A folder as the kernel knows it.
struct FolderId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderId&) const = default;
};

class FolderHolds {
public:
    FolderHolds() = default;
    FolderHolds(FolderHolds&& other) noexcept;
    FolderHolds& operator=(FolderHolds&& other) noexcept;
    // Removes the folders it made that are still empty and that no other run holds, and lets go of the rest.
    ~FolderHolds();

    // Holds `folder` and every folder above it as the kernel resolves them, each once; `except`, the run's own
    // folder where it holds that exclusively, is left out. `what` says what the run does ("write x.jpg"), for the
    // messages. Throws FolderInUse when another run holds one of them exclusively, std::runtime_error with the
    // system's reason when one cannot be opened for want of descriptors. A folder this user cannot open is left:
    // no run of this user can lock it either.
    void holdWithParents(const std::string& folder, const std::string& what, FolderId except = {});

    // Holds `folder`, whose parent is held, as soon as the run has made it (`made`) or found it there; one the run
    // made goes again when this goes, if still empty. Throws as holdWithParents does; a folder this run made that
    // another run took before it was held is the other's, and stays.
    void holdMade(const std::string& folder, bool made, const std::string& what);

    // Lets go of the folder `id` where it is held; true when this run made it (and the caller removes it now).
    bool letGoOf(const FolderId& id);

private:
    struct Held {
        int fd;
        FolderId id;
    };
    bool hold(const std::string& name, bool asNamed, const std::string& what, FolderId except = {});
    void letGo();

    std::vector<Held> held_;
    std::vector<std::pair<std::string, int>> made_;  // each with its held descriptor, outermost first
};

// How many folders a run writing `path` (a file, or an output folder) holds above it: the missing ones on the way,
// and every one there up to the root.
int foldersAbove(const std::string& path);

// The folder open as `fd`.
FolderId folderIdOf(int fd);

// `path` as the user would name it: from the current folder when it lies beneath it.
std::string shownPath(const std::string& realPath);

}  // namespace cli
