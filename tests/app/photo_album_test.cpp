/*
 * Drives SaveImage against the shared folder-backed photo library. Each test checks which albums
 * exist afterwards, which assets each holds, what the completion receives and what is logged. The
 * fixture points the sandbox and the library at a fresh temporary directory, and resets the
 * library once pending main-loop work drains. Completions are collected through Answers, and tests
 * run the main loop until the expected number arrive. A last test checks the album ordering given
 * by compareInsensitive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/CustomPhotoAlbum.h"
#include "device/FolderPhotoLibrary.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

using device::FolderPhotoLibrary;

constexpr const char* kAlbum = "Corvantine Vindlebarr";

std::shared_ptr<UIImage> smallPhoto() {
    // Red is x * 8 (0..248) and blue is y * 10 (0..230), so no channel overflows a byte.
    const size_t w = 32, h = 24, stride = CGImageRGBAStride(w);
    std::vector<uint8_t> px(stride * h, 0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &px[y * stride + x * 4];
            p[0] = static_cast<uint8_t>(x * 8);
            p[1] = 90;
            p[2] = static_cast<uint8_t>(y * 10);
            p[3] = 255;
        }
    return UIImage::imageWithCGImage(CGImageCreateRGBA(w, h, stride, std::move(px), true));
}

// Completions as they arrive on the library's thread.
struct Answers {
    // Guards list, since completions arrive on the library's thread while the test calls count()
    // from the main loop.
    std::mutex mutex;
    std::vector<std::pair<std::shared_ptr<NSURL>, std::shared_ptr<NSError>>> list;
    // The block captures this, so the Answers must outlive every completion; each test keeps it
    // past runUntilIdle.
    SaveImageURLCompletion block() {
        return [this](std::shared_ptr<NSURL> url, std::shared_ptr<NSError> error) {
            std::lock_guard lock(mutex);
            list.emplace_back(url, error);
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return list.size();
    }
};

class PhotoAlbum : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        // The sandbox root and the library root both point into the per-test temporary directory,
        // so no test sees another's photos or albums.
        vb::Sandbox::setRoot(dir.path());
        lib().reset();
        lib().setRoot(dir.file("PhotoLibrary"));
    }
    void TearDown() override {
        // Queued work runs before the reset, so no pending completion meets a reset library.
        runUntilIdle();
        lib().reset();
    }
    static FolderPhotoLibrary& lib() { return FolderPhotoLibrary::shared(); }
    std::vector<std::string> albumIdsNamed(const std::string& name) {
        std::vector<std::string> ids;
        for (const auto& a : lib().albums())
            if (a.name == name) ids.push_back(a.id);
        return ids;
    }

    vb::test::TempDir dir;
    std::shared_ptr<ALAssetsLibrary> library = ALAssetsLibrary::init();
};

TEST_F(PhotoAlbum, SavingIntoAMissingAlbumCreatesItAndLogsTheURL) {
    vb::LogCapture log;
    Answers answers;
    auto metadata = NSDictionary::with({{"Orientation", 1}});
    SaveImage(library, smallPhoto(), kAlbum, metadata, answers.block());
    ASSERT_TRUE(runUntil([&] { return answers.count() == 1; }));
    runUntilIdle();

    auto [url, error] = answers.list[0];
    ASSERT_TRUE(url);
    EXPECT_FALSE(error);
    const auto albums = albumIdsNamed(kAlbum);
    ASSERT_EQ(albums.size(), 1u);
    const auto inAlbum = lib().assetsInAlbum(albums[0]);
    ASSERT_EQ(inAlbum.size(), 1u);
    // The asset id carried in the URL must be the asset the album holds.
    EXPECT_EQ(inAlbum[0].id, ALAssetIdFromURL(url));
    EXPECT_EQ(lib().assets().size(), 1u);
    const auto lines = log.lines();
    // A null error prints as (null) in the logged line.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SAVEIMAGE: URL=" + url->absoluteString() + " ERROR=(null)\n"),
              lines.end());
}

TEST_F(PhotoAlbum, AnAlbumDifferingOnlyInCaseIsNotTaken) {
    std::string error;
    // An album whose name differs only in letter case already exists. The save must still create
    // the exact-name album and leave this one empty.
    ASSERT_TRUE(lib().addAlbum("corvantine VINDLEBARR", &error));
    std::atomic<int> done{0};
    std::shared_ptr<NSError> seen;
    // This overload's completion gets only an error.
    SaveImage(library, smallPhoto(), kAlbum, NSDictionary::dictionary(), [&](std::shared_ptr<NSError> e) {
        seen = e;
        ++done;
    });
    ASSERT_TRUE(runUntil([&] { return done == 1; }));
    runUntilIdle();
    EXPECT_FALSE(seen);
    ASSERT_EQ(albumIdsNamed(kAlbum).size(), 1u);
    EXPECT_EQ(lib().assetsInAlbum(albumIdsNamed(kAlbum)[0]).size(), 1u);
    EXPECT_TRUE(lib().assetsInAlbum(albumIdsNamed("corvantine VINDLEBARR")[0]).empty());
}

TEST_F(PhotoAlbum, TwoAlbumsOfTheSameNameBothGetThePhotoAndEachAnswers) {
    // A library synced from elsewhere may hold two albums of one name; the album list is written as it would be.
    std::filesystem::create_directories(dir.file("PhotoLibrary"));
    // Written before the first library call, so the library loads these two same-name albums from
    // disk.
    std::ofstream(dir.file("PhotoLibrary/library.json"))
        << R"({"nextOrder": 0, "albums": [{"id": "11111111-1111-1111-1111-111111111111", "name": "Corvantine Vindlebarr"},
                                          {"id": "22222222-2222-2222-2222-222222222222", "name": "Corvantine Vindlebarr"}]})";
    Answers answers;
    SaveImage(library, smallPhoto(), 0.9f, kAlbum, NSDictionary::dictionary(), answers.block());
    // One answer per album; runUntilIdle then gives any third answer a chance to arrive before the
    // count is checked again.
    ASSERT_TRUE(runUntil([&] { return answers.count() == 2; }));
    runUntilIdle();
    EXPECT_EQ(answers.count(), 2u);
    for (const auto& [url, error] : answers.list) EXPECT_TRUE(url && !error);
    // No new album is created when a matching name exists.
    EXPECT_EQ(lib().albums().size(), 2u);
    for (const auto& id : albumIdsNamed(kAlbum)) EXPECT_EQ(lib().assetsInAlbum(id).size(), 1u);
}

TEST_F(PhotoAlbum, FailuresReachTheCompletionAndTouchNoAlbum) {
    std::string error;
    ASSERT_TRUE(lib().addAlbum(kAlbum, &error));
    // Fault fields in order: refused access, a count of failing writes, and a count of failing
    // lookups; each case sets one of them.
    struct Case {
        const char* what;
        device::LibraryFaults faults;
        NSInteger code;
        size_t assetsAfter;
    } cases[] = {
        {"failed write", {false, 1, 0}, ALAssetsLibraryWriteFailedError, 0},
        {"refused access", {true, 0, 0}, ALAssetsLibraryAccessUserDeniedError, 0},
        {"failed lookup", {false, 0, 1}, ALAssetsLibraryUnknownError, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lib().setFaults(c.faults);
        Answers answers;
        SaveImage(library, smallPhoto(), kAlbum, NSDictionary::dictionary(), answers.block());
        ASSERT_TRUE(runUntil([&] { return answers.count() == 1; }));
        runUntilIdle();
        // Faults are cleared before the checks, so the lookups made by the checks and by cleanup
        // succeed.
        lib().setFaults({});
        auto [url, err] = answers.list[0];
        EXPECT_FALSE(url);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->code(), c.code);
        // Whatever failed, the album stays empty.
        EXPECT_TRUE(lib().assetsInAlbum(albumIdsNamed(kAlbum)[0]).empty());
        // Assets left by a case are removed, so the next case starts from an empty library.
        for (const auto& a : lib().assets()) lib().removeAsset(a.id);
    }
}

TEST_F(PhotoAlbum, TheOrientationFormTagsThePhotoWithItsOrientation) {
    std::atomic<int> done{0};
    // The same pixels rewrapped with the Right orientation, which the saved asset must carry.
    auto photo = UIImage::imageWithCGImage(smallPhoto()->CGImage(), 1.0, UIImageOrientationRight);
    SaveImage(library, photo, kAlbum, [&](std::shared_ptr<NSError> e) {
        EXPECT_FALSE(e);
        ++done;
    });
    ASSERT_TRUE(runUntil([&] { return done == 1; }));
    runUntilIdle();
    ASSERT_EQ(lib().assets().size(), 1u);
    EXPECT_EQ(lib().assets()[0].orientation, ALAssetOrientationRight);
}

TEST(AlbumOrder, CameraRollFirstThenWithoutCase) {
    auto group = [](const char* name) { return std::make_shared<ALAssetsGroup>("", name); };
    std::vector<std::shared_ptr<ALAssetsGroup>> groups = {group("Vacation"), group("Camera Roll"), group("animals"),
                                                          group("Camera Roll")};
    // compareInsensitive reports Ascending for two Camera Roll groups, but std::sort needs that no
    // item precede an equal one. Requiring a-before-b and not b-before-a turns that tie into
    // equality.
    std::sort(groups.begin(), groups.end(),
              [](const auto& a, const auto& b) { return compareInsensitive(*a, *b) == NSOrderedAscending && compareInsensitive(*b, *a) != NSOrderedAscending; });
    std::vector<std::string> names;
    for (const auto& g : groups) names.push_back(g->valueForProperty(ALAssetsGroupPropertyName).stringValue());
    // Camera Roll comes before every other name; the rest sort ignoring case, so animals precedes
    // Vacation.
    EXPECT_EQ(names, (std::vector<std::string>{"Camera Roll", "Camera Roll", "animals", "Vacation"}));
    // Two "Camera Roll"s each claim to come first, as the rule says.
    EXPECT_EQ(compareInsensitive(*group("Camera Roll"), *group("Camera Roll")), NSOrderedAscending);
    // Camera Roll stays first even against a name that sorts earlier by letters.
    EXPECT_EQ(compareInsensitive(*group("b"), *group("Camera Roll")), NSOrderedDescending);
    EXPECT_EQ(compareInsensitive(*group("ABC"), *group("abc")), NSOrderedSame);
}

}  // namespace
