#include "StandardStreams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {
namespace {

int lostWrite = 0;  // the errno of the first failed flush of standard output, 0 while none failed
unsigned closedStandard = 0;  // bit N: descriptor N was closed at start

void flushRemembering() {
    errno = 0;
    if (std::fflush(stdout) != 0 && lostWrite == 0) lostWrite = errno != 0 ? errno : EIO;
}

}  // namespace

void keepStandardDescriptorsTaken() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closedStandard |= 1u << fd;
        // The lowest free descriptor is this one, since the ones below it are taken by now.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) close(opened);
    }
}

bool closedAtStart(int fd) { return fd >= 0 && fd <= 2 && (closedStandard >> fd & 1u) != 0; }

void keepFileSizeLimitAnError() { ::signal(SIGXFSZ, SIG_IGN); }

void flushStandardOutput() { flushRemembering(); }

int finishStandardOutput(int code) {
    flushRemembering();
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) != 0 && lostWrite == 0) lostWrite = errno != 0 ? errno : EIO;
    if (lostWrite == 0 && !failedBefore) return code;
    // A write that failed inside a printf leaves no reason behind; none is made up for it.
    if (lostWrite == 0) std::fprintf(stderr, "vindlebarr: write error\n");
    else std::fprintf(stderr, "vindlebarr: write error: %s\n", std::strerror(lostWrite));
    return code == 0 ? 1 : code;
}

std::string oneLine(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        }
    }
    return out;
}

}  // namespace cli
