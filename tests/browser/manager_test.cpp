/*
 * Tests drive a WCWebImageManager against a local test server, with a RequestRecord collecting
 * every answer its completion block receives: image, error, cache type, finished flag, URL and
 * whether the answer ran on main. They follow downloads into the memory and disk caches and back
 * out, the list of failed URLs and which errors reach it, immediate failure on bad URLs,
 * cancelling at each stage and across a shared download, refreshing, a delegate that refuses or
 * replaces images, cookies, partial answers, option bits, cache key filters and cancelAll. Most
 * tests wait first for the record to finish and then for the manager to stop running, because
 * storing into the caches can still be under way after the completion.
 */
#include "web_fixtures.h"

#include <Foundation/NSFileManager.h>

#include <gtest/gtest.h>

using namespace browser_test;
using vb::test::Gate;
using vb::test::Reply;

namespace {

// A fresh manager for every test; server and url() come from WebImageTest.
class ManagerTest : public WebImageTest {
protected:
    void SetUp() override {
        WebImageTest::SetUp();
        manager = WCWebImageManager::init();
    }

    // Starts a download of a server path with no progress block and the record's block as the
    // completion, and returns the operation so a test can cancel it.
    std::shared_ptr<WCWebImageCombinedOperation> request(const std::string& path, RequestRecord& record,
                                                         NSUInteger options = 0) {
        return manager->downloadImageWithURL(url(path), options, nullptr, record.block());
    }
    // Both helpers run the main loop until their condition holds: the record has finished, or the
    // manager reports nothing running.
    void waitFor(RequestRecord& record) { ASSERT_TRUE(runUntil([&] { return record.finished(); })); }
    void waitForIdleManager() { ASSERT_TRUE(runUntil([&] { return !manager->isRunning(); })); }

    std::shared_ptr<WCWebImageManager> manager;
};

// One download, then the same URL answered from memory and, after clearMemory, from disk, with
// only one server request across all three.
TEST_F(ManagerTest, DownloadsStoresTheServedBytesThenAnswersFromMemoryAndDisk) {
    const std::string png = pngBytes(40, 30);
    server.route("/a.png", imageReply(png));
    RequestRecord downloaded;
    request("/a.png", downloaded);
    waitFor(downloaded);
    ASSERT_EQ(downloaded.answers.size(), 1u);
    EXPECT_TRUE(downloaded.answers[0].image);
    EXPECT_EQ(downloaded.answers[0].cacheType, WCImageCacheTypeNone);
    EXPECT_TRUE(downloaded.answers[0].onMain);
    EXPECT_EQ(downloaded.answers[0].url->absoluteString(), server.url("/a.png"));
    waitForIdleManager();
    runUntilIdle();  // the file is written on the cache's queue
    auto cache = WCImageCache::sharedImageCache();
    // The file at the default cache path holds the served PNG bytes unchanged, not a re-encoding
    // of the decoded image.
    EXPECT_EQ(bytesOf(NSData::dataWithContentsOfFile(cache->defaultCachePathForKey(server.url("/a.png")))), png);

    // A memory hit is answered before the call returns.
    RequestRecord memory;
    request("/a.png", memory);
    // One answer is already here without any loop run, which is what makes a memory hit
    // synchronous.
    ASSERT_EQ(memory.answers.size(), 1u);
    EXPECT_EQ(memory.answers[0].cacheType, WCImageCacheTypeMemory);
    EXPECT_TRUE(memory.answers[0].finished);
    EXPECT_FALSE(manager->isRunning());

    // From the disk, given as a string.
    cache->clearMemory();
    RequestRecord disk;
    // The string form takes the same path as an NSURL. The empty answer list right after the call
    // shows that the disk lookup answers later.
    manager->downloadImageWithURL(server.url("/a.png"), 0, nullptr, disk.block());
    EXPECT_TRUE(disk.answers.empty());
    waitFor(disk);
    EXPECT_EQ(disk.answers[0].cacheType, WCImageCacheTypeDisk);
    EXPECT_EQ(disk.answers[0].image->size().width, 40);
    EXPECT_EQ(server.requestCount("/a.png"), 1u);
    EXPECT_TRUE(manager->cachedImageExistsForURL(url("/a.png")));
    EXPECT_TRUE(manager->diskImageExistsForURL(url("/a.png")));
    EXPECT_FALSE(manager->diskImageExistsForURL(url("/other.png")));
}

// The 404 comes back in NSURLErrorDomain with code 404. The request made inside that completion
// gets NSURLErrorFileDoesNotExist synchronously, which shows the URL was listed as failed before
// the completion ran.
TEST_F(ManagerTest, AFailedURLIsListedBeforeItsCompletionAndNotTriedAgainUnlessAsked) {
    server.route("/gone.png", Reply::text("no", 404));
    RequestRecord first, fromCompletion;
    manager->downloadImageWithURL(url("/gone.png"), 0, nullptr,
                                  [&](std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error,
                                      WCImageCacheType type, bool finished, std::shared_ptr<NSURL> u) {
                                      first.block()(image, error, type, finished, u);
                                      // A retry from inside the completion already finds the listing.
                                      request("/gone.png", fromCompletion);
                                  });
    waitFor(first);
    EXPECT_EQ(first.code(), 404);
    EXPECT_EQ(first.answers[0].error->domain(), NSURLErrorDomain);
    ASSERT_EQ(fromCompletion.answers.size(), 1u);
    EXPECT_EQ(fromCompletion.code(), NSURLErrorFileDoesNotExist);
    waitForIdleManager();
    EXPECT_EQ(manager->failedURLs().count(server.url("/gone.png")), 1u);

    // A listed URL fails at once without reaching the server: the error has no userInfo, the
    // answer is finished, and the server count stays at 1.
    RequestRecord listed;
    request("/gone.png", listed);
    ASSERT_EQ(listed.answers.size(), 1u);
    EXPECT_EQ(listed.code(), NSURLErrorFileDoesNotExist);
    EXPECT_FALSE(listed.answers[0].error->userInfo());
    EXPECT_TRUE(listed.answers[0].finished);
    EXPECT_EQ(server.requestCount("/gone.png"), 1u);

    RequestRecord retried;
    // RetryFailed bypasses the list, so the server is asked a second time. Failing again still
    // leaves the URL listed once, not twice.
    request("/gone.png", retried, WCWebImageOptionRetryFailed);
    waitFor(retried);
    EXPECT_EQ(retried.code(), 404);
    EXPECT_EQ(server.requestCount("/gone.png"), 2u);
    waitForIdleManager();
    EXPECT_EQ(manager->failedURLs().size(), 1u);  // still listed, once
}

// A stall of 3 before the headers against a 0.3 download timeout gives a timeout, which is not
// listed. A closed loopback port gives a connection failure, and an HTML body served with 200
// gives code 0; both of those are listed. Going offline gives a not-connected error, also not
// listed, and none of these requests stored anything on disk.
TEST_F(ManagerTest, OnlyLastingFailuresAreListed) {
    Reply stalled = imageReply(pngBytes());
    stalled.stallBeforeHeaders = 3;
    server.route("/stall.png", stalled);
    server.route("/page.png", Reply::text("<html></html>", 200, "text/html"));
    const std::string closed = "http://127.0.0.1:" + std::to_string(vb::test::closedLoopbackPort()) + "/x.png";
    manager->imageDownloader()->setDownloadTimeout(0.3);
    struct Case {
        std::string url;
        NSInteger code;
        bool listed;
    } cases[] = {
        {server.url("/stall.png"), NSURLErrorTimedOut, false},
        {closed, NSURLErrorCannotConnectToHost, true},
        {server.url("/page.png"), 0, true},
    };
    for (const auto& c : cases) {
        RequestRecord record;
        manager->downloadImageWithURL(c.url, 0, nullptr, record.block());
        waitFor(record);
        EXPECT_EQ(record.code(), c.code) << c.url;
        waitForIdleManager();
        EXPECT_EQ(manager->failedURLs().count(c.url), c.listed ? 1u : 0u) << c.url;
    }
    // Network unavailability is switched off again as soon as the answer arrives, before anything
    // is checked.
    vb::setURLNetworkUnavailable(true);
    RequestRecord offline;
    request("/offline.png", offline);
    waitFor(offline);
    vb::setURLNetworkUnavailable(false);
    EXPECT_EQ(offline.code(), NSURLErrorNotConnectedToInternet);
    waitForIdleManager();
    EXPECT_EQ(manager->failedURLs().count(server.url("/offline.png")), 0u);
    EXPECT_EQ(WCImageCache::sharedImageCache()->getDiskCount(), 0u);
}

// An empty string and one that does not parse as a URL both answer synchronously with
// NSURLErrorFileDoesNotExist and no URL. Each still returns an operation, and nothing is left
// running.
TEST_F(ManagerTest, NoURLOrAGarbageStringFailsAtOnce) {
    for (const std::string& text : {std::string(""), std::string("http://exa mple.com/%zz")}) {
        RequestRecord record;
        auto operation = manager->downloadImageWithURL(text, 0, nullptr, record.block());
        ASSERT_TRUE(operation);
        ASSERT_EQ(record.answers.size(), 1u) << text;
        EXPECT_EQ(record.code(), NSURLErrorFileDoesNotExist);
        EXPECT_FALSE(record.answers[0].url);
    }
    EXPECT_FALSE(manager->isRunning());
}

// Cancelled before the cache has answered: the manager stops at once, no answer ever arrives, and
// the server is never asked.
TEST_F(ManagerTest, CancellingBeforeTheCacheAnswersEndsEverything) {
    server.route("/c.png", imageReply(pngBytes()));
    RequestRecord record;
    auto operation = request("/c.png", record);
    EXPECT_TRUE(manager->isRunning());
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_FALSE(manager->isRunning());
    runUntilIdle();
    EXPECT_TRUE(record.answers.empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

// The gate holds back the server's reply until it is released, so both requests wait on one
// download. Cancelling A must remove only A's callback, and B gets the image from the single
// server request.
TEST_F(ManagerTest, TwoRequestsShareADownloadAndTheSecondSurvivesTheFirstCancelling) {
    auto gate = std::make_shared<Gate>();
    Reply reply = imageReply(pngBytes());
    reply.gate = gate;
    server.route("/s.png", reply);
    RequestRecord a, b;
    auto opA = request("/s.png", a);
    request("/s.png", b);
    ASSERT_TRUE(runUntil([&] { return server.requestCount() >= 1; }));
    // Waiting for two registered callbacks makes sure B has joined the download before A cancels.
    ASSERT_TRUE(runUntil([&] { return manager->imageDownloader()->callbacksForURL(url("/s.png")).size() == 2; }));
    opA->cancel();
    gate->release();
    waitFor(b);
    waitForIdleManager();
    EXPECT_TRUE(a.answers.empty());
    EXPECT_TRUE(b.answers[0].image);
    EXPECT_EQ(server.requestCount("/s.png"), 1u);
}

// A 64x64 PNG is sent in 200-byte pieces paced by the second argument of pieces. After three
// progress reports the transfer is under way; cancelling then gives no completion and leaves the
// downloader with no current downloads.
TEST_F(ManagerTest, CancellingMidTransferReportsNothing) {
    Reply reply = imageReply(pngBytes(64, 64));
    reply.pieces(split(reply.body[0].bytes, 200), 0.2);
    server.route("/m.png", reply);
    std::atomic<int> progressCalls{0};
    RequestRecord record;
    auto operation = manager->downloadImageWithURL(url("/m.png"), 0,
                                                   [&](NSInteger, NSInteger) { ++progressCalls; }, record.block());
    ASSERT_TRUE(runUntil([&] { return progressCalls.load() >= 3; }));
    operation->cancel();
    EXPECT_FALSE(manager->isRunning());
    runUntilIdle();
    EXPECT_TRUE(record.answers.empty());
    EXPECT_EQ(manager->imageDownloader()->currentDownloadCount(), 0u);
}

// RefreshCached on a first download gives one answer, from the server. The second request finds
// the response in NSURLCache, so only the memory answer arrives and the server is not asked. Once
// the URL cache is emptied, the server is asked again, and its image arrives as a second answer
// after the memory one.
TEST_F(ManagerTest, RefreshingACachedImageAnswersTwiceUnlessTheURLCacheHadIt) {
    server.route("/r.png", imageReply(pngBytes()));
    RequestRecord first;
    request("/r.png", first, WCWebImageOptionRefreshCached);
    waitFor(first);
    waitForIdleManager();
    ASSERT_EQ(first.answers.size(), 1u);
    EXPECT_EQ(server.requestCount("/r.png"), 1u);

    // The URL cache kept the answer: the cached image only.
    RequestRecord fromURLCache;
    request("/r.png", fromURLCache, WCWebImageOptionRefreshCached);
    waitForIdleManager();
    runUntilIdle();
    ASSERT_EQ(fromURLCache.answers.size(), 1u);
    EXPECT_EQ(fromURLCache.answers[0].cacheType, WCImageCacheTypeMemory);
    EXPECT_EQ(server.requestCount("/r.png"), 1u);

    // Without it the server is asked again and its image follows the cached one.
    NSURLCache::sharedURLCache()->removeAllCachedResponses();
    RequestRecord twice;
    request("/r.png", twice, WCWebImageOptionRefreshCached);
    waitForIdleManager();
    runUntilIdle();
    ASSERT_EQ(twice.answers.size(), 2u);
    EXPECT_EQ(twice.answers[0].cacheType, WCImageCacheTypeMemory);
    EXPECT_EQ(twice.answers[1].cacheType, WCImageCacheTypeNone);
    EXPECT_TRUE(twice.answers[1].image);
    EXPECT_EQ(server.requestCount("/r.png"), 2u);
}

// The tests change this delegate's answers between requests. Its fields are atomic because the
// transform runs off the main thread, as the test checks.
struct Delegate : WCWebImageManagerDelegate {
    std::atomic<bool> allow{true};
    std::shared_ptr<UIImage> replacement;
    std::atomic<bool> transformedOnMain{false};
    std::optional<bool> shouldDownloadImageForURL(WCWebImageManager&, const std::shared_ptr<NSURL>&) override {
        // allow decides whether the manager may download the URL at all.
        return allow.load();
    }
    std::optional<std::shared_ptr<UIImage>> transformDownloadedImage(WCWebImageManager&, const std::shared_ptr<UIImage>&,
                                                                     const std::shared_ptr<NSURL>&) override {
        // Records whether the transform ran on main; the test expects false.
        transformedOnMain = NSThread::isMainThread();
        return replacement;
    }
};

// Refused: the completion gets neither image nor error, and the server is never contacted.
// Allowed: the 3x5 replacement, not the 8x8 download, is what the caller receives and what is
// written to disk.
TEST_F(ManagerTest, TheDelegateMayRefuseOrReplaceTheImage) {
    server.route("/d.png", imageReply(pngBytes(8, 8)));
    auto delegate = std::make_shared<Delegate>();
    delegate->replacement = UIImage::imageWithCGImage(gradient(3, 5));
    manager->setDelegate(delegate);

    delegate->allow = false;
    RequestRecord refused;
    request("/d.png", refused);
    waitFor(refused);
    EXPECT_FALSE(refused.answers[0].image);
    EXPECT_FALSE(refused.answers[0].error);
    EXPECT_EQ(server.requestCount(), 0u);
    waitForIdleManager();

    delegate->allow = true;
    RequestRecord transformed;
    request("/d.png", transformed);
    waitFor(transformed);
    waitForIdleManager();
    runUntilIdle();
    EXPECT_EQ(transformed.answers[0].image, delegate->replacement);
    EXPECT_FALSE(delegate->transformedOnMain);
    // The replacement is what the cache keeps, on disk too.
    auto cache = WCImageCache::sharedImageCache();
    cache->clearMemory();
    auto stored = cache->imageFromDiskCacheForKey(server.url("/d.png"));
    ASSERT_TRUE(stored);
    // A width of 3 read from disk shows that the stored image is the replacement, not the served
    // 8x8 PNG.
    EXPECT_EQ(stored->size().width, 3);
}

// The Set-Cookie header is stored, and a Cookie header is sent, only with HandleCookies. Each URL
// differs by its query, so an image cached by an earlier request cannot answer without the server,
// and all four requests are recorded in order.
TEST_F(ManagerTest, CookiesTravelOnlyWhenAskedFor) {
    const std::string png = pngBytes();
    server.route("/set.png", [png](const vb::test::RecordedRequest&) {
        return imageReply(png).header("Set-Cookie", "session=abc; Path=/");
    });
    server.route("/get.png", imageReply(png));
    auto storage = NSHTTPCookieStorage::sharedHTTPCookieStorage();

    RequestRecord plain;
    request("/set.png", plain);
    waitFor(plain);
    EXPECT_TRUE(storage->cookies().empty());

    RequestRecord withCookies, sends, withholds;
    request("/set.png?again", withCookies, WCWebImageOptionHandleCookies);
    waitFor(withCookies);
    EXPECT_EQ(storage->cookies().size(), 1u);
    request("/get.png", sends, WCWebImageOptionHandleCookies);
    waitFor(sends);
    request("/get.png?plain", withholds);
    waitFor(withholds);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    // Request 2 is /get.png with HandleCookies and carries the cookie; request 3, without the
    // option, has no Cookie header.
    EXPECT_EQ(requests[2].header("Cookie"), "session=abc");
    EXPECT_EQ(requests[3].header("Cookie"), std::nullopt);
}

// A 160x120 JPEG is served in pieces of a quarter of its size plus one byte. Partial answers
// arrive with finished false and an image, and at each one the image must not yet be in the memory
// cache and the manager must still be running. With CacheMemoryOnly the final image ends up in
// memory and not on disk.
TEST_F(ManagerTest, PartialImagesAreReportedButNeitherStoredNorTheEnd) {
    const std::string bytes = jpegBytes(160, 120, true, 95);
    Reply reply = imageReply(bytes, "image/jpeg");
    reply.pieces(split(bytes, bytes.size() / 4 + 1), 0.05);
    server.route("/p.jpg", reply);
    RequestRecord record;
    bool storedEarly = false, runningAtPartial = true;
    auto cache = WCImageCache::sharedImageCache();
    manager->downloadImageWithURL(url("/p.jpg"), WCWebImageOptionProgressiveDownload | WCWebImageOptionCacheMemoryOnly,
                                  nullptr,
                                  [&](std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error,
                                      WCImageCacheType type, bool finished, std::shared_ptr<NSURL> u) {
                                      // Only partial answers are checked here.
                                      if (!finished) {
                                          storedEarly |= cache->imageFromMemoryCacheForKey(u->absoluteString()) != nullptr;
                                          runningAtPartial &= manager->isRunning();
                                      }
                                      record.block()(image, error, type, finished, u);
                                  });
    waitFor(record);
    waitForIdleManager();
    runUntilIdle();
    ASSERT_GE(record.answers.size(), 2u);
    EXPECT_FALSE(record.answers[0].finished);
    EXPECT_TRUE(record.answers[0].image);
    EXPECT_FALSE(storedEarly);
    EXPECT_TRUE(runningAtPartial);
    // Memory only: nothing reaches the disk.
    EXPECT_TRUE(cache->imageFromMemoryCacheForKey(server.url("/p.jpg")));
    EXPECT_FALSE(cache->diskImageExistsWithKey(server.url("/p.jpg")));
}

// Options with no downloader meaning map to 0, and each other option maps to one bit (1, 2, 4, 16,
// 32, 64 or 128). With refreshing true, RefreshCached plus ProgressiveDownload gives 4 | 8 = 12,
// with bit 2 dropped, while ProgressiveDownload alone still gives 2.
TEST_F(ManagerTest, OptionsTranslateBitByBit) {
    struct Case {
        NSUInteger options;
        bool refreshing;
        NSUInteger expected;
    } cases[] = {
        {WCWebImageOptionRetryFailed | WCWebImageOptionCacheMemoryOnly | WCWebImageOptionDelayPlaceholder, false, 0},
        {WCWebImageOptionLowPriority, false, 1},
        {WCWebImageOptionProgressiveDownload, false, 2},
        {WCWebImageOptionRefreshCached, false, 4},
        {WCWebImageOptionContinueInBackground, false, 16},
        {WCWebImageOptionHandleCookies, false, 32},
        {WCWebImageOptionAllowInvalidSSLCertificates, false, 64},
        {WCWebImageOptionHighPriority, false, 128},
        {WCWebImageOptionRefreshCached | WCWebImageOptionProgressiveDownload, true, 4 | 8},
        {WCWebImageOptionProgressiveDownload, true, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSUInteger(WCWebImageManager::downloaderOptions(c.options, c.refreshing)), c.expected) << c.options;
}

// The filter keys by path only, so ?x=1 and ?y=2 share the key "/k.png". The existence check for
// ?y=2 therefore finds the image stored under ?x=1, and it answers later, on the main loop.
TEST_F(ManagerTest, ACacheKeyFilterNamesTheStoredEntry) {
    server.route("/k.png", imageReply(pngBytes()));
    manager->setCacheKeyFilter([](const std::shared_ptr<NSURL>& u) { return u->path(); });
    EXPECT_EQ(manager->cacheKeyForURL(url("/k.png?x=1")), "/k.png");
    RequestRecord record;
    request("/k.png?x=1", record);
    waitFor(record);
    waitForIdleManager();
    EXPECT_TRUE(WCImageCache::sharedImageCache()->imageFromMemoryCacheForKey("/k.png"));
    bool answered = false, exists = false;
    manager->cachedImageExistsForURL(url("/k.png?y=2"), [&](bool e) { answered = true, exists = e; });
    EXPECT_FALSE(answered);  // asynchronously, on main
    ASSERT_TRUE(runUntil([&] { return answered; }));
    EXPECT_TRUE(exists);
}

// The completion of downloadWithURL has no URL parameter, yet it still delivers the image and the
// finished flag.
TEST_F(ManagerTest, TheOlderEntryDropsTheURL) {
    server.route("/old.png", imageReply(pngBytes()));
    std::shared_ptr<UIImage> got;
    bool finished = false;
    manager->downloadWithURL(url("/old.png"), 0, nullptr,
                             [&](std::shared_ptr<UIImage> image, std::shared_ptr<NSError>, WCImageCacheType, bool f) {
                                 got = image, finished = f;
                             });
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_TRUE(got);
}

// Both downloads are held at the gate after the server has seen them. cancelAll stops the manager
// at once, and once the gate opens neither request gets an answer.
TEST_F(ManagerTest, CancelAllSilencesEveryRequest) {
    auto gate = std::make_shared<Gate>();
    Reply reply = imageReply(pngBytes());
    reply.gate = gate;
    server.route("/x.png", reply);
    server.route("/y.png", reply);
    RequestRecord x, y;
    request("/x.png", x);
    request("/y.png", y);
    ASSERT_TRUE(runUntil([&] { return server.requestCount() >= 2; }));
    manager->cancelAll();
    EXPECT_FALSE(manager->isRunning());
    gate->release();
    runUntilIdle();
    EXPECT_TRUE(x.answers.empty() && y.answers.empty());
}

}  // namespace
