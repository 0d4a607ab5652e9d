/*
 * Checks the helpers behind alignment. alignmentArguments gives a maximum shift of a tenth of each
 * side rounded down (1024 gives 102, 768 gives 76, 682 gives 68) and raises a thread count of 0 to
 * 1. The progress text truncates rather than rounds (0.999 shows 99%), and middlePhotoIndex
 * returns the count halved (1 gives 0, 4 gives 2).
 */
#include <gtest/gtest.h>

#include "app/Alignment.h"

namespace {

TEST(Alignment, CallArgumentsFollowTheSetSize) {
    app::SourceSet set;
    set.width = 1024;
    set.height = 768;
    set.numImages = 3;
    app::AlignmentArguments a = app::alignmentArguments(8, set);
    EXPECT_EQ(a.threadCount, 8);
    EXPECT_EQ(a.maxShiftX, 102);
    EXPECT_EQ(a.maxShiftY, 76);
    EXPECT_EQ(a.model, 1);
    EXPECT_EQ(a.numImages, 3);
    EXPECT_EQ(a.width, 1024);
    EXPECT_EQ(a.height, 768);
    EXPECT_EQ(a.samplesPerPixel, 3);
    EXPECT_EQ(a.bitsPerSample, 8);
    set.width = 1024;
    set.height = 682;
    EXPECT_EQ(app::alignmentArguments(0, set).maxShiftY, 68);
    EXPECT_EQ(app::alignmentArguments(0, set).threadCount, 1);
}

TEST(Alignment, ProgressTextAndMiddlePhoto) {
    EXPECT_EQ(app::alignmentProgressMessage(0.999f), "Aligning source images: 99%");
    EXPECT_EQ(app::alignmentProgressMessage(0.5f), "Aligning source images: 50%");
    EXPECT_EQ(app::alignmentProgressMessage(1.0f), "Aligning source images: 100%");
    EXPECT_EQ(app::middlePhotoIndex(1), 0);
    EXPECT_EQ(app::middlePhotoIndex(3), 1);
    EXPECT_EQ(app::middlePhotoIndex(4), 2);
}

}  // namespace
