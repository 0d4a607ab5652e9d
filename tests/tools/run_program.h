// Runs the vindlebarr program as a user would and collects what it printed.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <string>
#include <vector>

namespace vbtest {

// Under the address sanitizer, whose shadow memory no address space limit leaves room for.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
    long peakMemoryKiB = 0;  // largest resident size of the program (and the shell that started it)
};

// Runs vindlebarr with `args` in the folder `cwd`, its address space limited to `addressSpaceLimit` bytes
// when that is not 0 (or, with `resource`, another of setrlimit's limits: RLIMIT_DATA).
RunResult runVindlebarr(const std::vector<std::string>& args, const std::string& cwd,
                        unsigned long long addressSpaceLimit = 0, int resource = RLIMIT_AS);

// Runs vindlebarr in `cwd` under an open-file limit (`ulimit -n`) set in the child before the exec, without a
// shell in between (whose redirections take descriptors of their own) and with nothing open but 0-2.
RunResult runVindlebarrWithOpenFiles(rlim_t limit, const std::vector<std::string>& args, const std::string& cwd);

// Runs vindlebarr as runVindlebarr does, its standard output going to `standardOutput` (e.g. /dev/full), so
// the result's `out` is empty.
RunResult runVindlebarrWritingTo(const std::string& standardOutput, const std::vector<std::string>& args,
                                 const std::string& cwd);

// The program's argument and environment vectors for execve, built before a fork (the child only reads them):
// vindlebarr with `args`, its resources those of this checkout.
class ProgramVectors {
public:
    explicit ProgramVectors(const std::vector<std::string>& args);
    ProgramVectors(const ProgramVectors&) = delete;
    ProgramVectors& operator=(const ProgramVectors&) = delete;
    char* const* argv() { return argv_.data(); }
    char* const* envp() { return envp_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// vindlebarr started in `cwd` without waiting for it (the caller reaps it); its output is thrown away.
pid_t startVindlebarr(const std::vector<std::string>& args, const std::string& cwd);

// A whole file's bytes, written and read back.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readBytes(const std::string& path);

// Files below `folder` (relative paths, sorted), hidden ones included.
std::vector<std::string> listFiles(const std::string& folder);

// Decoded picture of a JPEG or PNG file as packed RGB (empty when it cannot be read).
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // The R, G, B of the pixel at (x, y), rows top down.
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};
Picture readPicture(const std::string& path);

}  // namespace vbtest
