// Output folders that a command fills with many files of its own (screens, a sandbox, a photo library), and the
// lock that keeps two runs out of one output folder.
//
// A run of app or share claims its folder: it may remove only what an earlier run of the same command wrote
// there, at any depth, as the folder's marker ".vindlebarr-<command>" records it (FolderRecord.h): the names the
// run listed before it made them, and every entry it made beneath them with its identity and path, recorded at the
// run's checkpoints, at its end, and by a keeper process after its death however it died (RecordKeeper.h). The whole
// folder is judged before anything goes: it is taken when it is empty but for its marker, or when every entry
// in it, at every depth, is one an earlier run recorded; those entries are removed. A folder holding anything
// else, or a mount anywhere in it, is refused, and nothing in it is removed. The folder is judged by what it
// is, never by how its path is spelled.
//
//   OutputFolder out(dir, "share", {photoPath});  // locked until `out` goes
//   out.willWrite("sandbox");                     // listed in the marker before it is made
#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "FolderHolds.h"
#include "FolderRecord.h"
#include "RecordKeeper.h"

namespace cli {

// A folder the command may not use; the message is one line for the user.
struct OutputFolderRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An output folder locked for this run: exclusively, with every folder above it held shared (FolderHolds.h), so
// that a second vindlebarr run into it, or into a folder beneath or above it, is refused at once. The lock is
// released when the object goes (or the process ends, however it ends).
class FolderLock {
public:
    // Makes `folder` (and its missing parents) when it is missing, and locks it. Throws OutputFolderRefused when
    // another run holds it, FolderInUse when another run holds a folder above it, std::runtime_error with the
    // system's reason when it cannot be made or opened.
    explicit FolderLock(const std::string& folder);
    // Removes the folders this lock made that are still empty and held by no other run (a run that failed before
    // writing leaves nothing behind).
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    int fd() const { return fd_; }

private:
    void release();

    std::string path_;
    FolderHolds holds_;  // the folders above, those made on the way included
    int fd_ = -1;
    bool made_ = false;  // the folder itself was made by this run
};

// The output folder of a run of `command` ("app", "share"), locked and cleared for it.
class OutputFolder {
public:
    // Claims `folder`: see above. A folder that holds one of `inputs` (however either is spelled), an entry the
    // marker does not record where it is, a mount, or a marker that cannot show what a run wrote (empty, damaged,
    // an older vindlebarr's) throws OutputFolderRefused, as does a folder another run holds (FolderInUse where that
    // is a folder above); a folder that cannot be made or read throws std::runtime_error with the system's reason.
    OutputFolder(const std::string& folder, const std::string& command, const std::vector<std::string>& inputs = {});
    // Records what the run wrote, and that it ended.
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Lists `name`, an entry of the folder the run is about to make, in the marker, so that the next run may
    // remove it even if this one is killed while making it. Throws std::runtime_error when it cannot.
    // Also records what the run has made so far. Throws std::runtime_error when it cannot.
    void willWrite(const std::string& name);

    // Records every entry made so far beneath the listed names. Throws std::runtime_error when it cannot.
    void record();

private:
    void append(const std::string& lines);

    std::string folder_;
    std::string command_;
    std::string marker_;
    FolderLock lock_;
    int markerFd_ = -1;  // the marker, open for appending
    std::set<std::string> listed_;
    FolderRecord recorded_;  // what this run has recorded
    int64_t bornSince_ = 0;  // what it records was born from then on
    RecordKeeper keeper_;    // goes before the lock, so that its record is written while the folder is held
};

}  // namespace cli
