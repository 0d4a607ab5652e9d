/*
 * Tests SavedCapture, which writes a capture's shown photo and its source photos to the
 * saved-sessions album and keeps each URL list, keyed by the first URL, in user defaults. Tests
 * store sets through store() or storedSet(), rebuild an ImageDocument from a URL list with
 * restore(), and prune sets whose photos are gone with reconcile(). Each helper waits on the main
 * loop for its completion. The fixture resets the sandbox, the defaults and the library before
 * each test and clears the reconcile observer after it.
 */
#include <gtest/gtest.h>

#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/Sandbox.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "app/CustomPhotoAlbum.h"
#include "app/SavedCapture.h"
#include "capture_fixtures.h"
#include "device/FolderPhotoLibrary.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

using device::FolderPhotoLibrary;
using capture_fixtures::capture;
using capture_fixtures::sample;
using capture_fixtures::shownPhoto;

double exposureOf(const std::shared_ptr<NSDictionary>& metadata) {
    // Reads ExposureTime from the EXIF sub-dictionary, or gives -1 when there is no metadata at
    // all.
    return metadata ? metadata->objectForKey("{Exif}").dictionary()->objectForKey("ExposureTime").doubleValue() : -1;
}

class SavedCaptures : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        vb::Sandbox::setRoot(dir.path());
        NSUserDefaults::resetStandardUserDefaults();
        lib().reset();
        lib().setRoot(dir.file("PhotoLibrary"));
    }
    void TearDown() override {
        runUntilIdle();
        // The observer is set through a class-level call, so it is cleared before another test's
        // reconcile could fire it.
        SavedCapture::setReconcileReadObserver(nullptr);
        lib().reset();
        NSUserDefaults::resetStandardUserDefaults();
    }
    static FolderPhotoLibrary& lib() { return FolderPhotoLibrary::shared(); }

    std::shared_ptr<NSError> store(const std::shared_ptr<ImageDocument>& doc) {
        std::atomic<bool> done{false};
        std::shared_ptr<NSError> error;
        SavedCapture::storePhotoSetWithImageDocument(doc, kCGImageAlphaPremultipliedLast, shownPhoto(),
                                                     [&](std::shared_ptr<NSError> e) {
                                                         error = e;
                                                         done = true;
                                                     });
        EXPECT_TRUE(runUntil([&] { return done.load(); }, 30));
        return error;
    }
    std::shared_ptr<NSError> restore(const std::shared_ptr<ImageDocument>& doc, const std::vector<std::string>& urls) {
        std::atomic<bool> done{false};
        std::shared_ptr<NSError> error;
        SavedCapture::initImageDocument(doc, urls, [&](std::shared_ptr<NSError> e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done.load(); }, 30));
        return error;
    }
    void reconcile() {
        std::atomic<bool> done{false};
        SavedCapture::syncSavedCapturesWithCompletionBlock([&] { done = true; });
        EXPECT_TRUE(runUntil([&] { return done.load(); }, 30));
    }
    // Finds the new set by comparing the records before and after the store, taking the one key
    // that was absent before. The lookup then returns that key's list.
    std::vector<std::string> storedSet(const std::shared_ptr<ImageDocument>& doc) {
        const auto before = SavedCapture::getSetDict();
        EXPECT_FALSE(store(doc));
        const auto after = SavedCapture::getSetDict();
        for (const auto& [key, list] : *after)
            if (!before->objectForKey(key)) return *SavedCapture::photoSetURLsContainingURL(key);
        ADD_FAILURE() << "no set recorded";
        return {};
    }
    size_t albumAssets() {
        for (const auto& a : lib().albums())
            if (a.name == kSavedSessionsAlbum) return lib().assetsInAlbum(a.id).size();
        return 0;
    }

    vb::test::TempDir dir;
};

TEST_F(SavedCaptures, AStoreRecordsTheShownPhotoFirstThenEachSourceAndLooksUpByAnyOfThem) {
    vb::LogCapture log;
    // Three 24 x 16 sources give four URLs: the shown photo first, then one per source.
    const auto urls = storedSet(capture(3, 24, 16, 0));
    ASSERT_EQ(urls.size(), 4u);
    const auto sets = SavedCapture::getSetDict();
    EXPECT_EQ(sets->count(), 1u);
    // The set is keyed by the shown photo's URL.
    EXPECT_TRUE(sets->objectForKey(urls[0]).array());
    EXPECT_EQ(albumAssets(), 4u);
    EXPECT_TRUE(SavedCapture::hasSavedCaptures());
    // Any one URL of the set returns the whole list.
    for (const auto& u : urls) EXPECT_EQ(SavedCapture::photoSetURLsContainingURL(u), urls) << u;
    EXPECT_FALSE(SavedCapture::photoSetURLsContainingURL("assets-library://asset/asset.JPG?id=nothing&ext=JPG"));
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FIRST URL=" + urls[0] + "\n"), lines.end());

    // Deleting by the key leaves no sets.
    SavedCapture::deletePhotoSetContainingURL(urls[0]);
    EXPECT_FALSE(SavedCapture::hasSavedCaptures());
}

TEST_F(SavedCaptures, ARestoreRebuildsTheSourceSetWithTheMiddleMetadata) {
    // The middle source is index n / 2 by integer division, 1 for three sources and 2 for four.
    // Its exposure is expected back as 1 / (n / 2 + 2), so 1/3 s and 1/4 s.
    struct Case {
        const char* what;
        int32_t n, w, h;
        NSInteger orientation, restoredOrientation;
    } cases[] = {
        {"three sources: source 1 is saved with", 3, 24, 16, 0, 0},
        {"four sources: source 2 is saved with", 4, 24, 16, 3, 3},
        {"a portrait set, rebuilt whole", 3, 16, 40, 0, 0},
        {"a mirrored source comes back up", 3, 24, 16, UIImageOrientationUpMirrored, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto urls = storedSet(capture(c.n, c.w, c.h, c.orientation));
        // Each restore gets a new document, so no state carries between cases.
        auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/restored.img"));
        ASSERT_FALSE(restore(doc, urls));
        EXPECT_TRUE(doc->restoredFromSavedSet());
        EXPECT_TRUE(doc->takenWithCamera());
        // A restored document has no image URL of its own.
        EXPECT_FALSE(doc->imageURL());
        ASSERT_EQ(doc->numImages(), c.n);
        ASSERT_EQ(doc->width(), c.w);
        ASSERT_EQ(doc->height(), c.h);
        // A mirrored orientation is restored as 0.
        EXPECT_EQ(doc->orientation(), c.restoredOrientation);
        EXPECT_EQ(doc->takenPhotos().size(), static_cast<size_t>(c.n));
        EXPECT_DOUBLE_EQ(exposureOf(doc->metadataToSave()), 1.0 / (c.n / 2 + 2));
        // The buffer holds the n sources back to back at 3 bytes per pixel with no padding: 3 x 24
        // x 16 x 3 = 3456 bytes in the first case.
        ASSERT_EQ(doc->bigBuffer()->length(), static_cast<NSUInteger>(c.n) * c.w * c.h * 3);
        int worst = 0;
        for (int32_t i = 0; i < c.n; ++i)
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; ++x)
                    for (int32_t ch = 0; ch < 3; ++ch) {
                        // Byte index for photo i, row y, column x and channel ch; the size_t cast
                        // keeps the product from being computed in int.
                        const uint8_t got = doc->bigBuffer()->bytes()[((static_cast<std::size_t>(i) * c.h + y) * c.w + x) * 3 + ch];
                        worst = std::max(worst, std::abs(got - sample(i, x, y, ch, c.w, c.h)));
                    }
        EXPECT_LE(worst, 12) << "every pixel of every photo comes back (JPEG at 0.95)";
    }
}

TEST_F(SavedCaptures, AReconcileForgetsOnlyTheSetThatLostAPhoto) {
    const auto a = storedSet(capture(3, 24, 16, 0));
    const auto b = storedSet(capture(3, 24, 16, 0));
    // Deleting one source file makes set a incomplete while set b stays whole.
    ASSERT_TRUE(lib().deleteImageFile(ALAssetIdFromURL(NSURL::URLWithString(a[2]))));
    reconcile();
    const auto sets = SavedCapture::getSetDict();
    EXPECT_FALSE(sets->objectForKey(a[0]));
    EXPECT_TRUE(sets->objectForKey(b[0]));
    // Only b's record remains.
    EXPECT_EQ(sets->count(), 1u);
}

TEST_F(SavedCaptures, RefusedAccessOrAFailedLookupKeepsTheRecords) {
    // A lookup that fails (as one whose library file cannot be opened for want of a descriptor does) says
    // nothing of whether the photo is there.
    const struct {
        const char* what;
        device::LibraryFaults faults;
    } cases[] = {
        {"refused access", {true, 0, 0}},
        {"lookups that fail", {false, 0, 100}},
    };
    // Each case injects the faults, reconciles, clears the faults, and checks the records are
    // unchanged. A hundred failing lookups is more than the four URLs of the set need.
    const auto a = storedSet(capture(3, 24, 16, 0));
    const auto before = SavedCapture::getSetDict();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lib().setFaults(c.faults);
        reconcile();
        lib().setFaults({});
        EXPECT_TRUE(SavedCapture::getSetDict()->isEqual(*before));
        // Once the library answers again, the set opens again.
        auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/restored.img"));
        // With the faults cleared the restore succeeds, so the kept record still names photos that
        // load.
        EXPECT_FALSE(restore(doc, a));
    }
}

TEST_F(SavedCaptures, AStoreDuringAReconcileKeepsBoth) {
    const auto gone = storedSet(capture(3, 24, 16, 0));
    // The gone set loses its second photo before the reconcile.
    ASSERT_TRUE(lib().deleteImageFile(ALAssetIdFromURL(NSURL::URLWithString(gone[1]))));
    const auto kept = storedSet(capture(3, 24, 16, 0));
    // The reconcile has read the records when this set is recorded; its write must not undo it.
    const std::vector<std::string> late = {kept[1], kept[2]};
    // The observer runs once the reconcile has read the records and stores a new set under
    // kept[1]. The reconcile must then remove gone without overwriting that new key.
    SavedCapture::setReconcileReadObserver([&] { SavedCapture::storePhotoSetURLsWithKey(late[0], late); });
    reconcile();
    const auto sets = SavedCapture::getSetDict();
    EXPECT_FALSE(sets->objectForKey(gone[0]));
    EXPECT_TRUE(sets->objectForKey(kept[0]));
    EXPECT_TRUE(sets->objectForKey(late[0]));
}

TEST_F(SavedCaptures, BadRecordsAreSkippedOrForgottenWithoutACrash) {
    // A string where the set dictionary belongs is read back as an empty dictionary.
    NSUserDefaults::standardUserDefaults()->setObject("not a dictionary", kSavedSetsKey);
    EXPECT_EQ(SavedCapture::getSetDict()->count(), 0u);
    EXPECT_FALSE(SavedCapture::hasSavedCaptures());

    const auto good = storedSet(capture(3, 24, 16, 0));
    auto sets = SavedCapture::getSetDict();
    // Bad entries sit beside the good set: a list with a non-string item, a list with a bad id,
    // and a value that is not a list.
    sets->setObject(NSArray::with({Value(7), Value(good[1])}), "numbers");
    sets->setObject(NSArray::with({Value("assets-library://asset/asset.JPG?id=../../etc/passwd&ext=JPG")}), "bad id");
    sets->setObject("a string, not a list", "not a list");
    SavedCapture::setSetDict(sets);
    // Lookups skip what is not a string; the first set holding the URL answers.
    EXPECT_EQ(SavedCapture::photoSetURLsContainingURL("numbers"), (std::vector<std::string>{good[1]}));
    reconcile();
    const auto after = SavedCapture::getSetDict();
    // The reconcile drops all three bad entries and keeps the good set.
    EXPECT_EQ(after->count(), 1u);
    EXPECT_TRUE(after->objectForKey(good[0]));
}

TEST_F(SavedCaptures, AFailedWriteRecordsNothingAndReportsItsError) {
    struct Case {
        const char* what;
        const char* failAfterLine;  // the write after this log line fails; null: the first write
        size_t assetsAfter;
    } cases[] = {
        {"the shown photo", nullptr, 0},
        {"a source photo", "FIRST URL=", 3},
    };
    // Each case empties the library and arranges a write fault, either at once or after the log
    // line that follows the shown photo's save. The store must then fail with a write error and
    // record no set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& a : lib().assets()) lib().removeAsset(a.id);
        if (!c.failAfterLine) lib().setFaults({false, 1, 0});
        vb::LogSink previous = vb::setLogSink([&](const std::string& line) {
            // rfind(prefix, 0) == 0 tests that the line starts with the prefix; the fault is set
            // from inside the logging call, before the next write.
            if (c.failAfterLine && line.rfind(c.failAfterLine, 0) == 0) lib().setFaults({false, 1, 0});
        });
        auto error = store(capture(3, 24, 16, 0));
        // The previous sink is put back so later logging is unaffected.
        vb::setLogSink(previous);
        lib().setFaults({});
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ALAssetsLibraryWriteFailedError);
        EXPECT_FALSE(SavedCapture::hasSavedCaptures());
        // Photos written before the fault stay in the library even though no set is recorded.
        EXPECT_EQ(lib().assets().size(), c.assetsAfter);
    }
}

TEST_F(SavedCaptures, ARestoreThatCannotLoadAPhotoSaysSoAndLeavesTheDocument) {
    const auto urls = storedSet(capture(3, 24, 16, 0));
    // urls[3] is the last source; its file is deleted.
    ASSERT_TRUE(lib().deleteImageFile(ALAssetIdFromURL(NSURL::URLWithString(urls[3]))));
    const std::vector<std::vector<std::string>> lists = {
        urls,                                                              // a deleted photo
        {urls[0], urls[1], "assets-library://asset/asset.JPG?id=zz&ext=JPG"},  // a bad id
        {urls[0]},                                                         // no source photo at all
    };
    for (const auto& list : lists) {
        auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/restored.img"));
        auto error = restore(doc, list);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "Corvantine");
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->localizedDescription(), "Unable to load image");
        // A failed restore leaves the document empty, with no images and no buffer.
        EXPECT_EQ(doc->numImages(), 0);
        EXPECT_FALSE(doc->bigBuffer());
    }
}

TEST_F(SavedCaptures, RawBytesGoIntoDocumentsUnderAPlainNameOnly) {
    // The first Documents path for the user domain; a plain name lands directly in it.
    const std::string documents = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0];
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(SavedCapture::writeNSDataWithPointer(bytes, sizeof bytes, "dump.bin"));
    EXPECT_EQ(std::filesystem::file_size(documents + "/dump.bin"), 3u);
    // Names with a separator, the dot entries and the empty name are all refused.
    for (const char* name : {"../escape.bin", "sub/dump.bin", "..", ".", ""})
        EXPECT_FALSE(SavedCapture::writeNSDataWithPointer(bytes, sizeof bytes, name)) << name;
    // Nothing is written outside Documents.
    EXPECT_FALSE(std::filesystem::exists(documents + "/../escape.bin"));
}

}  // namespace
