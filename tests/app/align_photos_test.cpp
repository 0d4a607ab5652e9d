/*
 * Runs app::alignPhotos on a real bracket and on an empty set. shakenBracket takes three stills of
 * a generated scene at one exposure, passing the loop index as takeStill's third argument, and
 * packs them at 320 wide. Alignment must crop that set in place to a little under 320 x 240
 * without changing its byte count and report its texts through a callback guarded here by a mutex.
 * An engine failure must raise a named exception carrying a negative error code and leave the
 * width at 0.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Foundation/NSException.h"
#include "app/Alignment.h"
#include "device/VirtualCamera.h"

namespace {

// Three shaken shots of the built-in scene at one exposure, packed at 320 x 240.
app::SourceSet shakenBracket() {
    device::RadianceMap scene = device::makeInteriorScene(400, 300);
    device::VirtualCamera camera;
    std::vector<device::Still> stills;
    for (int i = 0; i < 3; ++i) stills.push_back(camera.takeStill(scene, {1.0 / 250, 100}, i));
    std::vector<app::StillPixels> views;
    for (const device::Still& s : stills) views.push_back({s.rgb.data(), s.width, s.height, s.width * 3, 3});
    return app::packSourceSet(views, 320);
}

TEST(AlignPhotos, AlignsInPlaceAndReportsTheWorkflowTexts) {
    app::SourceSet set = shakenBracket();
    // Recorded to check that cropping changes the dimensions but not the size of the pixel buffer.
    const size_t bytes = set.bytes.size();
    std::mutex m;
    std::vector<std::string> texts;
    app::alignPhotos(set, 2, [&](const std::string& t) {
        std::lock_guard<std::mutex> lock(m);
        texts.push_back(t);
    });
    EXPECT_GT(set.width, 280);
    EXPECT_LE(set.width, 320);
    EXPECT_GT(set.height, 200);
    EXPECT_LE(set.height, 240);
    EXPECT_EQ(set.bytes.size(), bytes);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "Aligning photos");
    EXPECT_EQ(texts[1].rfind("Aligning source images: ", 0), 0u);
}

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
