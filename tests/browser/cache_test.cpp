/*
 * Tests the image cache's two levels: an in-memory store costed in pixels and a folder of files
 * named from the key. Each test stores images, runs the main loop until idle so that queued disk
 * work finishes, and then inspects the folder directly, clears memory to force disk reads, or
 * posts application notifications. Helpers write raw files into the folder and backdate them, so
 * that age and size trimming can be checked with exact boundaries. SetUp points the sandbox at a
 * fresh temporary directory before it builds the cache, so every test starts with no folder at
 * all.
 */
#include "browser/WCImageCache.h"

#include "browser/WCImageDecoding.h"
#include "image_fixtures.h"

#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSThread.h>
#include <Foundation/Sandbox.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>

#include "platform_test_support/main_loop_fixture.h"
#include "support/exif_orientation.h"
#include "support/test_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <optional>

using namespace browser_test;

namespace {

// One key for tests that need a single entry; it is in URL form, like most keys.
const std::string kKey = "http://example.com/image.jpg";

// A gradient of w by h pixels at scale 1. Most stores only need a non-null image; the orientation
// test relies on the pixel pattern being known.
std::shared_ptr<UIImage> still(size_t w = 16, size_t h = 8, UIImageOrientation o = UIImageOrientationUp) {
    return UIImage::imageWithCGImage(gradient(w, h), 1.0, o);
}

// Sets the file's modification time to `secondsAgo` before the clock's now.
void age(const std::string& path, double secondsAgo) {
    // The target moment is split into whole seconds and nanoseconds for the timespec. For example,
    // when = 1000.25 gives tv_sec 1000 and tv_nsec 250000000.
    const double when = NSDate::date().timeIntervalSince1970() - secondsAgo;
    // Index 0 is the access time and index 1 the modification time; both get the same moment.
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(when);
    times[0].tv_nsec = times[1].tv_nsec = long((when - double(time_t(when))) * 1e9);
    // An ASSERT in a void helper returns only from age, not from the calling test.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// st_blocks is counted in 512-byte units, so this is the space the file takes on disk, not its
// length. A one-byte file on a filesystem with 4096-byte blocks reports 4096. The function returns
// 0 when stat fails.
uint64_t allocated(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
}

class CacheTest : public vb::test::MainLoopTest {
protected:
    // The sandbox root is set before the cache is constructed, so every path the cache derives
    // resolves inside this test's temporary directory.
    void SetUp() override {
        UIScreen::mainScreen()->reset();
        vb::Sandbox::setRoot(sandbox_.path());
        cache = WCImageCache::initWithNamespace("test");
    }
    void TearDown() override {
        // Pending writes and cleans run first, so none of them is still working on the folder when
        // the cache is released.
        runUntilIdle();
        cache.reset();
    }

    std::string folder() const { return cache->diskCachePath(); }
    // Returns bare entry names, not full paths, so comparisons use names like "d".
    std::vector<std::string> files() const {
        return NSFileManager::defaultManager()->contentsOfDirectoryAtPath(folder(), nullptr);
    }
    std::shared_ptr<NSData> fileOf(const std::string& key) const {
        // Returns null when no file exists for the key, which is how the tests detect "nothing on
        // disk".
        return NSData::dataWithContentsOfFile(cache->defaultCachePathForKey(key));
    }
    // Writes a file straight into the cache folder.
    std::string put(const std::string& name, size_t bytes = 1) {
        // The folder is created with intermediates, because the cache makes its folder only at the
        // first store.
        NSFileManager::defaultManager()->createDirectoryAtPath(folder(), true, nullptr);
        const std::string path = folder() + "/" + name;
        // Every byte is 7; only the size and the timestamps matter to the clean and trim tests.
        EXPECT_TRUE(NSData::dataWithVector(std::vector<uint8_t>(bytes, 7))->writeToFile(path, true));
        return path;
    }
    bool exists(const std::string& path) const { return NSFileManager::defaultManager()->fileExistsAtPath(path); }

    // Declared before cache, so the temporary directory outlives the cache when the fixture is
    // destroyed.
    vb::test::TempDir sandbox_;
    std::shared_ptr<WCImageCache> cache;
};

TEST_F(CacheTest, FilesAreNamedByTheMD5OfTheKey) {
    EXPECT_EQ(WCImageCache::cachedFileNameForKey(kKey), "442719ec3cb80e9790fffe4cef1385ad");
    EXPECT_EQ(WCImageCache::cachedFileNameForKey(""), "d41d8cd98f00b204e9800998ecf8427e");
    const std::string caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true)[0];
    EXPECT_EQ(folder(), caches + "/com.velmorant.WCWebImageCache.test");
    EXPECT_EQ(cache->defaultCachePathForKey(kKey), folder() + "/442719ec3cb80e9790fffe4cef1385ad");
    EXPECT_EQ(cache->memCache()->name(), "com.velmorant.WCWebImageCache.test");
    EXPECT_FALSE(exists(folder()));  // made at the first store
    // 604800 seconds is seven days. A size limit of 0 means no size trimming, as the trim test
    // shows.
    EXPECT_EQ(cache->maxCacheAge(), 604800);
    EXPECT_EQ(cache->maxCacheSize(), 0u);
    EXPECT_EQ(cache->maxMemoryCost(), 0u);
    cache->setMaxMemoryCost(1000);
    // The memory limit is handed straight to the underlying memory cache.
    EXPECT_EQ(cache->memCache()->totalCostLimit(), 1000u);
}

TEST_F(CacheTest, SharedCacheIsOneDefaultInstance) {
    const auto shared = WCImageCache::sharedImageCache();
    EXPECT_EQ(shared, WCImageCache::sharedImageCache());
    EXPECT_TRUE(shared->diskCachePath().ends_with("/com.velmorant.WCWebImageCache.default"));
}

// When recalculate is false, the given bytes are written as they are, even if they are not an
// image. When it is true, JPEG input stays JPEG, and PNG, missing or too-short input is re-encoded
// from the image as PNG. Missing data forces the PNG encoding even with recalculate off.
TEST_F(CacheTest, StoreFormsPickTheBytesWritten) {
    const auto jpeg = encode(gradient(16, 8), "public.jpeg");
    const auto png = encode(gradient(16, 8), "public.png");
    const auto notAnImage = NSData::dataWithString("raw bytes as they came");
    struct Case {
        const char* name;
        std::shared_ptr<NSData> data;
        bool recalculate;
        std::vector<uint8_t> head;  // expected first bytes; empty means exactly `data`
    };
    // The JPEG start-of-image marker and the 8-byte PNG signature, compared against the head of
    // each file.
    const std::vector<uint8_t> kJPEG{0xFF, 0xD8}, kPNG{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    const Case cases[] = {
        {"given bytes", notAnImage, false, {}},
        {"given JPEG", jpeg, false, {}},
        {"JPEG recomputed", jpeg, true, kJPEG},
        {"PNG recomputed", png, true, kPNG},
        {"no data", nullptr, true, kPNG},
        {"no data, recompute off", nullptr, false, kPNG},
        {"short data", NSData::dataWithString("abc"), true, kPNG},
    };
    for (const auto& c : cases) {
        // Each case gets its own key, so the cases never overwrite each other's file.
        const std::string key = std::string("http://example.com/") + c.name;
        cache->storeImage(still(), c.recalculate, c.data, key, true);
        // Disk writes are queued, so the file may not exist until the loop goes idle.
        ASSERT_TRUE(runUntilIdle());
        const auto written = fileOf(key);
        ASSERT_NE(written, nullptr) << c.name;
        if (c.head.empty()) {
            EXPECT_EQ(written->vector(), c.data->vector()) << c.name;
        } else {
            ASSERT_GE(written->length(), c.head.size()) << c.name;
            EXPECT_EQ(std::vector<uint8_t>(written->bytes(), written->bytes() + c.head.size()), c.head) << c.name;
            // A re-encoded file must still decode, not merely start with the right signature.
            EXPECT_NE(wc_imageWithData(written), nullptr) << c.name;
        }
    }
    // The short forms recompute from the image: a PNG, and nothing on disk without toDisk.
    cache->storeImage(still(), "short form");
    cache->storeImage(still(), "memory only", false);
    ASSERT_TRUE(runUntilIdle());
    // 0x89 is the first byte of the PNG signature, so the short form re-encodes.
    EXPECT_EQ(fileOf("short form")->bytes()[0], 0x89);
    EXPECT_EQ(fileOf("memory only"), nullptr);
    EXPECT_NE(cache->imageFromMemoryCacheForKey("memory only"), nullptr);
}

TEST_F(CacheTest, TwoStoresLeaveOneFileWithTheLaterBytes) {
    cache->storeImage(still(), false, NSData::dataWithString("first"), kKey, true);
    cache->storeImage(still(), false, NSData::dataWithString("second"), kKey, true);
    ASSERT_TRUE(runUntilIdle());
    // A single name in the folder shows that the second write replaced the first in place and left
    // no extra file behind.
    EXPECT_EQ(files(), std::vector<std::string>{WCImageCache::cachedFileNameForKey(kKey)});  // no temp left over
    EXPECT_EQ(fileOf(kKey)->stringValue(), "second");
}

TEST_F(CacheTest, AMissingKeyOrImageChangesNothing) {
    // A null image and an empty key are each ignored; neither creates a memory entry nor the
    // folder.
    cache->storeImage(nullptr, false, NSData::dataWithString("x"), kKey, true);
    cache->storeImage(still(), false, NSData::dataWithString("x"), "", true);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(cache->memCache()->count(), 0u);
    EXPECT_FALSE(exists(folder()));
    EXPECT_EQ(cache->imageFromMemoryCacheForKey(""), nullptr);
    EXPECT_EQ(cache->imageFromDiskCacheForKey(""), nullptr);
    EXPECT_FALSE(cache->diskImageExistsWithKey(""));
}

TEST_F(CacheTest, MemoryCostCountsPixels) {
    // The cost is the pixel count of the CGImage: 40 × 20 = 800. The scale does not change it,
    // even though at scale 2 the image is only 20 × 10 points.
    cache->storeImage(UIImage::imageWithCGImage(gradient(40, 20), 2.0), kKey, false);
    EXPECT_EQ(cache->memCache()->totalCost(), 800u);
    EXPECT_EQ(WCImageCache::costForImage(*UIImage::imageWithCGImage(gradient(40, 20), 1.0)), 800u);
}

TEST_F(CacheTest, ReEncodedEntriesKeepTheirOrientation) {
    const auto right = still(40, 20, UIImageOrientationRight);
    // The JPEG path keeps the orientation in the file's metadata, so decoding gives Right back.
    cache->storeImage(right, true, encode(gradient(40, 20), "public.jpeg"), "jpeg", true);
    cache->storeImage(right, "png");
    ASSERT_TRUE(runUntilIdle());

    const auto jpeg = wc_imageWithData(fileOf("jpeg"));
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->imageOrientation(), UIImageOrientationRight);

    // PNG records no orientation: the file holds the upright picture.
    const auto png = wc_imageWithData(fileOf("png"));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->imageOrientation(), UIImageOrientationUp);
    // A 40×20 image shown rotated is stored as an upright 20×40 picture.
    ASSERT_EQ(CGImageGetWidth(png->CGImage()), 20u);
    ASSERT_EQ(CGImageGetHeight(png->CGImage()), 40u);
    const auto stored = CGImageCopyRGBA(gradient(40, 20));
    const auto shown = CGImageCopyRGBA(png->CGImage());
    // The four corners and one inner pixel are mapped through storedPixel from shown coordinates
    // back to the source gradient and compared 4 RGBA bytes at a time.
    for (const auto& [x, y] : {std::pair<size_t, size_t>{0, 0}, {19, 0}, {0, 39}, {13, 7}}) {
        const auto [sx, sy] = vb::test::storedPixel(6, 40, 20, x, y);
        EXPECT_EQ(std::memcmp(&shown[y * CGImageRGBAStride(20) + 4 * x], &stored[sy * CGImageRGBAStride(40) + 4 * sx], 4),
                  0)
            << x << "," << y;
    }
}

TEST_F(CacheTest, DiskReadsAreDecodedScaledAndPromoted) {
    // The "@2x" in the key makes the decoded image scale 2, so 16 pixels become 8 points.
    cache->storeImage(still(), false, encode(gradient(16, 8), "public.png"), "http://x/a@2x.png", true);
    ASSERT_TRUE(runUntilIdle());
    cache->clearMemory();
    const auto image = cache->imageFromDiskCacheForKey("http://x/a@2x.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->scale(), 2.0);
    EXPECT_EQ(image->size().width, 8);
    // A disk hit is put into memory, and the same object comes back from there.
    EXPECT_EQ(cache->imageFromMemoryCacheForKey("http://x/a@2x.png"), image);
}

// Records what the query answered and whether the callback ran on the main thread.
struct Answer {
    std::shared_ptr<UIImage> image;
    WCImageCacheType type;
    bool onMain;
};

TEST_F(CacheTest, QueryAnswersMemoryAtOnceAndDiskOnMain) {
    std::optional<Answer> answer;
    const auto record = [&](std::shared_ptr<UIImage> image, WCImageCacheType type) {
        answer = Answer{std::move(image), type, NSThread::isMainThread()};
    };

    // With no callback, nothing is queued and no operation is returned.
    EXPECT_EQ(cache->queryDiskCacheForKey(kKey, nullptr), nullptr);
    // An empty key is answered synchronously as None, with no operation.
    EXPECT_EQ(cache->queryDiskCacheForKey("", record), nullptr);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->image, nullptr);
    EXPECT_EQ(answer->type, WCImageCacheTypeNone);

    // Only on disk: answered later, on main, as a disk answer; the image is then in memory.
    cache->storeImage(still(), false, encode(gradient(16, 8), "public.jpeg"), kKey, true);
    ASSERT_TRUE(runUntilIdle());
    cache->clearMemory();
    answer.reset();
    EXPECT_NE(cache->queryDiskCacheForKey(kKey, record), nullptr);
    // The disk answer never arrives synchronously, even though an operation was returned.
    EXPECT_FALSE(answer);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_NE(answer->image, nullptr);
    EXPECT_EQ(answer->type, WCImageCacheTypeDisk);
    EXPECT_TRUE(answer->onMain);
    const auto fromDisk = answer->image;
    EXPECT_EQ(cache->imageFromMemoryCacheForKey(kKey), fromDisk);

    // Now a memory hit: at once, same image, no operation.
    answer.reset();
    // A memory hit calls back before returning and gives no operation.
    EXPECT_EQ(cache->queryDiskCacheForKey(kKey, record), nullptr);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->image, fromDisk);
    EXPECT_EQ(answer->type, WCImageCacheTypeMemory);

    // Found nowhere.
    answer.reset();
    cache->queryDiskCacheForKey("http://example.com/none.jpg", record);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->image, nullptr);
    // A key found nowhere is still answered as Disk, with a null image.
    EXPECT_EQ(answer->type, WCImageCacheTypeDisk);
}

TEST_F(CacheTest, AQueryCancelledBeforeItStartsNeverAnswers) {
    cache->storeImage(still(), kKey);
    ASSERT_TRUE(runUntilIdle());
    cache->clearMemory();
    std::promise<void> latch;
    // The future is shared because a std::function needs a copyable lambda and a plain future is
    // move-only. The blocked task keeps the query queued behind it until the latch opens, so the
    // cancel always lands before the query runs.
    dispatch_async(cache->ioQueue(), [f = latch.get_future().share()] { f.wait(); });
    bool answered = false;
    const auto op = cache->queryDiskCacheForKey(kKey, [&](std::shared_ptr<UIImage>, WCImageCacheType) { answered = true; });
    ASSERT_NE(op, nullptr);
    op->cancel();
    latch.set_value();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_FALSE(answered);
    // A cancelled query also leaves memory untouched; the disk image is not promoted.
    EXPECT_EQ(cache->imageFromMemoryCacheForKey(kKey), nullptr);
}

TEST_F(CacheTest, DamagedFileIsAMiss) {
    // The data begins with the JPEG marker but cannot be decoded.
    cache->storeImage(still(), false, NSData::dataWithString("\xFF\xD8 but not really a JPEG"), kKey, true);
    ASSERT_TRUE(runUntilIdle());
    cache->clearMemory();
    // Existence only checks for the file, so a damaged file still counts as present while every
    // read misses.
    EXPECT_TRUE(cache->diskImageExistsWithKey(kKey));
    EXPECT_EQ(cache->imageFromDiskCacheForKey(kKey), nullptr);
    EXPECT_EQ(cache->memCache()->count(), 0u);
    std::optional<WCImageCacheType> type;
    cache->queryDiskCacheForKey(kKey, [&](std::shared_ptr<UIImage> image, WCImageCacheType t) {
        EXPECT_EQ(image, nullptr);
        type = t;
    });
    ASSERT_TRUE(runUntil([&] { return type.has_value(); }));
    EXPECT_EQ(*type, WCImageCacheTypeDisk);
}

// A key is most often a URL whose query may sign or authorise it: the log names the key without it.
TEST_F(CacheTest, AnUnreadableFileIsLoggedWithoutTheKeysQuery) {
    const std::string key = "https://photos.example.com/a.jpg?sig=S3CRET&access_token=T0KEN#frag";
    cache->storeImage(still(), false, NSData::dataWithString("\xFF\xD8 but not really a JPEG"), key, true);
    ASSERT_TRUE(runUntilIdle());
    cache->clearMemory();
    vb::LogCapture log;
    EXPECT_EQ(cache->imageFromDiskCacheForKey(key), nullptr);
    // The scheme, host and path appear, followed by " (". The query values and the fragment appear
    // nowhere in the captured lines.
    EXPECT_TRUE(log.contains("https://photos.example.com/a.jpg (")) << ::testing::PrintToString(log.lines());
    for (const char* secret : {"S3CRET", "T0KEN", "frag"}) EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(CacheTest, ReadOnlyFoldersAreReadButNotReportedAsExisting) {
    vb::test::TempDir readOnly;
    const auto jpeg = encode(gradient(16, 8), "public.jpeg");
    ASSERT_TRUE(jpeg->writeToFile(readOnly.file(WCImageCache::cachedFileNameForKey(kKey)), true));
    // A folder that does not exist is accepted, and adding the same path twice keeps one entry, so
    // three adds leave two paths.
    cache->addReadOnlyCachePath(sandbox_.path() + "/missing");
    cache->addReadOnlyCachePath(readOnly.path());
    cache->addReadOnlyCachePath(readOnly.path());
    EXPECT_EQ(cache->customPaths().size(), 2u);

    EXPECT_EQ(cache->diskImageDataBySearchingAllPathsForKey(kKey)->vector(), jpeg->vector());
    EXPECT_NE(cache->imageFromDiskCacheForKey(kKey), nullptr);
    // Reads search the read-only paths, but existence checks, synchronous and asynchronous, look
    // only at the cache's own folder.
    EXPECT_FALSE(cache->diskImageExistsWithKey(kKey));
    std::optional<bool> exists;
    cache->diskImageExistsWithKey(kKey, [&](bool e) { exists = e; });
    ASSERT_TRUE(runUntil([&] { return exists.has_value(); }));
    EXPECT_FALSE(*exists);

    // Removal leaves the read-only copy alone.
    cache->removeImageForKey(kKey);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(this->exists(readOnly.file(WCImageCache::cachedFileNameForKey(kKey))));
}

TEST_F(CacheTest, RemovalsTakeMemoryAndDiskAndAnswerWhereTheyShould) {
    int calls = 0;
    // An empty key calls neither completion, whether or not the disk is included.
    cache->removeImageForKey("", true, [&] { ++calls; });
    cache->removeImageForKey("", false, [&] { ++calls; });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(calls, 0);

    cache->storeImage(still(), kKey);
    ASSERT_TRUE(runUntilIdle());
    // With fromDisk false, only the memory entry goes and the completion runs synchronously; the
    // file stays.
    cache->removeImageForKey(kKey, false, [&] { ++calls; });
    EXPECT_EQ(calls, 1);  // at once, on the caller's thread
    EXPECT_EQ(cache->imageFromMemoryCacheForKey(kKey), nullptr);
    EXPECT_TRUE(cache->diskImageExistsWithKey(kKey));

    bool onMain = false;
    // The default form also deletes the file, and its completion comes later, on the main thread.
    cache->removeImageForKey(kKey, [&] {
        ++calls;
        onMain = NSThread::isMainThread();
    });
    ASSERT_TRUE(runUntil([&] { return calls == 2; }));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(cache->diskImageExistsWithKey(kKey));
}

TEST_F(CacheTest, ClearsEmptyBothLevels) {
    cache->storeImage(still(), kKey);
    ASSERT_TRUE(runUntilIdle());
    cache->clearMemory();
    EXPECT_EQ(cache->memCache()->count(), 0u);
    bool done = false;
    cache->clearDiskOnCompletion([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    // Clearing the disk empties the folder but keeps the folder itself.
    EXPECT_TRUE(exists(folder()));
    EXPECT_TRUE(files().empty());
}

TEST_F(CacheTest, CleanRemovesFilesAtOrPastTheAge) {
    const std::string atLimit = put("at-limit"), past = put("past"), young = put("young");
    NSFileManager::defaultManager()->createDirectoryAtPath(folder() + "/sub", true, nullptr);
    // One entry sits in a subfolder and one is a dot-file; both are aged well past the limit.
    const std::string nested = put("sub/old"), hidden = put(".hidden");
    age(atLimit, 100);
    age(past, 101);
    age(young, 99);
    age(nested, 500);
    age(hidden, 500);
    // The limit is inclusive: a file exactly 100 seconds old is removed, while 99 seconds stays.
    cache->setMaxCacheAge(100);
    bool done = false;
    cache->cleanDiskWithCompletionBlock([&] { done = NSThread::isMainThread(); });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_FALSE(exists(atLimit));
    EXPECT_FALSE(exists(past));
    EXPECT_FALSE(exists(nested));
    EXPECT_TRUE(exists(young));
    EXPECT_TRUE(exists(hidden));  // hidden files are not the cache's

    // With a maximum age of 0, a file stamped at the current moment is already at the limit and
    // goes.
    cache->setMaxCacheAge(0);
    age(young, 0);
    cache->cleanDisk();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_FALSE(exists(young));
}

TEST_F(CacheTest, TrimRemovesOldestFirstByAllocatedSize) {
    const std::string oldest = put("a"), older = put("b"), newer = put("c"), newest = put("d");
    age(oldest, 40);
    age(older, 30);
    age(newer, 20);
    age(newest, 10);
    const uint64_t block = allocated(oldest);
    // The trim measures allocated space from stat, not file length.
    ASSERT_GT(block, 1u);  // one byte takes a whole block: the trim counts blocks, not bytes

    // Unlimited: nothing goes for size.
    cache->cleanDisk();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(files().size(), 4u);

    // Four blocks against a limit of three: down to below one and a half, oldest first.
    cache->setMaxCacheSize(3 * block);
    // Four blocks against a limit of three blocks are trimmed oldest first. Removing a leaves 3,
    // removing b leaves 2, removing c leaves 1, and 1 is at most 1.5, so d alone remains.
    cache->cleanDisk();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(files(), std::vector<std::string>{"d"});

    // Within the limit: kept.
    put("e");
    // Two blocks are within the three-block limit, so no file is removed.
    cache->cleanDisk();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(CacheTest, SizesCountEntries) {
    put("a", 100);
    put("b", 250);
    NSFileManager::defaultManager()->createDirectoryAtPath(folder() + "/sub", true, nullptr);
    put("sub/c", 50);
    put(".hidden", 7);
    // a, b, sub, sub/c and .hidden make five entries.
    EXPECT_EQ(cache->getDiskCount(), 5u);  // the subfolder and the hidden file count
    // The files alone give 100 + 250 + 50 + 7 = 407 bytes.
    EXPECT_GE(cache->getSize(), 407u);     // plus whatever the folder entry itself weighs
    std::optional<std::pair<NSUInteger, NSUInteger>> result;
    cache->calculateSizeWithCompletionBlock([&](NSUInteger count, NSUInteger size) { result.emplace(count, size); });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    // The asynchronous tally gives 4 entries and at least 400 bytes, the sum of the three
    // non-hidden files, which is a different count from the synchronous getters.
    EXPECT_EQ(result->first, 4u);
    EXPECT_GE(result->second, 400u);
}

TEST_F(CacheTest, ReactsToApplicationNotifications) {
    const auto center = NSNotificationCenter::defaultCenter();
    cache->storeImage(still(), kKey, false);
    // A memory warning empties the memory level before the post returns.
    center->postNotificationName(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
    EXPECT_EQ(cache->memCache()->count(), 0u);

    cache->setMaxCacheAge(0);
    const std::string first = put("first");
    age(first, 1);
    // Terminating and entering the background both start a disk clean, so with a maximum age of 0
    // a file that is one second old goes in each case.
    center->postNotificationName(UIApplicationWillTerminateNotification, nullptr);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_FALSE(exists(first));

    const std::string second = put("second");
    age(second, 1);
    center->postNotificationName(UIApplicationDidEnterBackgroundNotification, nullptr);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_FALSE(exists(second));

    // A cache that is gone no longer listens.
    const std::weak_ptr<WCImageCache> weak = cache;
    cache.reset();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(weak.expired());
    // Posting after the cache is gone must reach no observer and must not touch the freed cache.
    center->postNotificationName(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
}

}  // namespace
