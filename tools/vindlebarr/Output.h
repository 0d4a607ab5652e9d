// Writing results: whole files or nothing, and the progress line on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FolderHolds.h"

namespace cli {

// Writes `bytes` to a temp file beside `path` and renames it over `path`, so a reader never sees a half-written
// file and a failure leaves no partial output. Creates missing parent folders. Throws std::runtime_error with
// the path and the system's reason.
//
// A replaced file keeps its mode, owner, group and extended attributes (its access control list among them): the
// temp file takes them before any byte is written into it.
// A symbolic link at `path` stays a link: the file it leads to (through any chain of links) is replaced, staged
// beside it. A FIFO or a character device is written into directly, with no temp file (`-o /dev/null`). A
// descriptor of this process named as one (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, or a link that
// leads to such a name) is written into where it stands, and left open; one of 0-2 that was closed at start is
// refused as closed. Anything else that is not a regular file (a folder, a link to one, a block device, a
// socket) is refused, never replaced.
// A temp file is named ".NAME.vindlebarr-XXXXXX" (NAME cut and tagged with a hash where that would pass the file
// system's limit on a name) and locked by its writer until it is renamed; each write first removes such files of
// NAME (and their ".old" and ".new" links) whose writer is gone, as a killed run leaves them.
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

// Several files written as one: each is staged in a temp file beside it, and only when every one is staged are
// they renamed into place; a failure removes the staged files and leaves the outputs as they were. FIFOs and
// character devices among them are written once the others are staged, before any is renamed.
struct OutputFile {
    std::string path;
    std::vector<uint8_t> bytes;
};
void writeFilesAtomically(const std::vector<OutputFile>& files);

// The format of a picture written under `path`, from its name: .jpg and .jpeg are JPEG and .png is PNG, in any
// case; a stream, FIFO or character device named without an extension takes JPEG (whatever file is behind it),
// and such a link the format of the file it leads to. Throws std::runtime_error in one line for any other name.
enum class PictureFormat { Jpeg, Png };
PictureFormat pictureFormatFor(const std::string& path);

// Before any work: throws std::runtime_error, in one line with the system's reason, for the first of `paths` that
// cannot be written as a picture: one whose name gives no format, or that writeFilesAtomically would refuse, a
// closed descriptor (or one of 0-2 that was closed at start), a file this user could not write into or whose
// owner, group or extended attributes a replacement could not keep, a file or folder that takes bytes or files
// but not their removal (chattr +a, +i), or a place where no file can be made (/proc, a read-only mount, a folder
// without write permission, a deleted current folder, a file in the way of a folder). The place is proven by a
// temp file made and at once removed in the nearest existing folder; nothing else on disk changes.
// With `holdFolders` (a run writing single files, not an output folder of its own, which FolderLock holds), the
// folder of each file and every folder above it are held from before the proof (FolderHolds.h), the missing ones
// made to be held and proven in, and one that another run holds is refused; the caller keeps the holds until the
// files are written, and the folders made go again with them if the files were not written.
[[nodiscard]] FolderHolds checkPictureOutputs(const std::vector<std::string>& paths, bool holdFolders);

// Throws std::runtime_error when the existing folder `folder` takes files but not their removal (chattr +a, +i):
// checked before anything is made in or below it.
void refuseUnremovableFolder(const std::string& folder);

// True when `path` is where standard output goes (-o /dev/stdout, /dev/fd/1, the file behind them): nothing else
// may be printed there.
bool isStandardOutput(const std::string& path);

// Creates `path` and its missing parents as folders. Throws std::runtime_error when it cannot.
void makeFolders(const std::string& path);

// Makes the missing folders from below the existing folder `there` down to `folder`, as makeFolders would, each
// held in `holds` as soon as it is made, so that no other run takes one first (FolderHolds::holdMade). Throws as
// makeFolders does, and FolderInUse for a folder another run took meanwhile.
void makeFoldersHeld(const std::string& folder, const std::string& there, FolderHolds& holds, const std::string& what);

}  // namespace cli
