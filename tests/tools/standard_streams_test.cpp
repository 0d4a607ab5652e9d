#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "../../tools/vindlebarr/StandardStreams.h"
#include "device/StillEncoder.h"
#include "run_program.h"
#include "support/test_paths.h"

namespace {

// A lost report is a failure even when the pictures were written: every command's standard output on a device
// that refuses every write ends in the one line of the system's reason and exit 1.
TEST(StandardStreams, EveryCommandReportsALostWriteToStandardOutput) {
    vb::test::TempDir dir;
    device::RadianceMap scene = device::makeInteriorScene(64, 48);
    device::VirtualCamera camera;
    vbtest::writeBytes(dir.file("shot1.jpg"), device::encodeStillJpeg(camera.takeStill(scene, {1.0 / 500, 100}, 0), 0.9));
    vbtest::writeBytes(dir.file("shot2.jpg"), device::encodeStillJpeg(camera.takeStill(scene, {1.0 / 60, 100}, 1), 0.9));
    // Without a FORMAT line: read as RGBE, as such files always were.
    std::string hdr = "#?RADIANCE\n\n-Y 16 +X 16\n";
    for (int i = 0; i < 256; ++i) hdr += {char(40 + i % 80), char(60 + i % 50), char(90), char(128 + i % 3)};
    std::ofstream(dir.file("room.hdr"), std::ios::binary) << hdr;

    const struct {
        std::vector<std::string> args;
        const char* written;  // what the run still writes, or null
    } cases[] = {
        {{"--version"}, nullptr},
        {{"--help"}, nullptr},
        {{"app", "--help"}, nullptr},
        {{"share", "--help"}, nullptr},
        {{"merge", "shot1.jpg", "shot2.jpg", "--ev", "-1.5,+1", "--no-align", "--size", "32", "--preset", "Natural",
          "-o", "merged.jpg"},
         "merged.jpg"},
        {{"tonemap", "room.hdr", "--preset", "Interior 1", "-o", "room.png"}, "room.png"},
        {{"--size", "64", "-o", "demo"}, "demo/contact-sheet.png"},
        {{"app", "--size", "320", "--out", "app", "--quiet"}, "app/contact-sheet.png"},
        {{"share", "flickr", "shot2.jpg", "--fake-services", "-o", "share"}, "share/01-sign-in-page.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const vbtest::RunResult r = vbtest::runVindlebarrWritingTo("/dev/full", c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const std::string last = "vindlebarr: write error: No space left on device\n";
        ASSERT_GE(r.err.size(), last.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
        EXPECT_EQ(r.err.find("write error"), r.err.rfind("write error")) << r.err;
        if (c.written) {
            EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(c.written))) << c.written;
        }
    }
}

// Started with descriptors 0-2 closed, the program's own files and sockets never become its standard streams, and
// it knows them as closed (an output named as one is refused).
TEST(StandardStreams, ClosedStandardDescriptorsAreTakenByTheNullDevice) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls here: the test program has threads.
        for (int fd = 0; fd <= 2; ++fd) close(fd);
        cli::keepStandardDescriptorsTaken();
        const int own = open("/", O_RDONLY | O_DIRECTORY);
        char target[PATH_MAX];
        for (int fd = 0; fd <= 2; ++fd) {
            char link[] = "/proc/self/fd/N";
            link[sizeof link - 2] = char('0' + fd);
            const ssize_t n = readlink(link, target, sizeof target - 1);
            if (n != 9 || std::string_view(target, 9) != "/dev/null") _exit(10 + fd);
            if (!cli::closedAtStart(fd)) _exit(20 + fd);
        }
        _exit(own > 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StandardStreams, ControlCharactersAreShownEscaped) {
    EXPECT_EQ(cli::oneLine("a\nb\tc\rd\x1b[2J\x7f\x01 é \\n"), "a\\nb\\tc\\rd\\x1b[2J\\x7f\\x01 é \\n");
}

}  // namespace
