#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "app/Alignment.h"

namespace {

TEST(AlignPhotos, EngineFailureRaisesCorvantineException) {
    app::SourceSet empty;
    empty.numImages = 2;
    empty.bytes.resize(16);
    try {
        app::alignPhotos(empty, 1, nullptr);
        FAIL() << "an empty set aligned";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "CorvantineException");
        EXPECT_EQ(e.reason().rfind("Alignment failed with error code -", 0), 0u) << e.reason();
    }
    EXPECT_EQ(empty.width, 0);
}

}  // namespace
