/*
 * Checks the editor's rotation tool on small RGBA images whose pixels all differ.
 * applyRotationStep changes a PreviewPicture in place by a step code and rejects unknown codes: 0
 * turns counter-clockwise, 1 clockwise, 2 mirrors left-right and 3 mirrors top-bottom. Quarter
 * turns swap the sizes and pad each row to rgbaRowStride, and flipImage, turnQuarter and
 * rotateByDegrees must agree with one another.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Adjustments/RotateTool.h"

namespace {

using namespace adjustments;

// Every pixel unique, so a wrong permutation shows.
EditorImage pattern(int w, int h) {
    EditorImage img;
    img.width = w;
    img.height = h;
    img.stride = rgbaRowStride(w);
    // The buffer starts zeroed, so row padding beyond width x 4 bytes stays 0, and whole-buffer
    // comparisons include it.
    img.bytes.assign(size_t(img.stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &img.bytes[size_t(y) * img.stride + x * 4];
            // Red holds the column and green the row, so after a move bytes 0 and 1 of a pixel
            // tell where it came from.
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x * 7 + y * 13);
            p[3] = 255;
        }
    return img;
}

TEST(RotateTool, StepSequencesGiveBackTheBytes) {
    const struct { const char* name; std::vector<int32_t> steps; } cases[] = {
        {"four clockwise", {1, 1, 1, 1}},
        {"four counter-clockwise", {0, 0, 0, 0}},
        {"left then right", {0, 1}},
        {"two left-right mirrors", {2, 2}},
        {"two top-bottom mirrors", {3, 3}},
        {"both mirrors and a half turn", {2, 3, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorImage start = pattern(5, 3);
        PreviewPicture preview{start, 5, 3};
        // Every sequence ends where it started (e.g. 0 then 1 turns left and back), so the final
        // bytes, padding included, must equal the start's.
        for (int32_t step : c.steps) ASSERT_TRUE(applyRotationStep(preview, step));
        EXPECT_EQ(preview.pixels.width, 5);
        EXPECT_EQ(preview.pixels.height, 3);
        EXPECT_EQ(preview.pixels.bytes, start.bytes);
    }
}

TEST(RotateTool, QuarterTurnGivesAPaddedCanvasAndResetsTheOriginalSize) {
    // 5 x 3: the turned rows are 12 bytes of pixels, padded to 16.
    PreviewPicture preview{pattern(5, 3), 400, 300};
    ASSERT_TRUE(applyRotationStep(preview, kTurnClockwise));
    const EditorImage& out = preview.pixels;
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 5);
    EXPECT_EQ(out.stride, 16);
    EXPECT_EQ(out.bytes.size(), 16u * 5);
    // A quarter turn sets the original size to the turned size, dropping the 400 x 300 that was
    // given.
    EXPECT_EQ(preview.originalWidth, 3);
    EXPECT_EQ(preview.originalHeight, 5);
    // Clockwise: the bottom-left source pixel (0, 2) comes to the top left; the padding stays zero.
    EXPECT_EQ(out.bytes[0], 0);
    EXPECT_EQ(out.bytes[1], 2);
    for (int y = 0; y < out.height; ++y)
        for (int b = 12; b < 16; ++b) EXPECT_EQ(out.bytes[size_t(y) * 16 + b], 0) << y << " " << b;
    // A mirror keeps the sizes, the original size included.
    preview.originalWidth = 99;
    ASSERT_TRUE(applyRotationStep(preview, kMirrorTopBottom));
    EXPECT_EQ(preview.originalWidth, 99);
    EXPECT_EQ(preview.pixels.width, 3);
}

TEST(RotateTool, DirectionsAndAngles) {
    const EditorImage img = pattern(4, 2);
    // Direction 0 reverses columns; any other direction reverses rows.
    EXPECT_EQ(flipImage(img, 0).bytes[0], 3);
    EXPECT_EQ(flipImage(img, 1).bytes[1], 1);
    EXPECT_EQ(flipImage(img, 7).bytes[1], 1);
    EXPECT_EQ(rotateByDegrees(img, 90).bytes, turnQuarter(img, true).bytes);
    EXPECT_EQ(rotateByDegrees(img, -90).bytes, turnQuarter(img, false).bytes);
    EXPECT_THROW(rotateByDegrees(img, 45), std::invalid_argument);
    PreviewPicture preview{img, 4, 2};
    // Codes outside 0 to 3 return false and leave the pixels as they were.
    EXPECT_FALSE(applyRotationStep(preview, 4));
    EXPECT_FALSE(applyRotationStep(preview, -1));
    EXPECT_EQ(preview.pixels.bytes, img.bytes);
}

}  // namespace
