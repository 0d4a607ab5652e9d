/*
 * Tests UIWebView against a loopback HTTP server and a delegate that records each callback as one
 * text row. The WebView fixture sets up routes for pages, redirects, broken bodies and a redirect
 * chain, then attaches a Recorder. Each test loads or taps an address, runs the main loop with
 * runUntilIdle or runUntil, and compares the recorded rows with the expected ones. Other tests use
 * the driver mode with fetching off, and render the view to a bitmap to count dark pixels. The
 * last group checks the HTML text and title readers directly with table-driven cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "Foundation/NSThread.h"
#include "Foundation/NSURL.h"
#include "UIKit/UIKit.h"
#include "UIKit/UIWebView.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/LoopbackServer.h"
#include "support/test_paths.h"

namespace {

using vb::test::LoopbackServer;
using vb::test::Reply;
using Events = std::vector<std::string>;

// The server's origin is left out of recorded addresses, so rows read as paths.
std::string shortAddress(const std::shared_ptr<NSURL>& url) {
    static const std::regex origin("^http://127\\.0\\.0\\.1:[0-9]+");
    // A null URL gives "(none)" rather than dereferencing.
    return url ? std::regex_replace(url->absoluteString(), origin, "") : "(none)";
}

// Delegate that turns every callback into one row in call order. The fixture owns it through a
// shared_ptr and passes it to setDelegate.
struct Recorder : NSObject, UIWebViewDelegate {
    Events events;
    // Counts rows noted off the main thread. The navigation test expects zero, so every callback
    // must reach the delegate on the main thread.
    int offMain = 0;
    // Allows every address by default. Tests replace it to refuse chosen addresses, matched
    // against the shortened form.
    std::function<bool(const std::string&)> refuse = [](const std::string&) { return false; };

    void note(std::string e) {
        if (!NSThread::isMainThread()) ++offMain;
        events.push_back(std::move(e));
    }
    std::optional<bool> shouldStartLoadWithRequest(UIWebView&, const std::shared_ptr<NSURLRequest>& r,
                                                   UIWebViewNavigationType type) override {
        std::string address = shortAddress(r->URL());
        bool no = refuse(address);
        // Row format is "ask <address>", plus " link" for tapped links and " -> no" when refused.
        // For example, a refused tap on /page gives "ask /page link -> no".
        note("ask " + address + (type == UIWebViewNavigationTypeLinkClicked ? " link" : "") + (no ? " -> no" : ""));
        // The optional is always set here, so the view always gets an explicit decision.
        return !no;
    }
    bool webViewDidStartLoad(UIWebView&) override {
        note("start");
        return true;
    }
    bool webViewDidFinishLoad(UIWebView& web) override {
        // The page title in the row shows which page ended the load, for example "finish Sign in"
        // after a redirect to /page.
        note("finish " + web.pageTitle());
        return true;
    }
    bool didFailLoadWithError(UIWebView&, const std::shared_ptr<NSError>& error) override {
        // Domain and code together, for example "fail NSURLErrorDomain -1002", so cases can be
        // told apart by the exact failure.
        note("fail " + error->domain() + " " + std::to_string(error->code()));
        return true;
    }
};

class WebView : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        // Every route is registered before any request is made, so no test runs against a
        // half-built server.
        server.route("/page", Reply::text("<html><head><title>Sign in</title></head><body>x</body></html>", 200, "text/html"));
        server.route("/fb", Reply::redirect(302, "fbconnect://success#access_token=A"));
        server.route("/hop", Reply::redirect(302, "/page"));
        server.route("/file", Reply::redirect(302, "file:///etc/passwd"));
        // A 302 with an empty body and no target address.
        server.route("/noloc", Reply::text("", 302));
        // A 404 that still carries an HTML title. The table expects it to finish with that title,
        // not to fail.
        server.route("/missing", Reply::text("<title>Not here</title>", 404, "text/html"));
        // The reply declares 5000 bytes, sends 1000 and closes the connection, so the body ends
        // early.
        Reply cut = Reply::text(std::string(1000, 'a'));
        cut.declaredLength = 5000;
        cut.closeAfterBody = true;
        server.route("/cut", cut);
        // One byte above the view's page limit.
        server.route("/big", Reply::text(std::string(UIWebView::kMaxPageBytes + 1, 'b')));
        // /chainN redirects to /chain(N-1), so reaching /chain0 from /chain21 takes 21 redirects.
        for (int i = 1; i <= 21; ++i) server.route("/chain" + std::to_string(i), Reply::redirect(302, "/chain" + std::to_string(i - 1)));
        server.route("/chain0", Reply::text("<title>End</title>", 200, "text/html"));
        // The delegate is set before any load so that the very first "ask" is recorded.
        web->setDelegate(recorder);
    }
    // Restores the global fetch switch that the driver test turns off, so later tests fetch pages
    // again.
    void TearDown() override { vb::setWebViewsFetchPages(true); }

    std::shared_ptr<NSURLRequest> request(const std::string& path) {
        return NSURLRequest::requestWithURL(NSURL::URLWithString(server.url(path)));
    }

    LoopbackServer server;
    std::shared_ptr<UIWebView> web = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// "/chainN": the start, one allowed redirect per hop the view follows, then the end.
Events chain(int hops, const std::string& end) {
    // Builds the expected rows: the initial ask, "start", one ask per redirect the view follows,
    // then the end row. The loop is clamped at 0 so no "/chain-1" is produced. If kMaxRedirects is
    // 20, chain(21, …) asks /chain20 down to /chain1 and never /chain0.
    Events e{"ask /chain" + std::to_string(hops), "start"};
    for (int i = hops - 1; i >= std::max(0, hops - UIWebView::kMaxRedirects); --i) e.push_back("ask /chain" + std::to_string(i));
    e.push_back(end);
    return e;
}

TEST_F(WebView, EachNavigationIsAskedAndEachLoadEndsOnce) {
    struct Case {
        const char* name;
        std::string path;  // loaded, or tapped when tap is set
        bool tap;
        std::string refused;  // an address the delegate refuses
        Events expected;
    };
    // A full address on a port that is not listening. Because it does not start with '/', it is
    // used as it is.
    const std::string closed = "http://127.0.0.1:" + std::to_string(vb::test::closedLoopbackPort()) + "/x";
    const Case cases[] = {
        {"allowed load", "/page", false, "", {"ask /page", "start", "finish Sign in"}},
        {"refused redirect to the application's scheme", "/fb", false, "fbconnect://success#access_token=A",
         {"ask /fb", "start", "ask fbconnect://success#access_token=A -> no", "fail WebKitErrorDomain 102"}},
        {"allowed redirect to another scheme is never fetched", "/file", false, "",
         {"ask /file", "start", "ask file:///etc/passwd", "fail NSURLErrorDomain -1002"}},
        {"redirect followed", "/hop", false, "", {"ask /hop", "start", "ask /page", "finish Sign in"}},
        {"refused load", "/page", false, "/page", {"ask /page -> no"}},
        {"refused tapped link", "/page", true, "/page", {"ask /page link -> no"}},
        {"allowed tapped link", "/page", true, "", {"ask /page link", "start", "finish Sign in"}},
        {"error page", "/missing", false, "", {"ask /missing", "start", "finish Not here"}},
        {"20 redirects", "/chain20", false, "", chain(20, "finish End")},
        {"21 redirects", "/chain21", false, "", chain(21, "fail NSURLErrorDomain -1007")},
        {"closed port", closed, false, "", {"ask /x", "start", "fail NSURLErrorDomain -1004"}},
        {"redirect without Location", "/noloc", false, "", {"ask /noloc", "start", "fail NSURLErrorDomain -1011"}},
        {"body cut mid-way", "/cut", false, "", {"ask /cut", "start", "fail NSURLErrorDomain -1005"}},
        {"body above 8 MiB", "/big", false, "", {"ask /big", "start", "fail NSURLErrorDomain -1103"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        // Captures the current case by reference. It is replaced at the start of each iteration,
        // before that case's load begins.
        recorder->refuse = [&](const std::string& a) { return a == c.refused; };
        // Paths starting with '/' are resolved against the loopback server; anything else is taken
        // literally.
        auto url = NSURL::URLWithString(c.path[0] == '/' ? server.url(c.path) : c.path);
        // Recorded so that refused cases can show the refused request never reached the server.
        size_t requestsBefore = server.requestCount();
        if (c.tap)
            web->tapLink(url);
        else
            web->loadRequest(NSURLRequest::requestWithURL(url));
        // Stops the test if the loop never goes idle, rather than comparing a partial row list.
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(recorder->events, c.expected);
        // Holds for every ending, including refused loads that never started.
        EXPECT_FALSE(web->isLoading());
        // Applies only to refusals of server paths. The fbconnect refusal comes after /fb was
        // already fetched, so it is excluded here.
        if (!c.refused.empty() && c.refused[0] == '/') {
            EXPECT_EQ(server.requestCount(), requestsBefore);
        }
    }
    EXPECT_EQ(recorder->offMain, 0);
    // /chain0 is fetched only by the 20-redirect case, so a count of one shows the 21-redirect
    // case stopped before it.
    EXPECT_EQ(server.requestCount("/chain0"), 1u);  // the 21st redirect is never followed
    // /fb is fetched once even though its redirect target is refused.
    EXPECT_EQ(server.requestCount("/fb"), 1u);
}

// An address with a space in the host fails with no "ask" row. The ftp address is asked and then
// fails because its scheme is not fetched. The rows show the first load ended before the second
// was asked, so no cancellation row appears.
TEST_F(WebView, MalformedAddressFailsOnceWithoutAskingTheDelegate) {
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("http://bad host/")));
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("ftp://127.0.0.1/x")));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(recorder->events, (Events{"start", "fail NSURLErrorDomain -1000", "ask ftp://127.0.0.1/x", "start",
                                        "fail NSURLErrorDomain -1002"}));
}

TEST_F(WebView, PagesOverTLSNeedATrustedCertificate) {
    // The view is expected to fail on the certificate without the server ever counting a request.
    LoopbackServer tls({.tls = true});
    tls.route("/page", Reply::text("<title>Secure</title>", 200, "text/html"));
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(tls.url("/page"))));
    ASSERT_TRUE(runUntilIdle());
    // Checked first so that back() is never called on an empty vector.
    ASSERT_FALSE(recorder->events.empty());
    EXPECT_EQ(recorder->events.back(), "fail NSURLErrorDomain -1202");
    EXPECT_EQ(tls.requestCount(), 0u);
}

TEST_F(WebView, NewLoadCancelsTheRunningOne) {
    // The gate holds the /slow reply until it is released, which keeps the load in flight.
    auto gate = std::make_shared<vb::test::Gate>();
    Reply slow = Reply::text("<title>Slow</title>");
    slow.gate = gate;
    server.route("/slow", slow);
    web->loadRequest(request("/slow"));
    // Waits until the server has received /slow, so the second load is sure to interrupt a running
    // one.
    ASSERT_TRUE(runUntil([&] { return server.requestCount("/slow") == 1; }));
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(shortAddress(web->request()->URL()), "/slow");

    // Expected order: the new load is asked first, then the running one is cancelled, then the new
    // one starts.
    web->loadRequest(request("/page"));
    ASSERT_TRUE(runUntil([&] { return !web->isLoading(); }));
    // Released only after the cancellation. The late /slow reply must add no rows.
    gate->release();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(recorder->events,
              (Events{"ask /slow", "start", "ask /page", "fail NSURLErrorDomain -999", "start", "finish Sign in"}));
    EXPECT_EQ(shortAddress(web->request()->URL()), "/page");

    auto gate2 = std::make_shared<vb::test::Gate>();
    // Reuses the same reply with a fresh gate, since the first gate is already released.
    slow.gate = gate2;
    server.route("/slow2", slow);
    web->loadRequest(request("/slow2"));
    ASSERT_TRUE(runUntil([&] { return server.requestCount("/slow2") == 1; }));
    // Calling stopLoading twice must give only one cancellation row.
    web->stopLoading();
    web->stopLoading();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(recorder->events.back(), "fail NSURLErrorDomain -999");
    // 6 earlier rows plus "ask /slow2", "start" and the cancellation make 9.
    EXPECT_EQ(recorder->events.size(), 9u);
    gate2->release();
    // One record per started load: /slow cancelled, /page finished, /slow2 cancelled.
    ASSERT_EQ(web->loads().size(), 3u);
    EXPECT_EQ(web->loads()[0].errorCode, NSURLErrorCancelled);
    EXPECT_EQ(web->loads()[1].outcome, vb::WebLoad::Outcome::Finished);
}

TEST_F(WebView, DriverPlaysPagesWithoutAServerAndRecordsWhatItSaw) {
    // Turns fetching off for every web view, so loads stay open until the test ends them. TearDown
    // turns it back on.
    vb::setWebViewsFetchPages(false);
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    window->addSubview(web);
    web->setScalesPageToFit(true);
    EXPECT_EQ(vb::liveWebViews().back(), web);

    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("https://photos.example/authorize?t=1")));
    ASSERT_TRUE(runUntilIdle());
    // With nothing fetched, the load is still open after the loop goes idle.
    EXPECT_TRUE(web->isLoading());
    web->setContentWidth(640);
    // Ending the load with a title emits "finish Authorize & go". A second call has nothing to end
    // and returns false without adding a row.
    EXPECT_TRUE(web->finishLoad("Authorize & go"));
    EXPECT_FALSE(web->finishLoad());  // nothing left to finish
    // The width comes from setContentWidth and the height from the view's frame.
    EXPECT_EQ(web->scrollView()->contentSize(), CGSizeMake(640, 480));
    // 320 / 640 = 0.5, which fits the 640-wide content into the 320-wide view.
    web->scrollView()->setZoomScale(320.0f / 640.0f, false);  // zoom to the width, as sign-in pages do
    EXPECT_EQ(web->scrollView()->zoomScale(), 0.5);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.setAttribute('orientation', 90);"), "");

    recorder->refuse = [](const std::string& a) { return a.rfind("photosapp://", 0) == 0; };
    web->tapLink(NSURL::URLWithString("photosapp://auth?oauth_verifier=v"));
    web->tapLink(NSURL::URLWithString("https://photos.example/help"));
    // Ends the load started by the help tap. The refused photosapp tap started none.
    EXPECT_TRUE(web->failLoad(NSError::errorWithDomain(WebKitErrorDomain, 102)));
    EXPECT_EQ(recorder->events,
              (Events{"ask https://photos.example/authorize?t=1", "start", "finish Authorize & go",
                      "ask photosapp://auth?oauth_verifier=v link -> no", "ask https://photos.example/help link", "start",
                      "fail WebKitErrorDomain 102"}));
    // Entries are authorize, the refused photosapp tap and help, so index 1 is the refused tap.
    ASSERT_EQ(web->navigations().size(), 3u);
    EXPECT_FALSE(web->navigations()[1].allowed);
    EXPECT_EQ(web->navigations()[1].type, UIWebViewNavigationTypeLinkClicked);
    EXPECT_EQ(web->scripts(), (std::vector<std::string>{"document.body.setAttribute('orientation', 90);"}));

    // The screen shows a white page with the address on it.
    window->layoutIfNeeded();
    // At scale 1, bitmap pixels match view points one to one.
    auto bitmap = vb::renderView(window, 1.0);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(vb::pixelAt(bitmap, 300, 400), (vb::RGBA{255, 255, 255, 255}));
    int ink = 0;
    // Counts pixels in x 8..199, y 8..21 whose red channel is below 160.
    for (size_t y = 8; y < 22; ++y)
        for (size_t x = 8; x < 200; ++x) ink += vb::pixelAt(bitmap, x, y).r < 160;
    EXPECT_GT(ink, 30) << "the address is drawn at the top";
    EXPECT_TRUE(vb::writeViewPNG(window, vb::test::outputDir("UIKit") + "/web_view.png", 2.0));
}

// Rows of the bitmap with dark pixels between x0 and x1.
int inkIn(const CGContextRef& bitmap, size_t x0, size_t x1, size_t y0, size_t y1) {
    // Counts pixels, not rows, in the half-open box [x0,x1) × [y0,y1) whose red channel is under
    // 160.
    int ink = 0;
    for (size_t y = y0; y < y1; ++y)
        for (size_t x = x0; x < x1; ++x) ink += vb::pixelAt(bitmap, x, y).r < 160;
    return ink;
}

TEST_F(WebView, DrawsThePageTextWrappedToItsWidthAndScrolled) {
    std::string body = "<p>";
    for (int i = 0; i < 400; ++i) body += "word" + std::to_string(i) + " ";
    // The script in the head must neither run nor add text.
    server.route("/article", Reply::text("<html><head><title>Allow access</title><script>document.write('no')</script></head>"
                                         "<body>" + body + "</p><p>The end</p></body></html>", 200, "text/html"));
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    window->addSubview(web);
    web->loadRequest(request("/article"));
    ASSERT_TRUE(runUntil([&] { return !web->loads().empty() && !web->isLoading(); }));
    // One line for the long paragraph and one for "The end". The title and script are not lines.
    ASSERT_EQ(web->pageText().lines.size(), 2u);
    const CGSize content = web->scrollView()->contentSize();
    // The content keeps the view's width because the text wraps instead of widening the page.
    EXPECT_EQ(content.width, 320);
    EXPECT_GT(content.height, 480) << "400 words do not fit on one screen at this width";

    window->layoutIfNeeded();
    auto top = vb::renderView(window, 1.0);
    ASSERT_TRUE(top);
    EXPECT_GT(inkIn(top, 8, 200, 30, 50), 30) << "the title under the address";
    EXPECT_GT(inkIn(top, 8, 200, 60, 470), 500) << "the text";
    // The last 7 columns stay empty, which shows wrapping keeps a right margin.
    EXPECT_EQ(inkIn(top, 313, 320, 0, 480), 0) << "lines wrap inside the right margin";

    // At the end of the page the last paragraph stands above the bottom margin.
    web->scrollView()->setContentOffset(CGPointMake(0, content.height - 480));
    auto end = vb::renderView(window, 1.0);
    EXPECT_GT(inkIn(end, 8, 100, 440, 466), 20) << "\"The end\"";
    // The bottom 8 rows stay empty, which is the bottom margin.
    EXPECT_EQ(inkIn(end, 0, 320, 472, 480), 0);
    EXPECT_EQ(inkIn(end, 100, 320, 440, 466), 0) << "nothing but the short last line";
    EXPECT_TRUE(vb::writeViewPNG(window, vb::test::outputDir("UIKit") + "/web_view_page.png", 2.0));

    // A person taps the page's links by their text.
    server.route("/ok", Reply::text("<title>Done</title>", 200, "text/html"));
    // The relative href resolves against /page2 to /ok, and "&amp;" is decoded to "&".
    server.route("/page2", Reply::text("<title>Two</title><p><a href=\"ok?x=1&amp;y=2\">Allow</a></p>", 200, "text/html"));
    web->loadRequest(request("/page2"));
    ASSERT_TRUE(runUntil([&] { return web->pageTitle() == "Two"; }));
    // No link has the text "Deny", so the call returns false and starts nothing.
    EXPECT_FALSE(web->tapLinkWithText("Deny"));
    EXPECT_TRUE(web->tapLinkWithText("Allow"));
    ASSERT_TRUE(runUntil([&] { return web->pageTitle() == "Done"; }));
    EXPECT_EQ(web->navigations().back().url, server.url("/ok?x=1&y=2"));
    EXPECT_EQ(web->navigations().back().type, UIWebViewNavigationTypeLinkClicked);
}

TEST(WebPageText, ReadsTitleTextAndLinks) {
    using Links = std::vector<vb::WebPageLink>;
    using Lines = std::vector<std::string>;
    struct Case {
        const char* html;
        std::string title;
        Lines lines;
        Links links;
    };
    // The cases check several rules: whitespace runs collapse; style and script text is dropped;
    // links keep their text and decoded href. Form buttons become links to the action with hidden
    // fields appended, names and values percent-encoded ("t k" becomes "t%20k"). POST forms keep
    // the bare action, and a button outside a form gets an empty href. Bad numeric references
    // become U+FFFD, while unknown entities or ones missing a semicolon stay as written.
    const Case cases[] = {
        {"<html><head><title>Sign in</title><style>p{color:red}</style><script>var a=\"<p>x</p>\";</script></head>"
         "<body><h1>Vindlebarr</h1><p>wants   to\n upload &amp; edit</p></body></html>",
         "Sign in", {"Vindlebarr", "wants to upload & edit"}, {}},
        {"<p>Read the <a href=\"/terms?a=1&amp;b=2\">terms</a>, then <A HREF=ok>Allow</A></p><a name=top>anchor</a>",
         "", {"Read the terms, then Allow", "anchor"}, {{"terms", "/terms?a=1&b=2"}, {"Allow", "ok"}}},
        {"<form action=\"/auth\"><input type=hidden name=t value=1><input type=\"email\" placeholder=\"Email\">"
         "<input type=password><button type=submit> Allow </button><input type=submit value='Deny'></form>x",
         "", {"[Email] [____] [Allow] [Deny]", "x"}, {{"Allow", "/auth?t=1"}, {"Deny", "/auth?t=1"}}},
        {"<form action=\"cb?a=1\"><button>OK</button><input type=hidden name=\"t k\" value=\"a&amp;b=c\"></form>"
         "<form method=POST action=/p><input type=hidden name=t value=1><button>Send</button></form><button>Lone</button>",
         "", {"[OK]", "[Send]", "[Lone]"}, {{"OK", "cb?a=1&t%20k=a%26b%3Dc"}, {"Send", "/p"}, {"Lone", ""}}},
        {"&#65;&#x42;&#x1F600; &lt;b&gt; &nbsp;x&hellip; &#0; &#xD800; &#99999999999; &bogus; &amp &#65",
         "", {"AB\xF0\x9F\x98\x80 <b> x\xE2\x80\xA6 \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD &bogus; &amp &#65"}, {}},
        {"a<br>b<!-- <p>hidden</p> --><div>c</div><ul><li>one<li>two</ul>d<p></p><p> </p><!-- cut", "",
         {"a", "b", "c", "\xE2\x80\xA2 one", "\xE2\x80\xA2 two", "d"}, {}},
        {"1 < 2 <b>bold</b> <img src=x alt=\"a cat\"> <p class=\"x", "", {"1 < 2 bold a cat"}, {}},
        {"<title>First</title><title>Second</title>x<script>never closed <p>y</p>", "First", {"x"}, {}},
        {"<!DOCTYPE html><?xml x?><textarea placeholder=Note>typed</textarea><input type=checkbox checked>"
         "<input value=jo><input type=password value=secret>", "", {"[typed] [x] [jo] [____]"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const auto page = vb::readWebPageText(c.html);
        EXPECT_EQ(page.title, c.title);
        EXPECT_EQ(page.lines, c.lines);
        EXPECT_EQ(page.links, c.links);
    }
}

TEST(WebPageTitle, ReadsTheFirstTitleElement) {
    const std::pair<const char*, const char*> cases[] = {
        {"<html><head><title>Sign in</title></head></html>", "Sign in"},
        {"<TITLE lang=en>\n  Log   in\t to &amp; &lt;go&gt; </TITLE>", "Log in to & <go>"},
        {"<titles>no</titles><title>yes</title>", "yes"},
        {"<title>unterminated", "unterminated"},
        {"<title", ""},
        {"no title at all", ""},
        {"<title></title>", ""},
        {"<title>&bogus; &amp</title>", "&bogus; &amp"},
    };
    // Other rules checked: the tag match ignores case, "<titles>" is not a title, an unterminated
    // title runs to the end, and "<title" without ">" yields an empty title.
    for (const auto& [html, title] : cases) EXPECT_EQ(vb::htmlPageTitle(html), title) << html;
}

}  // namespace

// A web view kept by a static made before the first web view (a session's login dialog) is destroyed
// after every later static, during the program's exit.
TEST(WebViewLifetime, AViewOutlivingTheOtherStaticsEndsCleanlyAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no web view made before this one
    // kept is built empty before initWithFrame runs. Any static first built inside that call
    // therefore completes later and is destroyed before kept releases the view during std::exit.
    // The child process must exit with code 0, and any stderr output is accepted.
    EXPECT_EXIT(
        {
            static std::shared_ptr<UIWebView> kept;
            kept = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
