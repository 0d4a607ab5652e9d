// Writing results: whole files or nothing, and the progress line on standard error.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace cli {

// Writes `bytes` to a temp file beside `path` and renames it over `path`, so a reader never sees a half-written
// file and a failure leaves no partial output. Creates missing parent folders. Throws std::runtime_error with
// the path and the system's reason.
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

// Several files written as one: each is staged in a temp file beside it, and only when every one is staged are
// they renamed into place; a failure removes the staged files and leaves the outputs as they were.
struct OutputFile {
    std::string path;
    std::vector<uint8_t> bytes;
};
void writeFilesAtomically(const std::vector<OutputFile>& files);

// Creates `path` and its missing parents as folders. Throws std::runtime_error when it cannot.
void makeFolders(const std::string& path);

// Shows the workflow's progress on standard error, one line per step; a step's percentages overwrite each other
// on a terminal and are thinned to every 10 % otherwise. Safe to call from the engines' worker threads.
class ProgressLine {
public:
    explicit ProgressLine(bool quiet);
    ~ProgressLine();
    // A step without a fraction ("Reading a.jpg").
    void show(const std::string& step);
    // A step at `fraction` (0..1), shown as "step: 42%" (the whole percentage, truncated).
    void show(const std::string& step, float fraction);
    // Ends the current line (before a normal message is printed).
    void finish();

private:
    void print(const std::string& step, int percent);  // percent -1: none

    bool quiet_;
    bool terminal_;
    std::mutex mutex_;
    std::string current_;   // last text shown, without its percentage
    int lastPercent_ = -1;
    bool open_ = false;     // a line without its newline is on screen
};

}  // namespace cli
