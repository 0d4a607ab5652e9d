#include <gtest/gtest.h>

#include <utility>

#include "Adjustments/EditorImage.h"

namespace {

using adjustments::AdjustmentValues;
using adjustments::EditorImage;

TEST(EditorImage, RowStrideIsRaisedToSixteenBytes) {
    for (auto [width, stride] : {std::pair{213, 864}, {320, 1280}, {1001, 4016}, {1000, 4000}, {1, 16}})
        EXPECT_EQ(adjustments::rgbaRowStride(width), stride) << width;
}

TEST(EditorImage, AdjustmentPassIsSkippedOnlyForTheExactNeutralSet) {
    EXPECT_TRUE(adjustments::adjustmentsSet(AdjustmentValues{}));  // reset values: Strength 100
    EXPECT_FALSE(adjustments::adjustmentsSet(AdjustmentValues{0, 0, 0, 0, 1.0f}));
    EXPECT_TRUE(adjustments::adjustmentsSet(AdjustmentValues{0, 0, 0, 5, 1.0f}));
    EXPECT_TRUE(adjustments::adjustmentsSet(AdjustmentValues{0, 10, 0, 0, 1.0f}));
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
        EditorImage given = img;
        const uint8_t* pixels = given.bytes.data();
        const EditorImage inPlace = adjustments::postProcessImage(std::move(given), v);
        EXPECT_EQ(inPlace.bytes.data(), pixels);
        EXPECT_EQ(inPlace.bytes, copied.bytes);
        EXPECT_EQ(inPlace.stride, copied.stride);
    }
    EXPECT_THROW(adjustments::expandToRgba(nullptr, 2, 2), std::invalid_argument);
}

}  // namespace
