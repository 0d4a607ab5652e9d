/*
 * Checks the conversion of packed RGB into padded RGBA rows, the adjustment pass over those rows
 * and the packing back to RGB. The threaded, in-place and fused paths are each compared against
 * single-call references built from the pixel_ops routines. Row strides are width times four
 * rounded up to a multiple of 16, and the bytes past the last pixel of a row must be zero however
 * the memory was found.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <utility>

#include "Adjustments/EditorImage.h"
#include "tonemap/pixel_ops.h"

namespace {

using adjustments::AdjustmentValues;
using adjustments::EditorImage;

// The stride is width times four rounded up to a multiple of 16: 213 gives 852, raised to 864;
// 1001 gives 4004, raised to 4016; 1000 gives 4000 unchanged; 1 gives 4, raised to 16.
TEST(EditorImage, RowStrideIsRaisedToSixteenBytes) {
    for (auto [width, stride] : {std::pair{213, 864}, {320, 1280}, {1001, 4016}, {1000, 4000}, {1, 16}})
        EXPECT_EQ(adjustments::rgbaRowStride(width), stride) << width;
}

TEST(EditorImage, AdjustmentPassIsSkippedOnlyForTheExactNeutralSet) {
    EXPECT_TRUE(adjustments::adjustmentsSet(AdjustmentValues{}));  // reset values: Strength 100
    // The pass is skipped only when the first four values are zero and the fifth is exactly 1.0,
    // so the reset values still count as set. A single non-zero value among the first four also
    // counts as set.
    EXPECT_FALSE(adjustments::adjustmentsSet(AdjustmentValues{0, 0, 0, 0, 1.0f}));
    EXPECT_TRUE(adjustments::adjustmentsSet(AdjustmentValues{0, 0, 0, 5, 1.0f}));
    EXPECT_TRUE(adjustments::adjustmentsSet(AdjustmentValues{0, 10, 0, 0, 1.0f}));
}

TEST(EditorImage, ExpandedRowsEndInZerosWhateverTheHeapHeld) {
    // The picture's memory is not cleared before the expansion, so the heap is made to hand out dirty blocks
    // (of more than its per-thread cache holds, which it hands out as they were); only the pixels are copied,
    // and the ends of the rows must still read zero.
    const int w = 5, h = 64;
    // Five pixels take 20 bytes, so each row is raised to a 32-byte stride with 12 pad bytes.
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13);
    // With glibc's M_PERTURB set, new blocks other than calloc's are filled with a non-zero byte,
    // so a pad left unwritten would show up. Setting it back to 0 afterwards keeps the other tests
    // on the normal heap.
    mallopt(M_PERTURB, 0x54);
    const EditorImage img = adjustments::expandToRgba(rgb.data(), w, h);
    mallopt(M_PERTURB, 0);
    ASSERT_EQ(img.stride, 32);
    ASSERT_EQ(img.bytes.size(), size_t(32 * h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(img.bytes[y * 32 + 4 * x + c], rgb[(y * w + x) * 3 + c]);
            ASSERT_EQ(img.bytes[y * 32 + 4 * x + 3], 255);
        }
        // Bytes 20 to 31 of every row are the pad.
        for (int b = 4 * w; b < 32; ++b) ASSERT_EQ(img.bytes[y * 32 + b], 0) << "row " << y << " byte " << b;
    }
}

TEST(EditorImage, ExpandsAdjustsAndPacksBack) {
    const int w = 5, h = 3;
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(20 + i * 7);
    EditorImage img = adjustments::expandToRgba(rgb.data(), w, h);
    ASSERT_EQ(img.stride, 32);
    ASSERT_EQ(img.bytes.size(), 96u);
    EXPECT_EQ(img.bytes[3], 255);
    EXPECT_EQ(img.bytes[20], 0);  // padding past the fifth pixel stays zero
    EXPECT_EQ(adjustments::packToRgb(img), rgb);

    // Brightness 20, then back to 0: the neutral pass over the stored rendering gives it back exactly.
    EditorImage bright = adjustments::postProcessImage(img, AdjustmentValues{20, 0, 0, 0, 100});
    EXPECT_NE(adjustments::packToRgb(bright), rgb);
    EditorImage neutral = adjustments::postProcessImage(img, AdjustmentValues{});
    EXPECT_EQ(adjustments::packToRgb(neutral), rgb);
    EXPECT_EQ(adjustments::packToRgb(img), rgb);  // the input is left alone

    // The pass over an image given up works in its pixels and gives the copying pass's bytes, pads included.
    for (const AdjustmentValues& v : {AdjustmentValues{20, 30, -40, 50, 100}, AdjustmentValues{}}) {
        const EditorImage copied = adjustments::postProcessImage(img, v);
        // A copy is given up so that img stays intact for the next round; the unchanged data
        // pointer shows the pass worked in that buffer.
        EditorImage given = img;
        const uint8_t* pixels = given.bytes.data();
        const EditorImage inPlace = adjustments::postProcessImage(std::move(given), v);
        EXPECT_EQ(inPlace.bytes.data(), pixels);
        EXPECT_EQ(inPlace.bytes, copied.bytes);
        EXPECT_EQ(inPlace.stride, copied.stride);
    }
    // A null source is refused with std::invalid_argument.
    EXPECT_THROW(adjustments::expandToRgba(nullptr, 2, 2), std::invalid_argument);
}

TEST(EditorImage, TheAdjustmentPassInBandsGivesTheBytesOfOnePass) {
    for (auto [w, h] : {std::pair{333, 517}, {1024, 683}, {7, 1}}) {
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13 + i / 1000);
        const EditorImage img = adjustments::expandToRgba(rgb.data(), w, h);
        for (const AdjustmentValues& v : {AdjustmentValues{20, 35, -40, 15, 100}, AdjustmentValues{}}) {
            uint16_t contrast[256];
            contrast_lut(contrast, v.contrast);
            float forward[256], inverse[256];
            gamma_tables(forward, inverse, 256);
            std::vector<uint8_t> one(img.bytes.size());
            // The reference runs adjust_pixels once over stride / 4 pixels per row, so the pad
            // pixels are adjusted too. Its contrast and gamma tables are built here for each value
            // set.
            adjust_pixels(img.bytes.data(), one.data(), img.stride / 4, h, forward, inverse, contrast, v.brightness,
                          v.saturation, v.temperature);
            // Thread counts 0, 1 and 3 must all give the one-call bytes. Heights 517 and 683 do
            // not split evenly into three bands, and a one-row image leaves nothing to split.
            for (int threads : {0, 1, 3})
                EXPECT_EQ(adjustments::postProcessImage(img, v, threads).bytes, one) << w << "x" << h << " " << threads;
        }
    }
}

TEST(EditorImage, ExpandingAndAdjustingInOnePassGivesTheBytesOfTwo) {
    for (auto [w, h] : {std::pair{333, 517}, {5, 3}}) {
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 29 + i / 777);
        for (const AdjustmentValues& v : {AdjustmentValues{}, AdjustmentValues{-20, 35, 40, -15, 100}}) {
            // The two-step reference expands first, then adjusts the expanded image it gives up.
            const EditorImage two = adjustments::postProcessImage(adjustments::expandToRgba(rgb.data(), w, h), v);
            for (int threads : {1, 3}) {
                const EditorImage one = adjustments::expandAndAdjust(rgb.data(), w, h, v, threads);
                EXPECT_EQ(one.stride, two.stride);
                EXPECT_EQ(one.bytes, two.bytes) << w << "x" << h << " " << threads;
            }
        }
    }
    EXPECT_THROW(adjustments::expandAndAdjust(nullptr, 2, 2, AdjustmentValues{}), std::invalid_argument);
}

TEST(EditorImage, TheExpansionInBandsGivesTheBytesOfOnePass) {
    for (auto [w, h] : {std::pair{333, 517}, {1021, 683}, {7, 1}}) {
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13 + i / 1000);
        const int32_t stride = adjustments::rgbaRowStride(w);
        // The reference buffer starts zeroed so its pads match the expansion's; 1021 pixels take
        // 4084 bytes, raised to 4096.
        std::vector<uint8_t> one(static_cast<size_t>(stride) * h, 0);
        rgb_to_rgba(one.data(), rgb.data(), w, h, stride);
        // Eight threads on a one-row image ask for more bands than there are rows.
        for (int threads : {0, 1, 3, 8}) {
            const EditorImage img = adjustments::expandToRgba(rgb.data(), w, h, threads);
            EXPECT_EQ(img.stride, stride);
            EXPECT_EQ(img.bytes, one) << w << "x" << h << " " << threads;
        }
    }
}

}  // namespace
