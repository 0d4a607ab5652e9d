// vindlebarr app: the whole application on the simulated device, played through on the virtual clock with a
// fresh sandbox and photo library under one folder: launch, capture, the editor, "Save and Edit Later", home,
// reopening the saved capture from the library, an effect, a crop, the save, leaving the application for the
// home screen and coming back, and a second launch. Each screen
// and alert passed is written as DIR/screens/NN-<screen>.png, the whole screen as the device shows it, and all
// of them, small and named, as DIR/contact-sheet.png. Standard output gets one line per album of the
// library and "screens: N"; a step that fails ends the run with one line on standard error and exit code 1,
// as does an output folder holding anything an earlier run did not write, or a --size beyond the budget.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct AppOptions {
    std::string out = "out/app";
    int size = 0;  // long side of the camera's stills and of the source set; 0: the device's own sizes
    bool pad = false;
    bool quiet = false;
    bool help = false;
};

// Parses the words after "app"; throws UsageError.
AppOptions parseAppOptions(const std::vector<std::string>& args);
std::string appUsage();

// 0 when every step passed, 1 otherwise.
int runApp(const AppOptions& options);

}  // namespace cli
