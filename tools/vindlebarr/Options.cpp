/*
 * Turns a command line into Options in one pass: only the first argument may be a command word,
 * and every later one is an option, an option's value or an input, in any order. Whole numbers and
 * exposure lists are read only as plain decimal text, and a malformed or out-of-range value throws
 * a UsageError naming the range and the text given. After the pass, the chosen command's rules
 * refuse inputs and options it does not take. usageText holds the help that these refusals point
 * to.
 */
#include "Options.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace cli {

// The text must start with a digit, be used up wholly by from_chars and lie from lo to hi: "012"
// reads 12, while "", "+5", " 5", "5x" and a value beyond a long are refused with one message,
// e.g. "--threads takes a whole number of workers from 1 to 32, not \"0\"".
int parseWhole(const std::string& text, long lo, long hi, const std::string& complaint) {
    // Decimal digits only: strtol alone would also take blanks before them, a sign, or a 0x prefix in other bases.
    long v = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, v, 10);
    // text.empty() is tested before text[0] is read; the short-circuit keeps the empty string from
    // indexing past its end.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || stop != end || error != std::errc() ||
        v < lo || v > hi)
        throw UsageError(complaint + " from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not \"" + text + "\"");
    return static_cast<int>(v);
}

namespace {

// An optional sign, then digits with at most one decimal point among or around them: "-1.5", "+2", ".5".
// Not an exponent, hex, inf or nan, nor blanks.
bool plainDecimal(const std::string& text) {
    // Skips at most one leading sign; a second, as in "+-1", is then an ordinary non-digit and
    // fails.
    std::size_t at = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    bool digits = false, point = false;
    for (; at < text.size(); ++at) {
        if (std::isdigit(static_cast<unsigned char>(text[at]))) digits = true;
        else if (text[at] == '.' && !point) point = true;
        else return false;
    }
    // A sign or a point alone ("-", ".") has no digit and fails; "5." and ".5" pass.
    return digits;
}

// from_chars takes "." as the point whatever the locale, which strtod would not.
bool parseDecimal(const std::string& text, double& value) {
    // from_chars takes a leading '-' but not '+', so a plus is stepped over here; callers reach
    // this only after plainDecimal, so text is never empty.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const char* const end = text.data() + text.size();
    // The fixed format stops before any exponent, so "1e3" would leave stop short of end and fail
    // even without plainDecimal.
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::fixed);
    return stop == end && error == std::errc();
}

// Splits at every comma, a trailing one included: "-2,0," yields an empty last item, which
// plainDecimal refuses, as it does each empty item of ",,".
std::vector<double> parseStops(const std::string& text) {
    std::vector<double> stops;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double v = 0;
        // The checks run in order, so parseDecimal sees only plain decimals; 30 and -30 pass, 30.5
        // fails.
        if (!plainDecimal(item) || !parseDecimal(item, v) || std::fabs(v) > kMostStops)
            throw UsageError("--ev takes exposure offsets in stops separated by commas (e.g. -2,0,2) from -30 to 30, "
                             "not \"" + text + "\"");
        stops.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return stops;
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options o;
    // Only argv[1] is looked at as a command; "merge" later on the line is taken as an input
    // photo.
    int i = 1;
    if (i < argc) {
        std::string first = argv[i];
        if (first == "merge") o.command = Command::Merge, ++i;
        else if (first == "tonemap") o.command = Command::Tonemap, ++i;
    }
    // Moves i onto the option's value, so the loop's ++i then steps past it; an option that ends
    // the line throws.
    auto value = [&](const std::string& name) -> std::string {
        if (i + 1 >= argc) throw UsageError(name + " needs a value");
        return argv[++i];
    };
    // o.align alone cannot tell a given --no-align from the default, and the demo and tonemap must
    // refuse a given one.
    bool noAlignGiven = false;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // Help and version only set the command and parsing goes on, so a bad option later on the
        // line still throws first.
        if (a == "--help" || a == "-h") o.command = Command::Help;
        else if (a == "--version") o.command = Command::Version;
        else if (a == "--quiet" || a == "-q") o.quiet = true;
        else if (a == "--preset") o.preset = value(a);
        else if (a == "-o" || a == "--output") {
            o.output = value(a);
            // An empty -o value is refused here, before any command check.
            if (o.output->empty()) throw UsageError(a + " needs a file or folder name");
        }
        else if (a == "--size")
            o.size = parseWhole(value(a), kSmallestSize, kLargestSize, "--size takes a whole number of pixels");
        else if (a == "--ev") o.ev = parseStops(value(a));
        else if (a == "--threads")
            o.threads = parseWhole(value(a), 1, kMostThreads, "--threads takes a whole number of workers");
        else if (a == "--no-align") o.align = false, noAlignGiven = true;
        else if (a.size() > 1 && a[0] == '-') throw UsageError("unknown option " + a);
        else o.inputs.push_back(a);
    }
    // Returns before the command's rules, so "merge --help" with no photos shows help instead of a
    // refusal.
    if (o.command == Command::Help || o.command == Command::Version) return o;

    switch (o.command) {
    case Command::Demo:
        // With no command word every other argument is an input, so "vindlebarr foo" is reported
        // as an unknown command.
        if (!o.inputs.empty()) throw UsageError("unknown command \"" + o.inputs[0] + "\" (try --help)");
        if (o.ev || noAlignGiven) throw UsageError("--ev and --no-align belong to the merge command");
        if (o.preset) throw UsageError("the demo renders every preset; --preset belongs to merge and tonemap");
        break;
    case Command::Merge:
        if (o.inputs.size() < 2)
            throw UsageError("merge needs at least two photos of the bracket, " + std::to_string(o.inputs.size()) +
                             " given");
        // --ev needs exactly one offset per photo: three photos with --ev -2,0 are refused as 2
        // exposures for 3 photos.
        if (o.ev && o.ev->size() != o.inputs.size())
            throw UsageError("--ev gives " + std::to_string(o.ev->size()) + " exposures for " +
                             std::to_string(o.inputs.size()) + " photos");
        break;
    case Command::Tonemap:
        if (o.inputs.size() != 1) throw UsageError("tonemap takes exactly one Radiance .hdr file");
        // o.size is optional, so a given --size is refused even at its smallest value.
        if (o.ev || noAlignGiven || o.size)
            throw UsageError("--ev, --no-align and --size belong to the merge command");
        break;
    // Help and Version have already returned above; Demo and the others need nothing more.
    default:
        break;
    }
    return o;
}

// The ranges printed here are literal (16, 65535, 32, 30) and agree with kSmallestSize,
// kLargestSize, kMostThreads and kMostStops; changing a constant means editing this text too.
std::string usageText() {
    return "usage:\n"
           "  vindlebarr [--size W] [--threads N] [-o DIR] [--quiet]\n"
           "      photographs the built-in room with a bright window through the virtual camera, merges the\n"
           "      bracket and writes one JPEG per effect preset and contact-sheet.png to DIR (default out/)\n"
           "  vindlebarr merge IMG... [--preset NAME] [--no-align] [--ev E1,E2,...] [--size W] [--threads N] [-o OUT] [--quiet]\n"
           "      merges your own bracket (exposures from EXIF, or --ev offsets in stops); with --preset writes\n"
           "      the one picture OUT (default merged.jpg; .jpg or .jpeg is JPEG, .png is PNG), else every\n"
           "      preset into the folder OUT (default out/)\n"
           "  vindlebarr tonemap FILE.hdr [--preset NAME] [--threads N] [-o OUT] [--quiet]\n"
           "      tone-maps a Radiance file with the tone-mapping presets, the same way for OUT\n"
           "  vindlebarr app [--out DIR] [--size W] [--pad] [--quiet]\n"
           "      plays the whole application through on the simulated device (vindlebarr app --help)\n"
           "  vindlebarr share SERVICE IMAGE --fake-services [-o DIR] [--fake-fault STEP] [--fake-token-age DAYS]\n"
           "      a whole share against loopback fakes of the services (vindlebarr share --help)\n"
           "  vindlebarr --help | --version\n"
           "\n"
           "  NAME  \"Natural\", \"Interior 1\", \"Interior 2\", \"Architecture 1\", \"Architecture 2\"\n"
           "        (tonemap: \"Interior 1\", \"Architecture 1\", \"Architecture 2\"); files natural.jpg, interior-1.jpg, ...\n"
           "  E     one offset in stops per photo, -30 to 30 (--ev -1.5,0,+2)\n"
           "  W     merge: 16 to 65535, the merged photo's long side, at most the photos' own (default: their own).\n"
           "        The demo: 16 to 2434; its camera's stills are 1.5 W x 1.125 W (default W 1024), merged at their\n"
           "        own size, or at a long side of W when --size is given, less the alignment's crop.\n"
           "        app: 64 to 3651 (vindlebarr app --help).\n"
           "  N     1 to 32 workers of alignment, merge, tone mapping and fusion (default: one per processor);\n"
           "        the demo, merge and tonemap take it\n"
           "\n"
           "Progress goes to standard error (--quiet turns it off). A merge that would not fit in memory (three\n"
           "quarters of the machine's, or of the process's limit) is refused before any work, with the largest\n"
           "--size that fits (and fewer --threads where only they make one fit). OUT may be a link (the file it\n"
           "leads to is replaced), a FIFO or a character device (written into: -o /dev/null); nothing but a file\n"
           "is ever replaced.\n";
}

}  // namespace cli
