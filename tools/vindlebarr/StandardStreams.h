// What both programs do with their standard streams: descriptors 0-2 kept taken, a lost write to standard output
// reported as a failure, and messages kept to one line.
//
//   int main(...) {
//       cli::keepStandardDescriptorsTaken();          // first, before anything opens a file
//       ...
//       return cli::finishStandardOutput(code);       // 1 (and one line) when standard output lost a write
//   }
#pragma once

#include <string>

namespace cli {

// Opens /dev/null on any of descriptors 0-2 that is closed, so that no file or socket the program opens later
// takes its place and receives what is meant for standard output or error.
void keepStandardDescriptorsTaken();

// True when descriptor `fd` (0-2) was closed when keepStandardDescriptorsTaken ran: what stands there now is the
// null device, which an output named as that descriptor must not silently become.
bool closedAtStart(int fd);

// Makes a write past the file size limit (ulimit -f) fail with EFBIG, reported like any failed write, instead of
// ending the program by SIGXFSZ with a half-written temp file left behind.
void keepFileSizeLimitAnError();

// Flushes standard output, remembering the reason of a failed write for finishStandardOutput: the C library
// drops what it could not write, so a later flush no longer fails.
void flushStandardOutput();

// Flushes and closes standard output. When a write to it failed, now or in an earlier flushStandardOutput,
// prints "vindlebarr: write error: REASON" on standard error and returns 1 in place of a code of 0; a run that
// had already failed keeps its own code.
int finishStandardOutput(int code);

// `text` with its control characters (a newline, a tab, ESC) shown escaped as \n, \t, \x1b, so that a name
// holding them cannot break a message into several lines or drive the terminal.
std::string oneLine(const std::string& text);

}  // namespace cli
