// The photo model: each loading road, its end notification on a later main-loop turn, and its progress.
#include "browser/PBPhoto.h"
#include "web_fixtures.h"

#include <Foundation/NSNotificationCenter.h>
#include <dispatch/dispatch.h>

#include "device/FolderPhotoLibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>

using namespace browser_test;

namespace {

// What one photo announced, and on which thread.
struct PhotoRecorder {
    // Registers two observers on the default center, and both lambdas capture this, so the
    // recorder must not outlive its observers. End notifications are filtered by sender. Progress
    // is observed from every sender, because its object is a dictionary rather than the photo, so
    // the photo is matched by hand inside the block.
    explicit PhotoRecorder(const std::shared_ptr<PBPhoto>& photo) : photo(photo) {
        auto center = NSNotificationCenter::defaultCenter();
        ends = center->addObserverForName(PBPHOTO_LOADING_DID_END_NOTIFICATION, photo.get(), [this](const NSNotification& n) {
            std::lock_guard lock(mutex);
            endOnMain.push_back(NSThread::isMainThread());
            // Records the image the photo holds when the end arrives, because a later unload can
            // clear it before the test reads it.
            imageAtEnd.push_back(std::static_pointer_cast<PBPhoto>(n.object())->underlyingImage());
        });
        progress = center->addObserverForName(PBPHOTO_PROGRESS_NOTIFICATION, nullptr, [this](const NSNotification& n) {
            auto info = std::dynamic_pointer_cast<NSDictionary>(n.object());
            // Drops progress that has no dictionary or that belongs to another photo. Without this
            // check, several photos loading in one process would mix their progress values.
            if (!info || info->objectForKey("photo").object().get() != this->photo.get()) return;
            std::lock_guard lock(mutex);
            progressValues.push_back(info->objectForKey("progress").floatValue());
            progressOnMain.push_back(NSThread::isMainThread());
        });
    }
    // Both observers are removed before the members are destroyed; a notification after that would
    // run a lambda holding a dangling this.
    ~PhotoRecorder() {
        NSNotificationCenter::defaultCenter()->removeObserver(ends.get());
        NSNotificationCenter::defaultCenter()->removeObserver(progress.get());
    }
    // Uses the same mutex as the observers, so runUntil can poll the count while progress appends
    // from another thread.
    size_t endCount() {
        std::lock_guard lock(mutex);
        return endOnMain.size();
    }

    // Holding the photo keeps the pointer compared at filter time valid for as long as the
    // recorder lives.
    std::shared_ptr<PBPhoto> photo;
    std::shared_ptr<NSObject> ends, progress;
    std::mutex mutex;
    std::vector<bool> endOnMain, progressOnMain;
    std::vector<std::shared_ptr<UIImage>> imageAtEnd;
    std::vector<float> progressValues;
};

std::vector<uint8_t> bytesVector(const std::string& s) { return {s.begin(), s.end()}; }

class PhotoTest : public WebImageTest {
protected:
    // The base setup runs first, then the shared folder library is emptied and rooted in this
    // test's temporary folder, so each test sees only the assets it writes.
    void SetUp() override {
        WebImageTest::SetUp();
        auto& library = device::FolderPhotoLibrary::shared();
        library.reset();
        library.setRoot(dir.file("PhotoLibrary"));
    }
    void TearDown() override {
        device::FolderPhotoLibrary::shared().reset();
        WebImageTest::TearDown();
    }
    // An asset URL for a new PNG asset, with the scheme written as given.
    std::string assetURL(const std::string& scheme = "assets-library") {
        std::string error;
        const std::string id =
            device::FolderPhotoLibrary::shared().writeAsset(bytesVector(pngBytes(64, 48)), "PNG", nullptr, 0, &error);
        EXPECT_FALSE(id.empty()) << error;
        return scheme + "://asset/asset.PNG?id=" + id + "&ext=PNG";
    }
    std::string writeFile(const std::string& name, const std::string& bytes) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is handed back.
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return dir.file(name);
    }
    // Starts the load and waits for its end notification and whatever the load left running.
    void loadAndWait(PBPhoto& photo, PhotoRecorder& recorder) {
        photo.loadUnderlyingImageAndNotify();
        runUntil([&] { return recorder.endCount() > 0; });
        // Callers then expect exactly one end, so a second, late end posted during the idle run
        // would fail them.
        runUntilIdle();
    }
    vb::test::TempDir dir;
};

// An in-memory image is readable straight away, but its end is posted only on a later main turn,
// and each later call posts again without loading anything.
TEST_F(PhotoTest, ImageRoadPostsOnTheNextMainTurnAndAgainWhenLoaded) {
    auto image = UIImage::imageWithCGImage(gradient(8, 8));
    auto photo = PBPhoto::photoWithImage(image);
    PhotoRecorder recorder(photo);
    photo->loadUnderlyingImageAndNotify();
    EXPECT_EQ(photo->underlyingImage(), image);
    EXPECT_EQ(recorder.endCount(), 0u) << "never posted from inside the call";
    runUntilIdle();
    ASSERT_EQ(recorder.endCount(), 1u);
    EXPECT_TRUE(recorder.endOnMain[0]);

    photo->loadUnderlyingImageAndNotify();  // already loaded: announced again, nothing reloaded
    runUntilIdle();
    EXPECT_EQ(recorder.endCount(), 2u);
    EXPECT_EQ(photo->image(), image);
    EXPECT_FALSE(photo->photoURL());
    EXPECT_FALSE(photo->filePath());
}

// With no image, URL or path, the load still ends once, with no image and the loading flag
// cleared.
TEST_F(PhotoTest, PhotoWithoutSourceEndsWithoutImage) {
    auto photo = PBPhoto::init();
    PhotoRecorder recorder(photo);
    photo->loadUnderlyingImageAndNotify();
    runUntilIdle();
    ASSERT_EQ(recorder.endCount(), 1u);
    EXPECT_FALSE(recorder.imageAtEnd[0]);
    EXPECT_FALSE(photo->isLoadingInProgress());
}

// Two real assets differ only in the case of the scheme; a malformed id and a well-formed unknown
// id must still end, on main, with no image.
TEST_F(PhotoTest, AssetRoadAnyCaseOfScheme) {
    struct Case {
        std::string url;
        bool image;
    } cases[] = {
        {assetURL(), true},
        {assetURL("ASSETS-LIBRARY"), true},
        {"assets-library://asset/asset.PNG?id=../../etc/passwd&ext=PNG", false},  // a bad id
        {"Assets-Library://asset/asset.PNG?id=0A1B2C3D-0000-0000-0000-000000000000&ext=PNG", false},  // no such asset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto photo = PBPhoto::photoWithURL(NSURL::URLWithString(c.url));
        PhotoRecorder recorder(photo);
        loadAndWait(*photo, recorder);
        ASSERT_EQ(recorder.endCount(), 1u);
        EXPECT_TRUE(recorder.endOnMain[0]);
        EXPECT_EQ(bool(recorder.imageAtEnd[0]), c.image);
        if (c.image) {
            EXPECT_EQ(photo->underlyingImage()->size(), CGSizeMake(64, 48));
        }
        // The server is shared across the cases, so a zero here means no case so far reached the
        // network.
        EXPECT_EQ(server.requestCount(), 0u) << "no asset goes to the web";
    }
}

TEST_F(PhotoTest, SecondLoadWhileLoadingStartsNothing) {
    auto photo = PBPhoto::photoWithURL(NSURL::URLWithString(assetURL()));
    PhotoRecorder recorder(photo);
    photo->loadUnderlyingImageAndNotify();
    // The second call lands while the first is still running, and only one end must follow.
    photo->loadUnderlyingImageAndNotify();
    EXPECT_TRUE(photo->isLoadingInProgress());
    runUntil([&] { return recorder.endCount() > 0; });
    runUntilIdle();
    EXPECT_EQ(recorder.endCount(), 1u);
}

TEST_F(PhotoTest, UnloadDuringAssetLoadStillGetsTheImageAndCancelLeavesItLoading) {
    auto photo = PBPhoto::photoWithURL(NSURL::URLWithString(assetURL()));
    PhotoRecorder recorder(photo);
    // Hold the library's thread so the answer comes after the unload.
    auto held = std::make_shared<std::latch>(1);
    // The latch sits in a shared_ptr copied into the block, so it stays alive even if an assertion
    // ends the test before count_down.
    dispatch_async(device::FolderPhotoLibrary::shared().queue(), [held] { held->wait(); });
    photo->loadUnderlyingImageAndNotify();
    // For an asset load, cancelAnyLoading answers true but stops nothing. Only
    // unloadUnderlyingImage clears the flag, and the library's answer still brings an end with an
    // image.
    EXPECT_TRUE(photo->cancelAnyLoading()) << "answers the operation";
    EXPECT_TRUE(photo->isLoadingInProgress()) << "no web load: nothing changes";
    photo->unloadUnderlyingImage();
    EXPECT_FALSE(photo->isLoadingInProgress());
    held->count_down();
    runUntil([&] { return recorder.endCount() > 0; });
    ASSERT_EQ(recorder.endCount(), 1u);
    EXPECT_TRUE(recorder.imageAtEnd[0]);
}

TEST_F(PhotoTest, FilePathGoesThroughTheDownloader) {
    const std::string png = pngBytes(20, 10);
    // A file path is turned into a file URL, so it loads through the downloader like a web URL and
    // reports progress up to 1.
    auto photo = PBPhoto::photoWithFilePath(writeFile("photo.png", png));
    ASSERT_TRUE(photo->photoURL()->isFileURL());
    EXPECT_FALSE(photo->filePath()) << "kept as a URL";
    PhotoRecorder recorder(photo);
    loadAndWait(*photo, recorder);
    ASSERT_EQ(recorder.endCount(), 1u);
    ASSERT_TRUE(recorder.imageAtEnd[0]);
    EXPECT_EQ(recorder.imageAtEnd[0]->size(), CGSizeMake(20, 10));
    // Only the web road reports progress; the file's size is the expected size.
    ASSERT_FALSE(recorder.progressValues.empty());
    EXPECT_FLOAT_EQ(recorder.progressValues.back(), 1.0f);
}

TEST_F(PhotoTest, FileReferenceURLIsReadFromDisk) {
    struct Case {
        std::string name, bytes;
        bool image;
    } cases[] = {{"ok.png", pngBytes(12, 6), true}, {"text.png", "not an image", false}, {"empty.png", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file reference URL is read straight from disk. A valid PNG gives an image; text or
        // zero bytes give none, and neither path reports progress.
        auto reference = NSURL::fileURLWithPath(writeFile(c.name, c.bytes))->fileReferenceURL();
        ASSERT_TRUE(reference && reference->isFileReferenceURL());
        auto photo = PBPhoto::photoWithURL(reference);
        PhotoRecorder recorder(photo);
        loadAndWait(*photo, recorder);
        ASSERT_EQ(recorder.endCount(), 1u);
        EXPECT_TRUE(recorder.endOnMain[0]);
        EXPECT_EQ(bool(recorder.imageAtEnd[0]), c.image);
        EXPECT_TRUE(recorder.progressValues.empty()) << "not the web road";
    }
}

TEST_F(PhotoTest, WebRoadReportsProgressOffMainOnlyWithALength) {
    const std::string png = pngBytes(64, 64);
    // The sized reply comes in pieces of size/3+1 bytes: for 300 bytes, pieces of 101, 101 and 98.
    // The chunked reply sends no length, so no progress is expected from it, and the 404 gives
    // neither an image nor progress.
    server.route("/sized.png", imageReply(png).pieces(split(png, png.size() / 3 + 1), 0.01));
    auto chunked = imageReply(png);
    chunked.framing = vb::test::Reply::Framing::Chunked;
    server.route("/chunked.png", chunked);
    server.route("/missing.png", vb::test::Reply::text("no", 404));
    struct Case {
        std::string path;
        bool progress, image;
    } cases[] = {{"/sized.png", true, true}, {"/chunked.png", false, true}, {"/missing.png", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto photo = PBPhoto::photoWithURL(url(c.path));
        PhotoRecorder recorder(photo);
        loadAndWait(*photo, recorder);
        ASSERT_EQ(recorder.endCount(), 1u);
        EXPECT_TRUE(recorder.endOnMain[0]);
        EXPECT_EQ(bool(recorder.imageAtEnd[0]), c.image);
        EXPECT_EQ(!recorder.progressValues.empty(), c.progress);
        // Each progress notification that arrived must have been posted off the main thread.
        for (bool onMain : recorder.progressOnMain) EXPECT_FALSE(onMain);
        if (c.progress) {
            EXPECT_FLOAT_EQ(recorder.progressValues.back(), 1.0f);
        }
    }
}

TEST_F(PhotoTest, CancelledWebLoadIsSilent) {
    auto gate = std::make_shared<vb::test::Gate>();
    auto reply = imageReply(pngBytes());
    reply.gate = gate;
    server.route("/held.png", reply);
    auto photo = PBPhoto::photoWithURL(url("/held.png"));
    PhotoRecorder recorder(photo);
    photo->loadUnderlyingImageAndNotify();
    // Waiting for the request to reach the server makes the cancel hit a live connection. After
    // the gate opens, no end may be posted.
    runUntil([&] { return server.requestCount() > 0; });
    EXPECT_TRUE(photo->cancelAnyLoading());
    EXPECT_FALSE(photo->isLoadingInProgress());
    gate->release();
    runUntilIdle();
    EXPECT_EQ(recorder.endCount(), 0u);
}

}  // namespace
