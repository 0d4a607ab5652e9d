// Where the keychain keeps its items: one file in the sandbox (the default) or memory (tests).
//
//   vb::Keychain::useMemory();            // a fresh, empty keychain that never touches the disk
//   vb::Keychain::useSandboxFile();       // back to <sandbox>/Library/Keychains/keychain.plist, read anew
#pragma once

#include <string>

namespace vb {

class Keychain {
public:
    // Items live in <sandbox>/Library/Keychains/keychain.plist (folder 0700, file 0600, replaced
    // atomically on every change). Forgets what memory held, so the next call reads the file as a new
    // process would. The file follows the sandbox root when a program or test changes it.
    static void useSandboxFile();
    // Items live in memory only, starting empty.
    static void useMemory();
    // The file the sandbox mode uses for the current sandbox root.
    static std::string sandboxFilePath();
};

}  // namespace vb
