// URL loading against the loopback server: delegate order, errors, time-outs, cancellation, files.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "support/descriptors_taken.h"
#include "url_test_support.h"

namespace vb::test {
namespace {

using Steady = std::chrono::steady_clock;
using Events = std::vector<std::string>;

class URLConnectionTest : public URLLoadingTest {};

// Loads /old, which redirects to /new, and checks the order of delegate calls, the final response
// and the two requests the server received.
TEST_F(URLConnectionTest, RedirectedGetCallsTheDelegateInOrderOnTheStartingThread) {
    LoopbackServer server;
    server.route("/old", Reply::redirect(302, "/new"));
    // The body goes out as three pieces 0.02 s apart, so more than one data call can arrive;
    // foldedEvents merges them into the single "data" entry expected below.
    server.route("/new", Reply::text("", 200, "text/plain; charset=utf-8").pieces({"one ", "two ", "three"}, 0.02));

    auto d = load(request(server.url("/old")));

    // "after 302" shows that the second willSend carried the redirect response with it.
    EXPECT_EQ(d->foldedEvents(), (Events{"willSend /old", "willSend /new after 302", "response 200", "data", "finish"}));
    // Every recorded call came on the test thread, because load pumps this thread's main loop.
    for (auto id : d->threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(d->body, "one two three");
    EXPECT_EQ(d->response->URL()->path(), "/new");
    // The MIME type and the encoding name are both split out of the one header value "text/plain;
    // charset=utf-8".
    EXPECT_EQ(d->response->MIMEType(), "text/plain");
    EXPECT_EQ(d->response->textEncodingName(), "utf-8");
    // 13 is "one " (4) + "two " (4) + "three" (5).
    EXPECT_EQ(d->response->expectedContentLength(), 13);
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].path(), "/new");
}

TEST_F(URLConnectionTest, ConnectionStartedOnAnotherThreadCallsBackOnThatThreadsLoop) {
    LoopbackServer server;
    server.route("/a", Reply::text("abc"));
    auto d = std::make_shared<RecordingDelegate>();
    std::thread::id worker;
    // The worker thread creates the connection and pumps its own run loop in 10 ms steps for up to
    // 10 s, so the callbacks have to be scheduled on that loop.
    std::thread t([&] {
        worker = std::this_thread::get_id();
        auto c = NSURLConnection::connectionWithRequest(request(server.url("/a")), d);
        auto until = Steady::now() + std::chrono::seconds(10);
        while (!d->done() && Steady::now() < until)
            NSRunLoop::currentRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.01));
    });
    // The worker's id is written inside the thread, so it is read only after join.
    t.join();
    ASSERT_EQ(d->finishes, 1);
    for (auto id : d->threads) EXPECT_EQ(id, worker);
}

TEST_F(URLConnectionTest, RedirectAnsweredWithNoRequestEndsAtTheRedirectResponse) {
    LoopbackServer server;
    server.route("/old", Reply::redirect(301, "/new"));
    auto d = std::make_shared<RecordingDelegate>();
    // For the first willSend the hook returns nullopt, and the delegate leaves the request as is.
    // For the redirect it returns an engaged optional that holds a null request.
    d->onRedirect = [](auto&, const std::shared_ptr<NSURLResponse>& redirect) -> std::optional<std::shared_ptr<NSURLRequest>> {
        if (redirect) return std::shared_ptr<NSURLRequest>();
        return std::nullopt;
    };
    load(request(server.url("/old")), d);
    // "response 301" and "finish" show that the redirect response itself becomes the final answer,
    // with its own body.
    EXPECT_EQ(d->foldedEvents(), (Events{"willSend /old", "willSend /new after 301", "response 301", "data", "finish"}));
    EXPECT_EQ(d->body, "moved");
    // The refused redirect is never followed.
    EXPECT_EQ(server.requestCount("/new"), 0u);
}

TEST_F(URLConnectionTest, IdleTimeOutFailsWithinASecondOfRealTime) {
    struct Case {
        const char* name;
        Reply reply;
    };
    Reply silentHead = Reply::text("late");
    // With a 0.3 s timeout below, a 5 s stall before the headers leaves the connection idle well
    // past it.
    silentHead.stallBeforeHeaders = 5;
    // Here the first piece arrives and the second waits 5 s, so the idle time comes in the middle
    // of the body.
    Reply silentBody = Reply::text("").pieces({"first", "never"}, 5);
    for (const Case& c : {Case{"before the headers", silentHead}, Case{"mid-body", silentBody}}) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.route("/slow", c.reply);
        auto start = Steady::now();
        // The second argument to request is the timeout in seconds.
        auto d = load(request(server.url("/slow"), 0.3));
        double took = std::chrono::duration<double>(Steady::now() - start).count();
        ASSERT_TRUE(d->error);
        EXPECT_EQ(d->error->code(), NSURLErrorTimedOut);
        EXPECT_EQ(d->error->domain(), NSURLErrorDomain);
        // The lower bound allows for timer granularity. The upper bound shows the load did not
        // wait out the 5 s stall.
        EXPECT_GE(took, 0.29);
        EXPECT_LT(took, 1.0);
        EXPECT_EQ(d->finishes, 0);
    }
}

// An answer is held to its request's budget however it arrives: a declared length past it fails before
// any byte, a body without one fails once it passes it, and a trickle that is never idle fails at the
// time limit. Within the budget an answer arrives whole.
TEST_F(URLConnectionTest, AnswersPastTheirBudgetFailWithAClearError) {
    struct Case {
        const char* name;
        Reply reply;
        NSInteger code;  // 0: finishes
    };
    // Three 600-byte chunks with no declared length: the running total reaches 1200 with the
    // second chunk, past the 1000-byte limit set below.
    Reply chunked = Reply::text("").pieces({std::string(600, 'a'), std::string(600, 'b'), std::string(600, 'c')});
    chunked.framing = Reply::Framing::Chunked;
    // 100 four-byte pieces 0.05 s apart come to 400 bytes over about 5 s. That is under the length
    // limit, and the gaps never reach the 3 s idle timeout, so only the 0.6 s time limit can stop
    // it.
    Reply trickle = Reply::text("").pieces(std::vector<std::string>(100, "drip"), 0.05);
    trickle.framing = Reply::Framing::Chunked;
    const Case cases[] = {
        {"declared longer", Reply::text(std::string(1001, 'd')), NSURLErrorDataLengthExceedsMaximum},
        {"chunked past it", chunked, NSURLErrorDataLengthExceedsMaximum},
        {"a trickle past the time", trickle, NSURLErrorTimedOut},
        {"just within", Reply::text(std::string(1000, 'w')), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.route("/x", c.reply);
        // The idle timeout is 3 s, so only the two limits below can end a case inside the 2 s
        // bound.
        auto r = request(server.url("/x"), 3);
        r->setResponseLengthLimit(1000);
        r->setResponseTimeLimit(0.6);
        LogCapture log;
        const auto start = Steady::now();
        auto d = load(r);
        const double took = std::chrono::duration<double>(Steady::now() - start).count();
        // Even a failing case must not have handed the delegate more bytes than the limit.
        EXPECT_LE(d->body.size(), 1000u);
        EXPECT_LT(took, 2.0);
        if (!c.code) {
            EXPECT_EQ(d->finishes, 1);
            EXPECT_EQ(d->body.size(), 1000u);
            continue;
        }
        ASSERT_TRUE(d->error);
        EXPECT_EQ(d->error->code(), c.code);
        EXPECT_EQ(d->failures, 1);
        EXPECT_EQ(d->finishes, 0);
        if (c.code == NSURLErrorDataLengthExceedsMaximum) {
            EXPECT_EQ(d->error->localizedDescription(), "The answer is longer than this load accepts.");
            EXPECT_TRUE(log.contains("longer than the 1000 bytes")) << ::testing::PrintToString(log.lines());
        } else {
            EXPECT_GE(took, 0.59);
        }
    }
    // The length limit defaults to 0, and both limits survive a copy of a mutable request.
    auto copy = request("http://127.0.0.1/")->mutableCopy();
    EXPECT_EQ(copy->responseLengthLimit(), 0);
    copy->setResponseLengthLimit(5);
    copy->setResponseTimeLimit(7);
    EXPECT_EQ(copy->copy()->responseLengthLimit(), 5);
    EXPECT_EQ(copy->copy()->responseTimeLimit(), 7);
}

TEST_F(URLConnectionTest, FaultsEndInExactlyOneFailureWithTheTableCode) {
    TempDir dir;
    struct Case {
        const char* name;
        Reply reply;
        NSInteger code;
    };
    // The header declares 1000 bytes, but only the 9 bytes of "only this" go out before the server
    // closes.
    Reply shortBody = Reply::text("only this");
    shortBody.declaredLength = 1000;
    shortBody.closeAfterBody = true;
    Reply cutChunked = Reply::text("").pieces({"abc", "def"});
    cutChunked.framing = Reply::Framing::Chunked;
    cutChunked.closeAfterBody = true;
    // raw replaces the whole answer, status line included, with exactly these bytes.
    Reply badStatus;
    badStatus.raw = "GARBAGE RESPONSE\r\n\r\nbody";
    Reply hugeHeaders;
    hugeHeaders.raw = "HTTP/1.1 200 OK\r\n";
    // Each line is about 95 bytes, so the 60000 of them make roughly 5.7 MB of headers.
    for (int i = 0; i < 60000; ++i) hugeHeaders.raw->append("X-Filler-" + std::to_string(i) + ": " + std::string(80, 'x') + "\r\n");
    hugeHeaders.raw->append("\r\n");
    Reply nothing;
    // An empty raw answer means the server closes without sending a single byte.
    nothing.raw = "";
    const Case cases[] = {
        {"body shorter than its Content-Length", shortBody, NSURLErrorNetworkConnectionLost},
        {"chunked body cut off", cutChunked, NSURLErrorNetworkConnectionLost},
        {"unreadable status line", badStatus, NSURLErrorBadServerResponse},
        {"megabytes of headers", hugeHeaders, NSURLErrorBadServerResponse},
        {"closed without an answer", nothing, NSURLErrorNetworkConnectionLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.route("/x", c.reply);
        auto d = load(request(server.url("/x")));
        // Pumping a little longer after the load ends gives any second delegate call time to be
        // recorded before the counts are checked.
        pumpFor(0.05);
        ASSERT_TRUE(d->error);
        EXPECT_EQ(d->error->code(), c.code);
        EXPECT_EQ(d->failures, 1);
        EXPECT_EQ(d->finishes, 0);
        // rfind(x, 0) == 0 tests a prefix: the last event must start with "fail".
        EXPECT_EQ(d->events.back().rfind("fail", 0), 0u);
        // The error's userInfo must name the URL that failed, as a string.
        EXPECT_EQ(d->error->userInfo()->objectForKey(NSURLErrorFailingURLStringErrorKey).stringValue(), server.url("/x"));
    }
}

TEST_F(URLConnectionTest, RequestsThatCannotBeSentFailWithoutTheNetwork) {
    TempDir dir;
    // Nothing listens on this port, so the connection attempt is refused.
    std::string port = std::to_string(closedLoopbackPort());
    struct Case {
        const char* name;
        std::shared_ptr<NSURL> url;
        NSInteger code;
    };
    const Case cases[] = {
        {"refused", NSURL::URLWithString("http://127.0.0.1:" + port + "/"), NSURLErrorCannotConnectToHost},
        {"malformed URL (null)", NSURL::URLWithString("http://bad host/"), NSURLErrorUnsupportedURL},
        {"unknown scheme", NSURL::URLWithString("gopher://127.0.0.1/"), NSURLErrorUnsupportedURL},
        {"http without a host", NSURL::URLWithString("http:///path"), NSURLErrorBadURL},
        {"missing file", NSURL::fileURLWithPath(dir.file("absent.jpg")), NSURLErrorFileDoesNotExist},
        {"a folder", NSURL::fileURLWithPath(dir.path()), NSURLErrorFileIsDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain request: no timeout or cache policy from the fixture's request helper.
        auto d = load(NSURLRequest::requestWithURL(c.url));
        ASSERT_TRUE(d->error);
        EXPECT_EQ(d->error->code(), c.code);
        EXPECT_EQ(d->failures, 1);
        // Each case fails before any response is delivered.
        EXPECT_FALSE(d->response);
    }
}

TEST_F(URLConnectionTest, AFileThatCannotBeOpenedForWantOfADescriptorIsNoMissingFile) {
    TempDir dir;
    const std::string path = dir.file("photo.jpg");
    std::ofstream(path) << "bytes";
    std::shared_ptr<RecordingDelegate> d;
    {
        DescriptorsTaken taken;
        if (!taken.exhausted()) GTEST_SKIP() << taken.whyNot();
        // The load runs while no descriptor is left, so opening the file fails with EMFILE rather
        // than ENOENT.
        d = load(NSURLRequest::requestWithURL(NSURL::fileURLWithPath(path)));
    }
    ASSERT_TRUE(d->error);
    EXPECT_EQ(d->error->code(), NSURLErrorCannotOpenFile);
    // The failure reason carries the system's text for EMFILE, which tells it apart from a missing
    // file.
    EXPECT_EQ(d->error->localizedFailureReason(), std::strerror(EMFILE));
    EXPECT_EQ(d->failures, 1);
}

// The loopback server itself: a connection it has no descriptor for is reset at once, not left in the backlog
// with its client waiting, and the server says why it stopped.
TEST_F(URLConnectionTest, ALoopbackServerThatCannotAcceptResetsItsClientAndSaysWhy) {
    LoopbackServer server;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int client = -1;
    {
        DescriptorsTaken taken(1);  // the client's socket takes the last one
        if (!taken.exhausted()) GTEST_SKIP() << taken.whyNot();
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(client, 0);
        // connect succeeds through the kernel's backlog even though the server cannot accept the
        // connection.
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const auto until = Steady::now() + std::chrono::seconds(5);
        while (server.failure().empty() && Steady::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server.failure(), std::string("cannot accept a connection: ") + std::strerror(EMFILE));
    pollfd p{client, POLLIN, 0};
    // poll reports the socket readable once the server resets or closes it. A timeout after 2 s
    // means the client was left hanging.
    EXPECT_EQ(::poll(&p, 1, 2000), 1) << "the client is left waiting";
    char byte;
    // recv gives 0 on a close or -1 on a reset; either way, no byte arrives.
    EXPECT_LE(::recv(client, &byte, 1, 0), 0);
    ::close(client);
}

TEST_F(URLConnectionTest, NotConnectedSeamFailsEveryLoadWithoutReachingTheServer) {
    LoopbackServer server;
    server.route("/a", Reply::text("a"));
    // TearDown's resetShared turns this back off, so later tests can reach the network.
    setURLNetworkUnavailable(true);
    auto d = load(request(server.url("/a")));
    ASSERT_TRUE(d->error);
    EXPECT_EQ(d->error->code(), NSURLErrorNotConnectedToInternet);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(URLConnectionTest, RedirectToAnotherSchemeIsRefused) {
    TempDir dir;
    std::ofstream(dir.file("secret.txt")) << "local secret";
    LoopbackServer server;
    // The first route redirects to a local file URL, the second to an ftp URL; neither scheme
    // matches the original http.
    server.route("/file", Reply::redirect(302, NSURL::fileURLWithPath(dir.file("secret.txt"))->absoluteString()));
    server.route("/ftp", Reply::redirect(302, "ftp://127.0.0.1/x"));
    for (const char* path : {"/file", "/ftp"}) {
        SCOPED_TRACE(path);
        auto d = load(request(server.url(path)));
        ASSERT_TRUE(d->error);
        EXPECT_EQ(d->error->code(), NSURLErrorUnsupportedURL);
        EXPECT_EQ(d->body.find("local secret"), std::string::npos);
        // -1002 is the value of NSURLErrorUnsupportedURL. No "response" event means the redirect
        // is refused before the delegate sees any response.
        EXPECT_EQ(d->foldedEvents(), (Events{std::string("willSend ") + path, "fail -1002"}));
    }
}

TEST_F(URLConnectionTest, ChunkedBodyArrivesWholeWithUnknownLength) {
    LoopbackServer server;
    // 100000 bytes in the last chunk push the body past a single small read.
    Reply r = Reply::text("").pieces({"ab", "cde", std::string(100000, 'f')}, 0.01);
    r.framing = Reply::Framing::Chunked;
    server.route("/c", r);
    auto d = load(request(server.url("/c")));
    ASSERT_EQ(d->finishes, 1);
    EXPECT_EQ(d->body, "abcde" + std::string(100000, 'f'));
    // Chunked framing sends no Content-Length, so the length stays unknown.
    EXPECT_EQ(d->response->expectedContentLength(), NSURLResponseUnknownLength);
}

TEST_F(URLConnectionTest, BodyIsDeliveredAsSentWithoutCompression) {
    LoopbackServer server;
    // The header claims gzip, but the body is plain text.
    server.route("/z", Reply::text("raw bytes").header("Content-Encoding", "gzip"));
    auto d = load(request(server.url("/z")));
    ASSERT_EQ(d->finishes, 1);
    EXPECT_EQ(d->body, "raw bytes");  // not decoded: the length matches Content-Length
    // The request itself asks for no compression.
    EXPECT_FALSE(server.requests()[0].header("Accept-Encoding"));
}

TEST_F(URLConnectionTest, LoadInFlightCountsAsWorkForRunUntilIdle) {
    LoopbackServer server;
    server.route("/slow", Reply::text("").pieces({"a", "b"}, 0.2));
    auto d = std::make_shared<RecordingDelegate>();
    auto c = NSURLConnection::connectionWithRequest(request(server.url("/slow")), d);
    // runUntilIdle may only return true after the load ends; the 0.2 s gap between the pieces must
    // not look like idleness.
    EXPECT_TRUE(runUntilIdle());
    EXPECT_EQ(d->finishes, 1);
    EXPECT_EQ(d->body, "ab");
}

TEST_F(URLConnectionTest, CancelBeforeStartSendsNothing) {
    LoopbackServer server;
    server.route("/a", Reply::text("a"));
    auto d = std::make_shared<RecordingDelegate>();
    // The last argument false creates the connection without starting it.
    auto c = NSURLConnection::initWithRequest(request(server.url("/a")), d, false);
    c->cancel();
    // A start after a cancel must do nothing.
    c->start();
    pumpFor(0.2);
    EXPECT_TRUE(d->events.empty());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(urlLoadsInFlight(), 0u);
}

TEST_F(URLConnectionTest, CancelMidBodyStopsEveryFurtherCall) {
    LoopbackServer server;
    server.route("/long", Reply::text("").pieces({"first", "second", "third"}, 0.3));
    auto d = std::make_shared<RecordingDelegate>();
    // The delegate cancels inside the first data call.
    d->onData = [](NSURLConnection& c) { c.cancel(); };
    auto c = NSURLConnection::connectionWithRequest(request(server.url("/long")), d);
    ASSERT_TRUE(runUntil([&] { return !d->body.empty(); }));
    // 0.8 s covers both 0.3 s gaps, so any later piece that was not stopped would show up.
    pumpFor(0.8);
    EXPECT_EQ(d->events, (Events{"willSend /long", "response 200", "data"}));
    // Only the prefix is checked: the first delivery might already hold more than "first", but
    // never the whole body.
    EXPECT_EQ(d->body.rfind("first", 0), 0u);
    EXPECT_NE(d->body, "firstsecondthird");
    EXPECT_EQ(urlLoadsInFlight(), 0u);
}

// A delegate that cancels and stops its thread's loop for good (a finished operation's thread) races the
// network thread, which may post one more delivery there; that call must not keep the load counted as work.
TEST_F(URLConnectionTest, CallsLeftQueuedOnAStoppedLoopDoNotCountAsWork) {
    LoopbackServer server;
    // With no delay between the pieces, the network thread is likely to post another delivery
    // after the cancel.
    server.route("/long", Reply::text("").pieces({"first", "second", "third"}, 0.0));
    std::atomic<bool> leave{false};
    std::vector<std::thread> workers;
    // The 200 workers start one at a time: each must stop its loop before the next begins.
    for (int i = 0; i < 200; ++i) {
        std::atomic<bool> stopped{false};
        workers.emplace_back([&] {
            auto d = std::make_shared<RecordingDelegate>();
            d->onData = [](NSURLConnection& c) {
                c.cancel();
                NSRunLoop::currentRunLoop()->stop();
            };
            auto c = NSURLConnection::connectionWithRequest(request(server.url("/long")), d);
            // run returns only when onData stops the loop.
            NSRunLoop::currentRunLoop()->run();
            stopped = true;
            while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        while (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits up to 3 s for every load to stop counting.
    auto until = Steady::now() + std::chrono::seconds(3);
    while (urlLoadsInFlight() > 0 && Steady::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(urlLoadsInFlight(), 0u);
    leave = true;
    for (auto& w : workers) w.join();
}

TEST_F(URLConnectionTest, CancelFromAnotherThreadStopsDelivery) {
    LoopbackServer server;
    // The gate holds the server's answer until it is released.
    auto gate = std::make_shared<Gate>();
    Reply r = Reply::text("never seen");
    r.gate = gate;
    server.route("/held", r);
    auto d = std::make_shared<RecordingDelegate>();
    auto c = NSURLConnection::connectionWithRequest(request(server.url("/held")), d);
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }));
    // The cancel comes from another thread and finishes before the answer is let through.
    std::thread([c] { c->cancel(); }).join();
    gate->release();
    pumpFor(0.2);
    // Only the first willSend, from before the cancel, may be recorded.
    EXPECT_EQ(d->events, (Events{"willSend /held"}));
}

// Another thread's cancel may land while the connection is handing its request to the network: whichever
// comes first, the load ends and stops counting as work.
TEST_F(URLConnectionTest, CancelRacingTheStartLeavesNoLoadBehind) {
    LoopbackServer server;
    server.route("/a", Reply::text("a"));
    for (int i = 0; i < 300; ++i) {
        auto c = NSURLConnection::initWithRequest(request(server.url("/a")), std::make_shared<RecordingDelegate>(), false);
        c->start();
        std::atomic<bool> go{false};
        std::thread canceller([&] {
            // Spins until the main thread sets go, so the cancel starts close to the start call.
            while (!go) {}
            // The delay grows with i, from 0 up to 5980 fences, so the cancel lands at a different
            // point in start each time.
            for (int spin = 0; spin < i * 20; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
            c->cancel();
        });
        go = true;
        runMainLoopUntilIdle();
        canceller.join();
    }
    EXPECT_TRUE(runUntilIdle());
    EXPECT_EQ(urlLoadsInFlight(), 0u);
}

TEST_F(URLConnectionTest, FileURLAnswersWithoutStatusAndWithTheFilesLength) {
    TempDir dir;
    std::string bytes(300000, '\0');
    // i * 7 wraps through every byte value, zero included, so the comparison covers binary
    // content.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream(dir.file("photo.jpg"), std::ios::binary) << bytes;
    auto url = NSURL::fileURLWithPath(dir.file("photo.jpg"));
    // The same file is loaded by its path URL and by its file reference URL.
    for (const auto& u : {url, url->fileReferenceURL()}) {
        SCOPED_TRACE(u->absoluteString());
        auto d = load(NSURLRequest::requestWithURL(u));
        ASSERT_EQ(d->finishes, 1);
        // A file answer has no HTTP response, and so no status.
        EXPECT_FALSE(std::dynamic_pointer_cast<NSHTTPURLResponse>(d->response));
        EXPECT_EQ(d->response->expectedContentLength(), 300000);
        // The MIME type follows the .jpg extension.
        EXPECT_EQ(d->response->MIMEType(), "image/jpeg");
        EXPECT_EQ(d->body, bytes);
    }
}

TEST_F(URLConnectionTest, HeaderFieldWithALineBreakIsDroppedAndLogged) {
    LoopbackServer server;
    server.route("/h", Reply::text("ok"));
    auto r = request(server.url("/h"));
    // Commas, semicolons and slashes are allowed in a value and pass through unchanged.
    r->setValue("image/webp,image/*;q=0.8", "Accept");
    // This value contains CR LF, and the field name below contains LF. Neither field may reach the
    // server.
    r->setValue("1\r\nX-Injected: yes", "X-Evil");
    r->setValue("fine", "X-Bad\nName");
    LogCapture log;
    auto d = load(r);
    ASSERT_EQ(d->finishes, 1);
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.header("Accept"), "image/webp,image/*;q=0.8");
    EXPECT_FALSE(seen.header("X-Evil"));
    // The text after the line break must not reach the server as a header of its own.
    EXPECT_FALSE(seen.header("X-Injected"));
    EXPECT_TRUE(log.contains("\"X-Evil\" dropped"));
}

TEST_F(URLConnectionTest, PostSendsItsBodyAndSeeOtherTurnsItIntoAGet) {
    LoopbackServer server;
    server.route("/upload", Reply::redirect(303, "/done"));
    server.route("/done", Reply::text("thanks"));
    auto r = request(server.url("/upload"));
    r->setHTTPMethod("POST");
    r->setHTTPBody(NSData::dataWithString("a=1&b=2"));
    auto d = load(r);
    ASSERT_EQ(d->finishes, 1);
    auto seen = server.requests();
    // The server sees the POST, then the GET that the 303 turned it into.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "a=1&b=2");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
}

TEST_F(URLConnectionTest, StreamedBodyGoesOutWithItsLengthOrChunked) {
    LoopbackServer server;
    server.route("/upload", Reply::text("ok"));
    server.route("/again", Reply::redirect(307, "/upload"));
    struct Case { const char* path; std::optional<std::string> length; const char* outcome; };
    const Case cases[] = {
        {"/upload", "7", "finish"},
        {"/upload", std::nullopt, "finish"},   // no length: chunked
        {"/again", "7", "fail -1021"},          // a 307 would need the body a second time
    };
    for (const Case& c : cases) {
        auto r = request(server.url(c.path));
        r->setHTTPMethod("POST");
        r->setHTTPBodyStream(NSInputStream::inputStreamWithData(NSData::dataWithString("a=1&b=2")));
        // Content-Length is set only in the cases that give one. Without it the body must go out
        // chunked.
        if (c.length) r->setValue(*c.length, "Content-Length");
        auto d = load(r);
        EXPECT_EQ(d->events.back(), c.outcome) << c.path;
        // The last request the server received. In the 307 case that is the POST to /again, since
        // the redirect is not followed.
        auto seen = server.requests().back();
        EXPECT_EQ(seen.body, "a=1&b=2");
        // The length header arrives exactly as set, or is absent.
        EXPECT_EQ(seen.header("Content-Length"), c.length);
        EXPECT_EQ(seen.header("Transfer-Encoding").has_value(), !c.length);
    }
    // The two /upload loads come from the first two cases; the third never reaches /upload.
    EXPECT_EQ(server.requestCount("/upload"), 2u);
}

TEST_F(URLConnectionTest, AsynchronousSendCompletesOnTheGivenQueue) {
    LoopbackServer server;
    server.route("/a", Reply::text("payload"));
    std::string body;
    bool onMain = false;
    // The completion is queued on the main queue and runs when runUntil pumps the main loop.
    NSURLConnection::sendAsynchronousRequest(request(server.url("/a")), NSOperationQueue::mainQueue(),
                                             [&](auto response, auto data, auto error) {
                                                 onMain = NSThread::isMainThread();
                                                 // Without data the body is set to "error", so
                                                 // runUntil ends either way.
                                                 body = data ? data->stringValue() : "error";
                                                 EXPECT_FALSE(error);
                                                 EXPECT_TRUE(response);
                                             });
    ASSERT_TRUE(runUntil([&] { return !body.empty(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(body, "payload");
}

TEST_F(URLConnectionTest, LargeBodyToASlowReaderArrivesWholeAndInOrder) {
    LoopbackServer server;
    // 12 MiB, with a byte pattern that changes every few bytes, so reordering or loss shows in the
    // comparison.
    std::string big(12 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 8);
    server.route("/big", Reply::text(big));
    auto d = std::make_shared<RecordingDelegate>();
    // Every data call sleeps 2 ms, so the reader falls behind the network.
    d->onData = [](NSURLConnection&) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    load(request(server.url("/big")), d);
    ASSERT_EQ(d->finishes, 1);
    // With EXPECT_TRUE, a mismatch does not print two 12 MiB strings.
    EXPECT_TRUE(d->body == big);
}

}  // namespace
}  // namespace vb::test
