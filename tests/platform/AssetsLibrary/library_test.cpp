/*
 * Tests the AssetsLibrary calls on top of a folder-backed photo library. Each test points the
 * shared FolderPhotoLibrary at a fresh temp folder, then writes, looks up and enumerates through
 * ALAssetsLibrary while the fixture's main loop runs. The helpers start a call, spin the main loop
 * until an Answer records arrival, then check which thread ran the callback. Faults set through
 * setFaults drive the error paths. TearDown drains pending callbacks before resetting the shared
 * library, so no test's state reaches the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "AssetsLibrary/AssetsLibrary.h"
#include "Foundation/NSThread.h"
#include "ImageIO/ImageIO.h"
#include "UIKit/UISavedPhotosAlbum.h"
#include "UIKit/UIScreen.h"
#include "device/FolderPhotoLibrary.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/descriptors_taken.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using device::FolderPhotoLibrary;

// A 64 x 48 photo: left half red, right half blue, so a turn or a mirror shows.
CGImageRef photo(size_t w = 64, size_t h = 48) {
    // Fills a tightly laid out RGBA buffer with the stride the image code expects.
    const size_t stride = CGImageRGBAStride(w);
    std::vector<uint8_t> px(stride * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &px[y * stride + x * 4];
            // For w = 64, columns 0 to 31 get red 220 and columns 32 to 63 get blue 220, which the
            // pixel checks after a write rely on.
            p[0] = x < w / 2 ? 220 : 20;
            p[1] = 40;
            p[2] = x < w / 2 ? 20 : 220;
            p[3] = 255;
        }
    return CGImageCreateRGBA(w, h, stride, std::move(px), true);
}

// Encodes the test photo as a one-image JPEG in memory with the given properties; finalizing must
// succeed.
std::shared_ptr<NSData> jpegWith(const std::shared_ptr<NSDictionary>& properties) {
    auto out = NSData::data();
    auto dest = CGImageDestinationCreateWithData(out, "public.jpeg", 1, nullptr);
    CGImageDestinationAddImage(dest, photo(), properties);
    EXPECT_TRUE(CGImageDestinationFinalize(dest));
    return out;
}

// Where and on which thread an answer came.
struct Answer {
    // Atomics because callbacks run on other threads while the test thread polls. onMain starts
    // true, so a callback that never arrives still fails EXPECT_FALSE(onMain).
    std::atomic<bool> done{false}, onLibraryThread{false}, onMain{true};
    void arrive() {
        onLibraryThread = FolderPhotoLibrary::isLibraryThread();
        onMain = NSThread::isMainThread();
        done = true;
    }
};

class Library : public vb::test::MainLoopTest {
protected:
    // The library is a process-wide singleton, so each test clears it and roots it inside this
    // test's own temp folder.
    void SetUp() override {
        vb::Sandbox::setRoot(dir.path());
        FolderPhotoLibrary::shared().reset();
        FolderPhotoLibrary::shared().setRoot(dir.file("PhotoLibrary"));
    }
    // Runs pending work first, because callbacks still queued capture locals of the finished test.
    void TearDown() override {
        runUntilIdle();
        FolderPhotoLibrary::shared().reset();
    }
    // Spins the main loop until the answer is in. A timeout fails here and returns only from this
    // helper.
    void wait(const Answer& a) { ASSERT_TRUE(runUntil([&] { return a.done.load(); })); }

    // Writes a CGImage and returns its asset URL, or null on error; the completion must run on the
    // library thread, never on main.
    std::shared_ptr<NSURL> write(const CGImageRef& image, const std::shared_ptr<NSDictionary>& metadata,
                                 std::shared_ptr<NSError>* errorOut = nullptr) {
        Answer a;
        std::shared_ptr<NSURL> url;
        std::shared_ptr<NSError> error;
        lib->writeImageToSavedPhotosAlbum(image, metadata, [&](std::shared_ptr<NSURL> u, std::shared_ptr<NSError> e) {
            url = u;
            error = e;
            a.arrive();
        });
        wait(a);
        EXPECT_TRUE(a.onLibraryThread);
        EXPECT_FALSE(a.onMain);
        if (errorOut) *errorOut = error;
        return url;
    }
    struct Lookup {
        bool answered = false, failed = false;
        std::shared_ptr<ALAsset> asset;
        std::shared_ptr<NSError> error;
    };
    // Resolves a URL to either the result block (possibly a null asset) or the failure block; both
    // must run on the library thread.
    Lookup lookup(const std::shared_ptr<NSURL>& url) {
        Answer a;
        Lookup out;
        lib->assetForURL(
            url,
            [&](std::shared_ptr<ALAsset> asset) {
                out.asset = asset;
                a.arrive();
            },
            [&](std::shared_ptr<NSError> e) {
                out.failed = true;
                out.error = e;
                a.arrive();
            });
        wait(a);
        EXPECT_TRUE(a.onLibraryThread);
        out.answered = true;
        return out;
    }
    // The names of the groups enumerated, "nil" for the end, or "failed".
    std::vector<std::string> groups(ALAssetsGroupType types, std::vector<std::shared_ptr<ALAssetsGroup>>* out = nullptr) {
        Answer a;
        std::vector<std::string> names;
        std::atomic<bool> offThread{false};
        lib->enumerateGroupsWithTypes(
            types,
            [&](std::shared_ptr<ALAssetsGroup> g, bool*) {
                if (!FolderPhotoLibrary::isLibraryThread()) offThread = true;
                if (!g) {
                    names.push_back("nil");
                    a.arrive();
                    return;
                }
                names.push_back(g->valueForProperty(ALAssetsGroupPropertyName).stringValue());
                if (out) out->push_back(g);
            },
            [&](std::shared_ptr<NSError>) {
                names.push_back("failed");
                a.arrive();
            });
        wait(a);
        EXPECT_FALSE(offThread);
        return names;
    }
    // Returns the new group, or null. The failure flag is set only by the failure block, while a
    // taken name answers through the result block with null.
    std::shared_ptr<ALAssetsGroup> addAlbum(const std::string& name, bool* failed = nullptr) {
        Answer a;
        std::shared_ptr<ALAssetsGroup> group;
        lib->addAssetsGroupAlbumWithName(
            name,
            [&](std::shared_ptr<ALAssetsGroup> g) {
                group = g;
                a.arrive();
            },
            [&](std::shared_ptr<NSError>) {
                if (failed) *failed = true;
                a.arrive();
            });
        wait(a);
        return group;
    }
    // Counts directory entries; an error, such as a missing folder, just stops the count.
    size_t filesIn(const std::string& folder) {
        size_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }

    vb::test::TempDir dir;
    std::shared_ptr<ALAssetsLibrary> lib = ALAssetsLibrary::init();
};

TEST_F(Library, WriteEnumerateAlbumAndLookUpGiveBackPixelsAndMetadata) {
    auto metadata = NSDictionary::with({{kCGImagePropertyOrientation, 6},
                                        {kCGImagePropertyExifDictionary,
                                         NSDictionary::with({{kCGImagePropertyExifExposureTime, 1.0 / 6},
                                                             {kCGImagePropertyExifISOSpeedRatings, NSArray::with({200})},
                                                             {kCGImagePropertyExifApertureValue, 2.275}})}});
    // Orientation 6 is stored as given and later reads back as ALAssetOrientationRight.
    auto url = write(photo(), metadata);
    ASSERT_TRUE(url);
    const std::string id = ALAssetIdFromURL(url);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(url->absoluteString(), "assets-library://asset/asset.JPG?id=" + id + "&ext=JPG");
    metadata->setObject(1, kCGImagePropertyOrientation);  // the library keeps what it was given at the call

    // A fresh library has only the camera roll.
    EXPECT_EQ(groups(ALAssetsGroupAll), (std::vector<std::string>{"Camera Roll", "nil"}));
    auto album = addAlbum("Corvantine Vindlebarr");
    ASSERT_TRUE(album);
    // Type 2 is what the library reports for a user album.
    EXPECT_EQ(album->valueForProperty(ALAssetsGroupPropertyType).integerValue(), 2);
    EXPECT_FALSE(addAlbum("Corvantine Vindlebarr"));  // the name is taken: a null group, no failure
    Lookup found = lookup(url);
    ASSERT_TRUE(found.asset);
    EXPECT_TRUE(album->addAsset(found.asset));

    std::vector<std::shared_ptr<ALAssetsGroup>> listed;
    EXPECT_EQ(groups(ALAssetsGroupAll, &listed), (std::vector<std::string>{"Camera Roll", "Corvantine Vindlebarr", "nil"}));
    EXPECT_EQ(groups(ALAssetsGroupAlbum), (std::vector<std::string>{"Corvantine Vindlebarr", "nil"}));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1]->numberOfAssets(), 1);
    std::vector<NSUInteger> indexes;
    std::shared_ptr<ALAsset> inAlbum;
    listed[1]->enumerateAssetsUsingBlock([&](std::shared_ptr<ALAsset> a, NSUInteger i, bool*) {
        indexes.push_back(i);
        if (a) inAlbum = a;
    });
    // Enumeration ends with index NSNotFound and a null asset after the one real entry at 0.
    EXPECT_EQ(indexes, (std::vector<NSUInteger>{0, static_cast<NSUInteger>(NSNotFound)}));
    ASSERT_TRUE(inAlbum);

    auto rep = lookup(url).asset->defaultRepresentation();
    EXPECT_EQ(rep->url()->absoluteString(), url->absoluteString());
    EXPECT_EQ(rep->orientation(), ALAssetOrientationRight);
    auto stored = rep->metadata();
    EXPECT_EQ((*stored)[kCGImagePropertyOrientation].intValue(), 6);
    EXPECT_EQ((*stored)[kCGImagePropertyExifDictionary][kCGImagePropertyExifExposureTime].doubleValue(), 1.0 / 6);  // exact
    EXPECT_EQ((*stored)[kCGImagePropertyExifDictionary][kCGImagePropertyExifApertureValue].doubleValue(), 2.275);

    // For orientation 6, fullResolutionImage stays 64 × 48 while fullScreenImage is turned to 48 ×
    // 64.
    CGImageRef full = rep->fullResolutionImage();  // as stored, not turned
    ASSERT_TRUE(full);
    EXPECT_EQ(CGImageGetWidth(full), 64u);
    EXPECT_EQ(CGImageGetHeight(full), 48u);
    auto px = CGImageCopyRGBA(full);
    // Byte offsets: pixel 4 of row 0 starts at 16 (its red), pixel 60 at 240, so 242 is its blue.
    EXPECT_NEAR(px[4 * 4 + 0], 220, 12);           // left is red
    EXPECT_NEAR(px[60 * 4 + 2], 220, 12);          // right is blue
    CGImageRef screen = rep->fullScreenImage();    // upright: turned to portrait
    ASSERT_TRUE(screen);
    EXPECT_EQ(CGImageGetWidth(screen), 48u);
    EXPECT_EQ(CGImageGetHeight(screen), 64u);
    CGImageRef thumb = lookup(url).asset->thumbnail();
    ASSERT_TRUE(thumb);
    // The thumbnail is square whatever the photo's shape.
    EXPECT_EQ(CGImageGetWidth(thumb), CGImageGetHeight(thumb));

    // The JPEG itself carries the metadata too (exiv2 rationals: compare with a tolerance).
    auto source = CGImageSourceCreateWithData(NSData::dataWithContentsOfFile(rep->filePath()), nullptr);
    auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    ASSERT_TRUE(props);
    EXPECT_EQ((*props)[kCGImagePropertyOrientation].intValue(), 6);
    EXPECT_NEAR((*props)[kCGImagePropertyExifDictionary][kCGImagePropertyExifExposureTime].doubleValue(), 1.0 / 6, 1e-3);
}

TEST_F(Library, PassedMetadataWinsOverTheBytesOwn) {
    // The JPEG's own metadata, part of which the passed dictionary overrides.
    auto own = NSDictionary::with({{kCGImagePropertyOrientation, 1},
                                   {kCGImagePropertyExifDictionary,
                                    NSDictionary::with({{kCGImagePropertyExifExposureTime, 0.5},
                                                        {kCGImagePropertyExifISOSpeedRatings, NSArray::with({400})}})}});
    auto passed = NSDictionary::with({{kCGImagePropertyOrientation, 8},
                                      {kCGImagePropertyExifDictionary, NSDictionary::with({{kCGImagePropertyExifExposureTime, 1.0 / 6}})}});
    Answer a;
    std::shared_ptr<NSURL> url;
    lib->writeImageDataToSavedPhotosAlbum(jpegWith(own), passed, [&](std::shared_ptr<NSURL> u, std::shared_ptr<NSError>) {
        url = u;
        a.arrive();
    });
    wait(a);
    ASSERT_TRUE(url);
    auto rep = lookup(url).asset->defaultRepresentation();
    // Passed EXIF 8 wins over the bytes' 1 and maps to ALAssetOrientationLeft. The ISO value,
    // present only in the bytes, survives the merge.
    EXPECT_EQ(rep->orientation(), ALAssetOrientationLeft);
    auto m = rep->metadata();
    EXPECT_EQ((*m)[kCGImagePropertyExifDictionary][kCGImagePropertyExifExposureTime].doubleValue(), 1.0 / 6);
    EXPECT_EQ((*m)[kCGImagePropertyExifDictionary][kCGImagePropertyExifISOSpeedRatings][0].intValue(), 400);  // kept
    auto props = CGImageSourceCopyPropertiesAtIndex(
        CGImageSourceCreateWithData(NSData::dataWithContentsOfFile(rep->filePath()), nullptr), 0, nullptr);
    ASSERT_TRUE(props);
    EXPECT_EQ((*props)[kCGImagePropertyOrientation].intValue(), 8);
    EXPECT_NEAR((*props)[kCGImagePropertyExifDictionary][kCGImagePropertyExifExposureTime].doubleValue(), 1.0 / 6, 1e-3);

    // Bytes that are no image: the error callback, nothing stored.
    Answer bad;
    std::shared_ptr<NSError> error;
    lib->writeImageDataToSavedPhotosAlbum(NSData::dataWithString("not a photo"), nullptr,
                                          [&](std::shared_ptr<NSURL>, std::shared_ptr<NSError> e) {
                                              error = e;
                                              bad.arrive();
                                          });
    wait(bad);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ALAssetsLibraryWriteInvalidDataError);
    // The rejected bytes added nothing: only the first write is listed.
    EXPECT_EQ(FolderPhotoLibrary::shared().assets().size(), 1u);
}

TEST_F(Library, ExifOrientationsMapToAssetOrientations) {
    // Indexed by asset orientation: asset 3 pairs with EXIF 6 and asset 2 with EXIF 8, matching
    // what the writes above read back.
    const int exifForAsset[8] = {1, 3, 8, 6, 2, 4, 5, 7};
    for (int asset = 0; asset < 8; ++asset) {
        EXPECT_EQ(FolderPhotoLibrary::assetOrientationFromEXIF(exifForAsset[asset]), asset);
        EXPECT_EQ(FolderPhotoLibrary::exifFromAssetOrientation(asset), exifForAsset[asset]);
    }
    EXPECT_EQ(FolderPhotoLibrary::assetOrientationFromEXIF(0), 0);
    // EXIF values outside 1 to 8 map to asset orientation 0.
    EXPECT_EQ(FolderPhotoLibrary::assetOrientationFromEXIF(9), 0);
    // Written with an orientation: the file is tagged, the pixels stay as given.
    Answer a;
    std::shared_ptr<NSURL> url;
    lib->writeImageToSavedPhotosAlbum(photo(), ALAssetOrientationLeftMirrored, [&](std::shared_ptr<NSURL> u, std::shared_ptr<NSError>) {
        url = u;
        a.arrive();
    });
    wait(a);
    auto rep = lookup(url).asset->defaultRepresentation();
    EXPECT_EQ(rep->orientation(), ALAssetOrientationLeftMirrored);
    // LeftMirrored is stored as EXIF 5, and the stored pixels keep their 64-pixel width.
    EXPECT_EQ((*rep->metadata())[kCGImagePropertyOrientation].intValue(), 5);
    EXPECT_EQ(CGImageGetWidth(rep->fullResolutionImage()), 64u);
}

TEST_F(Library, ADeletedFileGivesANilAsset) {
    auto kept = write(photo(), nullptr);
    auto gone = write(photo(), nullptr);
    // Removes the image file behind the library's back.
    ASSERT_TRUE(FolderPhotoLibrary::shared().deleteImageFile(ALAssetIdFromURL(gone)));
    Lookup l = lookup(gone);
    // A vanished file answers through the result block with a null asset, not the failure block,
    // and drops out of the listing.
    EXPECT_FALSE(l.failed);
    EXPECT_FALSE(l.asset);
    ASSERT_EQ(FolderPhotoLibrary::shared().assets().size(), 1u);
    EXPECT_EQ(FolderPhotoLibrary::shared().assets()[0].id, ALAssetIdFromURL(kept));
}

TEST_F(Library, RefusedAccessFailsEveryCall) {
    auto url = write(photo(), nullptr);
    auto album = addAlbum("Mine");
    // While access is refused, every entry point must fail, including the authorization status.
    FolderPhotoLibrary::shared().setFaults({.accessRefused = true});
    EXPECT_EQ(ALAssetsLibrary::authorizationStatus(), ALAuthorizationStatusDenied);

    std::shared_ptr<NSError> error;
    EXPECT_FALSE(write(photo(), nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ALAssetsLibraryAccessUserDeniedError);
    Lookup l = lookup(url);
    EXPECT_TRUE(l.failed);
    EXPECT_EQ(groups(ALAssetsGroupAll), (std::vector<std::string>{"failed"}));  // no group, no nil end
    bool failed = false;
    EXPECT_FALSE(addAlbum("Other", &failed));
    EXPECT_TRUE(failed);
    // An album made earlier reports no assets, and enumeration never calls the block.
    EXPECT_EQ(album->numberOfAssets(), 0);
    int calls = 0;
    album->enumerateAssetsUsingBlock([&](std::shared_ptr<ALAsset>, NSUInteger, bool*) { ++calls; });
    EXPECT_EQ(calls, 0);

    std::shared_ptr<NSError> saveError;
    bool saved = false;
    // The UIKit save path goes through the same library, reporting the refusal on the main thread.
    UIImageWriteToSavedPhotosAlbum(UIImage::imageWithCGImage(photo()), [&](std::shared_ptr<UIImage>, std::shared_ptr<NSError> e) {
        EXPECT_TRUE(NSThread::isMainThread());
        saveError = e;
        saved = true;
    });
    ASSERT_TRUE(runUntil([&] { return saved; }));
    EXPECT_TRUE(saveError);
    FolderPhotoLibrary::shared().setFaults({});
    // After faults are cleared, only the first photo exists, so the refused write stored nothing.
    EXPECT_EQ(FolderPhotoLibrary::shared().assets().size(), 1u);
}

TEST_F(Library, ABadIdIsRefusedWithoutTouchingAFile) {
    // A sidecar planted where a path-walking id would land must never be read.
    write(photo(), nullptr);
    // A file planted in the temp folder that a traversing id would reach.
    std::ofstream(dir.file("secret.json")) << "{}";
    const char* bad[] = {
        "assets-library://asset/asset.JPG?id=../../secret&ext=JPG",
        "assets-library://asset/asset.JPG?id=..%2F..%2Fsecret&ext=JPG",
        "assets-library://asset/asset.JPG?id=E621E1F8-C36C-495A-93FC-0C247A3E6E5F/../x&ext=JPG",
        "assets-library://asset/asset.JPG?id=E621E1F8-C36C-495A-93FC-0C247A3E6E5&ext=JPG",
        "assets-library://asset/asset.EXE?id=E621E1F8-C36C-495A-93FC-0C247A3E6E5F&ext=EXE",
        "assets-library://asset/asset.JPG?ext=JPG",
        "file:///etc/passwd",
    };
    // An unchanged access count afterwards shows the malformed URLs were rejected before any file
    // was opened.
    const uint64_t before = FolderPhotoLibrary::shared().fileAccessCount();
    for (const char* text : bad) {
        Lookup l = lookup(NSURL::URLWithString(text));
        EXPECT_TRUE(l.failed) << text;
        EXPECT_FALSE(l.asset) << text;
    }
    // A null URL fails the same way.
    Lookup none = lookup(nullptr);
    EXPECT_TRUE(none.failed);
    EXPECT_EQ(FolderPhotoLibrary::shared().fileAccessCount(), before);
    // A well-formed id that names nothing is a nil asset, not a failure.
    Lookup unknown = lookup(ALAssetURLForId("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "JPG"));
    EXPECT_FALSE(unknown.failed);
    EXPECT_FALSE(unknown.asset);
}

TEST_F(Library, AFailedWriteLeavesNothingAndLookupFaultsFail) {
    write(photo(), nullptr);
    const std::string assets = dir.file("PhotoLibrary/Assets");
    const size_t files = filesIn(assets);
    // Each fault count applies to one call: the next write succeeds, and of two lookups only the
    // first fails.
    FolderPhotoLibrary::shared().setFaults({.failWrites = 1, .failLookups = 1});
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(write(photo(), nullptr, &error));
    ASSERT_TRUE(error);
    // The failed write left the asset folder's entry count as it was.
    EXPECT_EQ(filesIn(assets), files);  // no temp file, no half asset
    auto url = write(photo(), nullptr);
    ASSERT_TRUE(url);
    EXPECT_TRUE(lookup(url).failed);
    EXPECT_TRUE(lookup(url).asset);
}

TEST_F(Library, GarbageSidecarsAndImagesAreSkippedWithAReason) {
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(ALAssetIdFromURL(write(photo(), nullptr)));
    const std::string assets = dir.file("PhotoLibrary/Assets/");
    // A corrupt sidecar, a corrupt image and a sidecar with no image: each must be skipped and
    // named in the log, leaving only the third photo.
    std::ofstream(assets + ids[0] + ".json") << "{garbage";
    std::ofstream(assets + ids[1] + ".JPG") << "not an image";
    std::ofstream(assets + "notes.json") << "{}";
    vb::LogCapture log;
    auto listed = FolderPhotoLibrary::shared().assets();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, ids[2]);
    EXPECT_TRUE(log.contains(ids[0]));
    EXPECT_TRUE(log.contains(ids[1]));
    EXPECT_TRUE(log.contains("notes.json"));
}

TEST_F(Library, AFileThatCannotBeOpenedIsAnErrorWithItsReasonNeverAMissingAsset) {
    auto url = write(photo(), nullptr);
    ASSERT_TRUE(url);
    ASSERT_TRUE(addAlbum("Trips"));
    auto& folder = FolderPhotoLibrary::shared();
    // Each call answers with the words of its error (the failure block's, the write completion's, the throw's).
    auto failureWords = [&](const std::function<void(std::function<void(std::shared_ptr<NSError>)>)>& call) {
        Answer a;
        std::string words = "answered without an error";
        call([&](std::shared_ptr<NSError> e) {
            if (e) words = e->localizedDescription();
            a.arrive();
        });
        wait(a);
        return words;
    };
    // Direct folder reads must throw LibraryReadError; returning normally yields words that fail
    // the check.
    auto thrownWords = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const device::LibraryReadError& e) {
            return std::string(e.what());
        }
        return std::string("read as empty");
    };
    const struct {
        const char* what;
        std::function<std::string()> words;
    } cases[] = {
        {"a lookup", [&] { return failureWords([&](auto failed) {
             // A lookup answered with any asset, even null, counts as no error here.
             lib->assetForURL(url, [failed](std::shared_ptr<ALAsset>) { failed(nullptr); }, failed); }); }},
        {"the albums' enumeration", [&] { return failureWords([&](auto failed) {
             lib->enumerateGroupsWithTypes(ALAssetsGroupAlbum, [failed](std::shared_ptr<ALAssetsGroup> g, bool*) {
                 if (!g) failed(nullptr); }, failed); }); }},
        {"a count inside the enumeration", [&] { return failureWords([&](auto failed) {
             lib->enumerateGroupsWithTypes(ALAssetsGroupSavedPhotos, [failed](std::shared_ptr<ALAssetsGroup> g, bool*) {
                 if (g) g->numberOfAssets(); else failed(nullptr); }, failed); }); }},
        {"a new album", [&] { return failureWords([&](auto failed) {
             lib->addAssetsGroupAlbumWithName("Garden", [failed](std::shared_ptr<ALAssetsGroup>) { failed(nullptr); }, failed); }); }},
        {"a write", [&] { return failureWords([&](auto failed) {
             lib->writeImageToSavedPhotosAlbum(photo(), nullptr, [failed](std::shared_ptr<NSURL>, std::shared_ptr<NSError> e) { failed(e); }); }); }},
        {"the folder's assets", [&] { return thrownWords([&] { folder.assets(); }); }},
        {"the folder's albums", [&] { return thrownWords([&] { folder.albums(); }); }},
        {"the folder's asset", [&] { return thrownWords([&] { folder.asset(ALAssetIdFromURL(url)); }); }},
    };
    for (const auto& c : cases) {
        std::string words;
        {
            // Takes every free file descriptor for the scope of one case. If that cannot be done
            // the test is skipped; the scope's end hands them back before checking.
            vb::test::DescriptorsTaken taken;
            if (!taken.exhausted()) GTEST_SKIP() << taken.whyNot();
            words = c.words();
        }
        // Each failure must carry the EMFILE reason, so running out of descriptors is never
        // mistaken for a missing asset.
        EXPECT_NE(words.find(std::strerror(EMFILE)), std::string::npos) << c.what << ": " << words;
    }
    // Nothing was taken for absent and written over: the photo and the album are still there.
    EXPECT_EQ(folder.assets().size(), 1u);
    ASSERT_EQ(folder.albums().size(), 1u);
    EXPECT_EQ(folder.albums()[0].name, "Trips");
}

TEST_F(Library, ACallerBlockedOnASemaphoreIsAnswered) {
    auto url = write(photo(), nullptr);
    // The main thread itself waits: the answer must come from elsewhere.
    auto sem = dispatch_semaphore_create(0);
    std::shared_ptr<ALAsset> found;
    lib->assetForURL(url, [&](std::shared_ptr<ALAsset> a) { found = a; dispatch_semaphore_signal(sem); },
                     [&](std::shared_ptr<NSError>) { dispatch_semaphore_signal(sem); });
    EXPECT_EQ(dispatch_semaphore_wait(sem, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC)), 0);
    EXPECT_TRUE(found);
    // So does a worker waiting on a group for every group of the enumeration.
    auto group = dispatch_group_create();
    std::atomic<int> seen{0};
    std::atomic<bool> finished{false};
    // A worker blocks on a dispatch group until the null end of the enumeration; the main loop
    // keeps running meanwhile.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        dispatch_group_enter(group);
        lib->enumerateGroupsWithTypes(ALAssetsGroupAll, [&](std::shared_ptr<ALAssetsGroup> g, bool*) {
            ++seen;
            if (!g) dispatch_group_leave(group);
        }, nullptr);
        dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
        finished = true;
    });
    ASSERT_TRUE(runUntil([&] { return finished.load(); }));
    // Two calls: the camera roll, then the null end, since this test made no album.
    EXPECT_EQ(seen, 2);
}

TEST_F(Library, SavedPhotosAlbumWritesIntoTheLibrary) {
    bool done = false;
    std::shared_ptr<NSError> error;
    // The completion runs on the main thread with the saved image, and exactly one asset is
    // stored.
    UIImageWriteToSavedPhotosAlbum(UIImage::imageWithCGImage(photo(), 1, UIImageOrientationRight),
                                   [&](std::shared_ptr<UIImage> image, std::shared_ptr<NSError> e) {
                                       EXPECT_TRUE(NSThread::isMainThread());
                                       EXPECT_TRUE(image);
                                       error = e;
                                       done = true;
                                   });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_FALSE(error);
    auto listed = FolderPhotoLibrary::shared().assets();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].orientation, 3);
}

}  // namespace
