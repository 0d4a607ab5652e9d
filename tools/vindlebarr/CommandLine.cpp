/*
 * Parses the command line and runs the demo, merge or tonemap command, turning every outcome into
 * an exit code: 2 for a command line that does not parse, 1 for a run that throws, 0 otherwise.
 * drawsScreensOrText uses the same parser beforehand to decide which runs belong to the drawing
 * program. Before any work, the platform's log and the engines' messages are routed away from the
 * screen, and the open-file limit is checked against what the command holds at once, so a run
 * short of descriptors stops before it starts.
 */
#include "CommandLine.h"

#include <cstdio>
#include <exception>
#include <string>

#include "DescriptorLimit.h"
#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "ImageFiles.h"
#include "Options.h"
#include "OutOfMemory.h"
#include "Roads.h"
#include "StandardStreams.h"
#include "reglib/reglib.h"

namespace cli {

bool drawsScreensOrText(int argc, const char* const* argv) {
    // app and share are recognised by their first word alone, before the rest is parsed.
    if (argc > 1 && (std::string(argv[1]) == "app" || std::string(argv[1]) == "share")) return true;
    try {
        const Options options = parseOptions(argc, argv);
        // A run of one preset needs no labelled sheet, and help and version draw nothing.
        return options.command != Command::Help && options.command != Command::Version && !options.preset;
    } catch (const UsageError&) {
        // The bad command line is left to runCommandLine, which reports it with exit code 2.
        return false;
    }
}

int runCommandLine(int argc, char** argv, SheetComposer sheets) {
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vindlebarr: %s\n", oneLine(e.what()).c_str());
        return 2;
    }
    if (options.command == Command::Help) {
        std::printf("vindlebarr %s - merges a bracket of exposures into one evenly exposed photo\n\n%s",
                    VINDLEBARR_VERSION, usageText().c_str());
        return 0;
    }
    if (options.command == Command::Version) {
        std::printf("vindlebarr %s\n", VINDLEBARR_VERSION);
        return 0;
    }

    // The registration engine's own trace is for its developers; the workflow's progress texts are shown instead.
    reglib_set_trace(false);
    // The platform's log lines never reach the screen: a failure ends in the program's own line.
    vb::setLogSink(keepPlatformLog);
    // Nor do the imaging engines' own messages: they are kept with the platform's lines.
    imaging_core::set_diagnostic_sink(keepEngineMessage);
    ProgressLine progress(options.quiet);
    try {
        // A one-preset run writes a file (default "merged.jpg"); the other runs write a folder
        // (default "out"), a merge into it needing 13 descriptors plus one per folder above it.
        if (options.preset)
            checkDescriptorLimit("a run of one preset", kOneFileDescriptors, options.output.value_or("merged.jpg"));
        else
            checkDescriptorLimit(options.command == Command::Merge     ? "a merge of every preset"
                                 : options.command == Command::Tonemap ? "a tone mapping of every preset"
                                                                       : "the demo",
                                 options.command == Command::Tonemap ? kTonemapFolderDescriptors : kMergeFolderDescriptors,
                                 options.output.value_or("out"));
        switch (options.command) {
        case Command::Merge: runMerge(options, sheets, progress); break;
        case Command::Tonemap: runTonemap(options, sheets, progress); break;
        // Any remaining command is the demo, since help and version have already returned.
        default: runDemo(options, sheets, progress); break;
        }
    } catch (const NSException& e) {
        // The progress line is finished first, so the failure is not written into an unfinished
        // progress line.
        progress.finish();
        std::fprintf(stderr, "vindlebarr: %s\n", oneLine(e.reason()).c_str());
        return 1;
    } catch (const std::exception& e) {
        progress.finish();
        std::fprintf(stderr, "vindlebarr: %s\n", oneLine(failureInWords(e)).c_str());
        return 1;
    }
    return 0;
}

}  // namespace cli
