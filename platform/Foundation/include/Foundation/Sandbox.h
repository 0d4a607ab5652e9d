// The application's sandbox: one root folder holding Documents, Library/Caches, Library/Preferences and
// tmp, chosen by the program or the test. NSSearchPathForDirectoriesInDomains answers paths inside it.
//
//   vb::Sandbox::setRoot(dir.path());   // tests: a private temp folder
//   std::string prefs = vb::Sandbox::root() + "/Library/Preferences";
#pragma once

#include <string>

namespace vb {

class Sandbox {
public:
    // The root in use: the one set last, else $VINDLEBARR_SANDBOX, else ~/.local/share/vindlebarr.
    // Its standard folders are created on first use.
    static std::string root();
    static void setRoot(const std::string& path);
};

}  // namespace vb
