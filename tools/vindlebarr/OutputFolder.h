// Output folders that a command fills with many files of its own (screens, a sandbox, a photo library). A run
// clears only what an earlier run of the same command wrote there: it takes a folder it creates, an empty one,
// or one that carries its marker and holds nothing but entries the command writes. Any other folder is refused
// before any work, and nothing in it is removed.
//
//   claimOutputFolder(dir, "share", [](const std::string& name) { return name == "sandbox"; }, {photoPath});
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A folder the command may not use; the message is one line for the user.
struct OutputFolderRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes `folder` ready for a run of `command` ("app", "share"): creates it with the command's marker when it is
// missing, marks it when it is empty, and otherwise, when it carries the marker and every entry is one that
// `writes` claims (by its name), removes those entries. A folder that holds one of `inputs`, or anything the
// command does not write, throws OutputFolderRefused; a folder that cannot be made or read throws
// std::runtime_error with the system's reason.
void claimOutputFolder(const std::string& folder, const std::string& command,
                       const std::function<bool(const std::string& name)>& writes,
                       const std::vector<std::string>& inputs = {});

}  // namespace cli
