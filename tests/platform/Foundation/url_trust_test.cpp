// URL loading's state and trust: TLS verification, Basic challenges, cookies and the URL cache.
#include "url_test_support.h"

namespace vb::test {
namespace {

using Events = std::vector<std::string>;

// An empty subclass: these tests run with the shared URL loading fixture, grouped under their own
// suite name.
class URLTrustTest : public URLLoadingTest {};

// One TLS server is named two ways. Each name is loaded first with an empty trusted set and then
// with the server's own CA installed. The refused load must end with an error and no response. The
// trusted load must finish once with the body.
TEST_F(URLTrustTest, ServerSignedByAnUnknownAuthorityIsRefusedUntilItIsTrusted) {
    LoopbackServer server({.tls = true});
    server.route("/a", Reply::text("secure"));
    // The numeric loopback URL and the localhost URL go through identical steps, so trust is
    // checked for each way of naming the host.
    for (const std::string& url : {server.url("/a"), server.localhostURL("/a")}) {
        SCOPED_TRACE(url);
        // Clearing the trusted set at the start of every pass keeps the CA installed by the
        // previous pass from letting the refusal through.
        setURLTrustedCertificates("");
        auto refused = load(request(url));
        ASSERT_TRUE(refused->error);
        EXPECT_EQ(refused->error->code(), NSURLErrorServerCertificateUntrusted);
        EXPECT_FALSE(refused->response);

        setURLTrustedCertificates(server.caCertificatePEM());
        auto trusted = load(request(url));
        EXPECT_EQ(trusted->finishes, 1);
        EXPECT_EQ(trusted->body, "secure");
    }
    // Two passes with one trusted load each make the 2.
    EXPECT_EQ(server.requestCount(), 2u);  // refused handshakes never reach a request
}

// The delegate gives the credential only when previousFailureCount is 0. The server challenges
// again, and that second challenge has count 1. It is answered without a credential, so the 401
// becomes the final response, delivered with its body.
TEST_F(URLTrustTest, BasicIsSentOnTheFirstChallengeOnlyAndTheSecondFailureIsThe401) {
    LoopbackServer server({.tls = true});
    setURLTrustedCertificates(server.caCertificatePEM());
    server.route("/private", Reply::basicChallenge("photos"));
    auto credential = NSURLCredential::credentialWithUser("user", "pw", NSURLCredentialPersistenceForSession);
    auto d = std::make_shared<RecordingDelegate>();
    d->onChallenge = [&](NSURLConnection&, const std::shared_ptr<NSURLAuthenticationChallenge>& c) {
        if (c->previousFailureCount() == 0)
            c->sender()->useCredential(credential, *c);
        else
            c->sender()->continueWithoutCredentialForAuthenticationChallenge(*c);
    };
    load(request(server.url("/private")), d);

    // The order shows that both challenges come before any response, and that the 401 reaches the
    // delegate only once the second challenge is declined.
    EXPECT_EQ(d->foldedEvents(), (Events{"willSend /private", "challenge 0", "challenge 1", "response 401", "data", "finish"}));
    ASSERT_EQ(d->challenges.size(), 2u);
    // The space is read from the first challenge. The host is the numeric loopback address that
    // server.url uses. The port and realm come from the server and its route, and the protocol is
    // https because the server uses TLS.
    const auto& space = *d->challenges[0]->protectionSpace();
    EXPECT_EQ(space.host(), "127.0.0.1");
    EXPECT_EQ(space.port(), server.port());
    EXPECT_EQ(space.realm(), "photos");
    EXPECT_EQ(space.protocol(), "https");
    EXPECT_EQ(space.authenticationMethod(), NSURLAuthenticationMethodHTTPBasic);
    EXPECT_EQ(d->statusCode(), 401);
    // The first request goes out bare, and the credential rides only on the retry that follows
    // challenge 0.
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].header("Authorization"));
    EXPECT_EQ(seen[1].header("Authorization"), "Basic dXNlcjpwdw==");
}

// Three endings besides a credential. Cancelling fails the load right at the challenge. Continuing
// without a credential hands over the 401. A delegate with no challenge handler is never asked at
// all and gets the 401 directly.
TEST_F(URLTrustTest, ChallengeAnswersOtherThanACredential) {
    LoopbackServer server;
    server.route("/private", Reply::basicChallenge("photos"));
    struct Case {
        const char* name;
        int answer;  // 0 cancel, 1 continue without, 2 not implemented
        Events events;
    };
    const Case cases[] = {
        {"cancel", 0, {"willSend /private", "challenge 0", "fail -1012"}},
        {"continue without", 1, {"willSend /private", "challenge 0", "response 401", "data", "finish"}},
        {"not implemented", 2, {"willSend /private", "response 401", "data", "finish"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = std::make_shared<RecordingDelegate>();
        // Leaving onChallenge unset for answer 2 is why that case's event list has no challenge
        // entry.
        if (c.answer != 2)
            d->onChallenge = [answer = c.answer](NSURLConnection&, const std::shared_ptr<NSURLAuthenticationChallenge>& ch) {
                // Answered later from another thread, as a delegate waiting on a person would.
                std::thread([answer, ch] {
                    if (answer == 0)
                        ch->sender()->cancelAuthenticationChallenge(*ch);
                    else
                        ch->sender()->continueWithoutCredentialForAuthenticationChallenge(*ch);
                }).detach();
            };
        load(request(server.url("/private")), d);
        EXPECT_EQ(d->foldedEvents(), c.events);
    }
}

// Each case reaches a challenge where the credential must not go: a plain http server, an https
// server on another port reached by redirect, and the original server reached again after leaving
// it. In each case the delegate offers the credential, yet the load must end in a 401 after one
// challenge. A line containing "withheld" must be logged, and no server may see an Authorization
// header.
TEST_F(URLTrustTest, CredentialIsWithheldOutsideTheOriginalHttpsOrigin) {
    LoopbackServer plain, other({.tls = true}), origin({.tls = true});
    setURLTrustedCertificates(origin.caCertificatePEM());
    plain.route("/private", Reply::basicChallenge("photos"));
    other.route("/private", Reply::basicChallenge("photos"));
    // The /back case runs origin to other/again and then back to origin/private, so the challenge
    // arrives at the origin only after the chain has passed through another port.
    origin.route("/elsewhere", Reply::redirect(302, other.url("/private")));
    origin.route("/back", Reply::redirect(302, other.url("/again")));
    other.route("/again", Reply::redirect(302, origin.url("/private")));
    origin.route("/private", Reply::basicChallenge("photos"));
    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"plain http", plain.url("/private")},
        {"after a redirect to another port", origin.url("/elsewhere")},
        {"back at the origin after leaving it", origin.url("/back")},
    };
    auto credential = NSURLCredential::credentialWithUser("user", "pw", NSURLCredentialPersistenceForSession);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto d = std::make_shared<RecordingDelegate>();
        // The handler always offers the credential. One challenge followed by a 401 therefore
        // shows that the loader declined to use it.
        d->onChallenge = [&](NSURLConnection&, const std::shared_ptr<NSURLAuthenticationChallenge>& ch) {
            ch->sender()->useCredential(credential, *ch);
        };
        load(request(c.url), d);
        EXPECT_EQ(d->statusCode(), 401);
        EXPECT_EQ(d->challenges.size(), 1u);
        EXPECT_TRUE(log.contains("withheld"));
        // Every request each server has recorded so far is checked, across all earlier cases, not
        // only the current one.
        for (auto* s : {&plain, &other, &origin})
            for (const auto& r : s->requests()) EXPECT_FALSE(r.header("Authorization")) << r.target;
    }
}

// Whatever went out over https (a POST body with its token, the target's query) never follows a redirect
// to plain http; the same redirect to https is followed.
TEST_F(URLTrustTest, ARedirectFromHttpsToPlainHttpIsRefused) {
    LoopbackServer plain, secure({.tls = true});
    setURLTrustedCertificates(secure.caCertificatePEM());
    plain.route("/landing", Reply::text("in the clear"));
    secure.route("/landing", Reply::text("still secure"));
    const int statuses[] = {301, 302, 303, 307, 308};
    // Each status gets its own pair of routes, so every status is tried with both methods.
    for (int status : statuses) {
        // The downgrade target carries a token in its query, as does the request URL. A log line
        // echoing either URL would fail the access_token check below.
        secure.route("/down" + std::to_string(status), Reply::redirect(status, plain.url("/landing?access_token=T")));
        secure.route("/across" + std::to_string(status), Reply::redirect(status, secure.url("/landing")));
    }
    for (int status : statuses) {
        for (const char* method : {"GET", "POST"}) {
            SCOPED_TRACE(std::to_string(status) + " " + method);
            auto down = request(secure.url("/down" + std::to_string(status) + "?access_token=T"));
            down->setHTTPMethod(method);
            // For POST the body carries a second token. The plain server's request count of 0 at
            // the end shows that neither the body nor the query reached it.
            if (std::string(method) == "POST") down->setHTTPBody(NSData::dataWithString("access_token=SECRET"));
            LogCapture log;
            auto refused = load(down);
            ASSERT_TRUE(refused->error);
            EXPECT_EQ(refused->error->code(), NSURLErrorAppTransportSecurityRequiresSecureConnection);
            EXPECT_EQ(refused->finishes, 0);
            EXPECT_TRUE(log.contains("refused")) << ::testing::PrintToString(log.lines());
            // No captured line may contain the token text, whether it would come from a URL or
            // from the body.
            for (const auto& line : log.lines()) EXPECT_EQ(line.find("access_token"), std::string::npos) << line;

            // The same status pointing at an https URL is followed to its body. The refusal
            // therefore depends on the scheme, not on the status or the method.
            auto across = request(secure.url("/across" + std::to_string(status)));
            across->setHTTPMethod(method);
            EXPECT_EQ(load(across)->body, "still secure");
        }
    }
    // Ten downgrade loads in all, none of them reaching the plain server.
    EXPECT_EQ(plain.requestCount(), 0u);
}

// In each pass the shared storage is emptied and a login that sets two cookies is loaded. A third
// cookie is then stored by hand, and the Cookie header of a second request is checked.
TEST_F(URLTrustTest, CookiesAreStoredAndSentOnlyWithTheFlag) {
    LoopbackServer server;
    server.route("/login", Reply::text("hi").header("Set-Cookie", "session=42; Path=/; HttpOnly").header("Set-Cookie", "theme=dark"));
    server.route("/next", Reply::text("again"));
    auto storage = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag ? "with the flag" : "without the flag");
        // Removing everything since the distant past empties the shared storage, so the flag-on
        // pass does not see cookies from the flag-off pass.
        storage->removeCookiesSinceDate(NSDate::distantPast());
        auto login = request(server.url("/login"));
        login->setHTTPShouldHandleCookies(flag);
        load(login);
        // With the flag off, neither Set-Cookie line is stored. With it on, both are stored, the
        // HttpOnly one included.
        EXPECT_EQ(storage->cookies().size(), flag ? 2u : 0u);
        NSHTTPCookie::Properties pref;
        pref.name = "pref";
        pref.value = "1";
        pref.domain = "127.0.0.1";
        // The cookie set by hand is stored even in the flag-off pass. The flag-off request sends
        // nothing even though a matching cookie exists.
        storage->setCookie(NSHTTPCookie::cookieWithProperties(pref));
        auto next = request(server.url("/next"));
        next->setHTTPShouldHandleCookies(flag);
        load(next);
        auto sent = server.requests().back().header("Cookie");
        // The two login cookies appear in their Set-Cookie order, followed by the one stored by
        // hand, joined with "; ".
        if (flag)
            EXPECT_EQ(sent, "session=42; theme=dark; pref=1");
        else
            EXPECT_FALSE(sent);
    }
}

// The first load stores its answer through a delegate that accepts the offered entry. The second
// load uses the protocol cache policy and is answered from the cache, with no willCache event and
// no new request. A plain request then goes to the server again.
TEST_F(URLTrustTest, CachedGetIsAnsweredWithoutTheServer) {
    LoopbackServer server;
    server.route("/img", Reply::text("image bytes", 200, "image/png"));
    auto storing = [] {
        auto d = std::make_shared<RecordingDelegate>();
        // Returning the offered entry unchanged accepts it into the cache.
        d->onCache = [](const std::shared_ptr<NSCachedURLResponse>& c) { return std::optional(c); };
        return d;
    };
    auto cachedRequest = [&] {
        auto r = request(server.url("/img"));
        r->setCachePolicy(NSURLRequestUseProtocolCachePolicy);
        return r;
    };
    auto first = load(cachedRequest(), storing());
    // willCache comes after the data and before finish.
    EXPECT_EQ(first->foldedEvents(), (Events{"willSend /img", "response 200", "data", "willCache", "finish"}));
    ASSERT_EQ(server.requestCount(), 1u);

    auto second = load(cachedRequest(), storing());
    EXPECT_EQ(second->foldedEvents(), (Events{"willSend /img", "response 200", "data", "finish"}));
    EXPECT_EQ(second->body, "image bytes");
    // The cached answer keeps the MIME type of the stored response.
    EXPECT_EQ(second->response->MIMEType(), "image/png");
    EXPECT_EQ(server.requestCount(), 1u);

    load(request(server.url("/img")), storing());  // policy 1 always asks the server
    EXPECT_EQ(server.requestCount(), 2u);
}

// One delegate has no onCache. The other returns an engaged optional that holds a null pointer.
// Neither stores anything, so the third load still reaches the server and memory usage stays 0.
TEST_F(URLTrustTest, NothingIsCachedUnlessTheDelegateReturnsTheOffer) {
    LoopbackServer server;
    server.route("/img", Reply::text("image bytes"));
    auto refusing = std::make_shared<RecordingDelegate>();
    // An engaged optional holding a null pointer is a refusal, which differs from having no
    // handler at all.
    refusing->onCache = [](auto&) { return std::optional(std::shared_ptr<NSCachedURLResponse>()); };
    for (auto d : {std::make_shared<RecordingDelegate>(), refusing}) {
        auto r = request(server.url("/img"));
        r->setCachePolicy(NSURLRequestUseProtocolCachePolicy);
        load(r, d);
    }
    auto r = request(server.url("/img"));
    r->setCachePolicy(NSURLRequestUseProtocolCachePolicy);
    load(r);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(NSURLCache::sharedURLCache()->currentMemoryUsage(), 0u);
}

}  // namespace
}  // namespace vb::test
