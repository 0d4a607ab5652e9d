// vindlebarr-screens: the commands of vindlebarr that draw. app and share play the application's screens on the
// simulated device and talk to the services' fakes; a run of every preset labels its contact sheet with text.
// vindlebarr starts this program for them, so that a merge of one preset does not load the user interface,
// drawing and network libraries at start-up. It runs every other command line as vindlebarr does.
#include <cstdio>
#include <string>
#include <vector>

#include "AppSession.h"
#include "CommandLine.h"
#include "ContactSheet.h"
#include "Heap.h"
#include "Options.h"
#include "Share.h"
#include "StandardStreams.h"
#include "Foundation/Work.h"
#include "core/band_runner.h"

namespace {

int run(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
    if (command == "app") {
        try {
            const cli::AppOptions options = cli::parseAppOptions(args);
            if (options.help) {
                std::printf("%s", cli::appUsage().c_str());
                return 0;
            }
            return cli::runApp(options);
        } catch (const cli::UsageError& e) {
            std::fprintf(stderr, "vindlebarr: %s\n%s", cli::oneLine(e.what()).c_str(), cli::appUsage().c_str());
            return 2;
        }
    }
    if (command == "share") {
        try {
            const cli::ShareOptions options = cli::parseShareOptions(args);
            if (options.help) {
                std::printf("%s", cli::shareUsage().c_str());
                return 0;
            }
            return cli::runShare(options);
        } catch (const cli::UsageError& e) {
            std::fprintf(stderr, "vindlebarr: %s\n%s", cli::oneLine(e.what()).c_str(), cli::shareUsage().c_str());
            return 2;
        }
    }
    return cli::runCommandLine(argc, argv, cli::composeContactSheet);
}

}  // namespace

int main(int argc, char** argv) {
    cli::keepStandardDescriptorsTaken();
    cli::keepFileSizeLimitAnError();
    cli::keepFreedMemory();
    // The engines' parked threads give way to a thread the platform cannot otherwise have.
    vb::setIdleThreadReclaimer(imaging_core::release_parked_workers);
    return cli::finishStandardOutput(run(argc, argv));
}
