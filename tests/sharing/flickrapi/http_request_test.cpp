// The HTTP transport against the loopback server, on the real clock.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"
#include "support/LoopbackServer.h"
#include "transport_fixtures.h"

using namespace flickrapi_test;
using vb::test::LoopbackServer;
using vb::test::Reply;

namespace {

// Each test gets a fresh loopback server and a single transport request, which is reused across
// cases.
class HTTPRequestTest : public ::testing::Test {
protected:
    void SetUp() override { vb::Clock::useReal(); }
    // Clears any certificate authority a test trusted, so later tests begin with none.
    void TearDown() override { vb::setURLTrustedCertificates(""); }

    std::shared_ptr<NSURL> url(const std::string& path) { return NSURL::URLWithString(server.url(path)); }
    std::shared_ptr<NSData> bytes(const std::string& s) { return NSData::dataWithBytes(s.data(), s.size()); }

    LoopbackServer server;
    std::shared_ptr<LWHTTPRequest> request = LWHTTPRequest::init();
    std::shared_ptr<RecordingHTTPDelegate> delegate = std::make_shared<RecordingHTTPDelegate>();
};

// Answers of every framing: the header callback comes once, then the body, then completion.
TEST_F(HTTPRequestTest, AnswersOfEveryFraming) {
    struct Case {
        const char* name;
        Reply reply;
        std::string body;
        NSUInteger expected;
    };
    // Filling the body with a repeating alphabet makes misplaced or repeated bytes show up in the
    // comparison.
    std::string big(40000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    // Three pieces sent 0.02 s apart with chunked framing, so no total length is announced and the
    // expected size is unknown.
    Reply chunked = Reply::text("", 200, "text/xml").pieces({"<rsp>", "one", "</rsp>"}, 0.02);
    chunked.framing = Reply::Framing::Chunked;
    const Case cases[] = {
        {"length", Reply::text(big, 200, "text/xml"), big, big.size()},
        {"chunked", chunked, "<rsp>one</rsp>", LWHTTPRequestUnknownSize},
        {"no body", Reply::text("", 204), "", 0},
        {"error status", Reply::text("oops", 500), "oops", 4},  // a status never fails the exchange
    };
    request->setDelegate(delegate);
    for (const Case& c : cases) {
        server.route("/a", c.reply);
        *delegate = RecordingHTTPDelegate();
        ASSERT_TRUE(request->performMethod("GET", url("/a"), std::shared_ptr<NSData>()));  // reused each time
        ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); })) << c.name;
        // Only the status and the end go into events; the received-byte reports are kept
        // separately.
        ASSERT_EQ(delegate->events.size(), 2u) << c.name;
        EXPECT_EQ(delegate->events[0].substr(0, 7), "status ") << c.name;
        EXPECT_EQ(delegate->events[1], "complete") << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(request->receivedData()->bytes()), request->receivedData()->length()),
                  c.body) << c.name;
        EXPECT_FALSE(request->isRunning());
        // Each received count must be larger than the previous one, so no report repeats a count.
        for (size_t i = 1; i < delegate->receivedReports.size(); ++i)
            EXPECT_GT(delegate->receivedReports[i].first, delegate->receivedReports[i - 1].first);
        if (!c.body.empty()) {
            EXPECT_EQ(delegate->receivedReports.back().first, c.body.size()) << c.name;
            EXPECT_EQ(delegate->receivedReports.back().second, c.expected) << c.name;
        }
        // A GET with no body gives exactly one sent report, {0, 0}.
        EXPECT_EQ(delegate->sentReports, (std::vector<std::pair<NSUInteger, NSUInteger>>{{0, 0}})) << c.name;
    }
    // Reads never exceed the read buffer.
    request->setReadBufferSize(1000);
    server.route("/a", Reply::text(big));
    *delegate = RecordingHTTPDelegate();
    ASSERT_TRUE(request->performMethod("GET", url("/a"), std::shared_ptr<NSData>()));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
    // 40,000 bytes read at most 1,000 at a time take at least 40 reads.
    ASSERT_GE(delegate->receivedReports.size(), 40u);
    NSUInteger previous = 0;
    for (const auto& [received, expected] : delegate->receivedReports) {
        EXPECT_LE(received - previous, 1000u);
        previous = received;
    }
    // Detaching hands the bytes to the caller and leaves the request with empty received data.
    EXPECT_EQ(request->getReceivedDataAndDetachFromRequest()->length(), big.size());
    EXPECT_EQ(request->receivedData()->length(), 0u);
}

TEST_F(HTTPRequestTest, DelegateThatTakesTheBytesLeavesReceivedDataEmpty) {
    std::string body(50000, 'q');
    server.route("/a", Reply::text(body));
    // When the delegate takes the bytes, nothing builds up in the request and no received-byte
    // reports are made.
    delegate->takesBytes = true;
    request->setDelegate(delegate);
    ASSERT_TRUE(request->performMethod("GET", url("/a"), std::shared_ptr<NSData>()));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->taken, body);
    // 16384 is the largest single read expected when no read buffer size has been set.
    EXPECT_LE(delegate->largestRead, 16384u);
    EXPECT_EQ(request->receivedData()->length(), 0u);
    EXPECT_TRUE(delegate->receivedReports.empty());
}

// What goes out: the header fields and the body framing for bytes and for streams.
TEST_F(HTTPRequestTest, RequestBodiesAndHeaderFields) {
    server.route("/up", Reply::text("ok"));
    std::string payload = "name=value&x=1";
    struct Case {
        const char* name;
        std::function<bool()> start;
        // std::nullopt means no Content-Length field is expected at all.
        std::optional<std::string> contentLength;
        bool chunked;
        std::string body;
    };
    const Case cases[] = {
        {"bytes", [&] { return request->performMethod("POST", url("/up"), bytes(payload)); }, std::to_string(payload.size()),
         false, payload},
        {"empty bytes", [&] { return request->performMethod("POST", url("/up"), bytes("")); }, "0", false, ""},
        {"stream of known size",
         [&] { return request->performMethod("POST", url("/up"), NSInputStream::inputStreamWithData(bytes(payload)), payload.size()); },
         std::to_string(payload.size()), false, payload},
        {"stream of unknown size",
         [&] {
             return request->performMethod("POST", url("/up"), NSInputStream::inputStreamWithData(bytes(payload)),
                                           LWHTTPRequestUnknownSize);
         },
         std::nullopt, true, payload},
        {"stream of known size 0",
         [&] { return request->performMethod("PUT", url("/up"), NSInputStream::inputStreamWithData(bytes(payload)), 0); },
         std::nullopt, true, payload},
    };
    request->setDelegate(delegate);
    request->setUserAgent("Vindlebarr/1.0");
    // Content-Type is set here and again in the header dictionary below; the dictionary's value is
    // the one the server sees.
    request->setContentType("text/plain");
    request->setRequestHeader(NSDictionary::with({{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Extra", "1"}}));
    size_t seen = 0;
    for (const Case& c : cases) {
        *delegate = RecordingHTTPDelegate();
        ASSERT_TRUE(c.start()) << c.name;
        ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); })) << c.name;
        ASSERT_EQ(delegate->events.back(), "complete") << c.name;
        // The server records requests in order, so seen picks out the one made by this case.
        auto recorded = server.requests().at(seen++);
        EXPECT_EQ(recorded.body, c.body) << c.name;
        // An empty byte body sends no length field of its own; curl states the empty length itself.
        if (std::string(c.name) != "empty bytes") {
            EXPECT_EQ(recorded.header("Content-Length"), c.contentLength) << c.name;
        }
        EXPECT_EQ(recorded.header("Transfer-Encoding").has_value(), c.chunked) << c.name;
        EXPECT_EQ(recorded.header("User-Agent"), "Vindlebarr/1.0");
        EXPECT_EQ(recorded.header("Content-Type"), "application/x-www-form-urlencoded") << "the extra fields win";
        EXPECT_EQ(recorded.header("X-Extra"), "1");
    }
}

TEST_F(HTTPRequestTest, UploadProgressGrowsAndEndsWithBothCountsEqual) {
    // 3 << 20 is 3,145,728 bytes, large enough to give several progress reports; the wait below
    // allows 20 seconds.
    std::string payload(3 << 20, 'u');
    server.route("/up", Reply::text("<rsp/>"));
    request->setDelegate(delegate);
    ASSERT_TRUE(request->performMethod("POST", url("/up"), NSInputStream::inputStreamWithData(bytes(payload)), payload.size()));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }, 20));
    ASSERT_EQ(delegate->events.back(), "complete");
    ASSERT_FALSE(delegate->sentReports.empty());
    // Sent counts never go down, and every report gives the payload size as the total.
    for (size_t i = 0; i + 1 < delegate->sentReports.size(); ++i) {
        EXPECT_LE(delegate->sentReports[i].first, delegate->sentReports[i + 1].first);
        EXPECT_EQ(delegate->sentReports[i].second, payload.size());
    }
    EXPECT_EQ(delegate->sentReports.back(), (std::pair<NSUInteger, NSUInteger>{payload.size(), payload.size()}));
    EXPECT_EQ(server.requests().at(0).body.size(), payload.size());
}

TEST_F(HTTPRequestTest, FailuresReportOneTextAndLeaveTheRequestReusable) {
    Reply cut = Reply::text(std::string(1000, 'c'));
    // The reply announces 5000 bytes, sends 1000 and then closes, so the exchange fails as a lost
    // connection.
    cut.declaredLength = 5000;
    cut.closeAfterBody = true;
    server.route("/cut", cut);
    Reply silent = Reply::text("late");
    // One reply stays silent for 3 s before its headers; the other sends "part" and then stalls
    // for 3 s. The 1-second timeout applies to both.
    silent.stallBeforeHeaders = 3;
    server.route("/silent", silent);
    Reply stalled = Reply::text("").pieces({"part", "rest"}, 3);
    server.route("/stalled", stalled);
    server.route("/ok", Reply::text("fine"));
    request->setDelegate(delegate);
    request->setTimeoutInterval(1);

    ASSERT_TRUE(request->performMethod("GET", url("/cut"), std::shared_ptr<NSData>()));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->events.back(), std::string("fail ") + LWHTTPRequestConnectionLostError);
    EXPECT_EQ(request->receivedData()->length(), 1000u) << "what arrived stays until the next start";

    for (const char* path : {"/silent", "/stalled"}) {
        *delegate = RecordingHTTPDelegate();
        double started = vb::Clock::now();
        ASSERT_TRUE(request->performMethod("GET", url(path), std::shared_ptr<NSData>()));
        // A new start clears the data left by the earlier failed exchange.
        EXPECT_EQ(request->receivedData()->length(), 0u);
        ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
        EXPECT_EQ(delegate->events.back(), std::string("fail ") + LWHTTPRequestTimeoutError) << path;
        double took = delegate->failedAt - started;
        // The timeout fires no sooner than one second and no later than 2.1 seconds after the
        // start.
        EXPECT_GE(took, 1.0) << path;
        EXPECT_LE(took, 2.1) << path;
        // Exactly one failure is reported for each timed-out exchange.
        EXPECT_EQ(std::count_if(delegate->events.begin(), delegate->events.end(),
                                [](const std::string& e) { return e.rfind("fail", 0) == 0; }),
                  1);
    }

    *delegate = RecordingHTTPDelegate();
    // After a loss and two timeouts, the same request still completes a normal exchange.
    ASSERT_TRUE(request->performMethod("GET", url("/ok"), std::shared_ptr<NSData>()));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->events.back(), "complete");
}

// The service's answers are small documents: one declaring more than the request holds fails before
// its body arrives.
TEST_F(HTTPRequestTest, AnAnswerLongerThanTheBudgetFails) {
    Reply huge = Reply::text(std::string(100, 'h'));
    // The length announced is one byte over the limit, so the exchange is refused on the header
    // alone and no body bytes are kept.
    huge.declaredLength = LWHTTPRequestMaximumResponseLength + 1;
    huge.closeAfterBody = true;
    server.route("/huge", huge);
    request->setDelegate(delegate);
    // Collects log lines while it is in scope, so the test can check the refusal was logged.
    vb::LogCapture log;
    ASSERT_TRUE(request->performMethod("GET", url("/huge"), std::shared_ptr<NSData>()));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->events.back(), std::string("fail ") + LWHTTPRequestConnectionLostError);
    EXPECT_EQ(request->receivedData()->length(), 0u);
    EXPECT_TRUE(log.contains("longer than the " + std::to_string(LWHTTPRequestMaximumResponseLength) + " bytes"))
        << ::testing::PrintToString(log.lines());
}

TEST_F(HTTPRequestTest, StartingRefusesAndCancelsTellOrNot) {
    Reply slow = Reply::text("slow");
    slow.stallBeforeHeaders = 2;
    server.route("/slow", slow);
    request->setDelegate(delegate);

    // A null URL and a non-HTTP scheme are both refused before anything starts.
    EXPECT_FALSE(request->performMethod("GET", nullptr, std::shared_ptr<NSData>()));
    EXPECT_FALSE(request->performMethod("GET", NSURL::URLWithString("ftp://127.0.0.1/x"), std::shared_ptr<NSData>()));
    ASSERT_TRUE(request->performMethod("GET", url("/slow"), std::shared_ptr<NSData>()));
    EXPECT_FALSE(request->performMethod("GET", url("/slow"), std::shared_ptr<NSData>())) << "one exchange at a time";
    EXPECT_TRUE(request->isRunning());
    request->cancel();
    EXPECT_FALSE(request->isRunning());
    // Cancel ends the exchange at once and reports "cancel" to the delegate before it returns.
    EXPECT_EQ(delegate->events, std::vector<std::string>{"cancel"});

    *delegate = RecordingHTTPDelegate();
    ASSERT_TRUE(request->performMethod("GET", url("/slow"), std::shared_ptr<NSData>()));
    // The 0.3-second pump, with a condition that is never true, only gives any late callback the
    // chance to arrive; none should.
    request->cancelWithoutDelegateMessage();
    pumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(request->isRunning());
}

TEST_F(HTTPRequestTest, SynchronousModeReturnsAfterTheEnd) {
    server.route("/a", Reply::text("sync body"));
    request->setDelegate(delegate);
    request->setShouldWaitUntilDone(true);
    // In this mode the call returns only after the exchange has ended, so the events are already
    // recorded; 9 is the length of "sync body".
    ASSERT_TRUE(request->performMethod("GET", url("/a"), std::shared_ptr<NSData>()));
    EXPECT_FALSE(request->isRunning());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"status 200", "complete"}));
    EXPECT_EQ(request->receivedData()->length(), 9u);
}

TEST_F(HTTPRequestTest, RedirectsAreFollowedButNeverDownToPlainHTTP) {
    server.route("/old", Reply::redirect(302, "/new"));
    server.route("/new", Reply::text("moved"));
    request->setDelegate(delegate);
    ASSERT_TRUE(request->performMethod("GET", url("/old"), std::shared_ptr<NSData>()));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"status 200", "complete"}));
    // The relative Location is resolved against the server, and the delegate is told the final
    // URL.
    EXPECT_EQ(delegate->finalURL, server.url("/new"));

    LoopbackServer secure({.tls = true});
    vb::setURLTrustedCertificates(secure.caCertificatePEM());
    secure.route("/down", Reply::redirect(302, server.url("/new")));
    *delegate = RecordingHTTPDelegate();
    ASSERT_TRUE(request->performMethod("GET", NSURL::URLWithString(secure.url("/down")), std::shared_ptr<NSData>()));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->events, std::vector<std::string>{std::string("fail ") + LWHTTPRequestConnectionLostError});
    // The only request for "/new" is the one from the first half of this test.
    EXPECT_EQ(server.requestCount("/new"), 1u) << "the plain-HTTP target was never asked";
}

TEST_F(HTTPRequestTest, SelfSignedServerIsRefusedUntilItsAuthorityIsTrusted) {
    LoopbackServer secure({.tls = true});
    secure.route("/a", Reply::text("secret"));
    request->setDelegate(delegate);
    ASSERT_TRUE(request->performMethod("GET", NSURL::URLWithString(secure.url("/a")), std::shared_ptr<NSData>()));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->events, std::vector<std::string>{std::string("fail ") + LWHTTPRequestConnectionLostError});

    vb::setURLTrustedCertificates(secure.caCertificatePEM());
    *delegate = RecordingHTTPDelegate();
    ASSERT_TRUE(request->performMethod("GET", NSURL::URLWithString(secure.url("/a")), std::shared_ptr<NSData>()));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"status 200", "complete"}));
}

TEST_F(HTTPRequestTest, LoopbackNeverGoesThroughTheEnvironmentsProxy) {
    // The proxy points at a closed loopback port, and no_proxy is set empty so the environment
    // exempts nothing; the request can succeed only by going direct.
    std::string deadProxy = "http://127.0.0.1:" + std::to_string(vb::test::closedLoopbackPort());
    setenv("http_proxy", deadProxy.c_str(), 1);
    setenv("no_proxy", "", 1);
    server.route("/a", Reply::text("direct"));
    request->setDelegate(delegate);
    ASSERT_TRUE(request->performMethod("GET", url("/a"), std::shared_ptr<NSData>()));
    bool ended = pumpUntil([&] { return delegate->ended(); });
    // The variables are removed before any assertion, so a failure cannot leave them set for later
    // tests.
    unsetenv("http_proxy");
    unsetenv("no_proxy");
    ASSERT_TRUE(ended);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"status 200", "complete"}));
}

TEST(FormBody, EscapesWithThePlatformRuleInDictionaryOrder) {
    // Worked example: the space becomes %20 and é becomes its UTF-8 bytes %C3%A9, while &, = and +
    // pass through unchanged; the pairs are joined with & in dictionary order.
    auto form = dataAsWWWURLEncodedFormFromDictionary(*NSDictionary::with({{"a b", "c&d"}, {"k", "é=+"}}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(form->bytes()), form->length()), "a%20b=c&d&k=%C3%A9=+");
}

}  // namespace
