// The demo, merge and tonemap commands as both programs' main runs them, and which runs vindlebarr hands over
// to vindlebarr-screens.
#pragma once

#include "ContactSheet.h"

namespace cli {

// True for the commands that draw: app and share, and a run that renders every preset, whose contact sheet
// labels its pictures with text. vindlebarr does not link the drawing libraries (they cost every run their
// start-up) and leaves these to vindlebarr-screens. A command line that does not parse is not one of them.
bool drawsScreensOrText(int argc, const char* const* argv);

// Parses argv, runs the demo, merge or tonemap command, and reports a failure in one line on standard error.
// `sheets` composes a run's contact sheet; a program that cannot draw passes null and never gets such a run.
// Returns the exit code.
int runCommandLine(int argc, char** argv, SheetComposer sheets);

}  // namespace cli
