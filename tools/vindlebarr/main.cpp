// vindlebarr: merges a bracket of exposures into one evenly exposed photo, from the command line.
// A thin driver: it parses the command line, reports errors in one line and hands over to the runs.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "Heap.h"
#include "ImageFiles.h"
#include "Options.h"
#include "Roads.h"
#include "reglib/reglib.h"

namespace {

// The app and share commands: they link the user interface, drawing and network libraries, which a merge
// never uses and would otherwise load, relocate and initialise at every start.
constexpr const char* kScreensProgram = "vindlebarr-screens";

// The screens program installed beside this one.
std::string screensProgram() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? kScreensProgram : (self.parent_path() / kScreensProgram).string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "app" || std::string(argv[1]) == "share")) {
        const std::string program = screensProgram();
        execv(program.c_str(), argv);
        std::fprintf(stderr, "vindlebarr: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
        return 1;
    }
    cli::keepFreedMemory();
    cli::Options options;
    try {
        options = cli::parseOptions(argc, argv);
    } catch (const cli::UsageError& e) {
        std::fprintf(stderr, "vindlebarr: %s\n", e.what());
        return 2;
    }
    if (options.command == cli::Command::Help) {
        std::printf("vindlebarr %s - merges a bracket of exposures into one evenly exposed photo\n\n%s",
                    VINDLEBARR_VERSION, cli::usageText().c_str());
        return 0;
    }
    if (options.command == cli::Command::Version) {
        std::printf("vindlebarr %s\n", VINDLEBARR_VERSION);
        return 0;
    }

    // The registration engine's own trace is for its developers; the workflow's progress texts are shown instead.
    reglib_set_trace(false);
    // The platform's log lines never reach the screen: a failure ends in the program's own line.
    vb::setLogSink(cli::keepPlatformLog);
    // Nor do the imaging engines' own messages: they are kept with the platform's lines.
    imaging_core::set_diagnostic_sink(cli::keepEngineMessage);
    cli::ProgressLine progress(options.quiet);
    try {
        switch (options.command) {
        case cli::Command::Merge: cli::runMerge(options, progress); break;
        case cli::Command::Tonemap: cli::runTonemap(options, progress); break;
        default: cli::runDemo(options, progress); break;
        }
    } catch (const NSException& e) {
        progress.finish();
        std::fprintf(stderr, "vindlebarr: %s\n", e.reason().c_str());
        return 1;
    } catch (const std::exception& e) {
        progress.finish();
        std::fprintf(stderr, "vindlebarr: %s\n", e.what());
        return 1;
    }
    return 0;
}
