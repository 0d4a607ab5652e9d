// The workflow's progress on standard error, one line per step.
#pragma once

#include <mutex>
#include <string>

namespace cli {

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
