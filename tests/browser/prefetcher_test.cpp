/*
 * Runs the image prefetcher against the loopback server: how many downloads run at once, the order
 * of requests, replacing one batch with another, and batches served from the cache. Recorder acts
 * as the delegate and keeps each prefetched URL and each finish count. Each batch also gets
 * progress and completion blocks, which the tests compare with what the delegate heard. The
 * fixture builds numbered PNG routes, which can be delayed before headers or held by a shared
 * gate, and after the base teardown it puts the shared downloader's limit back to 2.
 */
#include "browser/WCWebImagePrefetcher.h"

#include "web_fixtures.h"

#include <gtest/gtest.h>

using namespace browser_test;
using vb::test::Gate;
using vb::test::Reply;

namespace {

struct Recorder : WCWebImagePrefetcherDelegate {
    std::vector<std::string> prefetched;
    std::vector<std::pair<NSUInteger, NSUInteger>> finishes;
    bool didPrefetchURL(WCWebImagePrefetcher&, const std::shared_ptr<NSURL>& url, NSUInteger, NSUInteger) override {
        prefetched.push_back(url->absoluteString());
        return true;
    }
    // The delegate's first count can differ from the completion block's: the first test expects
    // (8, 2) here and (10, 2) from the block for the same batch.
    bool didFinishWithTotalCount(WCWebImagePrefetcher&, NSUInteger total, NSUInteger skipped) override {
        finishes.emplace_back(total, skipped);
        return true;
    }
};

class PrefetcherTest : public WebImageTest {
protected:
    void SetUp() override {
        WebImageTest::SetUp();
        prefetcher = WCWebImagePrefetcher::init();
        prefetcher->setDelegate(recorder);
    }
    void TearDown() override {
        WebImageTest::TearDown();
        // Runs after the base teardown. The first test finds the shared limit at 3 once a
        // prefetcher exists, so it is reset here for tests that expect 2.
        WCWebImageDownloader::sharedDownloader()->setMaxConcurrentDownloads(2);
    }
    // Makes n routes /<prefix><i>.png, each an 8 x 8 PNG; "p" with 8 gives /p0.png to /p7.png. A
    // shared gate holds every reply until it is released.
    std::vector<std::shared_ptr<NSURL>> routes(const std::string& prefix, int n, double stall,
                                               std::shared_ptr<Gate> gate = nullptr) {
        std::vector<std::shared_ptr<NSURL>> urls;
        for (int i = 0; i < n; ++i) {
            const std::string path = "/" + prefix + std::to_string(i) + ".png";
            Reply reply = imageReply(pngBytes(8, 8));
            reply.stallBeforeHeaders = stall;
            reply.gate = gate;
            server.route(path, reply);
            urls.push_back(url(path));
        }
        return urls;
    }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<WCWebImagePrefetcher> prefetcher;
};

TEST_F(PrefetcherTest, FetchesThreeAtATimeAndCountsFailuresAsSkipped) {
    EXPECT_EQ(WCWebImageDownloader::sharedDownloader()->maxConcurrentDownloads(), 3);
    auto urls = routes("p", 8, 0.1);
    // Eight good URLs plus two missing ones, one inserted at index 3 and one at the end, make ten
    // in all, two of which fail and count as skipped.
    urls.insert(urls.begin() + 3, url("/missing-a.png"));
    urls.push_back(url("/missing-b.png"));
    std::vector<std::pair<NSUInteger, NSUInteger>> progress;
    std::optional<std::pair<NSUInteger, NSUInteger>> done;
    int completions = 0;
    prefetcher->prefetchURLs(
        urls, [&](NSUInteger finished, NSUInteger total) { progress.emplace_back(finished, total); },
        [&](NSUInteger finished, NSUInteger skipped) { done = {finished, skipped}, ++completions; });
    // Checked before the main loop runs: three downloads start inside the prefetchURLs call.
    EXPECT_EQ(prefetcher->requestedCount(), 3u);
    ASSERT_TRUE(runUntil([&] { return done.has_value(); }));
    runUntilIdle();
    EXPECT_EQ(*done, (std::pair<NSUInteger, NSUInteger>(10, 2)));
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(progress.size(), 10u);
    // Progress is reported once per URL, failures included, as (1, 10) through (10, 10).
    for (NSUInteger i = 0; i < 10; ++i) EXPECT_EQ(progress[i], (std::pair<NSUInteger, NSUInteger>(i + 1, 10)));
    // The 0.1 second stall keeps three requests open at once, so the peak reaches the limit of 3.
    EXPECT_EQ(server.peakConcurrency(), 3u);
    EXPECT_EQ(recorder->prefetched.size(), 10u);
    EXPECT_EQ(recorder->finishes, (std::vector<std::pair<NSUInteger, NSUInteger>>{{8, 2}}));
    EXPECT_TRUE(prefetcher->manager()->cachedImageExistsForURL(urls[0]));
}

TEST_F(PrefetcherTest, OneAtATimeKeepsTheListOrder) {
    prefetcher->setMaxConcurrentDownloads(1);
    auto urls = routes("o", 5, 0.02);
    bool done = false;
    prefetcher->prefetchURLs(urls, nullptr, [&](NSUInteger, NSUInteger) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    std::vector<std::string> order;
    // With one download at a time, the order the server saw requests in must match the order of
    // the list.
    for (const auto& r : server.requests()) order.push_back(server.url(r.path()));
    std::vector<std::string> expected;
    for (const auto& u : urls) expected.push_back(u->absoluteString());
    EXPECT_EQ(order, expected);
    EXPECT_EQ(server.peakConcurrency(), 1u);
}

TEST_F(PrefetcherTest, ANewBatchSilencesTheOldOne) {
    auto gate = std::make_shared<Gate>();
    auto first = routes("first", 5, 0, gate);
    auto second = routes("second", 2, 0);
    int firstCalls = 0;
    std::optional<std::pair<NSUInteger, NSUInteger>> secondDone;
    prefetcher->prefetchURLs(
        first, [&](NSUInteger, NSUInteger) { ++firstCalls; }, [&](NSUInteger, NSUInteger) { ++firstCalls; });
    // The first three of the five gated requests are in flight. Starting the second batch must
    // silence the first's blocks and start none of its remaining two, so five requests in all.
    ASSERT_TRUE(runUntil([&] { return server.requestCount() >= 3; }));
    prefetcher->prefetchURLs(second, nullptr, [&](NSUInteger f, NSUInteger s) { secondDone = {f, s}; });
    gate->release();
    ASSERT_TRUE(runUntil([&] { return secondDone.has_value(); }));
    runUntilIdle();
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(*secondDone, (std::pair<NSUInteger, NSUInteger>(2, 0)));
    EXPECT_EQ(server.requestCount(), 5u);  // the first batch started no more
    // Only the second batch reaches the delegate's finish.
    EXPECT_EQ(recorder->finishes.size(), 1u);
}

TEST_F(PrefetcherTest, ABatchStartedOffMainRunsOnMain) {
    auto urls = routes("m", 4, 0);
    std::atomic<bool> done{false}, onMain{false};
    // The batch is started from a global queue, yet the completion must run on the main thread;
    // the atomics let runUntil read what the block wrote.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        prefetcher->prefetchURLs(urls, nullptr, [&](NSUInteger, NSUInteger) {
            onMain = NSThread::isMainThread();
            done = true;
        });
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(prefetcher->finishedCount(), 4u);
}

TEST_F(PrefetcherTest, CachedImagesFinishTheBatchWithoutTheNetwork) {
    auto urls = routes("c", 6, 0);
    // Every URL is already cached, so the batch finishes (6, 0) in list order without any request
    // reaching the server.
    for (const auto& u : urls) prefetcher->manager()->saveImageToCache(UIImage::imageWithCGImage(gradient(4, 4)), u);
    std::optional<std::pair<NSUInteger, NSUInteger>> done;
    std::vector<NSUInteger> finished;
    prefetcher->prefetchURLs(
        urls, [&](NSUInteger f, NSUInteger) { finished.push_back(f); },
        [&](NSUInteger f, NSUInteger s) { done = {f, s}; });
    ASSERT_TRUE(runUntil([&] { return done.has_value(); }));
    EXPECT_EQ(*done, (std::pair<NSUInteger, NSUInteger>(6, 0)));
    EXPECT_EQ(finished, (std::vector<NSUInteger>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
