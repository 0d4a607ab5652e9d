// vindlebarr: merges a bracket of exposures into one evenly exposed photo, from the command line.
// A thin driver: it parses the command line, reports errors in one line and hands over to the runs.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "CommandLine.h"
#include "Heap.h"
#include "StandardStreams.h"
#include "Foundation/Work.h"
#include "core/band_runner.h"

namespace {

// The commands that draw (see drawsScreensOrText): the program that links the user interface, drawing and
// network libraries, which a merge of one preset never uses and would otherwise load, relocate and initialise
// at every start.
constexpr const char* kScreensProgram = "vindlebarr-screens";

// The screens program installed beside this one.
std::string screensProgram() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? kScreensProgram : (self.parent_path() / kScreensProgram).string();
}

}  // namespace

int main(int argc, char** argv) {
    cli::keepFileSizeLimitAnError();
    // The screens program is started with descriptors 0-2 as they were given, so that it too knows which were closed.
    if (cli::drawsScreensOrText(argc, argv)) {
        const std::string program = screensProgram();
        execv(program.c_str(), argv);
        std::fprintf(stderr, "vindlebarr: cannot start %s: %s\n", cli::oneLine(program).c_str(), std::strerror(errno));
        return 1;
    }
    cli::keepStandardDescriptorsTaken();
    cli::keepFreedMemory();
    // The engines' parked threads give way to a thread the platform cannot otherwise have.
    vb::setIdleThreadReclaimer(imaging_core::release_parked_workers);
    return cli::finishStandardOutput(cli::runCommandLine(argc, argv, nullptr));
}
