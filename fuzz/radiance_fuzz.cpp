// The Radiance reader over any bytes: the first two bytes choose the expected size (1..64 each way), the
// rest is the file, handed over through an anonymous in-memory file.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tonemap/input_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    const int fd = memfd_create("radiance", 0);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < size - 2) {
        const ssize_t n = write(fd, data + 2 + written, size - 2 - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    std::vector<uint8_t> out(4 * size_t(width) * size_t(height));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // The reader names size mismatches on standard error; libFuzzer reports there too, so it is only
    // silenced around the call.
    static const int nullFd = open("/dev/null", O_WRONLY);
    static const int errFd = dup(STDERR_FILENO);
    std::fflush(stderr);
    dup2(nullFd, STDERR_FILENO);
    qv_io_read_rgbe(width, height, path.c_str(), out.data());
    std::fflush(stderr);
    dup2(errFd, STDERR_FILENO);
    close(fd);
    return 0;
}
