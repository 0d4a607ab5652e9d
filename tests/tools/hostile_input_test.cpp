// Damaged files, tricks on the command line and inputs too large for memory: each run ends with one line on
// standard error and exit code 1, writes nothing, leaves every input as it was and stays far below 1 GB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "CoreGraphics/CGImage.h"
#include "ImageIO/CGImageDestination.h"
#include "device/StillEncoder.h"
#include "run_program.h"
#include "support/test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

using vbtest::readBytes;
using vbtest::writeBytes;

// The JPEG with its frame header declaring another size; the data stays that of the small picture.
Bytes withDeclaredSize(Bytes jpeg, int width, int height) {
    // Finds the first start-of-frame marker, baseline 0xFFC0 or progressive 0xFFC2. After the
    // two-byte segment length and the one-byte precision come the height at i+5 and the width at
    // i+7, each two bytes big-endian. The bound keeps all four written bytes inside the buffer,
    // and with no such marker the JPEG comes back unchanged.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
            break;
        }
    return jpeg;
}

// The JPEG with its entropy data cut to a third, the end marker kept: libjpeg pads it with grey.
Bytes withScanCutShort(const Bytes& jpeg) {
    // At the first start-of-scan marker 0xFFDA, the big-endian length at i+2 covers the scan
    // header, so the entropy data starts at i+2+length. A third of the bytes from there to the end
    // is kept and the end-of-image marker 0xFFD9 is appended. With no scan marker the JPEG comes
    // back whole.
    for (size_t i = 2; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            const size_t scan = i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
            Bytes cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(scan + (jpeg.size() - scan) / 3));
            cut.insert(cut.end(), {0xFF, 0xD9});
            return cut;
        }
    return jpeg;
}

// 296 bytes: a 32768 x 4096 screen with eighteen one-pixel frames.
Bytes screenfulGif() {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x00, 0x80, 0x00, 0x10, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int frame = 0; frame < 18; ++frame)
        gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
    gif.push_back(0x3B);
    return gif;
}

// Encodes a width x height picture of uniform `grey`, every byte including the fourth channel, as
// a PNG in memory through an ImageIO destination, with the row stride CGImageRGBAStride gives.
Bytes png(int width, int height, uint8_t grey) {
    auto data = NSData::data();
    auto dest = CGImageDestinationCreateWithData(data, "public.png", 1, nullptr);
    const size_t stride = CGImageRGBAStride(size_t(width));
    CGImageDestinationAddImage(dest, CGImageCreateRGBA(size_t(width), size_t(height), stride,
                                                       Bytes(stride * size_t(height), grey), true), nullptr);
    CGImageDestinationFinalize(dest);
    return data->vector();
}

// A flat Radiance file of 16 x 16 pixels with the header lines `variables`.
Bytes radiance(const std::string& variables = "FORMAT=32-bit_rle_rgbe\n") {
    // The magic line, the variables, the blank line that ends the header and the resolution line
    // for 16 rows of 16, then 256 pixels of four raw bytes each.
    std::string text = "#?RADIANCE\n" + variables + "\n-Y 16 +X 16\n";
    for (int i = 0; i < 256; ++i) text += {char(40 + i % 80), char(60 + i % 50), char(90), char(128 + i % 3)};
    return Bytes(text.begin(), text.end());
}

// A run-length-encoded Radiance file of width x height even pixels: a few bytes a row, whatever the size.
Bytes evenRadiance(int width, int height) {
    // Each row is run-length coded: a four-byte row header holding the width, then, for each of
    // the four components, runs of at most 127 equal bytes. An 8000-pixel row takes 63 runs of 2
    // bytes per component, 4 + 4 x 126 = 508 bytes, so 8000 rows make about 4 MB.
    std::string text = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
    Bytes bytes(text.begin(), text.end());
    Bytes row = {2, 2, uint8_t(width >> 8), uint8_t(width)};
    for (uint8_t value : {120, 110, 100, 128})
        for (int left = width; left > 0; left -= 127) row.insert(row.end(), {uint8_t(128 + std::min(left, 127)), value});
    for (int y = 0; y < height; ++y) bytes.insert(bytes.end(), row.begin(), row.end());
    return bytes;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each test gets a fresh folder, filled by SetUp, as the working directory of every run, so
// command lines name its files relatively.
class HostileInput : public ::testing::Test {
protected:
    // Three JPEG shots of a 64 x 48 synthetic interior at 1/500, 1/125 and 1/30 s come first. Then
    // come the damaged or misleading inputs, derived from the middle shot or written out by hand.
    void SetUp() override {
        device::RadianceMap scene = device::makeInteriorScene(64, 48);
        device::VirtualCamera camera;
        const double times[] = {1.0 / 500, 1.0 / 125, 1.0 / 30};
        for (int i = 0; i < 3; ++i)
            writeBytes(dir.file("shot" + std::to_string(i + 1) + ".jpg"),
                       device::encodeStillJpeg(camera.takeStill(scene, {times[i], 100}, i), 0.9));
        const Bytes shot = readBytes(dir.file("shot2.jpg"));
        std::filesystem::create_directories(dir.file("sub"));
        std::filesystem::create_directories(dir.file("results"));
        // A folder stands where the contact sheet would be written, so writing the sheet into
        // blocked fails.
        std::filesystem::create_directories(dir.file("blocked/contact-sheet.png"));
        // A relative link beside its target, for an output that would reach an input through a
        // link.
        std::filesystem::create_symlink("shot2.jpg", dir.file("link.jpg"));
        writeBytes(dir.file("results/natural.jpg"), shot);
        writeBytes(dir.file("kitchen.hdr"), radiance());
        writeBytes(dir.file("even.hdr"), evenRadiance(8000, 8000));
        // 99999999999 does not fit in 32 bits.
        writeBytes(dir.file("tall.hdr"), text("#?RADIANCE\n\n-Y 99999999999 +X 16\n"));
        // 4294967312 is 2^32 + 16, which wraps to 16 in 32 bits.
        writeBytes(dir.file("wide.hdr"), text("#?RADIANCE\n\n-Y 16 +X 4294967312\n"));
        writeBytes(dir.file("negative.hdr"), text("#?RADIANCE\n\n-Y -16 +X 16\n"));
        writeBytes(dir.file("xyze.hdr"), radiance("FORMAT=32-bit_rle_xyze\n"));
        writeBytes(dir.file("bogus.hdr"), radiance("FORMAT=bogus\n"));
        writeBytes(dir.file("screen.gif"), screenfulGif());
        writeBytes(dir.file("cut.jpg"), withScanCutShort(shot));
        // A second damaged copy under another name; the expected message names cut2.jpg, the
        // earlier of the two on that command line.
        writeBytes(dir.file("cut2.jpg"), withScanCutShort(shot));
        // 11000 x 12000 is 132 megapixels declared over the data of a 64 x 48 shot.
        writeBytes(dir.file("huge.jpg"), withDeclaredSize(shot, 11000, 12000));
        writeBytes(dir.file("giant.jpg"), withDeclaredSize(shot, 65000, 65000));
        // Three photos of 7000 x 8500, 59.5 megapixels each and 178.5 together, which the refusal
        // rounds to 179.
        for (const char* name : {"big1.jpg", "big2.jpg", "big3.jpg"}) writeBytes(dir.file(name), withDeclaredSize(shot, 7000, 8500));
        writeBytes(dir.file("dot1.png"), png(1, 1, 60));
        writeBytes(dir.file("dot2.png"), png(1, 1, 180));
        writeBytes(dir.file("flat1.png"), png(64, 48, 100));
        writeBytes(dir.file("flat2.png"), png(64, 48, 100));
        std::ofstream(dir.file("sparse.jpg")).close();
        // 300 << 20 bytes is 300 MiB.
        std::filesystem::resize_file(dir.file("sparse.jpg"), uintmax_t(300) << 20);  // no disk blocks used
    }

    // Every regular file below the folder with its bytes (the sparse file by its size only).
    std::map<std::string, Bytes> snapshot() const {
        std::map<std::string, Bytes> files;
        for (const std::string& f : vbtest::listFiles(dir.path()))
            files[f] = f == "sparse.jpg" ? Bytes(8, uint8_t(std::filesystem::file_size(dir.file(f)) >> 20)) : readBytes(dir.file(f));
        return files;
    }

    // A run that must be refused: one line on standard error starting with `prefix` and holding `message`, exit
    // code 1, every file below the folder as it was, and far below 1 GB.
    struct Refused {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    // A snapshot is taken before and after the run, so a changed or removed input and an added
    // output all show as a difference. The run's result is returned for further checks.
    vbtest::RunResult expectRefused(const Refused& c, const std::string& prefix) const {
        SCOPED_TRACE(c.what);
        const auto before = snapshot();
        const vbtest::RunResult r = vbtest::runVindlebarr(c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        // rfind at position 0 tests whether the error starts with the prefix.
        EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(snapshot() == before) << "an input changed or an output appeared";
        // 1 << 20 KiB is 1 GiB.
        EXPECT_LT(r.peakMemoryKiB, 1L << 20) << "peak memory in KiB";
        return r;
    }

    vb::test::TempDir dir;
};

TEST_F(HostileInput, EachEndsInOneLineWithNothingWrittenAndNothingLost) {
    // The three shots with no options; merge appends the rest of each command line.
    const std::vector<std::string> bracket = {"merge", "shot1.jpg", "shot2.jpg", "shot3.jpg"};
    auto merge = [&](std::vector<std::string> more) {
        std::vector<std::string> args = bracket;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The cases cover outputs that are inputs under another spelling or through a link, files
    // declaring more pixels than they hold or than the budget allows, inputs that are not regular
    // files, Radiance headers out of range or of another format, and outputs under /proc. Each
    // gives a piece of its one expected line.
    const Refused cases[] = {
        {"output is an input", merge({"--preset", "Natural", "-o", "shot2.jpg"}),
         "refusing to write shot2.jpg: it is the input shot2.jpg"},
        {"output is an input spelled otherwise", merge({"--preset", "Natural", "-o", "sub/../shot1.jpg"}),
         "it is the input shot1.jpg"},
        {"output is a link to an input", merge({"--preset", "Natural", "-o", "link.jpg"}), "it is the input shot2.jpg"},
        {"tone-mapped over its Radiance file", {"tonemap", "kitchen.hdr", "--preset", "Interior 1", "-o", "kitchen.hdr"},
         "refusing to write kitchen.hdr: it is the input kitchen.hdr"},
        {"input inside the output folder under a preset's name", {"merge", "shot1.jpg", "results/natural.jpg", "-o", "results"},
         "refusing to write results/natural.jpg"},
        {"296-byte GIF of a huge screen", {"merge", "shot1.jpg", "screen.gif", "-o", "results"},
         "cannot read screen.gif: the photo is 32768 x 4096 pixels"},
        {"JPEG whose data is cut short", {"merge", "shot1.jpg", "cut.jpg", "-o", "results"},
         "cannot read cut.jpg: the photo is damaged"},
        {"two damaged JPEGs decoded at once", {"merge", "shot1.jpg", "cut2.jpg", "shot2.jpg", "cut.jpg", "-o", "results"},
         "cannot read cut2.jpg: the photo is damaged"},
        {"small JPEG declaring 132 megapixels", {"merge", "shot1.jpg", "huge.jpg", "-o", "results"},
         "cannot read huge.jpg: the photo is 11000 x 12000 pixels"},
        {"JPEG beyond the decoder's limit", {"merge", "shot1.jpg", "giant.jpg", "-o", "results"}, "65000 x 65000"},
        {"bracket beyond the budget", {"merge", "big1.jpg", "big2.jpg", "big3.jpg", "-o", "results"},
         "the 3 photos hold 179 megapixels together"},
        {"endless device", {"merge", "shot1.jpg", "/dev/zero", "-o", "results"}, "cannot read /dev/zero: not a regular file"},
        {"a folder", {"merge", "shot1.jpg", "sub", "-o", "results"}, "cannot read sub: it is a folder"},
        {"file too large to read", {"merge", "shot1.jpg", "sparse.jpg", "-o", "results"},
         "cannot read sparse.jpg: the file holds 300 MB"},
        {"a later output cannot be written", merge({"--no-align", "--size", "32", "-o", "blocked"}),
         "cannot write blocked/contact-sheet.png"},
        {"4 MB Radiance file declaring 8000 x 8000 even pixels", {"tonemap", "even.hdr", "-o", "results"},
         "cannot read even.hdr: the picture is 8000 x 8000 pixels (64 megapixels); at most 24 megapixels are tone-mapped"},
        {"Radiance height beyond any integer", {"tonemap", "tall.hdr", "-o", "results"},
         "cannot read tall.hdr: the height 99999999999 is out of range"},
        {"Radiance width that wraps to 16", {"tonemap", "wide.hdr", "-o", "results"},
         "cannot read wide.hdr: the width 4294967312 is out of range"},
        {"negative Radiance height", {"tonemap", "negative.hdr", "-o", "results"}, "cannot read negative.hdr: only top-down"},
        {"Radiance file of XYZE pixels", {"tonemap", "xyze.hdr", "-o", "results"},
         "cannot read xyze.hdr: it is an XYZE Radiance file; only RGBE files are tone-mapped"},
        {"Radiance file of an unknown format", {"tonemap", "bogus.hdr", "-o", "results"},
         "cannot read bogus.hdr: its FORMAT \"bogus\" is not one read here"},
        {"--size scaling a bracket up", merge({"--size", "8192", "-o", "results"}),
         "--size 8192 is larger than the photos"},
        {"--size beyond the budget for the demo's camera", {"--size", "8192", "-o", "results"},
         "--size 8192 would take"},
        {"-o under /proc", merge({"--no-align", "--size", "32", "--preset", "Natural", "-o", "/proc/merged.jpg"}),
         "cannot write into /proc: it lies in /proc, the kernel's view of the running processes"},
        {"-o folder under /proc", merge({"--no-align", "--size", "32", "-o", "/proc/results"}),
         "cannot create the folder /proc/results: it lies in /proc"},
        {"one-pixel photos", {"merge", "dot1.png", "dot2.png", "--ev", "-1,1", "-o", "results"}, "too small"},
        {"a featureless bracket", {"merge", "flat1.png", "flat2.png", "--ev", "-1,1", "--no-align", "-o", "results"},
         "too even in brightness"},
    };
    // Taken by value so that --quiet can be appended: the progress lines a run prints without it
    // would break the one-line check.
    for (Refused c : cases) {
        c.args.push_back("--quiet");
        expectRefused(c, "vindlebarr: ");
    }
}

// share and app write many files of their own into their output folder. A run may replace what an earlier run
// of the same command wrote there, never a person's files nor its input: such a folder is refused, kept whole.
TEST_F(HostileInput, OutputFoldersHoldingAPersonsFilesAreRefusedAndKept) {
    // A person's folder with a subfolder in it, and a person's file in out/share, the folder a
    // share without -o is expected to use.
    std::filesystem::create_directories(dir.file("person/letters"));
    std::ofstream(dir.file("person/letters/to-ann.txt")) << "Dear Ann\n";
    std::filesystem::create_directories(dir.file("out/share"));
    std::ofstream(dir.file("out/share/notes.txt")) << "mine\n";
    // An empty `out` leaves -o off, so share chooses its own folder.
    auto share = [](std::string out) {
        std::vector<std::string> args = {"share", "twitter", "shot2.jpg", "--fake-services"};
        if (!out.empty()) args.insert(args.end(), {"-o", out});
        return args;
    };
    // An earlier share's folder that a person has since put a file into.
    ASSERT_EQ(vbtest::runVindlebarr(share("shared"), dir.path()).exitCode, 0);
    std::ofstream(dir.file("shared/holiday.txt")) << "mine\n";
    // Share's refusals begin with "vindlebarr:" and app's with "vindlebarr app:".
    const Refused cases[] = {
        {"share into a person's folder", share("person"),
         "vindlebarr: refusing to use person for the output: it holds letters, and nothing records it as written by "
         "vindlebarr share: the folder has no .vindlebarr-share"},
        {"share into the folder of its photo", share("."), "vindlebarr: refusing to use . for the output: it holds shot2.jpg"},
        {"share into the default folder holding a person's file", share(""),
         "vindlebarr: refusing to use out/share/ for the output: it holds notes.txt"},
        {"share into its earlier folder that a person added to", share("shared"), "it holds holiday.txt"},
        {"share under /proc", share("/proc/share"),
         "vindlebarr: cannot create the folder /proc/share: it lies in /proc, the kernel's view"},
        {"app into a person's folder", {"app", "--size", "320", "--out", "person", "--quiet"},
         "vindlebarr app: refusing to use person for the output: it holds letters, and nothing records it as written by "
         "vindlebarr app: the folder has no .vindlebarr-app"},
        {"app into the folder of the photos", {"app", "--size", "320", "--out", ".", "--quiet"}, "refusing to use ."},
        {"app --size beyond the budget", {"app", "--size", "8192", "--out", "app", "--quiet"},
         "vindlebarr app: --size 8192 would take"},
    };
    for (const Refused& c : cases) {
        // The shorter prefix "vindlebarr" fits both, and standard output must stay empty as well.
        EXPECT_EQ(expectRefused(c, "vindlebarr").out, "") << c.what;
        // shared/sandbox, left by the earlier share run, must survive every refusal, which shows
        // that a refused folder is kept whole.
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("shared/sandbox"))) << c.what;
    }
}

// GIFs are among the photos a merge takes, and the refusal of a non-photo names them.
TEST_F(HostileInput, GifsAreTakenAndNamed) {
    // A text file given to merge must be refused with a message that lists the accepted formats,
    // GIF among them.
    std::ofstream(dir.file("notes.txt")) << "not a photo\n";
    const vbtest::RunResult r = vbtest::runVindlebarr({"merge", "shot1.jpg", "notes.txt", "--quiet"}, dir.path());
    EXPECT_NE(r.err.find("not a JPEG, PNG, GIF or WebP photo"), std::string::npos) << r.err;
}

}  // namespace
