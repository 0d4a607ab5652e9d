// What a file carries besides its bytes, mode and owner, as far as replacing it is concerned: its extended
// attributes (the access control list among them), and the flags that let a file or folder take new bytes or
// entries but not lose any (chattr +a, +i).
#pragma once

#include <string>

namespace cli {

// Gives the file open at `to` the extended attributes of the file at `from` (its access control list, user.*
// attributes, and whatever else is listed there), leaving none on `to` that `from` lacks among those a new file
// may inherit (a folder's default access control list). Throws std::runtime_error "cannot write GIVEN: its ... cannot
// be kept: REASON" for the first that cannot be read or set. A file system without extended attributes has none.
void copyExtendedAttributes(const std::string& from, int to, const std::string& given);

// What keeps entries from being removed or replaced at `path` (a folder or a file): "append-only (chattr +a)",
// "immutable (chattr +i)", or "" when neither flag is set or the file system has no such flags.
std::string removalRefusedBy(const std::string& path);

}  // namespace cli
