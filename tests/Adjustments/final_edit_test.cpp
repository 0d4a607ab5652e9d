#include <gtest/gtest.h>

#include "Adjustments/FinalEdit.h"

namespace {

using namespace adjustments;

// A 3 x 2 picture whose pixel (x, y) has red = 10 x + y, so every move can be traced.
EditorImage traced(int w = 3, int h = 2) {
    EditorImage img;
    img.width = w;
    img.height = h;
    img.stride = rgbaRowStride(w);
    img.bytes.assign(size_t(img.stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            img.bytes[y * img.stride + x * 4] = uint8_t(10 * x + y);
            img.bytes[y * img.stride + x * 4 + 3] = 255;
        }
    return img;
}
int red(const EditorImage& img, int x, int y) { return img.bytes[y * img.stride + x * 4]; }

TEST(FinalEdit, TurnsAndMirrorsMovePixelsWhereTheyShould) {
    EditorImage img = traced();
    EditorImage cw = turnQuarter(img, true);
    ASSERT_EQ(cw.width, 2);
    ASSERT_EQ(cw.height, 3);
    EXPECT_EQ(red(cw, 0, 0), red(img, 0, 1));  // the bottom-left corner comes to the top left
    EXPECT_EQ(red(cw, 1, 0), red(img, 0, 0));
    EXPECT_EQ(red(turnQuarter(img, false), 0, 0), red(img, 2, 0));  // the top-right corner comes to the top left
    EXPECT_EQ(red(mirror(img, true), 0, 0), red(img, 2, 0));
    EXPECT_EQ(red(mirror(img, false), 0, 0), red(img, 0, 1));

    EXPECT_EQ(applyRotationHistory(img, {1, 1, 1, 1}).bytes, img.bytes);
    EXPECT_EQ(applyRotationHistory(img, {1, 0}).bytes, img.bytes);
    EXPECT_EQ(applyRotationHistory(img, {2, 2, 3, 3, 7}).bytes, img.bytes);  // unknown codes are skipped
    // Clockwise, mirror, clockwise replays in that order: the turns cancel across the mirror.
    EXPECT_EQ(applyRotationHistory(img, {1, 2, 1}).bytes, mirror(img, true).bytes);
    EXPECT_EQ(applyRotationHistory(img, {1, 2}).bytes, turnQuarter(mirror(img, false), true).bytes);
}

TEST(FinalEdit, CropAndSaveSizesFollowTheTurns) {
    const CropRect crop{0.1, 0.2, 0.5, 0.6};
    CropRect turned = rotatedCropRectangle(crop, {kTurnClockwise});
    EXPECT_DOUBLE_EQ(turned.x, 0.2);
    EXPECT_DOUBLE_EQ(turned.y, 0.1);
    EXPECT_DOUBLE_EQ(turned.width, 0.6);
    EXPECT_DOUBLE_EQ(turned.height, 0.5);
    CropRect ccw = rotatedCropRectangle(crop, {kTurnCounterClockwise});
    EXPECT_DOUBLE_EQ(ccw.x, 0.2);
    EXPECT_DOUBLE_EQ(ccw.y, 0.4);
    CropRect half = rotatedCropRectangle(crop, {kTurnClockwise, kTurnClockwise});
    EXPECT_DOUBLE_EQ(half.x, crop.x);

    OutputSize offered = saveMenuSize(1200, 800, {kTurnClockwise}, true, crop, 1);
    EXPECT_EQ(offered.width, 480);   // ceil(800 x 0.6)
    EXPECT_EQ(offered.height, 600);  // ceil(1200 x 0.5)
    EXPECT_EQ(saveMenuSize(1200, 800, {}, false, crop, 1).width, 1200);
    OutputSize square = saveMenuSize(1200, 800, {}, true, {0, 0.1, 1.0, 0.8}, 0);
    EXPECT_EQ(square.width, 1200);
    EXPECT_EQ(square.height, 1200);
    // A whole side through a single-precision reciprocal (48 x float(1 / 48) is a hair over 1) stays whole.
    OutputSize whole = saveMenuSize(64, 48, {}, true, {0, 0, 64 * double(float(1.0 / 64)), 48 * double(float(1.0 / 48))}, 4);
    EXPECT_EQ(whole.width, 64);
    EXPECT_EQ(whole.height, 48);

    OutputSize render = renderSizeForSave(600, 400, false, {}, 1200, 800);
    EXPECT_EQ(render.width, 600);
    EXPECT_EQ(render.height, 400);
    render = renderSizeForSave(400, 600, false, {}, 1200, 800);  // picked portrait, rendered like the document
    EXPECT_EQ(render.width, 600);
    EXPECT_EQ(render.height, 400);
    render = renderSizeForSave(300, 240, true, {0, 0, 0.5, 0.6}, 1200, 800);
    EXPECT_EQ(render.width, 600);
    EXPECT_EQ(render.height, 400);

    EditorImage img = traced(10, 10);
    EditorImage cut = cropToFractions(img, {0.2, 0.1, 0.6, 0.5});
    EXPECT_EQ(cut.width, 6);
    EXPECT_EQ(cut.height, 5);
    EXPECT_EQ(red(cut, 0, 0), red(img, 2, 1));
    EditorImage edge = cropToFractions(img, {0.75, 0.75, 0.5, 0.5});  // reaches past the corner: clipped
    EXPECT_EQ(edge.width, 2);
    EXPECT_EQ(edge.height, 2);
    EXPECT_THROW(cropToFractions(img, {1.0, 0, 0.5, 0.5}), std::invalid_argument);
}

// The size offered, the size rendered and the size cut out agree: what the person picks is what is saved.
// The fractions are kept as the crop tool keeps them, a side times the single-precision reciprocal of the
// whole, so a whole side of 1014 or 759 comes back a hair over 1.
TEST(FinalEdit, TheSavedCropIsTheSizeOffered) {
    auto fraction = [](double part, double whole) { return part * double(float(1.0 / whole)); };
    const struct {
        const char* name;
        int32_t width, height;
        double x, y, w, h;  // the crop in pixels of the document
        int32_t cropType;
    } cases[] = {
        {"the whole picture", 1014, 759, 0, 0, 1014, 759, 4},
        {"16:9, centred", 1014, 759, 0, 94.5, 1014, 570, 3},
        {"square, centred", 1014, 759, 127.5, 0, 759, 759, 0},
        {"free, at the far corner", 1013, 758, 13, 58, 1000, 700, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CropRect crop{fraction(c.x, c.width), fraction(c.y, c.height), fraction(c.w, c.width), fraction(c.h, c.height)};
        const OutputSize offered = saveMenuSize(c.width, c.height, {}, true, crop, c.cropType);
        EXPECT_EQ(offered.width, int32_t(c.w));
        EXPECT_EQ(offered.height, int32_t(c.h));
        const OutputSize render = renderSizeForSave(offered.width, offered.height, true, crop, c.width, c.height);
        const EditorImage cut = cropToFractions(traced(render.width, render.height), crop);
        EXPECT_EQ(cut.width, offered.width);
        EXPECT_EQ(cut.height, offered.height);
    }
}

}  // namespace
