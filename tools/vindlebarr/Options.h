// Command line of vindlebarr: what to run and with which settings. Parsing only; nothing is read here.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

enum class Command { Demo, Merge, Tonemap, Help, Version };

// The ranges the demo's, merge's and tonemap's numbers take; the help and the refusals name them.
inline constexpr int kSmallestSize = 16;
inline constexpr int kLargestSize = 65535;
inline constexpr int kMostThreads = 32;
inline constexpr double kMostStops = 30;  // --ev, either way

struct Options {
    Command command = Command::Demo;
    std::vector<std::string> inputs;        // merge: the bracket's photos; tonemap: one .hdr file
    std::optional<std::string> preset;      // render only this preset
    std::optional<std::string> output;      // file (one preset) or folder (every preset)
    std::optional<std::vector<double>> ev;  // exposure offsets in stops, one per photo
    std::optional<int> size;                // long side of the merged photo; none: the photos' own (the demo: 1024)
    bool align = true;
    int threads = 0;                        // workers of every engine; 0: one per processor
    bool quiet = false;
};

// A command line that cannot be run; the message is one line for the user.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A whole number in decimal digits (no sign, blank or prefix) from lo to hi; anything else is a usage error:
// `complaint`, the range, and the text given.
int parseWhole(const std::string& text, long lo, long hi, const std::string& complaint);

// Parses argv[1..]. Throws UsageError for an unknown option, a missing or malformed value or an option that
// the command does not take.
Options parseOptions(int argc, const char* const* argv);

// The help text.
std::string usageText();

}  // namespace cli
