/*
 * Checks where cli::composeContactSheet puts the preset names. It sets two black 80 x 60 pictures
 * side by side, one with a name too long for its column, and counts bright pixels in the packed
 * RGB sheet region by region. Ink must appear in each column's name band and nowhere in the
 * pictures, margins or gutters. The sheet is then written as a PNG for a person to look at.
 */
#include <gtest/gtest.h>

#include <CoreGraphics/CGContext.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../../tools/vindlebarr/ContactSheet.h"
#include "support/test_paths.h"

namespace {

// A uniform picture: every byte of every row, the fourth channel included, is `level`, laid out
// with the RGBA row stride the adjustments code uses.
adjustments::EditorImage flatImage(int32_t width, int32_t height, uint8_t level) {
    adjustments::EditorImage image;
    image.width = width;
    image.height = height;
    image.stride = adjustments::rgbaRowStride(width);
    image.bytes.assign(static_cast<size_t>(image.stride) * height, level);
    return image;
}

// The sheet's names sit in a band under each picture: light ink on the dark ground, inside the picture's column.
TEST(ContactSheet, NamesAreInkedUnderTheirPicturesOnly) {
    const adjustments::EditorImage a = flatImage(80, 60, 0), b = flatImage(80, 60, 0);
    const std::vector<cli::SheetEntry> entries = {
        {"Natural", &a}, {"A rather long preset name that cannot fit its column", &b}};
    int width = 0, height = 0;
    const std::vector<uint8_t> sheet = cli::composeContactSheet(entries, 80, 3, &width, &height);
    // Two columns of 80 x 60 cells with 16-pixel margins and a 26-pixel name band.
    ASSERT_EQ(width, 16 + 2 * (80 + 16));
    ASSERT_EQ(height, 16 + 60 + 26 + 16);
    // Counts the pixels in [x0, x1) x [y0, y1) whose red byte is above 74; the sheet holds three
    // bytes a pixel with no row padding.
    auto ink = [&](int x0, int y0, int x1, int y1) {
        long sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += sheet[(static_cast<size_t>(y) * width + x) * 3] > 34 + 40;
        return sum;
    };
    // The pictures end at row 76, so the counted part of the band runs from 6 rows below them to
    // row 102.
    const int bandTop = 16 + 60 + 6, bandBottom = 16 + 60 + 26;
    EXPECT_GT(ink(16, bandTop, 16 + 80, bandBottom), 30) << "first name";
    EXPECT_GT(ink(112, bandTop, 112 + 80, bandBottom), 60) << "long name, squeezed and cut at its column";
    EXPECT_EQ(ink(0, 0, width, bandTop), 0) << "no ink on the black pictures or the margins above";
    EXPECT_EQ(ink(0, bandBottom, width, height), 0) << "nor below the band";
    // The gutters are x 0 to 15, 96 to 111 and 192 to 207; the second column starts at 16 + 80 +
    // 16 = 112.
    EXPECT_EQ(ink(0, bandTop, 16, bandBottom) + ink(96, bandTop, 112, bandBottom) + ink(192, bandTop, width, bandBottom),
              0)
        << "nor in the gutters between the columns";

    // For a person to read: the sheet as a PNG.
    auto picture = CGBitmapContextCreate(nullptr, size_t(width), size_t(height), 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaNoneSkipLast);
    ASSERT_TRUE(picture);
    auto* p = static_cast<uint8_t*>(CGBitmapContextGetData(picture));
    const size_t row = CGBitmapContextGetBytesPerRow(picture);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy_n(&sheet[(static_cast<size_t>(y) * width + x) * 3], 3, p + y * row + 4 * size_t(x));
    CGContextWritePNGSnapshot(picture, vb::test::outputDir("vindlebarr") + "/contact-sheet-names.png");
}

}  // namespace
