/*
 * Feeds the image source damaged JPEG, PNG, GIF and other byte strings, and checks how it fails.
 * Small helpers build the damaged inputs from freshly encoded fixtures. Some cut the data at a
 * chosen point, some patch headers to enormous sizes, with the PNG checksum recomputed so the size
 * is what gets refused, some flip a single byte, and one builds a PNG by hand with an oversized
 * text chunk. The first test expects each case to give a source but no image, a logged reason
 * naming ImageIO, and a status short of complete. The second expects JPEG scan damage to decode
 * with an invalid-data status. The third overwrites and cuts small files, and checks that whatever
 * comes back agrees with its declared properties.
 */
#include <ImageIO/ImageIO.h>

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

// Defined outside the GIF tests' anonymous namespace so this file can link to it; gives the same
// two-frame 4 x 4 GIF used there.
std::shared_ptr<NSData> makeTestGIF();

namespace {

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320, the checksum PNG chunks carry; it
// starts from all ones and inverts the result. The mask 0u - (c & 1) is all ones when the low bit
// is set and zero otherwise, so the polynomial is XORed in only then, without a branch.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Writes v as four big-endian bytes, the order PNG uses for lengths, sizes and checksums; for
// example 100000 becomes 00 01 86 A0.
void putBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// New buffer with the first n bytes; n is clamped to the length, so a cut point past the end
// yields a full copy rather than a read past the data.
std::shared_ptr<NSData> prefix(const std::shared_ptr<NSData>& d, size_t n) {
    return NSData::dataWithBytes(d->bytes(), std::min<size_t>(n, d->length()));
}

// The JPEG with its frame header claiming 65000 x 65000 pixels.
std::shared_ptr<NSData> hugeJPEG(const std::shared_ptr<NSData>& jpeg) {
    // Patches a copy so the shared fixture stays intact for the other cases.
    auto d = jpeg->copy();
    uint8_t* p = d->mutableBytes();
    // Looks for a baseline (C0) or progressive (C2) frame header. After the marker come a two-byte
    // length and a precision byte, so height sits at i + 5 and width at i + 7, both big-endian.
    // The bound i + 9 < length keeps i + 8 in range, and only the first header found is patched.
    for (size_t i = 2; i + 9 < d->length(); ++i)
        if (p[i] == 0xFF && (p[i + 1] == 0xC0 || p[i + 1] == 0xC2)) {
            p[i + 5] = 0xFD, p[i + 6] = 0xE8;  // height 65000
            p[i + 7] = 0xFD, p[i + 8] = 0xE8;  // width 65000
            break;
        }
    return d;
}

// The PNG with its header chunk claiming 100000 x 100000 pixels (checksum kept valid).
std::shared_ptr<NSData> hugePNG(const std::shared_ptr<NSData>& png) {
    auto d = png->copy();
    // Offset 12 skips the 8-byte signature and the 4-byte chunk length.
    uint8_t* ihdr = d->mutableBytes() + 12;  // chunk type, then width and height
    putBE32(ihdr + 4, 100000);
    putBE32(ihdr + 8, 100000);
    // The checksum covers the chunk type and its 13 header bytes, 17 in all, and sits right after
    // them; it is recomputed after the sizes change, so only the size is wrong in the header.
    putBE32(ihdr + 17, crc32(ihdr, 17));
    return d;
}

// An 8 x 8 PNG header, then a text chunk declaring 721 MB of which a few bytes follow.
std::shared_ptr<NSData> pngWithHugeTextChunk() {
    // Signature, then the IHDR length 13 and its type, 16 bytes in all; width and height are
    // written big-endian at offsets 16 and 20.
    std::vector<uint8_t> d = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    d.resize(d.size() + 17);
    putBE32(&d[16], 8);
    putBE32(&d[20], 8);
    d[24] = 8, d[25] = 2;  // 8 bits, RGB
    d.resize(d.size() + 4);
    // Checksum over the 17 bytes from offset 12, the IHDR type plus its 13 data bytes.
    putBE32(&d[29], crc32(&d[12], 17));
    // The declared length is far larger than the few bytes that follow, so the chunk runs off the
    // end of the data.
    const uint8_t chunk[] = {0x2b, 0x00, 0x00, 0x18, 'z', 'T', 'X', 't', 'k', 0, 0, 0x78, 0x9c, 1, 2, 3};
    d.insert(d.end(), std::begin(chunk), std::end(chunk));
    return NSData::dataWithVector(std::move(d));
}

// Overwrites the two little-endian 16-bit logical screen fields that follow the six-byte
// signature.
std::shared_ptr<NSData> hugeGIF(const std::shared_ptr<NSData>& gif) {
    auto d = gif->copy();
    uint8_t* p = d->mutableBytes();
    p[6] = p[7] = p[8] = p[9] = 0xFF;  // logical screen 65535 x 65535
    return d;
}

// XOR with the nonzero 0x5A always changes the byte; the copy leaves the fixture untouched.
std::shared_ptr<NSData> flipByte(const std::shared_ptr<NSData>& d, size_t at) {
    auto c = d->copy();
    c->mutableBytes()[at] ^= 0x5A;
    return c;
}

// Each case must still yield a source, but no image for index 0, at least one logged line whose
// last line names ImageIO, and a status other than complete.
TEST(BrokenInputTest, EveryBrokenFileIsRefusedWithAReason) {
    const auto jpeg = fixtures::encode(fixtures::gradient(48, 32), "public.jpeg");
    const auto png = fixtures::encode(fixtures::gradient(48, 32, true), "public.png");
    const auto gif = makeTestGIF();
    // Every case below is derived from these three encodings, so the test stops if any is missing.
    ASSERT_TRUE(jpeg && png && gif);

    struct Case {
        std::string what;
        std::shared_ptr<NSData> data;
    };
    // Cuts at length - 2 and length - 12 drop exactly the two-byte JPEG end marker and the 12-byte
    // PNG end chunk (length, type, checksum). The WebP bytes are built with an explicit length of
    // 16 so the embedded zero bytes are kept.
    const std::vector<Case> cases = {
        {"JPEG cut after the magic", prefix(jpeg, 3)},
        {"JPEG cut in the headers", prefix(jpeg, 100)},
        {"JPEG cut in the scan", prefix(jpeg, jpeg->length() / 2)},
        {"JPEG without its end marker", prefix(jpeg, jpeg->length() - 2)},
        {"JPEG of 65000 x 65000", hugeJPEG(jpeg)},
        {"PNG cut after the signature", prefix(png, 8)},
        {"PNG cut in the header chunk", prefix(png, 20)},
        {"PNG cut in the pixel data", prefix(png, png->length() / 2)},
        {"PNG without its end chunk", prefix(png, png->length() - 12)},
        {"PNG with a damaged pixel chunk", flipByte(png, png->length() / 2)},
        {"PNG of 100000 x 100000", hugePNG(png)},
        {"PNG with a cut text chunk declaring 721 MB", pngWithHugeTextChunk()},
        {"GIF cut after the signature", prefix(gif, 6)},
        {"GIF cut in the screen descriptor", prefix(gif, 10)},
        {"GIF cut in a frame", prefix(gif, gif->length() / 2)},
        {"GIF of 65535 x 65535", hugeGIF(gif)},
        {"WebP with only its container header", NSData::dataWithString(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16))},
        {"wrong magic", NSData::dataWithString("this is not an image at all")},
        {"one byte", NSData::dataWithString("\xFF")},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so lines().back() is the reason this case logged and not
        // a leftover from an earlier one.
        vb::LogCapture log;
        const auto source = CGImageSourceCreateWithData(c.data, nullptr);
        ASSERT_NE(source, nullptr) << c.what;
        EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 0, nullptr), nullptr) << c.what;
        ASSERT_FALSE(log.lines().empty()) << c.what << ": no reason logged";
        EXPECT_NE(log.lines().back().find("ImageIO"), std::string::npos) << log.lines().back();
        EXPECT_NE(CGImageSourceGetStatusAtIndex(source, 0), kCGImageStatusComplete)
            << c.what << " (" << log.lines().back() << ")";
    }

    // Empty and null data are refused at creation, each logging exactly one line, hence the count
    // of 2.
    vb::LogCapture log;
    EXPECT_EQ(CGImageSourceCreateWithData(NSData::data(), nullptr), nullptr);
    EXPECT_EQ(CGImageSourceCreateWithData(nullptr, nullptr), nullptr);
    EXPECT_EQ(log.lines().size(), 2u);
    // Data with no recognised signature still gives a source, which reports unknown type, no
    // images and an empty type identifier.
    const auto unknown = CGImageSourceCreateWithData(NSData::dataWithString("hello"), nullptr);
    EXPECT_EQ(CGImageSourceGetStatus(unknown), kCGImageStatusUnknownType);
    EXPECT_EQ(CGImageSourceGetCount(unknown), 0u);
    EXPECT_EQ(CGImageSourceGetType(unknown), "");
}

// A JPEG whose entropy data is cut short or corrupt but which still ends with its end marker decodes
// with made-up parts: the image comes back and its status says the data was damaged.
TEST(BrokenInputTest, DamagedJPEGDataIsReportedInTheStatus) {
    const auto jpeg = fixtures::encode(fixtures::gradient(64, 64), "public.jpeg");
    ASSERT_TRUE(jpeg);
    const std::vector<uint8_t> bytes = jpeg->vector();
    // Finds the first start-of-scan marker FF DA. Its big-endian segment length counts its own two
    // bytes, so i + 2 + length is where the entropy-coded data begins; the loop stops as soon as
    // scan is set.
    size_t scan = 0;
    for (size_t i = 2; i + 1 < bytes.size() && !scan; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) scan = i + 2 + (size_t(bytes[i + 2]) << 8 | bytes[i + 3]);
    ASSERT_GT(scan, 0u);
    // Keeps the headers and the first third of the entropy data: with scan at 600 in a 1500-byte
    // file, 600 + 900 / 3 = 900 bytes remain. The end-of-image marker FF D9 is then appended so
    // the file still ends properly.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(scan + (bytes.size() - scan) / 3));
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    std::vector<uint8_t> garbled = bytes;
    // Overwrites 36 bytes of entropy data with 0xFF, starting four bytes in; the file keeps its
    // length and its end marker.
    for (size_t i = scan + 4; i < scan + 40; ++i) garbled[i] = 0xFF;

    for (const auto& [what, data] : {std::pair{"scan cut short before the end marker", cut},
                                     std::pair{"scan overwritten", garbled}}) {
        const auto source = CGImageSourceCreateWithData(NSData::dataWithVector(data), nullptr);
        const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
        ASSERT_TRUE(image) << what;
        EXPECT_EQ(CGImageSourceGetStatusAtIndex(source, 0), kCGImageStatusInvalidData) << what;
    }
    // The untouched file reports complete, so the invalid-data status above comes from the damage.
    const auto intact = CGImageSourceCreateWithData(jpeg, nullptr);
    ASSERT_TRUE(CGImageSourceCreateImageAtIndex(intact, 0, nullptr));
    EXPECT_EQ(CGImageSourceGetStatusAtIndex(intact, 0), kCGImageStatusComplete);
}

}  // namespace

namespace {

// Damaged copies of small files (bytes overwritten, every cut point) never crash a decoder: each gives an
// image of the declared size or nothing.
TEST(BrokenInputTest, DamagedAndCutFilesNeverCrash) {
    // Orientation, EXIF and GPS entries give the second JPEG metadata blocks, so damage can also
    // land in the metadata parsed below.
    const auto withExif = NSDictionary::with(
        {{kCGImagePropertyOrientation, 6},
         {kCGImagePropertyExifDictionary,
          NSDictionary::with({{kCGImagePropertyExifExposureTime, 0.01}, {kCGImagePropertyExifISOSpeedRatings, NSArray::with({100})}})},
         {kCGImagePropertyGPSDictionary, NSDictionary::with({{kCGImagePropertyGPSLatitude, 1.5}})}});
    const std::shared_ptr<NSData> files[] = {
        fixtures::encode(fixtures::gradient(24, 16), "public.jpeg"),
        fixtures::encode(fixtures::gradient(8, 4), "public.jpeg", withExif),
        fixtures::encode(fixtures::gradient(24, 16, true), "public.png"),
        makeTestGIF(),
    };
    // Only holds the many expected failure messages; nothing is checked on it.
    vb::LogCapture quiet;
    uint32_t seed = 12345;
    // Linear congruential generator with a fixed seed, so every run damages the same bytes; the
    // state wraps modulo 2^32.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    int decoded = 0;
    for (const auto& file : files) {
        ASSERT_NE(file, nullptr);
        for (int round = 0; round < 300; ++round) {
            auto damaged = file->copy();
            // Rounds overwrite 1, 2, 3, 4, 1, ... bytes. Each write draws twice: the position from
            // bits 8 and up modulo the length, and the value from bits 16 to 23.
            for (int k = 0; k < 1 + round % 4; ++k)
                damaged->mutableBytes()[(next() >> 8) % damaged->length()] = uint8_t(next() >> 16);
            const auto source = CGImageSourceCreateWithData(damaged, nullptr);
            const auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);  // metadata parsed too
            const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
            // Damaged compressed data may still decode. When it does, properties must exist and
            // their width must match the image, so headers and pixels agree.
            if (image) {
                ASSERT_NE(props, nullptr);
                EXPECT_EQ(CGImageGetWidth(image), size_t((*props)[kCGImagePropertyPixelWidth].integerValue()));
                ++decoded;
            }
        }
        // Every third prefix length from 1 up to just short of the full file; no prefix, however
        // close to complete, may give an image.
        for (size_t cut = 1; cut < file->length(); cut += 3) {
            const auto source = CGImageSourceCreateWithData(prefix(file, cut), nullptr);
            (void)CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
            EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 0, nullptr), nullptr) << "cut at " << cut;
        }
    }
    // Damage inside compressed pixel data still decodes (as the platform shows such files).
    EXPECT_GT(decoded, 0);
}

}  // namespace
