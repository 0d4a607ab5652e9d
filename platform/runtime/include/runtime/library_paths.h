// Where the libraries that programs open at run time live. The platform's own (Security, Accounts,
// AdSupport) are built beside the program as <program dir>/../lib/lib<Name>.so: the same file a program
// that links them has loaded, so opening one by path hands back that copy. SQLite is the system's.
//
//   void* security = dlopen(vb::libraryPath("Security").c_str(), RTLD_LAZY);   // null when absent
//   vb::setLibraryPath("AdSupport", "/nonexistent/libAdSupport.so");           // a test: AdSupport is missing
#pragma once

#include <string>

namespace vb {

// The path to open for a library: the one set for it, else the default ("sqlite3" is the system's
// libsqlite3.so.0; any other name N is <program dir>/../lib/libN.so, or plain libN.so for the loader's
// search when the program's location is unknown).
std::string libraryPath(const std::string& name);
// Repoints one library (tests); an empty path restores its default.
void setLibraryPath(const std::string& name, const std::string& path);
void resetLibraryPaths();

// <program dir>/../lib from /proc/self/exe: build/lib for programs in build/bin, <prefix>/lib for an
// installed program. Empty when the program's location cannot be read.
std::string programLibraryDirectory();

}  // namespace vb
