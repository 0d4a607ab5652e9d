/*
 * Runs the vindlebarr executable as a child process for the tests, either through `sh -c` under an
 * optional setrlimit limit, directly with execve under an open-file limit, or detached with its
 * output discarded. In the two waiting runners, standard output and error go to files in a
 * temporary folder that are read back into a RunResult once the child is reaped. ProgramVectors
 * builds argv and envp before the fork, so the child only reads prepared memory. The rest are
 * small file helpers and a decoder that turns a picture into packed RGB.
 */
#include "run_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CoreGraphics/CGImage.h"
#include "ImageIO/CGImageSource.h"
#include "support/test_paths.h"

namespace vbtest {
namespace {

// Wraps the string in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so `it's` becomes `'it'\''s'`.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

namespace {

// With `standardOutput` set, the program writes there and the temporary "out" file is never
// created, so `out` comes back empty.
RunResult run(const std::vector<std::string>& args, const std::string& cwd, unsigned long long addressSpaceLimit,
              int resource, const std::string& standardOutput) {
    vb::test::TempDir io;
    std::string cmd = "cd " + quoted(cwd) + " && VINDLEBARR_RESOURCES=" + quoted(vb::test::sourceRoot() + "/resources") +
                      " " + quoted(VINDLEBARR_EXE);
    for (const std::string& a : args) cmd += " " + quoted(a);
    cmd += " >" + quoted(standardOutput.empty() ? io.file("out") : standardOutput) + " 2>" + quoted(io.file("err")) +
           " </dev/null";
    // Started and waited for here rather than by system(), so that its peak memory is its own.
    RunResult r;
    // The limit is set in the child after the fork, so it binds the shell and the program but not
    // the test process.
    const pid_t pid = fork();
    if (pid == 0) {
        const struct rlimit limit {addressSpaceLimit, addressSpaceLimit};
        // Exit 126 means the limit could not be set and 127 that the shell could not be executed.
        if (addressSpaceLimit != 0 && setrlimit(resource, &limit) != 0) _exit(126);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // If the fork or the wait fails, the default result is returned: exitCode -1 and nothing read.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    // A child ended by a signal also reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The rusage from wait4 covers the shell together with the program it waited for.
    r.peakMemoryKiB = usage.ru_maxrss;
    r.out = slurp(io.file("out"));
    r.err = slurp(io.file("err"));
    return r;
}

}  // namespace

RunResult runVindlebarr(const std::vector<std::string>& args, const std::string& cwd,
                        unsigned long long addressSpaceLimit, int resource) {
    return run(args, cwd, addressSpaceLimit, resource, "");
}

RunResult runVindlebarrWritingTo(const std::string& standardOutput, const std::vector<std::string>& args,
                                 const std::string& cwd) {
    return run(args, cwd, 0, RLIMIT_AS, standardOutput);
}

RunResult runVindlebarrWithOpenFiles(rlim_t limit, const std::vector<std::string>& args, const std::string& cwd) {
    vb::test::TempDir io;
    const std::string out = io.file("out"), err = io.file("err");
    ProgramVectors program(args);
    RunResult r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // After the dup2 calls, the three opened descriptors are 3 or above, so the close_range
        // below closes them too, leaving only 0-2 to count against the limit.
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
        ::close_range(3, ~0U, 0);
        const struct rlimit files {limit, limit};
        // The limit is set before chdir and exec; if either setrlimit or chdir fails, the child
        // exits with 126.
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(program.argv()[0], program.argv(), program.envp());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// argv_ and envp_ hold pointers into words_ and environment_, so they are filled only after both
// string vectors are complete. A later insert could reallocate the strings and leave the pointers
// dangling, which is also why copying is deleted.
ProgramVectors::ProgramVectors(const std::vector<std::string>& args)
    : words_{VINDLEBARR_EXE}, environment_{"VINDLEBARR_RESOURCES=" + vb::test::sourceRoot() + "/resources"} {
    words_.insert(words_.end(), args.begin(), args.end());
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
    // A sanitized build's options (its leak suppressions among them) hold for the program as for the tests.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) environment_.push_back(std::string(name) + "=" + value);
    // The program's whole environment is the resources variable plus whichever sanitizer options
    // are set; nothing else is inherited.
    for (std::string& e : environment_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
}

// vindlebarr started without waiting for it; its output is thrown away.
pid_t startVindlebarr(const std::vector<std::string>& args, const std::string& cwd) {
    ProgramVectors program(args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // One read-write descriptor serves as input, output and error; a failed chdir ends the
        // child with 127.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        if (::chdir(cwd.c_str()) == 0) ::execve(program.argv()[0], program.argv(), program.envp());
        ::_exit(127);
    }
    // -1 when the fork fails; otherwise the caller must wait for this pid.
    return pid;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    // Any existing file at `path` is truncated.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> listFiles(const std::string& folder) {
    std::vector<std::string> files;
    // A missing folder gives an empty list, and the sort makes the order stable for comparisons.
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

Picture readPicture(const std::string& path) {
    Picture p;
    CGImageSourceRef src = CGImageSourceCreateWithData(NSData::dataWithContentsOfFile(path), nullptr);
    CGImageRef image = src ? CGImageSourceCreateImageAtIndex(src, 0, nullptr) : nullptr;
    // An undecodable file leaves the Picture at 0 x 0 with no pixels.
    if (!image) return p;
    p.width = static_cast<int>(CGImageGetWidth(image));
    p.height = static_cast<int>(CGImageGetHeight(image));
    // Rows are packed at four bytes per pixel (1280 bytes for a width of 320); the loop keeps each
    // pixel's first three bytes and drops the fourth.
    std::vector<uint8_t> rgba = CGImageCopyRGBA(image, static_cast<size_t>(p.width) * 4);
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    for (size_t i = 0, n = static_cast<size_t>(p.width) * p.height; i < n; ++i)
        std::copy_n(&rgba[i * 4], 3, &p.rgb[i * 3]);
    return p;
}

}  // namespace vbtest
