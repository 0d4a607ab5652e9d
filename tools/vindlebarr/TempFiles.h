// The temp files a write stages its output in beside the file it replaces, and what killed writers leave of them.
// A temp file of NAME is ".NAME.vindlebarr-XXXXXX" (NAME cut and tagged with a hash of it where that would pass
// the folder's limit on a name); its writer's backup and replacement links add ".old" and ".new".
#pragma once

#include <string>

namespace cli {

// The mkstemp template of a temp file of `name` in `folder`: "folder/.NAME.vindlebarr-XXXXXX".
std::string tempFileTemplate(const std::string& folder, const std::string& name);

// True when the entry `entry` of `folder` is named as a temp file of `name`, or as one of its links.
bool isTempFileOf(const std::string& folder, const std::string& entry, const std::string& name);

// Removes what writers of `name` in `folder` left there when they were killed: each temp file whose lock is free
// (a writer holds it from the temp file's creation to its end), with its ".old" and ".new" links; and the links
// whose temp file is gone, since a writer removes its temp file last. A live writer's files, and anything this
// user did not make, are never touched.
void removeLeftovers(const std::string& folder, const std::string& name);

}  // namespace cli
