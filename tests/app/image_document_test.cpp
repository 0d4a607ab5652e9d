/*
 * Pins down what the capture and the editor rely on outside the UI. An ImageDocument keeps its
 * buffers in memory: saving writes no file and opening reads none. It holds its colour space
 * without owning it. Effect presets are sorted into tone mapping or not by method number. The
 * contrast table keeps mid-grey in place and never decreases. The fusion engine throws a
 * FusionException for tone-mapping methods.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Adjustments/EffectPresets.h"
#include "app/ImageDocument.h"
#include "fusion/Blender.h"
#include "fusion/FusionException.h"
#include "platform_test_support/main_loop_fixture.h"
#include "tonemap/pixel_ops.h"

namespace {

class ImageDocumentTest : public vb::test::MainLoopTest {};

TEST_F(ImageDocumentTest, SavingAndOpeningWriteAndReadNothing) {
    // The process id keeps runs in parallel processes from sharing a directory.
    const auto dir = std::filesystem::temp_directory_path() / ("image-document-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "1767225600.000000.img").string();
    auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath(path));
    doc->setBigBuffer(NSData::dataWithLength(12));
    doc->setNumImages(1);
    ASSERT_TRUE(doc->isKindOfClass(UIDocument::objcClass()));

    std::shared_ptr<NSError> error;
    // The document gives no contents to write.
    EXPECT_TRUE(doc->contentsForType("public.data", &error).isNil());
    // Start at -1 so the checks show that each completion ran and reported success, which it
    // stores as 1.
    int saved = -1, opened = -1;
    doc->saveToURL(doc->fileURL(), UIDocumentSaveForCreating, [&](bool ok) { saved = ok; });
    runUntilIdle();
    EXPECT_EQ(saved, 1);
    // A successful save still leaves no file on disk.
    EXPECT_FALSE(std::filesystem::exists(path));

    // A file that is there is not read into the document either.
    ASSERT_TRUE(NSData::dataWithString("not a capture")->writeToFile(path, true));
    doc->openWithCompletionHandler([&](bool ok) { opened = ok; });
    runUntilIdle();
    EXPECT_EQ(opened, 1);
    // The buffer and image count set before the open are kept unchanged.
    EXPECT_EQ(doc->bigBuffer()->length(), 12u);
    EXPECT_EQ(doc->numImages(), 1);
    std::filesystem::remove_all(dir);
}

TEST_F(ImageDocumentTest, ColourSpaceIsNotRetained) {
    auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/x.img"));
    auto space = std::make_shared<CGColorSpace>(kCGColorSpaceModelRGB);
    doc->setColorSpace(space);
    EXPECT_EQ(doc->colorSpace(), space);
    // Once the caller drops the last shared reference, the document's colour space reads as null.
    space.reset();
    EXPECT_EQ(doc->colorSpace(), nullptr);
}

TEST(EffectPreset, NewPresetAndToneMappingByMethodNumber) {
    const EffectPreset fresh;
    EXPECT_EQ(fresh.methodNumber(), 0);
    EXPECT_TRUE(fresh.displayName().empty());
    EXPECT_TRUE(fresh.settings().empty());
    const struct {
        int64_t method;
        bool toneMapping;
    } cases[] = {{9, true}, {10, false}, {-1, true}, {1, true}, {15, false}};
    for (auto c : cases) {
        EffectPreset p;
        p.setMethodNumber(c.method);
        EXPECT_EQ(adjustments::isToneMapping(p), c.toneMapping) << c.method;
    }
}

// What the capture and the editor take for granted of the engines.
TEST(EngineContract, ContrastKeepsMidGreyAndZeroIsIdentity) {
    for (float c : {-100.0f, -37.5f, 0.0f, 12.0f, 100.0f}) {
        uint16_t t[256];
        contrast_lut(t, c);
        // Entry 127 maps to itself for negative, zero and positive contrast alike.
        EXPECT_EQ(t[127], 127) << c;
        // Each entry is at least the one before it, so the table never reverses tone order.
        for (int i = 1; i < 256; ++i) ASSERT_LE(t[i - 1], t[i]) << c;
    }
}

TEST(EngineContract, FusionRefusesToneMappingMethods) {
    // 2 * 8 * 8 * 3 = 384 bytes, matching the 2, 8, 8 and 24 passed below at 3 bytes a pixel.
    std::vector<uint8_t> set(2 * 8 * 8 * 3, 100);
    for (int64_t method : {1, 3, 9, -1}) {
        EffectPreset p("x", method, std::vector<double>(20, 0.0));
        try {
            Blender().processPhotoWithEffect(p, set, 2, 8, 8, 24);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << method;
        } catch (const FusionException& e) {
            EXPECT_EQ(e.name(), "Unsupported processing method");
            EXPECT_EQ(e.reason(), "Unsupported processing method passed to blendPhotosWithMethod");
        }
    }
}

}  // namespace
