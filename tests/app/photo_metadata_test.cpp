/*
 * Checks recordAlignedSize. It writes an aligned width and height into each photo's EXIF and
 * returns a new top-level record per photo, while sharing the EXIF sub-dictionary with the input.
 */
#include <gtest/gtest.h>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "app/PhotoMetadata.h"

namespace {

TEST(PhotoMetadata, AlignedSizeIsRecordedInEveryPhotoAndSharedWithTheOriginals) {
    std::vector<std::shared_ptr<NSDictionary>> metadata;
    for (int i = 0; i < 3; ++i)
        metadata.push_back(NSDictionary::with(
            {{"Orientation", 6},
             {"{Exif}", NSDictionary::with({{"PixelXDimension", 1024}, {"PixelYDimension", 768},
                                            {"ExposureTime", 0.01 * (i + 1)}})}}));
    // A record without EXIF must come back without one, not with an EXIF holding only the size.
    metadata.push_back(NSDictionary::with({{"Orientation", 1}}));  // a photo without EXIF

    // The three 1024 x 768 records become 1000 x 700; the other EXIF values, such as each exposure
    // time, pass through.
    auto updated = app::recordAlignedSize(metadata, 1000, 700);
    ASSERT_EQ(updated.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(updated[i].get(), metadata[i].get());  // a new record per photo
        EXPECT_EQ((*updated[i])["Orientation"].intValue(), 6);
        EXPECT_EQ((*updated[i])["{Exif}"]["PixelXDimension"].intValue(), 1000);
        EXPECT_EQ((*updated[i])["{Exif}"]["PixelYDimension"].intValue(), 700);
        EXPECT_DOUBLE_EQ((*updated[i])["{Exif}"]["ExposureTime"].doubleValue(), 0.01 * (i + 1));
        EXPECT_EQ((*metadata[i])["{Exif}"]["PixelXDimension"].intValue(), 1000);  // same sub-dictionary
    }
    EXPECT_FALSE((*updated[3])["{Exif}"]);
    EXPECT_EQ((*updated[3])["Orientation"].intValue(), 1);
}

}  // namespace
