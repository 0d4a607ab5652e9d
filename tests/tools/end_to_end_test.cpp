/*
 * Runs the vindlebarr program as a whole and judges what it writes. measure reduces a region to
 * mean luma and detail, the difference between neighbouring 2 x 2 averages. With it the tests
 * check that the demo's and a real bracket's renderings keep structure in both the bright window
 * and the dark shelf, which no single shot does. Other tests cover output sizes under --size,
 * tone-mapping a Radiance file, the libraries the program loads, and a run as an unprivileged user
 * under a thread limit.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device/SyntheticScene.h"
#include "run_program.h"
#include "support/test_paths.h"

namespace {

// Luma statistics of a rectangle given as fractions of the picture, inset by `inset` of each side so that the
// few pixels the alignment crops do not move the window's edge into it.
struct Region {
    double mean = 0;    // 0..255
    double detail = 0;  // mean absolute difference between neighbouring pixels, in levels
};
// Luma uses the Rec. 601 weights. The window in pixels is [x0, x1) x [y0, y1) after the inset:
// with {0, 0, 1, 1}, inset 0.01 and a 512-pixel width, x runs from 5 to 505. Since luma reads up
// to three pixels right and below, a window reaching the far edge would read past the picture.
Region measure(const vbtest::Picture& p, const device::SceneRect& r, double inset = 0.04) {
    auto pixel = [&](int x, int y) {
        const unsigned char* q = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
        return 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2];
    };
    // Luma averaged over 2 x 2 pixels, so that sensor noise and JPEG ringing count far less than structure.
    auto luma = [&](int x, int y) {
        return (pixel(x, y) + pixel(x + 1, y) + pixel(x, y + 1) + pixel(x + 1, y + 1)) / 4;
    };
    int x0 = int((r.x0 + inset) * p.width), x1 = int((r.x1 - inset) * p.width);
    int y0 = int((r.y0 + inset) * p.height), y1 = int((r.y1 - inset) * p.height);
    Region out;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            double l = luma(x, y);
            out.mean += l;
            // Each 2 x 2 average is compared with the ones two pixels to the right and two below,
            // the nearest blocks that share no pixel with it, and the two differences are
            // averaged.
            out.detail += (std::fabs(luma(x + 2, y) - l) + std::fabs(luma(x, y + 2) - l)) / 2;
        }
    out.mean /= n;
    out.detail /= n;
    return out;
}

// Detail floors, in 8-bit levels per two-pixel step, met by every rendering of the demo and by neither the
// darkest nor the brightest single shot.
constexpr double kWindowDetail = 9.0, kShelfDetail = 5.5;

TEST(EndToEnd, DemoWritesEveryPresetWithDetailInTheWindowAndTheRoom) {
    vb::test::TempDir dir;
    // Run without --quiet, so the progress lines on standard error can be checked.
    vbtest::RunResult r = vbtest::runVindlebarr({"--size", "256", "-o", "demo"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Aligning source images: "), std::string::npos);
    EXPECT_NE(r.err.find("Merging images to HDR"), std::string::npos);

    const std::vector<std::string> expected = {
        "architecture-1.jpg", "architecture-2.jpg", "bracket/shot-1.jpg", "bracket/shot-2.jpg", "bracket/shot-3.jpg",
        "bracket/shot-4.jpg", "contact-sheet.png",  "interior-1.jpg",     "interior-2.jpg",     "natural.jpg"};
    // The exact list: four bracket shots, five preset renderings and the contact sheet, and
    // nothing more.
    ASSERT_EQ(vbtest::listFiles(dir.file("demo")), expected);

    // Each of the five preset renderings must beat both detail floors and keep the window's mean
    // below 240 and the shelf's above 25, neither blown out nor sunk in black.
    for (const char* name : {"natural.jpg", "interior-1.jpg", "interior-2.jpg", "architecture-1.jpg",
                             "architecture-2.jpg"}) {
        vbtest::Picture p = vbtest::readPicture(dir.file("demo/") + name);
        ASSERT_GT(p.width, 240) << name;
        Region window = measure(p, device::interiorWindowRect()), shelf = measure(p, device::interiorShelfRect());
        // The figures are printed on every run, passing or not.
        std::printf("%-20s window mean %5.1f detail %4.1f | shelf mean %5.1f detail %4.1f\n", name, window.mean,
                    window.detail, shelf.mean, shelf.detail);
        EXPECT_GT(window.detail, kWindowDetail) << name;
        EXPECT_GT(shelf.detail, kShelfDetail) << name;
        EXPECT_LT(window.mean, 240) << name;
        EXPECT_GT(shelf.mean, 25) << name;
    }
    // One exposure alone cannot hold both ends: that is why the bracket is merged.
    vbtest::Picture darkest = vbtest::readPicture(dir.file("demo/bracket/shot-1.jpg"));
    vbtest::Picture brightest = vbtest::readPicture(dir.file("demo/bracket/shot-4.jpg"));
    Region darkShelf = measure(darkest, device::interiorShelfRect());
    Region brightWindow = measure(brightest, device::interiorWindowRect());
    std::printf("single shots: darkest shelf detail %.1f, brightest window detail %.1f\n", darkShelf.detail,
                brightWindow.detail);
    // The converse: the darkest shot's shelf and the brightest shot's window each fall below the
    // floor that the merged renderings beat.
    EXPECT_LT(darkShelf.detail, kShelfDetail);
    EXPECT_LT(brightWindow.detail, kWindowDetail);

    vbtest::Picture sheet = vbtest::readPicture(dir.file("demo/contact-sheet.png"));
    EXPECT_GT(sheet.width, 3 * 200);
}

TEST(EndToEnd, MergesARealBracketWithEveryPreset) {
    auto first = vb::test::testdata("brackets/OldHouse/OldHouse1.jpg");
    if (!first) VB_SKIP_WITHOUT_TESTDATA();
    // The test photos' folder: the path up to its last slash.
    std::string folder = first->substr(0, first->rfind('/'));
    vb::test::TempDir dir;
    vbtest::RunResult r = vbtest::runVindlebarr({"merge", folder + "/OldHouse1.jpg", folder + "/OldHouse2.jpg",
                                                 folder + "/OldHouse3.jpg", "--ev", "-1,0,1", "--size", "512",
                                                 "-o", "house", "--quiet"},
                                                dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    for (const char* name : {"natural.jpg", "interior-1.jpg", "interior-2.jpg", "architecture-1.jpg",
                             "architecture-2.jpg"}) {
        vbtest::Picture p = vbtest::readPicture(dir.file("house/") + name);
        ASSERT_GT(p.width, 480) << name;
        // The whole picture with a 1% inset, so the few edge pixels the alignment crops do not
        // count.
        Region whole = measure(p, {0, 0, 1, 1}, 0.01);
        std::printf("%-20s mean %5.1f detail %4.1f\n", name, whole.mean, whole.detail);
        EXPECT_GT(whole.mean, 50) << name;
        EXPECT_LT(whole.mean, 200) << name;
        EXPECT_GT(whole.detail, 3.0) << name;
    }
}

// A merge keeps the photos' own size unless --size scales them down; it never scales them up.
TEST(EndToEnd, MergesAtThePhotosOwnSizeAndOnlyScalesDown) {
    auto first = vb::test::testdata("brackets/OldHouse/OldHouse1.jpg");
    if (!first) VB_SKIP_WITHOUT_TESTDATA();
    const std::string folder = first->substr(0, first->rfind('/'));
    vb::test::TempDir dir;
    struct Case {
        std::vector<std::string> size;
        int width, height;  // 0: refused, nothing written
    };
    // The photos are 1080 x 720. No --size and --size 1080 keep that size, --size 540 gives 540 x
    // 360 in the same 3:2 shape, and --size 2000 would scale up and is refused.
    const Case cases[] = {{{}, 1080, 720}, {{"--size", "540"}, 540, 360}, {{"--size", "1080"}, 1080, 720},
                          {{"--size", "2000"}, 0, 0}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"merge", folder + "/OldHouse1.jpg", folder + "/OldHouse2.jpg",
                                         folder + "/OldHouse3.jpg", "--ev", "-1,0,1", "--no-align", "--preset",
                                         "Natural", "-o", "x.jpg", "--quiet"};
        args.insert(args.end(), c.size.begin(), c.size.end());
        // Removed before each run, so neither a refusal's check that nothing was written nor a
        // success's read can see an earlier case's file.
        std::filesystem::remove(dir.file("x.jpg"));
        const vbtest::RunResult r = vbtest::runVindlebarr(args, dir.path());
        // c.size[1] is the value given after --size.
        const std::string label = c.size.empty() ? "no --size" : c.size[1];
        if (c.width == 0) {
            EXPECT_EQ(r.exitCode, 1) << label;
            EXPECT_EQ(r.err,
                      "vindlebarr: --size 2000 is larger than the photos (1080 x 720), which are never scaled up; "
                      "give --size 1080 or less, or leave it out to keep their size\n");
            EXPECT_FALSE(std::filesystem::exists(dir.file("x.jpg"))) << label;
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << label << ": " << r.err;
        const vbtest::Picture p = vbtest::readPicture(dir.file("x.jpg"));
        EXPECT_EQ(p.width, c.width) << label;
        EXPECT_EQ(p.height, c.height) << label;
    }
}

TEST(EndToEnd, TonemapsARadianceFile) {
    using Own = vb::test::OwnRadiance;
    // The Radiance file and its known dimensions come from OwnRadiance; the tone-mapped JPEG must
    // keep those dimensions.
    auto hdr = vb::test::testdata(Own::path);
    if (!hdr) VB_SKIP_WITHOUT_TESTDATA();
    vb::test::TempDir dir;
    vbtest::RunResult r = vbtest::runVindlebarr({"tonemap", *hdr, "--preset", "Interior 1", "-o", "k.jpg"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    vbtest::Picture p = vbtest::readPicture(dir.file("k.jpg"));
    EXPECT_EQ(p.width, Own::width);
    EXPECT_EQ(p.height, Own::height);
    Region whole = measure(p, {0, 0, 1, 1}, 0.01);
    EXPECT_GT(whole.mean, 50);
    EXPECT_LT(whole.mean, 200);
}

TEST(EndToEnd, TheMergeProgramLoadsNoDrawingOrNetworkLibrary) {
    // Every run pays for loading its libraries; the drawing and network ones belong to vindlebarr-screens.
    FILE* pipe = popen(("LD_TRACE_LOADED_OBJECTS=1 '" + std::string(VINDLEBARR_EXE) + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string loaded;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) loaded += buf;
    pclose(pipe);
    // libc.so in the list shows that the listing really happened, so the absences checked below
    // mean something.
    ASSERT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
    for (const char* library : {"libcairo", "libfontconfig", "libX11", "libcurl", "libssl", "libcrypto", "libSecurity"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library << " is loaded:\n" << loaded;
}

// A user's thread limit (RLIMIT_NPROC counts every thread of the user) leaves the engines and the queues
// without the threads they would start: the run goes on with those it has, on the calling thread at the least,
// and neither crashes, hangs, nor blames memory.
TEST(EndToEnd, RunsToTheEndUnderAUsersThreadLimit) {
    // Root is needed to switch the child to uid and gid 65534.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody under a thread limit";
    if (vbtest::kSanitized) GTEST_SKIP() << "the leak checker needs a thread of its own at the end of the run";
    auto first = vb::test::testdata("brackets/OldHouse/OldHouse1.jpg");
    auto radiance = vb::test::testdata("radiance/OldHouse.hdr");
    if (!first || !radiance) VB_SKIP_WITHOUT_TESTDATA();
    const std::string folder = first->substr(0, first->rfind('/'));
    const std::vector<std::vector<std::string>> commands{
        {"merge", folder + "/OldHouse1.jpg", folder + "/OldHouse2.jpg", folder + "/OldHouse3.jpg", "--ev", "-1,0,1",
         "--preset", "Natural", "-o", "out.jpg", "--quiet"},
        {"tonemap", *radiance, "--preset", "Interior 1", "-o", "out.jpg", "--quiet"},
    };
    // Each command runs under limits of 1 and 3 threads, each time in a fresh folder owned by
    // 65534 so that the child can write its output there.
    for (const auto& args : commands)
        for (const rlim_t threads : {1, 3}) {
            SCOPED_TRACE(args[0] + " under ulimit -u " + std::to_string(threads));
            vb::test::TempDir dir;
            ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
            // The argument and environment vectors are built before the fork.
            vbtest::ProgramVectors program(args);
            const std::string err = dir.file("err");
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The error file is opened while still root and placed on descriptor 2. The groups
                // are dropped before the gid and the gid before the uid, because once the uid is
                // 65534 the process can no longer change either.
                const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const struct rlimit limit{threads, threads};
                // The limit after the change of user: set before, it would refuse the program itself.
                if (errFd < 0 || ::dup2(errFd, 2) < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                    ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0 || ::chdir(dir.path().c_str()) != 0)
                    ::_exit(126);
                ::execve(program.argv()[0], program.argv(), program.envp());
                ::_exit(127);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            std::ifstream in(err);
            const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A child ended by a signal, such as a crash, fails here along with whatever it wrote.
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "; " << said;
            EXPECT_EQ(WEXITSTATUS(status), 0) << said;
            // Nothing at all on standard error: not even a warning about threads or memory.
            EXPECT_EQ(said, "");
            EXPECT_GT(vbtest::readPicture(dir.file("out.jpg")).width, 0);
        }
}

}  // namespace
