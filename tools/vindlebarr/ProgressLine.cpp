/*
 * Prints the workflow's steps to standard error under one mutex, so worker threads may call it. On
 * a terminal a step's percentages overwrite one line, and finish or a new step ends that line;
 * otherwise each change is a line of its own. The destructor calls finish.
 */
#include "ProgressLine.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace cli {

ProgressLine::ProgressLine(bool quiet) : quiet_(quiet), terminal_(isatty(STDERR_FILENO) != 0) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::show(const std::string& step) { print(step, -1); }

void ProgressLine::show(const std::string& step, float fraction) {
    // The fraction is clamped, then truncated: 0.427 shows 42%, and 1.5 shows 100%.
    print(step, static_cast<int>(std::clamp(fraction, 0.0f, 1.0f) * 100.0));
}

void ProgressLine::print(const std::string& step, int percent) {
    if (quiet_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (step == current_ && percent == lastPercent_) return;
    // Off a terminal, 37% after 31% of one step is dropped (same tens), while 100%, a new step, or
    // a step without a percentage always prints.
    if (!terminal_ && step == current_ && percent >= 0 && lastPercent_ >= 0 && percent / 10 == lastPercent_ / 10 &&
        percent != 100)
        return;
    const std::string text = percent < 0 ? step : step + ": " + std::to_string(percent) + "%";
    if (terminal_) {
        // A new step starts on its own line; percentages of one step overwrite each other.
        if (open_ && step != current_) std::fputc('\n', stderr);
        // ESC[K erases whatever an earlier, longer text left to the right.
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        open_ = true;
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(stderr);
    current_ = step;
    lastPercent_ = percent;
}

void ProgressLine::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_) std::fputc('\n', stderr);
    open_ = false;
    current_.clear();
    lastPercent_ = -1;
}

}  // namespace cli
