// The open-file limit (ulimit -n) checked before a command's work, against what the command holds open at
// once: a run that cannot have its descriptors says so first, instead of failing after the work.
#pragma once

#include <string>

namespace cli {

// The most descriptors each command has open at once, the standard streams included: the smallest `ulimit -n`
// it runs under (the same at 1, 8 and 32 threads), and a margin for what that run did not open (fusion's three
// work files for a large bracket, a font or a library that keeps a file open). The folders above the output, which
// the run holds open too, come on top (foldersAbove in FolderHolds.h).
inline constexpr int kDescriptorMargin = 3;
inline constexpr int kOneFileDescriptors = 4 + kDescriptorMargin;         // merge or tonemap of one preset
inline constexpr int kMergeFolderDescriptors = 10 + kDescriptorMargin;    // merge or the demo into a folder
inline constexpr int kTonemapFolderDescriptors = 8 + kDescriptorMargin;
inline constexpr int kAppDescriptors = 8 + kDescriptorMargin;             // the phone's run and the pad's
inline constexpr int kShareDescriptors = 13 + kDescriptorMargin;          // the most of the four services

// Raises the soft limit towards `needed`, and one more for each folder above `output`, where the hard limit allows;
// throws std::runtime_error with one line ("... needs N open files at once; the limit (ulimit -n) is M") where it
// cannot. `command` names the run.
void checkDescriptorLimit(const char* command, int needed, const std::string& output);

}  // namespace cli
