/*
 * Tests the Radiance RGBE reader qv_io_read_rgbe and two input helpers, resample_input and
 * interleaved_to_planar. Synthetic files are built by radianceFile from planar RGBE rows made by
 * pattern. Reader writes them to one temporary path and reads them back into a buffer pre-filled
 * with 0xcd, and the test compares the result byte for byte. The reader returns the row count on
 * success and a negative code otherwise. Error cases capture standard error to pin the exact
 * messages, and a real file from shared test data, skipped when absent, is checked for a plausible
 * high dynamic range.
 */
#include "tonemap/tonemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/radiance_file.h"
#include "support/test_paths.h"

namespace {

// Planar RGBE rows with long runs and noisy stretches, so that run-length scanlines use both run kinds.
std::vector<uint8_t> pattern(int w, int h) {
    // Each row holds four planes of w bytes, so component c of pixel x in row y sits at 4*w*y +
    // c*w + x. The first third of each plane is the constant 100 + c, which gives runs. In the
    // exponent plane (c == 3) the rest ranges over 1..251, so it is never 0.
    std::vector<uint8_t> px(4 * size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 4; ++c)
            for (int x = 0; x < w; ++x)
                px[4 * size_t(w) * y + size_t(c) * w + x] =
                    uint8_t(x < w / 3 ? 100 + c : (x * 37 + y * 11 + c * 5) % 251 + (c == 3 ? 1 : 0));
    return px;
}

using vb::test::radianceFile;
using vb::test::radianceHeader;

// One temporary directory lives for the whole test, so each read overwrites the same image.hdr.
struct Reader {
    vb::test::TempDir dir;
    std::string path = dir.file("image.hdr");
    int32_t read(const std::string& bytes, int w, int h, std::vector<uint8_t>* out = nullptr) {
        // The temporary stream is flushed and closed at the end of this statement, before the
        // reader opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
        // The 0xcd fill makes any byte the reader fails to write show up as a mismatch against the
        // expected pixels.
        std::vector<uint8_t> buf(4 * size_t(w) * h, 0xcd);
        const int32_t rc = qv_io_read_rgbe(w, h, path.c_str(), buf.data());
        if (out) *out = buf;
        return rc;
    }
};

TEST(radiance, FlatAndRunLengthFilesReadBackExactly) {
    Reader r;
    // Every size is written both flat and run-length; each must report h rows and give identical
    // pixels.
    for (const auto& [w, h] : {std::pair{37, 5}, std::pair{300, 3}, std::pair{8, 2}}) {
        const std::vector<uint8_t> px = pattern(w, h);
        for (bool rle : {false, true}) {
            std::vector<uint8_t> got;
            EXPECT_EQ(r.read(radianceFile(px, w, h, rle), w, h, &got), h) << w << (rle ? " rle" : " flat");
            EXPECT_EQ(got, px) << w << (rle ? " rle" : " flat");
        }
    }
}

// Header lines are judged whole, whatever their length and line ends: a valid file reads exactly and
// quietly (no line on standard error).
TEST(radiance, HeaderLinesOfAnyLengthAndLineEnd) {
    const int w = 37, h = 3;
    const std::vector<uint8_t> px = pattern(w, h);
    // Keeps only the pixel data of a run-length file, so that varied headers can be rebuilt around
    // it.
    std::string body = radianceFile(px, w, h, true).substr(radianceHeader(w, h).size());
    // The resolution line must match w = 37 and h = 3; the blank line after FORMAT ends the
    // header.
    auto file = [&](const std::string& lines, const char* eol) {
        return "#?RADIANCE" + std::string(eol) + lines + "FORMAT=32-bit_rle_rgbe" + eol + eol + "-Y 3 +X 37" + eol + body;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"comment of 126 characters", file("#" + std::string(125, 'x') + "\n", "\n")},
        {"comment of 127 characters", file("#" + std::string(126, 'x') + "\n", "\n")},
        {"comment of 128 characters", file("#" + std::string(127, 'x') + "\n", "\n")},
        {"comment of 254 characters", file("#" + std::string(253, 'x') + "\n", "\n")},
        {"comment of 1000 characters", file("#" + std::string(999, 'x') + "\n", "\n")},
        {"127 characters of blanks then text", file(std::string(127, ' ') + "x\n", "\n")},
        {"CRLF line ends", file("EXPOSURE=1.0\r\n", "\r\n")},
        {"CRLF and a 126-character line", file(std::string(126, 'y') + "\r\n", "\r\n")},
    };
    Reader r;
    for (const auto& c : cases) {
        // Standard error is captured per case, so any message printed during a correct read fails
        // that case.
        testing::internal::CaptureStderr();
        std::vector<uint8_t> got;
        EXPECT_EQ(r.read(c.bytes, w, h, &got), h) << c.what;
        EXPECT_EQ(got, px) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    }
}

TEST(radiance, RealRunLengthFile) {
    const auto path = vb::test::sharedTestdata("radiance/kitchen.hdr");
    // Skips the test when the shared test data is not installed.
    if (!path) VB_SKIP_WITHOUT_TESTDATA();
    const int w = 800, h = 1200;
    std::vector<uint8_t> px(4 * size_t(w) * h);
    // The file is 800 wide and 1200 high, and success returns its 1200 rows.
    ASSERT_EQ(qv_io_read_rgbe(w, h, path->c_str(), px.data()), h);
    float table[256];
    rgbe_exponent_table(table, -8);
    double lo = 1e30, hi = 0, logSum = 0;
    size_t lit = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float rgb[3];
            // rgbe_to_float gets the offsets w, 2w and 3w of the G, B and E planes within a row,
            // plus the index of the pixel's R byte, 4*w*y + x.
            rgbe_to_float(px.data(), table, w, 2 * w, 3 * w, 4 * uint64_t(w) * y + x, &rgb[0], &rgb[1], &rgb[2]);
            // Rec. 709 luminance weights.
            const double Y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
            // Black pixels are left out so the log stays finite.
            if (Y <= 0) continue;
            ++lit;
            lo = std::min(lo, Y);
            hi = std::max(hi, Y);
            logSum += std::log(Y);
        }
    EXPECT_GT(lit, size_t(w) * h * 99 / 100);
    EXPECT_GT(hi / lo, 100.0);  // a real high dynamic range: a window in an interior
    // The geometric mean of the lit luminances must lie within four decades of 1 and well below
    // the maximum.
    const double logAverage = std::exp(logSum / double(lit));
    EXPECT_GT(logAverage, 1e-4);
    EXPECT_LT(logAverage, 1e4);
    EXPECT_GT(hi, 10 * logAverage);
    // Different expected size: the reader names both.
    testing::internal::CaptureStderr();
    // Asking for the transposed size fails with -200, and the message gives the found size and
    // then the expected one, width first.
    EXPECT_EQ(qv_io_read_rgbe(1200, 800, path->c_str(), px.data()), -200);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qv_io_read_rgbe - dim found in Radiance file is 800 x 1200  while should be 1200 x 800\n");
}

TEST(radiance, TruncatedAndCorruptFiles) {
    const int w = 37, h = 3;
    const std::vector<uint8_t> px = pattern(w, h);
    const std::string rle = radianceFile(px, w, h, true);
    const std::string flat = radianceFile(px, w, h, false);
    const size_t body = radianceHeader(w, h).size();
    // Finds the second row's prefix, 2, 2, 0x00, 0x25 (width 37). The search starts past the first
    // row's 4-byte prefix at body.
    const size_t row1 = rle.find(std::string("\x02\x02\x00\x25", 4), body + 4);
    ASSERT_NE(row1, std::string::npos);

    std::string otherWidth = rle;
    // A low width byte of 36 makes the second row's prefix disagree with the 37-pixel image width.
    otherWidth[row1 + 3] = 36;
    std::string highWidthByte = rle;
    highWidthByte[row1 + 2] = char(0x80);
    std::string zeroCount = rle;
    // body + 4 is the first byte after the first row's prefix, which is the first run count.
    zeroCount[body + 4] = 0;  // first count of the first component
    // In Radiance run-length data a count over 128 marks a repeat, so 0xff repeats the byte 7 127
    // times, more than the 37 pixels of the row.
    std::string longRun = rle.substr(0, body + 4) + std::string("\xff\x07", 2) + rle.substr(body + 4);
    // A count of 38, at most 128, marks a literal run of 38 bytes, one more than the row holds.
    std::string longLiteral = rle.substr(0, body + 4) + std::string(1, char(38)) + rle.substr(body + 4);

    const struct {
        const char* what;
        std::string bytes;
        int32_t code;
    } cases[] = {
        {"header without end", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", -1},
        {"nothing after header", "#?RADIANCE\n\n", -200},
        {"garbled resolution", "#?RADIANCE\n\n+X 37 -Y 3\n", -200},
        {"no pixel data", radianceHeader(w, h), -1},
        {"rle cut in a run", rle.substr(0, rle.size() - 5), -1},
        {"rle cut at a prefix", rle.substr(0, row1 + 2), -1},
        {"flat cut", flat.substr(0, flat.size() - 1), -1},
        {"prefix with another width", otherWidth, -4},
        {"prefix width byte 128", highWidthByte, -201},
        {"zero count", zeroCount, -202},
        {"repeat run past the row", longRun, -202},
        {"literal run past the row", longLiteral, -202},
    };
    Reader r;
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.read(c.bytes, w, h), c.code) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        // Only -200 prints a message. Those files never give a valid resolution line, so the found
        // size is 0 x 0; every other failure is silent.
        if (c.code == -200)
            EXPECT_EQ(err, "qv_io_read_rgbe - dim found in Radiance file is 0 x 0  while should be 37 x 3\n") << c.what;
        else
            EXPECT_EQ(err, "") << c.what;
    }

    testing::internal::CaptureStderr();
    std::vector<uint8_t> out(4 * w * h);
    // A missing file returns -1 and prints its own message.
    EXPECT_EQ(qv_io_read_rgbe(w, h, (r.dir.path() + "/missing.hdr").c_str(), out.data()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qv_io_read_rgbe - could not open input Radiance file\n");
}

TEST(radiance, ResampleInputSpreadsChannelsAndClamps) {
    // 2 x 2 four-sample pixels enlarged to 3 x 3: channels at offsets 0, 1 and 3; offset 2 is not touched.
    const uint8_t src[16] = {0, 10, 77, 100, 40, 50, 77, 140, 80, 90, 77, 180, 120, 130, 77, 220};
    // The fill value 9 makes bytes the call never writes easy to see.
    std::vector<uint8_t> dst(36, 9);
    EXPECT_EQ(resample_input(2, 2, 8, 3, 3, 12, 4, kFormat8, src, dst.data()), 2);
    // x = 1 samples at 2/3 between the two columns; x = 2 copies x = 1; row 2 copies row 1.
    const float fx = 2.0f / 3.0f;
    // With fx = 2/3, x = 1 lies two thirds of the way from 0 to 40: 26.67, which truncates to 26.
    const uint8_t want00 = 0, want01 = uint8_t((1 - fx) * 0 + fx * 40);
    EXPECT_EQ(dst[0], want00);
    EXPECT_EQ(dst[4], want01);
    EXPECT_EQ(dst[8], dst[4]);
    EXPECT_EQ(dst[7], dst[11]);
    // Offset 2 of each of the nine pixels keeps the fill 9.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i * 4 + 2], 9) << i;
    // Row 2 (bytes 24..35) equals row 1 (bytes 12..23).
    for (int i = 0; i < 12; ++i) EXPECT_EQ(dst[24 + i], dst[12 + i]) << i;

    // Enlarging by two reaches past the source's last column and row: those reads clamp to it.
    const uint8_t grey[4] = {0, 100, 200, 50};
    uint8_t big[16];
    EXPECT_EQ(resample_input(2, 2, 2, 4, 4, 4, 1, kFormat8, grey, big), 3);
    // x = 1 is the mean of columns 0 and 1 (0 and 100 give 50), and x = 3 clamps to column 1. Row
    // 1 averages the two source rows, so (50 + 125) / 2 truncates to 87. Rows 2 and 3 clamp to
    // source row 1.
    const uint8_t enlarged[16] = {0, 50, 100, 100, 100, 87, 75, 75, 200, 125, 50, 50, 200, 125, 50, 50};
    EXPECT_EQ(std::vector<uint8_t>(big, big + 16), std::vector<uint8_t>(enlarged, enlarged + 16));

    // 16-bit with the 8-bit marker, and degenerate destinations.
    const uint16_t s16[4] = {0x1234, 0x5678, 0x9abc, 0xdef0};
    uint8_t d8[4] = {168, 0, 0, 0};
    EXPECT_EQ(resample_input(2, 2, 2, 2, 2, 2, 1, kFormat16, s16, d8), 1);
    EXPECT_EQ(d8[0], 0x12);
    EXPECT_EQ(d8[1], 0x12);
    uint8_t none[4] = {1, 2, 3, 4};
    // A destination width of 1 gives -1. The unknown format 17 gives 0 and leaves the destination
    // as it was.
    EXPECT_EQ(resample_input(2, 2, 2, 1, 2, 2, 1, kFormat8, s16, none), -1);
    EXPECT_EQ(resample_input(2, 2, 2, 2, 2, 2, 1, 17, s16, none), 0);
    EXPECT_EQ(none[0], 1);

    // RGBE to RGBE at the same size keeps the interior pixel and re-encodes it exactly.
    std::vector<uint8_t> rgbe = pattern(6, 4), out(rgbe.size());
    // Only row 1, pixels 0..4 at index 24 + x, is compared. The tolerance is 1/128 of the largest
    // component.
    EXPECT_EQ(resample_input(6, 4, 0, 6, 4, 0, 3, kFormatRgbe, rgbe.data(), out.data()), 3);
    float t[256];
    rgbe_exponent_table(t, -8);
    for (int x = 0; x < 5; ++x) {
        float a[3], b[3];
        rgbe_to_float(rgbe.data(), t, 6, 12, 18, 24 + x, &a[0], &a[1], &a[2]);
        rgbe_to_float(out.data(), t, 6, 12, 18, 24 + x, &b[0], &b[1], &b[2]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(b[c], a[c], std::max({a[0], a[1], a[2]}) / 128) << x;
    }
}

TEST(radiance, InterleavedToPlanarHonoursChannelOrder) {
    imageInfo info;
    init_image_info(&info);
    info.width = 2;
    info.height = 1;
    info.samplesPerPixel = 4;
    uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8}, scratch[8];
    EXPECT_EQ(interleaved_to_planar(&info, scratch, px), 1);
    // Pixels 1,2,3,4 and 5,6,7,8 give planes (1,5) and (2,6) and then the fourth samples (4,8);
    // only the first six bytes are checked.
    EXPECT_EQ((std::vector<uint8_t>(px, px + 6)), (std::vector<uint8_t>{1, 5, 2, 6, 4, 8}));

    // With channelOrder 1 and 16-bit samples, the planes come out in reverse: (30,60), (20,50),
    // (10,40).
    info.channelOrder = 1;
    info.samplesPerPixel = 3;
    info.bitsPerSampleOut = 16;
    uint16_t p16[6] = {10, 20, 30, 40, 50, 60}, s16[6];
    EXPECT_EQ(interleaved_to_planar(&info, s16, p16), 1);
    EXPECT_EQ((std::vector<uint16_t>(p16, p16 + 6)), (std::vector<uint16_t>{30, 60, 20, 50, 10, 40}));

    info.bitsPerSampleOut = 32;
    // 32-bit output is refused with 0, and the buffer keeps its previous contents.
    EXPECT_EQ(interleaved_to_planar(&info, s16, p16), 0);
    EXPECT_EQ(p16[0], 30);
}

}  // namespace
