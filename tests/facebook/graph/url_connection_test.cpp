/*
 * Tests FBURLConnection against a local loopback server, where every *.localhost host is served by
 * the same process. Each test uses the URLConnectionTest fixture, which registers "cdn.localhost"
 * as a content-delivery suffix and routes two image paths. The load helper records the completion
 * block's arguments in an Outcome and can pump the run loop until the block has fired. The tests
 * check the disk cache through its SQLite index and FBDataDiskCache, and check the network through
 * the server's request and connection counters.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "cache_fixture.h"
#include "facebook/FBError.h"
#include "facebook/FBURLConnection.h"
#include "facebook/FBUtility.h"
#include "support/LoopbackServer.h"

namespace {

using vb::test::CacheDatabase;
using vb::test::CacheTest;
using vb::test::LoopbackServer;
using vb::test::Reply;

// Holds what the completion block last received; calls shows how many times it ran, so a test can
// catch a block that fires twice or never.
struct Outcome {
    int calls = 0;
    std::shared_ptr<NSError> error;
    std::shared_ptr<NSURLResponse> response;
    std::shared_ptr<NSData> data;
};

// Every *.localhost name reaches the loopback server; "cdn.localhost" plays the content-delivery network.
class URLConnectionTest : public CacheTest {
protected:
    // Runs before each test, so every test starts with "cdn.localhost" as the only
    // content-delivery suffix and with both image routes in place.
    URLConnectionTest() {
        FBServiceConfiguration configuration;
        configuration.contentDeliveryHostSuffixes = {"cdn.localhost"};
        FBUtility::setServiceConfiguration(configuration);
        server_.route("/a.jpg", Reply::text("image bytes", 200, "image/jpeg"));
        server_.route("/missing.jpg", Reply::text("not here", 404, "text/html"));
    }
    // Builds a plain-http URL to the loopback server; the host only changes how FBURLConnection
    // treats the URL, since every *.localhost name reaches the same server.
    std::shared_ptr<NSURL> url(const std::string& host, const std::string& path) const {
        return NSURL::URLWithString("http://" + host + ":" + std::to_string(server_.port()) + path);
    }
    // The block captures out by reference, so out must outlive the connection. With wait false the
    // caller must pump the run loop itself, which lets a test see whether the block ran before
    // initWithURL returned.
    std::shared_ptr<FBURLConnection> load(const std::shared_ptr<NSURL>& target, Outcome& out, bool wait = true) {
        auto connection = FBURLConnection::initWithURL(target, [&out](auto, auto error, auto response, auto data) {
            ++out.calls;
            out.error = error;
            out.response = response;
            out.data = data;
        });
        if (wait) {
            EXPECT_TRUE(runUntil([&] { return out.calls > 0; }));
        }
        return connection;
    }
    // Counts the entries in the disk cache's index table; only meaningful after
    // waitForPendingWork, because the cache writes in the background.
    size_t rows() const { return CacheDatabase(cacheFolder() + "/cache.db").rows("SELECT key FROM cache_index").size(); }

    LoopbackServer server_;
};

TEST_F(URLConnectionTest, AContentDeliveryAnswerIsStoredAndServedAgainWithoutTheNetwork) {
    const auto image = url("img.cdn.localhost", "/a.jpg");
    Outcome first;
    load(image, first);
    ASSERT_FALSE(first.error);
    ASSERT_TRUE(first.response);
    EXPECT_EQ(first.data->stringValue(), "image bytes");
    // The cache stores in the background, so the index is read only after pending work has
    // drained.
    FBDataDiskCache::sharedCache()->waitForPendingWork();
    const auto stored = CacheDatabase(cacheFolder() + "/cache.db").rows("SELECT uuid, key FROM cache_index");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][1], image->absoluteString());
    EXPECT_TRUE(FBDataDiskCache::sharedCache()->_doesFileExist(stored[0][0]));

    // From memory, then (after a restart) from the file: the block runs before the call returns.
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        if (restart) FBDataDiskCache::resetSharedCacheForTesting();
        Outcome again;
        auto connection = load(image, again, false);
        // No run loop has been pumped yet, so one call here means the answer was delivered before
        // load returned.
        EXPECT_EQ(again.calls, 1);
        if (again.calls == 0) runUntil([&] { return again.calls > 0; });  // a miss went to the network
        EXPECT_FALSE(again.response);
        ASSERT_TRUE(again.data);
        EXPECT_EQ(again.data->stringValue(), "image bytes");
        // A cache hit opens no network connection, and the completion block gets data with no
        // response.
        EXPECT_FALSE(connection->connection());
    }
    runUntilIdle();
    // One request and one connection in total: only the first load reached the network, and both
    // later loads came from the cache.
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.connectionCount(), 1u);
}

TEST_F(URLConnectionTest, OnlySuccessfulAnswersOfContentDeliveryHostsAreStored) {
    struct Case {
        const char* host;
        const char* path;
    };
    // Each case is loaded twice; storing any of them would turn the second load into a cache hit
    // and leave the request delta at 1 instead of 2.
    const Case cases[] = {
        {"localhost", "/a.jpg"},              // not a content-delivery host
        {"evilcdn.localhost", "/a.jpg"},      // the suffix, but not on a label boundary
        {"img.cdn.localhost", "/missing.jpg"} // an error page must not come back as the image
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + std::string(c.path));
        const size_t before = server_.requestCount();
        for (int round = 0; round < 2; ++round) {
            Outcome out;
            load(url(c.host, c.path), out);
            EXPECT_FALSE(out.error);
            EXPECT_TRUE(out.response);
        }
        FBDataDiskCache::sharedCache()->waitForPendingWork();
        // The difference is taken against the count before this case, because earlier cases also
        // sent requests to the same server.
        EXPECT_EQ(server_.requestCount() - before, 2u);
        EXPECT_EQ(rows(), 0u);
    }
}

TEST_F(URLConnectionTest, ARedirectToACachedURLIsAnsweredFromTheCache) {
    const auto image = url("img.cdn.localhost", "/a.jpg");
    // Seeds the cache under the redirect target, so the answer can only come from the cache if the
    // redirect is checked against it.
    FBDataDiskCache::sharedCache()->setData(NSData::dataWithString("cached image"), image);
    server_.route("/old", Reply::redirect(302, image->absoluteString()));

    Outcome out;
    load(url("localhost", "/old"), out);
    runUntilIdle();
    EXPECT_EQ(out.calls, 1);
    ASSERT_FALSE(out.error);
    ASSERT_TRUE(out.response);
    // The response is built for the cached bytes: a generic MIME type and a length of 12, which is
    // the length of "cached image".
    EXPECT_EQ(out.response->MIMEType(), "application/octet-stream");
    EXPECT_EQ(out.response->expectedContentLength(), 12);
    EXPECT_EQ(out.response->URL()->absoluteString(), image->absoluteString());
    EXPECT_EQ(out.data->stringValue(), "cached image");
    // The redirecting URL is fetched once, and the cached target never is.
    EXPECT_EQ(server_.requestCount("/old"), 1u);
    EXPECT_EQ(server_.requestCount("/a.jpg"), 0u);

    // Without the cache flag the redirect is followed.
    Outcome followed;
    // The second argument false turns the cache off, so the same redirect is followed over the
    // network and returns the server's bytes.
    FBURLConnection::initWithRequest(NSURLRequest::requestWithURL(url("localhost", "/old")), false,
                                     [&](auto, auto, auto, auto data) {
                                         ++followed.calls;
                                         followed.data = data;
                                     });
    ASSERT_TRUE(runUntil([&] { return followed.calls > 0; }));
    EXPECT_EQ(followed.data->stringValue(), "image bytes");
    EXPECT_EQ(server_.requestCount("/a.jpg"), 1u);
}

TEST_F(URLConnectionTest, CancelCallsTheBlockOnceWithCodeOne) {
    // The gate keeps the /slow reply from being sent until it is released, so the connection is
    // still open when it is cancelled.
    auto gate = std::make_shared<vb::test::Gate>();
    Reply held = Reply::text("late");
    held.gate = gate;
    server_.route("/slow", held);
    Outcome out;
    auto connection = load(url("localhost", "/slow"), out, false);
    // Waits until the request has reached the server, so cancel interrupts a live request rather
    // than one that has not started.
    runUntil([&] { return server_.requestCount("/slow") > 0; });
    connection->cancel();
    // A second cancel must not run the block again.
    connection->cancel();
    EXPECT_EQ(out.calls, 1);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain(), FacebookSDKDomain);
    EXPECT_EQ(out.error->code(), FBErrorOperationCancelled);
    EXPECT_FALSE(out.error->userInfo());
    gate->release();
    // Releasing the gate lets the late reply arrive; the count stays at 1, so a cancelled
    // connection ignores its reply.
    runUntilIdle();
    EXPECT_EQ(out.calls, 1);

    // After completion a cancel changes nothing.
    Outcome done;
    auto finished = load(url("localhost", "/a.jpg"), done);
    finished->cancel();
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(done.error);
}

TEST_F(URLConnectionTest, LogsSizesInWholeKilobytes) {
    FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorFBURLConnections});
    const struct {
        size_t bytes;
        const char* logged;
    } cases[] = {{1023, "Response Size: 0 kB"}, {1024, "Response Size: 1 kB"}, {2047, "Response Size: 1 kB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = "/body" + std::to_string(c.bytes);
        server_.route(path, Reply::text(std::string(c.bytes, 'b'), 200, "text/javascript"));
        vb::LogCapture log;
        Outcome out;
        auto connection = load(url("localhost", path), out);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(log.contains("  URL: '" + url("localhost", path)->absoluteString() + "'"));
        // The log includes the whole body after the MIME type line.
        EXPECT_TRUE(log.contains("  MIME type: text/javascript\n  Response:\n" + std::string(c.bytes, 'b')));
        // Each connection's log lines are headed with its serial number, so lines from connections
        // running at the same time can be told apart.
        EXPECT_TRUE(log.contains(NSString::stringWithFormat("FBURLConnection <#%lu>:",
                                                            static_cast<unsigned long>(connection->loggerSerialNumber()))));
    }
}

TEST_F(URLConnectionTest, ABodyCutShortReachesTheBlockAsAnErrorAndIsNotCached) {
    Reply cut = Reply::text(std::string(100, 'c'), 200, "image/jpeg");
    // The header announces 5000 bytes, but only 100 are sent before the connection closes, so the
    // body is cut short.
    cut.declaredLength = 5000;
    cut.closeAfterBody = true;
    server_.route("/cut.jpg", cut);
    Outcome out;
    load(url("img.cdn.localhost", "/cut.jpg"), out);
    runUntilIdle();
    EXPECT_EQ(out.calls, 1);
    ASSERT_TRUE(out.error);
    EXPECT_FALSE(out.data);
    FBDataDiskCache::sharedCache()->waitForPendingWork();
    EXPECT_EQ(rows(), 0u);
    // A short body leaves no index row and nothing that dataForURL can find.
    EXPECT_FALSE(FBDataDiskCache::sharedCache()->dataForURL(url("img.cdn.localhost", "/cut.jpg")));
}

// A Graph call's body carries its token: a redirect from https to plain http ends the call instead.
TEST_F(URLConnectionTest, ARedirectFromHttpsToPlainHttpEndsTheCallWithoutSendingAgain) {
    // A TLS loopback server; its CA certificate is trusted just long enough for this request.
    LoopbackServer secure({.tls = true});
    vb::setURLTrustedCertificates(secure.caCertificatePEM());
    // A 307 keeps the method and body on the new request, so following it would send the POST body
    // over plain http.
    secure.route("/me", Reply::redirect(307, server_.url("/a.jpg")));
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(secure.url("/me")));
    request->setHTTPMethod("POST");
    request->setHTTPBody(NSData::dataWithString("access_token=SECRET"));
    Outcome out;
    auto connection = FBURLConnection::initWithRequest(request, false, [&out](auto, auto error, auto, auto) {
        ++out.calls;
        out.error = error;
    });
    EXPECT_TRUE(runUntil([&] { return out.calls > 0; }));
    // Trust is reset before any assertion can stop the test, so later tests do not inherit the
    // certificate.
    vb::setURLTrustedCertificates("");
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code(), NSURLErrorAppTransportSecurityRequiresSecureConnection);
    // The secure server got one request and the plain server got none, so the body was never sent
    // over http.
    EXPECT_EQ(secure.requestCount(), 1u);
    EXPECT_EQ(server_.requestCount(), 0u);
}

// An exception thrown by the completion block is caught and logged by the run loop; the block is
// not run a second time.
TEST_F(URLConnectionTest, AnExceptionFromTheBlockStopsAtTheRunLoop) {
    vb::LogCapture log;
    int calls = 0;
    FBURLConnection::initWithURL(url("localhost", "/a.jpg"), [&](auto, auto, auto, auto) {
        ++calls;
        throw NSException(NSInternalInconsistencyException, "handler failed");
    });
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.contains("handler failed"));
}

// Delegate that keeps only the last written and expected byte counts it was given; returning true
// lets the upload continue.
class ProgressRecorder : public FBURLConnectionDelegate {
public:
    bool facebookURLConnection(FBURLConnection&, int64_t, int64_t written, int64_t expected) override {
        lastWritten = written;
        lastExpected = expected;
        return true;
    }
    int64_t lastWritten = 0, lastExpected = 0;
};

TEST_F(URLConnectionTest, UploadProgressReachesTheDelegate) {
    server_.route("/upload", Reply::text("{}", 200, "text/javascript"));
    auto request = NSMutableURLRequest::requestWithURL(url("localhost", "/upload"));
    request->setHTTPMethod("POST");
    request->setHTTPBody(NSData::dataWithString(std::string(200000, 'u')));
    auto progress = std::make_shared<ProgressRecorder>();
    int calls = 0;
    auto connection = FBURLConnection::initWithRequest(request, false, [&](auto, auto, auto, auto) { ++calls; });
    // The delegate is set after the connection is created; that is enough, because the upload runs
    // only once the run loop is pumped.
    connection->setDelegate(progress);
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    runUntilIdle();
    // The last progress report covers the whole 200000-byte body, and the server received all of
    // it.
    EXPECT_EQ(progress->lastWritten, 200000);
    EXPECT_EQ(progress->lastExpected, 200000);
    EXPECT_EQ(server_.requests().back().body.size(), 200000u);
}

// Uses the default service configuration, not the fixture's. Hosts match a suffix only on a label
// boundary and without regard to case, and the path is never matched, so "fbcdn.net" in the path
// does not count.
TEST(URLConnectionHosts, ContentDeliveryHostsMatchOnLabelBoundaries) {
    const struct {
        const char* url;
        bool cdn;
    } cases[] = {
        {"https://scontent.fbcdn.net/a.jpg", true}, {"https://fbcdn.net/a.jpg", true},
        {"https://X.FBCDN.NET/a.jpg", true},        {"https://p.akamaihd.net/a.jpg", true},
        {"https://evilfbcdn.net/a.jpg", false},     {"https://fbcdn.net.example.com/a.jpg", false},
        {"https://example.com/fbcdn.net", false},
    };
    FBUtility::setServiceConfiguration(FBServiceConfiguration());
    for (const auto& c : cases) EXPECT_EQ(FBURLConnection::isCDNURL(NSURL::URLWithString(c.url)), c.cdn) << c.url;
    // A null URL is not a content-delivery URL.
    EXPECT_FALSE(FBURLConnection::isCDNURL(nullptr));
}

}  // namespace
