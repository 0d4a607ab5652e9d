/*
 * Tests the shared image downloader against a loopback HTTP server from web_fixtures.h. The areas
 * covered are request headers, callers of one URL sharing a transfer, cancellation, error
 * reporting, timeouts, concurrency limits and order, progressive partial images, size limits,
 * network activity hooks and authentication. Each test starts downloads through fetch, which
 * passes a DownloadRecord's progress and completion blocks to downloadImageWithURL, then pumps the
 * run loop with runUntil until the record is done. Tests suspend the downloader to inspect or
 * cancel operations before they start, and server-side gates and stalls hold transfers open while
 * callers join or leave.
 */
#include "web_fixtures.h"

#include <Foundation/NSRunLoop.h>
#include <runtime/runtime.h>

#include <gtest/gtest.h>

using namespace browser_test;
using vb::test::Gate;
using vb::test::Reply;

namespace {

class DownloaderTest : public WebImageTest {
protected:
    // Every test takes the instance from sharedDownloader(); each test here that suspends it
    // resumes it before it ends normally.
    std::shared_ptr<WCWebImageDownloader> downloader = WCWebImageDownloader::sharedDownloader();

    // Requests a path on the test server using the record's blocks. options is a raw bit mask,
    // with 0 meaning none, and the returned token is what a single caller cancels.
    std::shared_ptr<WCWebImageDownloadToken> fetch(const std::string& path, DownloadRecord& record,
                                                   NSUInteger options = 0) {
        return downloader->downloadImageWithURL(url(path), WCWebImageDownloaderOptions(options),
                                                record.progressBlock(), record.completedBlock());
    }
    // Fails the test if the record's completion is never marked done while runUntil keeps the run
    // loop turning.
    void waitFor(DownloadRecord& record) { ASSERT_TRUE(runUntil([&] { return record.done.load(); })); }
};

// Counts the start and stop notifications and remembers their objects.
struct NotificationLog {
    // The observer blocks take this lock before appending, and readers take it before looking at
    // either list.
    std::mutex mutex;
    std::vector<std::shared_ptr<NSObject>> starts, stops;
    std::shared_ptr<NSObject> startToken, stopToken;
    // Both observers accept any sender (nullptr object), and their tokens are kept so the
    // destructor can remove them.
    NotificationLog() {
        auto center = NSNotificationCenter::defaultCenter();
        startToken = center->addObserverForName(WCWebImageDownloadStartNotification, nullptr, [this](const NSNotification& n) {
            std::lock_guard lock(mutex);
            starts.push_back(n.object());
        });
        stopToken = center->addObserverForName(WCWebImageDownloadStopNotification, nullptr, [this](const NSNotification& n) {
            std::lock_guard lock(mutex);
            stops.push_back(n.object());
        });
    }
    // Removing both observers here stops any notification from reaching the captured this after
    // the log is gone.
    ~NotificationLog() {
        NSNotificationCenter::defaultCenter()->removeObserver(startToken.get());
        NSNotificationCenter::defaultCenter()->removeObserver(stopToken.get());
    }
};

// Three fetches of one path: the first with the default Accept, the second with the field removed
// through nullopt, and the third with an explicit value plus a filter that appends one more
// header. The server records the requests in arrival order.
TEST_F(DownloaderTest, SendsTheAcceptHeaderUnlessRemovedOrFiltered) {
    server.route("/a.png", imageReply(pngBytes()));
    DownloadRecord first, second, third;
    fetch("/a.png", first);
    waitFor(first);
    downloader->setValue(std::nullopt, "Accept");
    EXPECT_EQ(downloader->valueForHTTPHeaderField("Accept"), std::nullopt);
    fetch("/a.png", second);
    waitFor(second);
    downloader->setValue("image/png", "Accept");
    downloader->setHeadersFilter([](const std::shared_ptr<NSURL>&, WCHTTPHeaderFields headers) {
        headers.emplace_back("X-Filtered", "yes");
        return headers;
    });
    fetch("/a.png", third);
    waitFor(third);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Accept"), "image/webp,image/*;q=0.8");
    // Without the field the connection's own default goes out.
    EXPECT_NE(requests[1].header("Accept"), "image/webp,image/*;q=0.8");
    EXPECT_EQ(requests[2].header("Accept"), "image/png");
    EXPECT_EQ(requests[2].header("X-Filtered"), "yes");
    // The first fetch must also have produced an image without an error.
    EXPECT_TRUE(first.last().image && !first.last().error);
}

// The reply waits behind a gate, so the second caller arrives while the first transfer is open and
// joins it. Only the token that created the operation reports startedTransfer, and both tokens
// point at one operation.
TEST_F(DownloaderTest, CallersOfOneURLShareOneTransferAndAllHearIt) {
    auto gate = std::make_shared<Gate>();
    Reply reply = imageReply(pngBytes());
    reply.gate = gate;
    server.route("/shared.png", reply);
    DownloadRecord a, b;
    auto tokenA = fetch("/shared.png", a);
    ASSERT_TRUE(server.waitForRequests(1));
    auto tokenB = fetch("/shared.png", b);
    EXPECT_TRUE(tokenA->startedTransfer());
    EXPECT_FALSE(tokenB->startedTransfer());
    EXPECT_EQ(tokenA->operation(), tokenB->operation());
    gate->release();
    waitFor(a);
    waitFor(b);
    EXPECT_EQ(server.requestCount("/shared.png"), 1u);
    // Each caller gets its image off the main thread and its own progress reports, and both end on
    // the same last value.
    for (DownloadRecord* r : {&a, &b}) {
        EXPECT_TRUE(r->last().image);
        EXPECT_FALSE(r->last().onMain);
        EXPECT_FALSE(r->progress.empty());
    }
    EXPECT_EQ(b.progress.back(), a.progress.back());

    // Once it ended, the same URL is a new transfer.
    DownloadRecord again;
    std::mutex keysMutex;
    std::vector<std::string> keys;
    auto observer = std::make_shared<NSObject>();
    // Suspending lets the new operation be created and its key observers attached before it
    // starts, so no change of isExecuting or isFinished is missed.
    downloader->setSuspended(true);
    auto token = fetch("/shared.png", again);
    for (const char* key : {"isExecuting", "isFinished"})
        token->operation()->addObserver(observer.get(), key, [&](const std::string& k, NSObject&) {
            std::lock_guard lock(keysMutex);
            keys.push_back(k);
        });
    downloader->setSuspended(false);
    waitFor(again);
    EXPECT_EQ(server.requestCount("/shared.png"), 2u);
    // The flags change before their observers hear of it: wait for the notifications, not for the flag.
    auto heard = [&](const char* key) {
        std::lock_guard lock(keysMutex);
        return std::count(keys.begin(), keys.end(), key);
    };
    ASSERT_TRUE(runUntil([&] { return heard("isFinished") == 1 && heard("isExecuting") == 2; }));  // on and off
    EXPECT_TRUE(token->operation()->isFinished());
}

// Cancelling one token only drops that caller's blocks. The other caller still gets the image, the
// cancelled one hears nothing, and the server sees a single request.
TEST_F(DownloaderTest, ACallerWhoCancelsLeavesTheOthersTheirAnswer) {
    auto gate = std::make_shared<Gate>();
    Reply reply = imageReply(pngBytes());
    reply.gate = gate;
    server.route("/joined.png", reply);
    DownloadRecord a, b;
    auto tokenA = fetch("/joined.png", a);
    ASSERT_TRUE(server.waitForRequests(1));
    fetch("/joined.png", b);
    tokenA->cancel();
    gate->release();
    waitFor(b);
    // Drains pending work, so a late callback to a would still be counted before the check.
    runUntilIdle();
    EXPECT_TRUE(b.last().image);
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(server.requestCount("/joined.png"), 1u);
}

// The body arrives in 100-byte pieces every 0.2 s, which leaves time to cancel both callers
// mid-transfer.
TEST_F(DownloaderTest, TheTransferStopsWhenNobodyWaits) {
    NotificationLog log;
    Reply reply = imageReply(pngBytes(64, 64));
    reply.pieces(split(reply.body[0].bytes, 100), 0.2);
    server.route("/slow.png", reply);
    DownloadRecord a, b;
    auto tokenA = fetch("/slow.png", a);
    auto tokenB = fetch("/slow.png", b);
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(a.mutex);
        return a.progress.size() >= 3;  // (0,-1), (0,n), first piece
    }));
    tokenA->cancel();
    tokenB->cancel();
    // When the last caller cancels, the operation itself stops. Neither caller hears anything, one
    // start and one stop notification are posted with the operation as the stop's object, and the
    // download count returns to 0.
    ASSERT_TRUE(runUntil([&] { return tokenA->operation()->isFinished(); }));
    runUntilIdle();
    EXPECT_EQ(a.count() + b.count(), 0u);
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.starts.size(), 1u);
    ASSERT_EQ(log.stops.size(), 1u);
    EXPECT_EQ(log.stops[0], std::static_pointer_cast<NSObject>(tokenA->operation()));
    EXPECT_EQ(downloader->currentDownloadCount(), 0u);
}

// HTTP status failures carry the status as the code in NSURLErrorDomain. A 200 page that will not
// decode is a WCWebImageErrorDomain error with code 0. A body shorter than its declared length
// ends as connection lost.
TEST_F(DownloaderTest, ErrorsReachEveryCallerWithFinishedSet) {
    server.route("/missing.png", Reply::text("no", 404));
    server.route("/broken.png", Reply::text("oops", 500));
    server.route("/page.png", Reply::text("<html><body>not an image</body></html>", 200, "text/html"));
    Reply shortBody = imageReply(pngBytes());
    // The reply declares 500 bytes more than it sends and then closes, so the body ends early.
    shortBody.declaredLength = shortBody.body[0].bytes.size() + 500;
    shortBody.closeAfterBody = true;
    server.route("/short.png", shortBody);
    struct Case {
        std::string path;
        std::string domain;
        NSInteger code;
    } cases[] = {
        {"/missing.png", NSURLErrorDomain, 404},
        {"/broken.png", NSURLErrorDomain, 500},
        {"/page.png", WCWebImageErrorDomain, 0},
        {"/short.png", NSURLErrorDomain, NSURLErrorNetworkConnectionLost},
    };
    for (const auto& c : cases) {
        DownloadRecord record;
        fetch(c.path, record);
        waitFor(record);
        const auto answer = record.last();
        EXPECT_FALSE(answer.image) << c.path;
        EXPECT_FALSE(answer.data) << c.path;
        ASSERT_TRUE(answer.error) << c.path;
        EXPECT_EQ(answer.error->domain(), c.domain) << c.path;
        EXPECT_EQ(answer.error->code(), c.code) << c.path;
        EXPECT_TRUE(answer.finished);
    }
    DownloadRecord page;
    fetch("/page.png", page);
    waitFor(page);
    // A fresh fetch of the same page checks the decode failure's description.
    EXPECT_EQ(page.last().error->localizedDescription(), "Downloaded image has 0 pixels");
}

// The server holds its headers for 3 s against a 0.3 s timeout, so the request times out.
TEST_F(DownloaderTest, TimeOutRefusedPortAndUnknownSchemeEndTheOperation) {
    Reply stalled = imageReply(pngBytes());
    stalled.stallBeforeHeaders = 3;
    server.route("/stall.png", stalled);
    downloader->setDownloadTimeout(0.3);
    DownloadRecord timedOut, refused, unknown;
    fetch("/stall.png", timedOut);
    waitFor(timedOut);
    EXPECT_EQ(timedOut.last().error->code(), NSURLErrorTimedOut);

    // A loopback port with nothing listening must fail as cannot-connect.
    const std::string closed = "http://127.0.0.1:" + std::to_string(vb::test::closedLoopbackPort()) + "/x.png";
    downloader->downloadImageWithURL(NSURL::URLWithString(closed), WCWebImageDownloaderOptions(0), nullptr,
                                     refused.completedBlock());
    waitFor(refused);
    EXPECT_EQ(refused.last().error->code(), NSURLErrorCannotConnectToHost);

    // A scheme with no connection behind it fails at once with code 0. The operation must still
    // end finished and not executing, and leave no download counted.
    auto token = downloader->downloadImageWithURL(NSURL::URLWithString("gopher://127.0.0.1/x.png"),
                                                  WCWebImageDownloaderOptions(0), nullptr, unknown.completedBlock());
    waitFor(unknown);
    EXPECT_EQ(unknown.last().error->code(), 0);
    EXPECT_EQ(unknown.last().error->localizedDescription(), "Connection can't be initialized");
    ASSERT_TRUE(runUntil([&] { return token->operation()->isFinished(); }));
    EXPECT_FALSE(token->operation()->isExecuting());
    runUntilIdle();
    EXPECT_EQ(downloader->currentDownloadCount(), 0u);
}

// A timeout of 0 yields a 15 s request timeout, and requests skip the local cache and send no
// cookies. Suspension keeps the operation from starting, and the token is cancelled before
// resuming, so nothing is sent.
TEST_F(DownloaderTest, TimeOutZeroMeansFifteenSeconds) {
    downloader->setSuspended(true);
    downloader->setDownloadTimeout(0);
    auto token = downloader->downloadImageWithURL(url("/t.png"), WCWebImageDownloaderOptions(0), nullptr, nullptr);
    EXPECT_EQ(token->operation()->request()->timeoutInterval(), 15.0);
    EXPECT_EQ(token->operation()->request()->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
    EXPECT_FALSE(token->operation()->request()->HTTPShouldHandleCookies());
    token->cancel();
    downloader->setSuspended(false);
}

// Six replies each stall 0.15 s before their headers and are all queued at once; with the default
// limit, the server sees at most two in flight.
TEST_F(DownloaderTest, RunsTwoAtATimeAndTheLimitMayChangeWhileRunning) {
    for (int i = 0; i < 6; ++i) {
        Reply reply = imageReply(pngBytes());
        reply.stallBeforeHeaders = 0.15;
        server.route("/p" + std::to_string(i) + ".png", reply);
    }
    std::vector<std::unique_ptr<DownloadRecord>> records;
    for (int i = 0; i < 6; ++i) {
        records.push_back(std::make_unique<DownloadRecord>());
        fetch("/p" + std::to_string(i) + ".png", *records.back());
    }
    for (auto& r : records) waitFor(*r);
    EXPECT_EQ(server.peakConcurrency(), 2u);

    // Six operations are queued while suspended and the limit is raised to 3 before resuming, so
    // the new limit applies to operations already waiting.
    downloader->setSuspended(true);
    for (int i = 0; i < 6; ++i) {
        records[i] = std::make_unique<DownloadRecord>();
        fetch("/p" + std::to_string(i) + ".png", *records[i]);
    }
    downloader->setMaxConcurrentDownloads(3);
    downloader->setSuspended(false);
    for (auto& r : records) waitFor(*r);
    EXPECT_EQ(server.peakConcurrency(), 3u);
}

// Two gated transfers fill both slots, so a, b and c wait in the queue. With LIFO the last queued
// starts first, so c, b and a follow the two busy requests.
TEST_F(DownloaderTest, LastInFirstOutStartsTheNewestFirst) {
    downloader->setExecutionOrder(WCWebImageDownloaderOrderLIFO);
    auto gate = std::make_shared<Gate>();
    for (const char* path : {"/busy1.png", "/busy2.png"}) {
        Reply reply = imageReply(pngBytes());
        reply.gate = gate;
        server.route(path, reply);
    }
    for (const char* path : {"/a.png", "/b.png", "/c.png"}) server.route(path, imageReply(pngBytes()));
    DownloadRecord busy1, busy2, a, b, c;
    fetch("/busy1.png", busy1);
    fetch("/busy2.png", busy2);
    ASSERT_TRUE(server.waitForRequests(2));
    fetch("/a.png", a);
    fetch("/b.png", b);
    fetch("/c.png", c);
    gate->release();
    for (DownloadRecord* r : {&busy1, &busy2, &a, &b, &c}) waitFor(*r);
    std::vector<std::string> order;
    for (const auto& r : server.requests()) order.push_back(r.path());
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.end()),
              (std::vector<std::string>{"/c.png", "/b.png", "/a.png"}));
}

// Cancelled while suspended, the operation is marked cancelled at once and no callbacks remain for
// the URL. Once resumed, it finishes without sending a request or calling back.
TEST_F(DownloaderTest, CancellingBeforeTheStartCallsTheCancelBlockAndSendsNothing) {
    downloader->setSuspended(true);
    DownloadRecord record;
    server.route("/never.png", imageReply(pngBytes()));
    auto token = fetch("/never.png", record);
    token->cancel();
    EXPECT_TRUE(token->operation()->isCancelled());
    EXPECT_TRUE(downloader->callbacksForURL(url("/never.png")).empty());
    downloader->setSuspended(false);
    ASSERT_TRUE(runUntil([&] { return token->operation()->isFinished(); }));
    runUntilIdle();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(record.count(), 0u);
    EXPECT_EQ(downloader->currentDownloadCount(), 0u);
}

// Cancelling the operation rather than a token ends it for every caller, so the next fetch creates
// a new operation instead of joining the cancelled one. Only that new operation reaches the
// server.
TEST_F(DownloaderTest, ATransferCancelledAsAWholeTakesNoMoreCallers) {
    server.route("/again.png", imageReply(pngBytes()));
    downloader->setSuspended(true);
    DownloadRecord dropped, fresh;
    auto first = fetch("/again.png", dropped);
    first->operation()->cancel();  // the whole transfer, as the queue's cancelAll does
    auto second = fetch("/again.png", fresh);
    EXPECT_TRUE(second->startedTransfer());
    EXPECT_NE(second->operation(), first->operation());
    downloader->setSuspended(false);
    waitFor(fresh);
    runUntilIdle();
    EXPECT_TRUE(fresh.last().image);
    EXPECT_EQ(dropped.count(), 0u);
    EXPECT_EQ(server.requestCount("/again.png"), 1u);
}

// UntilClose framing sends no Content-Length, so after the first report of (0, -1) the expected
// size stays 0. Even with progressive decoding asked for, only the final image is delivered.
TEST_F(DownloaderTest, WithoutALengthThereAreNoPartialImages) {
    Reply reply = imageReply(jpegBytes(64, 64, false));
    reply.framing = Reply::Framing::UntilClose;
    reply.pieces(split(reply.body[0].bytes, 400), 0.01);
    server.route("/nolength.jpg", reply);
    DownloadRecord record;
    fetch("/nolength.jpg", record, WCWebImageDownloaderOptionProgressiveDownload);
    waitFor(record);
    EXPECT_EQ(record.count(), 1u);
    EXPECT_TRUE(record.last().image);
    ASSERT_GE(record.progress.size(), 3u);
    EXPECT_EQ(record.progress[0], (std::pair<NSInteger, NSInteger>(0, -1)));
    for (size_t i = 1; i < record.progress.size(); ++i) EXPECT_EQ(record.progress[i].second, 0);
}

// Runs the partial-image test once with baseline and once with progressive JPEG bytes.
class PartialImageTest : public DownloaderTest, public ::testing::WithParamInterface<bool> {};

// Every answer but the last is a full-size partial image, delivered on the main thread with
// finished unset and no data. The last answer is off the main thread, finished, and carries every
// byte.
TEST_P(PartialImageTest, ArriveOnMainWithFinishedUnsetUntilTheEnd) {
    const bool progressive = GetParam();
    const std::string bytes = jpegBytes(160, 120, progressive, 95);
    Reply reply = imageReply(bytes, "image/jpeg");
    // Pieces of size / 4 + 1 bytes: a 1000-byte body splits into 251, 251, 251 and 247.
    const auto parts = split(bytes, bytes.size() / 4 + 1);
    reply.pieces(parts, 0.05);
    server.route("/photo.jpg", reply);
    DownloadRecord record;
    fetch("/photo.jpg", record, WCWebImageDownloaderOptionProgressiveDownload);
    waitFor(record);
    ASSERT_GE(record.count(), 2u);
    for (size_t i = 0; i + 1 < record.count(); ++i) {
        const auto& partial = record.answers[i];
        EXPECT_FALSE(partial.finished);
        EXPECT_TRUE(partial.onMain);
        ASSERT_TRUE(partial.image);
        EXPECT_EQ(partial.image->size().width, 160);
        EXPECT_EQ(partial.image->size().height, 120);
        EXPECT_FALSE(partial.data);
    }
    EXPECT_LT(record.count() - 1, parts.size());  // nothing for the last piece
    EXPECT_TRUE(record.last().finished);
    EXPECT_FALSE(record.last().onMain);
    EXPECT_EQ(bytesOf(record.last().data), bytes);
}

INSTANTIATE_TEST_SUITE_P(BaselineAndProgressive, PartialImageTest, ::testing::Bool());

// The declared frame is too large to preview, so progressive delivery makes no partial image and
// the only answer is a WCWebImageErrorDomain error.
TEST_F(DownloaderTest, AHugeDeclaredSizeMakesNoPreviewAndFailsCleanly) {
    // A real JPEG header whose frame says 60000 x 60000, followed by a little entropy data.
    std::string bytes = jpegBytes(16, 16, false);
    const size_t sof = bytes.find("\xFF\xC0", 0, 2);
    ASSERT_NE(sof, std::string::npos);
    bytes[sof + 5] = char(0xEA), bytes[sof + 6] = char(0x60);  // height
    bytes[sof + 7] = char(0xEA), bytes[sof + 8] = char(0x60);  // width
    Reply reply = imageReply(bytes, "image/jpeg");
    reply.pieces(split(bytes, 200), 0.01);
    server.route("/huge.jpg", reply);
    DownloadRecord record;
    fetch("/huge.jpg", record, WCWebImageDownloaderOptionProgressiveDownload);
    waitFor(record);
    EXPECT_EQ(record.count(), 1u);
    ASSERT_TRUE(record.last().error);
    EXPECT_EQ(record.last().error->domain(), WCWebImageErrorDomain);

    // Called directly, with twice the byte count as the expected total, the partial decoder also
    // declines the data.
    WCPartialImageState state;
    EXPECT_FALSE(WCPartialImageFromData(NSData::dataWithString(bytes), long(bytes.size()) * 2, state));
}

// An image answer declaring more than a download may hold fails before its body arrives.
TEST_F(DownloaderTest, AnAnswerLongerThanTheDownloadBudgetFails) {
    const std::string bytes = jpegBytes(16, 16, false);
    Reply reply = imageReply(bytes, "image/jpeg");
    // A declared length of one byte past WCWebImageDownloaderMaximumImageLength is enough to get
    // the standard data-length-exceeds-maximum code.
    reply.declaredLength = WCWebImageDownloaderMaximumImageLength + 1;
    reply.closeAfterBody = true;
    server.route("/endless.jpg", reply);
    DownloadRecord record;
    fetch("/endless.jpg", record);
    waitFor(record);
    ASSERT_TRUE(record.last().error);
    EXPECT_EQ(record.last().error->code(), NSURLErrorDataLengthExceedsMaximum);
}

// A runtime class named WCNetworkActivityIndicator is defined only if none exists yet, so later
// runs in one process reuse it. Its shared instance is the static Indicator, and its start and
// stop methods count calls.
TEST_F(DownloaderTest, ANetworkActivityIndicatorFollowsTheDownloads) {
    struct Indicator : NSObject {
        std::atomic<int> starts{0}, stops{0};
    };
    static auto indicator = std::make_shared<Indicator>();
    if (!NSClassFromString("WCNetworkActivityIndicator")) {
        Class cls = objc_allocateClassPair(NSObject::objcClass(), "WCNetworkActivityIndicator", 0);
        class_addMethod(cls, "sharedActivityIndicator",
                        std::function<std::shared_ptr<NSObject>()>([] { return std::shared_ptr<NSObject>(indicator); }));
        class_addMethod(cls, "startActivity", std::function<void(NSObject&)>([](NSObject& i) { ++static_cast<Indicator&>(i).starts; }));
        class_addMethod(cls, "stopActivity", std::function<void(NSObject&)>([](NSObject& i) { ++static_cast<Indicator&>(i).stops; }));
        objc_registerClassPair(cls);
    }
    // initialize() runs twice and the counters are reset afterwards. One download must then count
    // exactly one start and one stop, which shows the second call added no second observation.
    WCWebImageDownloader::initialize();
    WCWebImageDownloader::initialize();  // again: still one observation each
    indicator->starts = indicator->stops = 0;
    server.route("/busy.png", imageReply(pngBytes()));
    DownloadRecord record;
    fetch("/busy.png", record);
    waitFor(record);
    runUntilIdle();
    EXPECT_EQ(indicator->starts.load(), 1);
    EXPECT_EQ(indicator->stops.load(), 1);
}

// Values 0 and 9 fall back to Up, and 1 to 8 follow the same EXIF table as the decoding helper.
TEST_F(DownloaderTest, OrientationsFollowTheExifTable) {
    const UIImageOrientation expected[] = {UIImageOrientationUp,          UIImageOrientationUp,
                                           UIImageOrientationUpMirrored,  UIImageOrientationDown,
                                           UIImageOrientationDownMirrored, UIImageOrientationLeftMirrored,
                                           UIImageOrientationRight,       UIImageOrientationRightMirrored,
                                           UIImageOrientationLeft,        UIImageOrientationUp};
    for (NSInteger exif = 0; exif <= 9; ++exif)
        EXPECT_EQ(WCWebImageDownloaderOperation::orientationFromPropertyValue(exif), expected[exif]) << exif;
}

// The TLS handler returns the image only when the request carries the expected Authorization
// header and sends a basic challenge otherwise. The first request goes without credentials and the
// challenge is answered with the username and password, so the server counts two requests.
TEST_F(DownloaderTest, SendsTheCredentialOnTheFirstChallengeOverTLS) {
    vb::test::LoopbackServer tls({.tls = true});
    // The loopback server's CA is made trusted for URL loading so the TLS handshake succeeds.
    vb::setURLTrustedCertificates(tls.caCertificatePEM());
    const std::string png = pngBytes();
    tls.route("/private.png", [png](const vb::test::RecordedRequest& r) {
        if (r.header("Authorization") == "Basic YW5uOnNlY3JldA==") return imageReply(png);
        return Reply::basicChallenge("photos");
    });
    downloader->setUsername("ann");
    downloader->setPassword("secret");
    DownloadRecord ok;
    downloader->downloadImageWithURL(NSURL::URLWithString(tls.url("/private.png")), WCWebImageDownloaderOptions(0),
                                     nullptr, ok.completedBlock());
    waitFor(ok);
    EXPECT_TRUE(ok.last().image);
    EXPECT_EQ(tls.requestCount("/private.png"), 2u);

    // A wrong password is tried once; the second challenge continues without one and ends in the 401.
    downloader->setPassword("wrong");
    DownloadRecord refused;
    downloader->downloadImageWithURL(NSURL::URLWithString(tls.url("/private.png")), WCWebImageDownloaderOptions(0),
                                     nullptr, refused.completedBlock());
    waitFor(refused);
    ASSERT_TRUE(refused.last().error);
    EXPECT_EQ(refused.last().error->code(), 401);
    // Lets pending callbacks finish before the server stops.
    runUntilIdle();
    tls.stop();
}

}  // namespace
