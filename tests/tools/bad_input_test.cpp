/*
 * Runs the command-line program as a separate process against a temporary folder of good,
 * mismatched and broken inputs, then checks how it refuses them. The fixture writes the files
 * before each test. Each refusal case checks the exit code (1 or 2 in the cases), that the error
 * stream is one line starting with the program's name, and that no output was written. Two more
 * tests check that a failed write leaves no stray files behind and that a small merge keeps the
 * source photos' EXIF data at the size written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSDictionary.h"
#include "ImageIO/CGImageDestination.h"
#include "ImageIO/CGImageSource.h"
#include "device/StillEncoder.h"
#include "run_program.h"
#include "support/test_paths.h"

namespace {

using vbtest::runVindlebarr;

using vbtest::writeBytes;

// A folder of small inputs: camera stills with EXIF, a still of another size, PNGs without EXIF, non-photos.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        // Two scenes of swapped size, 64 x 48 and 48 x 64, so photos of a bracket can fail to
        // match in size.
        device::RadianceMap scene = device::makeInteriorScene(64, 48), tall = device::makeInteriorScene(48, 64);
        device::VirtualCamera camera;
        // The pair is exposure time and ISO: the merge test later reads 1/60 s and ISO 100 back
        // from shot2's settings; each still is JPEG-encoded at quality 0.9.
        writeBytes(dir.file("shot1.jpg"), device::encodeStillJpeg(camera.takeStill(scene, {1.0 / 500, 100}, 0), 0.9));
        writeBytes(dir.file("shot2.jpg"), device::encodeStillJpeg(camera.takeStill(scene, {1.0 / 60, 100}, 1), 0.9));
        writeBytes(dir.file("tall.jpg"), device::encodeStillJpeg(camera.takeStill(tall, {1.0 / 60, 100}, 2), 0.9));
        // Photos smaller than the smallest --size.
        for (const char* name : {"plain1.png", "plain2.png", "tiny1.png", "tiny2.png"}) {
            // Names starting with 't' become 9 x 9 pictures and the others 64 x 48; all are
            // smaller than a --size of 16 or 65.
            const int w = name[0] == 't' ? 9 : 64, h = name[0] == 't' ? 9 : 48;
            auto data = NSData::data();
            auto dest = CGImageDestinationCreateWithData(data, "public.png", 1, nullptr);
            // A flat grey (128) image with a row stride of w * 4 bytes, saved as PNG, so it has no
            // EXIF exposure time.
            CGImageDestinationAddImage(dest, CGImageCreateRGBA(w, h, w * 4, std::vector<uint8_t>(w * 4 * h, 128), true),
                                       nullptr);
            ASSERT_TRUE(CGImageDestinationFinalize(dest));
            writeBytes(dir.file(name), data->vector());
        }
        // A photo of another size whose pixel data is cut short: refused for its size, from its header.
        const std::vector<uint8_t> tallBytes = vbtest::readBytes(dir.file("tall.jpg"));
        // Keeps only the first half of the bytes; the header still gives 48 x 64, so the size
        // mismatch is reported before any decoding fails.
        writeBytes(dir.file("tallcut.jpg"), std::vector<uint8_t>(tallBytes.begin(), tallBytes.begin() + tallBytes.size() / 2));
        std::ofstream(dir.file("notes.txt")) << "not a photo\n";
        // Radiance files refused for their headers, whatever pixels follow.
        for (const auto& [name, header] : {std::pair{"xyze.hdr", "FORMAT=32-bit_rle_xyze\n\n-Y 2 +X 2\n"},
                                           std::pair{"float.hdr", "FORMAT=32-bit_float\n\n-Y 2 +X 2\n"},
                                           std::pair{"huge.hdr", "FORMAT=32-bit_rle_rgbe\n\n-Y 6000 +X 6000\n"},
                                           std::pair{"flipped.hdr", "\n+Y 2 +X 2\n"}})
            std::ofstream(dir.file(name)) << "#?RADIANCE\n" << header << std::string(16, '\x80');
        // Constructing the stream creates the file and closing it right away leaves it zero bytes
        // long.
        std::ofstream(dir.file("empty.jpg"));
    }
    // Each test gets its own folder, which is its working directory when the program runs.
    vb::test::TempDir dir;
};

TEST_F(BadInput, EachCaseGetsOneClearLineAndLeavesNoOutput) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
        // These cases fail only after progress has been printed, so they run with --quiet to keep
        // the error stream to one line.
        bool afterWork = false;  // refused once the work has started, after its progress
    } cases[] = {
        {{"merge", "shot1.jpg", "missing.jpg"}, 1, "cannot read missing.jpg"},
        {{"merge", "shot1.jpg", "notes.txt"}, 1, "cannot read notes.txt: not a JPEG, PNG, GIF or WebP photo"},
        {{"merge", "shot1.jpg", "empty.jpg"}, 1, "cannot read empty.jpg: the file is empty"},
        {{"merge", "notes.txt", "missing.jpg"}, 1, "cannot read notes.txt: not a JPEG, PNG, GIF or WebP photo"},
        {{"merge", "shot1.jpg"}, 2, "merge needs at least two photos of the bracket, 1 given"},
        {{"merge", "shot1.jpg", "tall.jpg"}, 1, "photo 2 is 48 x 64 but photo 1 is 64 x 48"},
        {{"merge", "shot1.jpg", "tallcut.jpg"}, 1,
         "tallcut.jpg: photo 2 is 48 x 64 but photo 1 is 64 x 48; the photos of a bracket must have one size"},
        {{"merge", "tiny1.png", "tiny2.png", "--ev", "0,1", "--size", "16"}, 1,
         "--size 16 is larger than the photos (9 x 9), which are never scaled up; leave --size out to keep their size"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--size", "65"}, 1,
         "--size 65 is larger than the photos (64 x 48), which are never scaled up; give --size 64 or less, or leave "
         "it out to keep their size"},
        {{"merge", "plain1.png", "plain2.png"}, 1, "plain1.png: exposure time is missing from its EXIF data; give --ev", true},
        {{"merge", "shot1.jpg", "shot2.jpg", "--preset", "Sepia"}, 1, "unknown effect preset \"Sepia\" (choose from"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--ev", "0"}, 2, "--ev gives 1 exposures for 2 photos"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--ev", "-1,x"}, 2, "--ev takes exposure offsets in stops"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--size", "5"}, 2, "--size takes a whole number of pixels"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--threads", "0"}, 2, "--threads takes a whole number of workers from 1"},
        // Plain decimals only: no hex, exponent, inf, blanks or signs where a whole number is asked.
        {{"merge", "shot1.jpg", "shot2.jpg", "--ev", "0x1,0"}, 2, "--ev takes exposure offsets in stops"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--ev", "1e1,0"}, 2, "--ev takes exposure offsets in stops"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--ev", "inf,0"}, 2, "--ev takes exposure offsets in stops"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--ev", " 1,0"}, 2, "--ev takes exposure offsets in stops"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--size", " 64"}, 2, "--size takes a whole number of pixels from 16 to 65535, not \" 64\""},
        {{"merge", "shot1.jpg", "shot2.jpg", "--size", "0x40"}, 2, "--size takes a whole number of pixels"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--size", "64.0"}, 2, "--size takes a whole number of pixels"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--threads", "+2"}, 2, "--threads takes a whole number of workers"},
        {{"merge", "shot1.jpg", "shot2.jpg", "--threads", "2 "}, 2, "--threads takes a whole number of workers"},
        // Names holding control characters stay on the one line, escaped.
        {{"merge", "shot1.jpg", "a\nb.jpg"}, 1, "cannot read a\\nb.jpg: No such file"},
        {{"merge", "shot1.jpg", "\x1b[2Jx.jpg"}, 1, "cannot read \\x1b[2Jx.jpg"},
        {{"--frob\tnicate\n"}, 2, "unknown option --frob\\tnicate\\n"},
        {{"tonemap", "missing.hdr"}, 1, "cannot read missing.hdr"},
        {{"tonemap", "notes.txt"}, 1, "cannot read notes.txt: not a Radiance"},
        {{"tonemap", "xyze.hdr"}, 1, "cannot read xyze.hdr: it is an XYZE Radiance file; only RGBE files are tone-mapped"},
        {{"tonemap", "float.hdr"}, 1, "cannot read float.hdr: its FORMAT \"32-bit_float\" is not one read here"},
        {{"tonemap", "huge.hdr"}, 1, "cannot read huge.hdr: the picture is 6000 x 6000 pixels (36 megapixels)"},
        {{"tonemap", "flipped.hdr"}, 1, "cannot read flipped.hdr: only top-down, left-to-right files"},
        {{"tonemap", "x.hdr", "--preset", "Natural"}, 1, "preset \"Natural\" fuses the source photos"},
        {{"tonemap", "a.hdr", "b.hdr"}, 2, "tonemap takes exactly one Radiance .hdr file"},
        {{"--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"merge", "shot1.jpg", "shot2.jpg", "-o", ""}, 2, "-o needs a file or folder name"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Every run writes to results, so the last check can confirm that a refused run created
        // nothing there.
        args.insert(args.end(), {"-o", "results"});
        // Without --quiet: nothing is shown before a refusal made before the work.
        if (c.afterWork) args.insert(args.end(), {"--quiet"});
        vbtest::RunResult r = runVindlebarr(args, dir.path());
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // rfind at position 0 tests that the error stream starts with the program's prefix.
        EXPECT_EQ(r.err.rfind("vindlebarr: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Exactly one newline: the whole message stays on one line, which is why control
        // characters in names must come out escaped.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(vbtest::listFiles(dir.file("results")).empty());
    }
}

TEST_F(BadInput, AFailedWriteLeavesNothingBehind) {
    // A folder with that name already exists, so writing the output file taken fails.
    std::filesystem::create_directory(dir.file("taken"));
    vbtest::RunResult r = runVindlebarr(
        {"merge", "shot1.jpg", "shot2.jpg", "--no-align", "--size", "64", "--preset", "Natural", "-o", "taken", "--quiet"},
        dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write taken"), std::string::npos) << r.err;
    // The existing folder is left empty.
    EXPECT_TRUE(vbtest::listFiles(dir.path() + "/taken").empty());
    // No file with .taken in its name remains in the working folder.
    for (const std::string& f : vbtest::listFiles(dir.path())) EXPECT_EQ(f.find(".taken"), std::string::npos) << f;
}

TEST_F(BadInput, ASmallMergeCarriesTheMiddlePhotosMetadata) {
    vbtest::RunResult r = runVindlebarr(
        {"merge", "shot1.jpg", "shot2.jpg", "--no-align", "--size", "32", "--preset", "Natural", "-o", "out.jpg"},
        dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "wrote out.jpg\n");
    vbtest::Picture p = vbtest::readPicture(dir.file("out.jpg"));
    EXPECT_EQ(p.width, 32);
    EXPECT_EQ(p.height, 24);
    auto src = CGImageSourceCreateWithData(NSData::dataWithContentsOfFile(dir.file("out.jpg")), nullptr);
    auto props = CGImageSourceCopyPropertiesAtIndex(src, 0, nullptr);
    ASSERT_TRUE(props);
    // Two photos: the middle one is the second, taken at 1/60 s.
    EXPECT_NEAR((*props)["{Exif}"]["ExposureTime"].doubleValue(), 1.0 / 60, 1e-6);
    EXPECT_EQ((*props)["{Exif}"]["ISOSpeedRatings"][0].intValue(), 100);
    // The EXIF dimensions are rewritten to the output size, 32 x 24, not the still's 64 x 48.
    EXPECT_EQ((*props)["{Exif}"]["PixelXDimension"].intValue(), 32);  // the size written, not the still's
    EXPECT_EQ((*props)["{Exif}"]["PixelYDimension"].intValue(), 24);
}

}  // namespace
