// An open session asking for more permissions, repairing itself and keeping its token and permission
// lists fresh, against the fake Graph service and the simulated device.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Accounts/Accounts.h"
#include "Foundation/Clock.h"
#include "Foundation/NSException.h"
#include "Security/Security.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "facebook/FBRequest.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBUtility.h"
#include "facebook_fixture.h"
#include "support/FakeGraph.h"

namespace {

using vb::test::reasonOf;
using vb::test::strings;

using vb::test::FakeGraph;
using vb::test::GraphHost;
using vb::test::json;

// Builds the URL scheme "fb" + kAppID that the session's login answers come back on, and is the
// default application ID for every session in these tests.
constexpr const char* kAppID = "1234";

// Each test gets a fresh in-memory keychain, reset accounts, no active session, a fake Graph
// service and a simulated application that can open "fbauth" URLs. A session's login is driven by
// reading the URL it opened and handing back a crafted answer URL.
class ReauthorizeTest : public vb::test::FacebookTest {
protected:
    // Declares the bundle URL scheme "fb" + kAppID so that the answers built by answer() are
    // addressed to this application.
    ReauthorizeTest() {
        vb::Keychain::useMemory();
        vb::AccountsControl::reset();
        FBSession::resetActiveSessionForTesting();
        setInfo(NSDictionary::with(
            {{"CFBundleURLTypes", NSArray::with({NSDictionary::with(
                                      {{"CFBundleURLSchemes", NSArray::with({std::string("fb") + kAppID})}})})}}));
        FBSettings::setDefaultAppID(kAppID);
        FBSettings::setShouldAutoPublishInstall(false);
        // Only developer-error logging stays on.
        FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorDeveloperErrors});
        // Points the SDK's service URLs at the fake Graph, so every request a session makes is
        // recorded in graph_.requests().
        FBUtility::setServiceConfiguration(graph_.serviceConfiguration<FBServiceConfiguration>());
        // The application's settings as known already, so that only the session's own requests go out.
        FBUtility::fetchAppSettingsDidComplete(kAppID, Value(NSDictionary::dictionary()), nullptr, nullptr);
        UIApplication::sharedApplication()->reset();
        // Only "fbauth" can be opened, which lets a login through the Facebook application start;
        // tests that clear this list make the login unable to start.
        UIApplication::sharedApplication()->setOpenableSchemes({"fbauth"});
        // Batch requests are answered entry by entry; the first test scripts its two "me" answers,
        // and its expected permissions afterwards match kPermissions.
        graph_.answerBatchesPerEntry(true, kPermissions);
    }
    // Runs pending work to idle first so that no callback reaches a session or the application
    // after they are reset; the keychain then returns to its file store.
    ~ReauthorizeTest() override {
        runUntilIdle();
        FBSession::resetActiveSessionForTesting();
        UIApplication::sharedApplication()->reset();
        vb::AccountsControl::reset();
        vb::Keychain::useSandboxFile();
    }

    // An open session on the token "EAAold" of user 42, with user_photos, as the Facebook application
    // gave it (so a reauthorisation switches to that application again).
    std::shared_ptr<FBSession> openSession(FBSessionLoginType loginType = FBSessionLoginTypeFacebookApp) {
        // Each call starts from an empty cache, so a token stored by an earlier openSession in the
        // same test (the looped cases) cannot be picked up by the new session.
        cache_->clearToken();
        auto session = FBSession::initWithAppID(kAppID, NSArray::with({"user_photos"}), "", cache_);
        // The token never expires (distant future) and carries loginType, which decides how a
        // later reauthorization or repair logs in again.
        session->openFromAccessTokenData(
            FBAccessTokenData::createTokenFromString(std::string("EAAold"), NSArray::with({"user_photos"}), nullptr,
                                                     NSDate::distantFuture(), loginType, std::nullopt, std::nullopt,
                                                     std::string(kAppID), std::string("42")),
            [this](std::shared_ptr<FBSession>, FBSessionState state, std::shared_ptr<NSError>) {
                // This handler stays attached to the session, so later state changes, such as the
                // one after a successful reauthorization, are also recorded.
                events_.push_back("state " + std::to_string(state));
            });
        EXPECT_TRUE(session->isOpen());
        // Drops the opening's own state event, so each test sees only what happens after the
        // session is open.
        events_.clear();
        return session;
    }
    // The handler records one event and stores the error; result_ holding a value means the
    // handler ran, and a null pointer inside means success.
    FBSessionRequestPermissionResultHandler recorder() {
        return [this](std::shared_ptr<FBSession>, std::shared_ptr<NSError> error) {
            events_.push_back(error ? "reauthorized with an error" : "reauthorized");
            result_ = error;
        };
    }
    // The Facebook application's answer to the pending login, with this run's client state.
    bool answer(const std::shared_ptr<FBSession>& session, const std::string& fragment) {
        // The last opened URL is the login the session has just started. With none opened, for
        // example when no scheme is openable, there is nothing to answer and false is returned.
        auto urls = UIApplication::sharedApplication()->openedURLs();
        if (urls.empty()) return false;
        // The client state from the outgoing login URL is echoed back unchanged, so the answer
        // carries the same state the session sent.
        const std::string state = FBUtility::queryParamsDictionaryFromFBURL(urls.back())->objectForKey("state").stringValue();
        return session->handleOpenURL(NSURL::URLWithString(std::string("fb") + kAppID + "://authorize#" + fragment +
                                                           "&state=" + FBUtility::stringByURLEncodingString(state)));
    }

    // The status form of a permissions answer: user_photos and email granted, user_friends
    // declined.
    static constexpr const char* kPermissions =
        R"({"data":[{"permission":"user_photos","status":"granted"},{"permission":"email","status":"granted"},)"
        R"({"permission":"user_friends","status":"declined"}]})";

    FakeGraph graph_;
    std::shared_ptr<FBSessionTokenCachingStrategy> cache_ = FBSessionTokenCachingStrategy::init();
    std::vector<std::string> events_;
    // nullopt means no handler has run yet, which a plain pointer could not tell apart from
    // success.
    std::optional<std::shared_ptr<NSError>> result_;
};

// The new token is validated in one batch: "me" on the held token, "me" on the new one, and the
// permissions; only the same user's token replaces the held one.
TEST_F(ReauthorizeTest, TheNewTokenIsTakenOnlyForTheSameUser) {
    // A case whose reason is empty expects the new token to be taken; any other reason is the
    // failure reason the handler must get.
    struct Case {
        const char* what;
        const char* heldUser;
        const char* newUser;
        std::string reason;  // empty: taken
    };
    // A new token whose "me" answer has no id counts as another user, the same as a different id.
    const Case cases[] = {
        {"same user", R"({"id":"42"})", R"({"id":"42"})", ""},
        {"another user", R"({"id":"42"})", R"({"id":"77"})", FBErrorReauthorizeFailedReasonWrongUser},
        {"no id for the new token", R"({"id":"42"})", R"({"name":"x"})", FBErrorReauthorizeFailedReasonWrongUser},
    };
    // Each case opens its own session and clears the recorded events and result, so cases cannot
    // see each other's outcome.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events_.clear();
        result_.reset();
        auto session = openSession();
        // The request count is taken before reauthorizing, so exactly one new request, the
        // validation batch, can be checked afterwards.
        const size_t before = graph_.requests().size();
        session->requestNewReadPermissions(NSArray::with({"email"}), recorder());
        ASSERT_TRUE(answer(session, "access_token=EAAnew&expires_in=7200"));
        // The scripted replies answer the batch entries in order: first the held token's "me",
        // then the new token's "me", matching urls[0] and urls[1] below.
        graph_.script(GraphHost::Graph, json(c.heldUser));
        graph_.script(GraphHost::Graph, json(c.newUser));
        ASSERT_TRUE(runUntil([&] { return result_.has_value(); }));
        // Runs on past the handler, so work the session does after calling it has finished before
        // the checks.
        runUntilIdle();

        // One batch of the three requests.
        const auto requests = graph_.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& batch = requests.back();
        EXPECT_EQ(batch.method, "POST");
        // The batch is posted to the version root; the three calls travel as entries in its body.
        EXPECT_EQ(batch.path, "/v2.1");
        auto entries = FakeGraph::batchEntries(batch.raw);
        ASSERT_TRUE(entries);
        std::vector<std::string> urls;
        for (const Value& entry : *entries) urls.push_back(entry["relative_url"].stringValue());
        ASSERT_EQ(urls.size(), 3u);
        // rfind(prefix, 0) == 0 is a starts-with check on the entry's relative URL.
        EXPECT_EQ(urls[0].rfind("me?", 0), 0u);
        EXPECT_NE(urls[0].find("access_token=EAAold"), std::string::npos);
        EXPECT_EQ(urls[1].rfind("me?", 0), 0u);
        EXPECT_NE(urls[1].find("access_token=EAAnew"), std::string::npos);
        EXPECT_EQ(urls[2].rfind("me/permissions?", 0), 0u);

        // On success, the token, expiry (expires_in 7200 gives about 7200 s from now), the
        // permissions from kPermissions and the cache all change, while the login type stays that
        // of the Facebook application.
        if (c.reason.empty()) {
            EXPECT_FALSE(*result_);
            EXPECT_EQ(events_, (std::vector<std::string>{"state 514", "reauthorized"}));
            EXPECT_EQ(session->state(), FBSessionStateOpenTokenExtended);
            EXPECT_EQ(session->accessToken(), std::optional<std::string>("EAAnew"));
            EXPECT_EQ(session->loginType(), FBSessionLoginTypeFacebookApp);
            EXPECT_EQ(strings(session->permissions()), (std::vector<std::string>{"user_photos", "email"}));
            EXPECT_EQ(strings(session->declinedPermissions()), std::vector<std::string>{"user_friends"});
            EXPECT_NEAR(session->expirationDate()->timeIntervalSinceNow(), 7200, 1);
            EXPECT_EQ(cache_->fetchFBAccessTokenData()->accessToken(), "EAAnew");
        } else {
            ASSERT_TRUE(*result_);
            EXPECT_EQ((*result_)->code(), FBErrorLoginFailedOrCancelled);
            EXPECT_EQ(reasonOf(*result_), c.reason);
            EXPECT_EQ(events_, std::vector<std::string>{"reauthorized with an error"});
            EXPECT_EQ(session->state(), FBSessionStateOpen);
            EXPECT_EQ(session->accessToken(), std::optional<std::string>("EAAold"));
            EXPECT_EQ(strings(session->permissions()), std::vector<std::string>{"user_photos"});
            EXPECT_EQ(cache_->fetchFBAccessTokenData()->accessToken(), "EAAold");
        }
        // In both branches the session lets go of the reauthorization handler once it has been
        // called.
        EXPECT_FALSE(session->reauthorizeHandler());
    }
}

// Without the service's answers nothing is known about the user: the caller hears why the requests failed.
TEST_F(ReauthorizeTest, AValidationThatCannotReachTheServiceEndsWithTheNetworkError) {
    // Per-entry batch answers are turned off and the scripted reply has an empty body, so the
    // validation batch gets no usable answer.
    graph_.answerBatchesPerEntry(false);
    vb::test::Reply dropped;
    dropped.raw = "";
    graph_.script(GraphHost::Graph, dropped);
    auto session = openSession();
    session->requestNewReadPermissions(NSArray::with({"email"}), recorder());
    ASSERT_TRUE(answer(session, "access_token=EAAnew&expires_in=7200"));
    ASSERT_TRUE(runUntil([&] { return result_.has_value(); }));
    ASSERT_TRUE(*result_);
    EXPECT_EQ((*result_)->domain(), FacebookSDKDomain);
    EXPECT_EQ((*result_)->code(), FBErrorHTTPError);
    // A failed validation reports the HTTP error itself and is never mistaken for another user's
    // token.
    EXPECT_NE(reasonOf(*result_), FBErrorReauthorizeFailedReasonWrongUser);
    EXPECT_EQ(session->accessToken(), std::optional<std::string>("EAAold"));
    EXPECT_EQ(session->state(), FBSessionStateOpen);
}

// Answers carrying no access token end the reauthorization without any request to the service.
TEST_F(ReauthorizeTest, AnswersWithoutATokenEndTheReauthorisation) {
    struct Case {
        const char* what;
        const char* fragment;
        std::string reason;
        std::vector<std::string> declined;
    };
    // In both cases the requested "email" becomes declined, and only the reason differs between a
    // cancel and a server error.
    const Case cases[] = {
        {"cancelled", "error=access_denied", FBErrorReauthorizeFailedReasonUserCancelled, {"email"}},
        {"server error", "error=server&error_code=190&error_message=bad", FBErrorLoginFailedReasonOtherError, {"email"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        result_.reset();
        auto session = openSession();
        const size_t before = graph_.requests().size();
        session->requestNewReadPermissions(NSArray::with({"email"}), recorder());
        ASSERT_TRUE(answer(session, c.fragment));
        // The handler has already run when handleOpenURL returns, without running the loop.
        ASSERT_TRUE(result_.has_value());
        EXPECT_EQ(reasonOf(*result_), c.reason);
        EXPECT_EQ(strings(session->declinedPermissions()), c.declined);
        EXPECT_EQ(session->accessToken(), std::optional<std::string>("EAAold"));
        // No request was sent: without a new token there is nothing to validate.
        EXPECT_EQ(graph_.requests().size(), before);
    }
}

TEST_F(ReauthorizeTest, MisuseRaisesBeforeAnythingChanges) {
    // An unopened session throws on a reauthorization request.
    auto unopened = FBSession::initWithAppID(kAppID, nullptr, "", cache_);
    EXPECT_THROW(unopened->requestNewReadPermissions(NSArray::with({"email"}), recorder()), NSException);

    auto session = openSession();
    // This first request stays pending, since nobody answers its login.
    session->requestNewReadPermissions(NSArray::with({"email"}), recorder());
    const size_t opened = UIApplication::sharedApplication()->openedURLs().size();
    // A second request while one is pending throws, opens no URL and keeps the first request's
    // permissions.
    EXPECT_THROW(session->requestNewReadPermissions(NSArray::with({"user_likes"}), recorder()), NSException);
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), opened);
    EXPECT_EQ(strings(session->requestedReauthPermissions()), std::vector<std::string>{"email"});

    // Publish permissions through the system account need an audience.
    auto system = openSession(FBSessionLoginTypeSystemAccount);
    // A session logged in through the system account throws when asked for publish permissions
    // with no audience; it keeps no handler and calls none.
    EXPECT_THROW(system->reauthorizeWithPermissions(NSArray::with({"publish_actions"}), false,
                                                    FBSessionLoginBehaviorSystemAccountFirst,
                                                    FBSessionDefaultAudienceNone, recorder()),
                 NSException);
    EXPECT_FALSE(system->reauthorizeHandler());
    EXPECT_FALSE(result_.has_value());
}

// When no login method can start, the caller hears it at once and may ask again later.
TEST_F(ReauthorizeTest, AReauthorisationThatCannotStartReachesItsHandler) {
    // With no openable scheme, no login can start.
    UIApplication::sharedApplication()->setOpenableSchemes({});
    auto session = openSession();
    session->requestNewReadPermissions(NSArray::with({"email"}), recorder());
    // The handler is called at once, inside requestNewReadPermissions.
    ASSERT_TRUE(result_.has_value());
    EXPECT_EQ(reasonOf(*result_), FBErrorLoginFailedReasonLoginNotCancelled);
    EXPECT_EQ(events_, std::vector<std::string>{"reauthorized with an error"});
    EXPECT_EQ(session->state(), FBSessionStateOpen);
    EXPECT_FALSE(session->reauthorizeHandler());
    result_.reset();
    // The failed start left no pending request, so asking again neither throws nor waits, and
    // again reports at once.
    EXPECT_NO_THROW(session->requestNewReadPermissions(NSArray::with({"email"}), recorder()));
    EXPECT_TRUE(result_.has_value());
}

// A repair logs in again the way the token was obtained and takes the answer without a user check; a
// second repair meanwhile is refused at once with code 13.
TEST_F(ReauthorizeTest, RepairRunsOnceAtATime) {
    auto session = openSession();
    std::vector<std::shared_ptr<NSError>> second;
    // The repair is pending until its login is answered.
    session->repairWithHandler(recorder());
    EXPECT_TRUE(session->isRepairing());
    // A second repair while one runs is refused synchronously with code 13 and no user info, and
    // the first repair's handler is not called.
    session->repairWithHandler([&](std::shared_ptr<FBSession>, std::shared_ptr<NSError> error) { second.push_back(error); });
    ASSERT_EQ(second.size(), 1u);
    ASSERT_TRUE(second[0]);
    EXPECT_EQ(second[0]->domain(), FacebookSDKDomain);
    EXPECT_EQ(second[0]->code(), 13);
    EXPECT_FALSE(second[0]->userInfo() && second[0]->userInfo()->count() > 0);
    EXPECT_FALSE(result_.has_value());

    const size_t before = graph_.requests().size();
    // The repair's handler runs within handleOpenURL, and no request follows: unlike a
    // reauthorization, there is no user check.
    ASSERT_TRUE(answer(session, "access_token=EAArepaired&expires_in=7200"));
    ASSERT_TRUE(result_.has_value());
    EXPECT_FALSE(*result_);
    runUntilIdle();
    EXPECT_EQ(graph_.requests().size(), before);
    EXPECT_EQ(session->state(), FBSessionStateOpenTokenExtended);
    EXPECT_EQ(session->accessToken(), std::optional<std::string>("EAArepaired"));
    // A repair keeps the permissions the session already had.
    EXPECT_EQ(strings(session->permissions()), std::vector<std::string>{"user_photos"});
    EXPECT_FALSE(session->isRepairing());
}

// A request whose token the service rejects repairs its session (a login through the Facebook application
// again), then goes once more with the new token.
TEST_F(ReauthorizeTest, ARejectedTokenIsRepairedAndTheRequestSentAgain) {
    auto session = openSession();
    // The first reply rejects the token (code 190, subcode 463, status 400); the second answers
    // the resent request.
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":463}})", 400));
    graph_.script(GraphHost::Graph, json(R"({"id":"42"})"));
    auto connection = FBRequestConnection::init();
    // This error behaviour lets a rejected token start a repair instead of ending the request.
    connection->setErrorBehavior(FBRequestErrorBehaviorReconnect);
    std::vector<Value> results;
    connection->addRequest(FBRequest::initWithSession(session, "me"),
                           [&](auto, const Value& result, auto error) { results.push_back(error ? Value() : result); });
    connection->start();
    // The wait lasts until the repair has opened its login URL; the request's handler has not been
    // called meanwhile.
    ASSERT_TRUE(runUntil([&] { return session->isRepairing() && !UIApplication::sharedApplication()->openedURLs().empty(); }));
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(answer(session, "access_token=EAArepaired&expires_in=7200"));
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["id"], Value("42"));
    EXPECT_EQ(session->state(), FBSessionStateOpenTokenExtended);
    EXPECT_EQ(session->accessToken(), std::optional<std::string>("EAArepaired"));
    EXPECT_FALSE(session->isRepairing());
    // The last request sent is the retry, carrying the repaired token.
    EXPECT_EQ(graph_.requests().back().query.at("access_token"), "EAArepaired");
}

TEST_F(ReauthorizeTest, ARepairThatCannotStartEndsAndAllowsTheNext) {
    // A system-account token is repaired through the system account or another application, none here.
    UIApplication::sharedApplication()->setOpenableSchemes({});
    // Neither another application nor the system account is available, so the repair cannot start.
    vb::AccountsControl::setFacebookAccountTypePresent(false);
    auto session = openSession(FBSessionLoginTypeSystemAccount);
    session->repairWithHandler(recorder());
    // The handler is called at once, and the session is no longer repairing, so a later repair can
    // start.
    ASSERT_TRUE(result_.has_value());
    EXPECT_EQ(reasonOf(*result_), FBErrorLoginFailedReasonLoginNotCancelled);
    EXPECT_FALSE(session->isRepairing());
}

// Extension: login types 1-3 only, more than a day after the last refresh, at most once an hour.
TEST_F(ReauthorizeTest, TheExtensionGate) {
    struct Case {
        FBSessionLoginType type;
        bool extends;
    };
    // Only the web-view login type never extends.
    const Case cases[] = {{FBSessionLoginTypeSystemAccount, true},
                          {FBSessionLoginTypeFacebookApp, true},
                          {FBSessionLoginTypeSafari, true},
                          {FBSessionLoginTypeWebView, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto session = openSession(c.type);
        // Timeline per case: 0 s no; 86400 s no; 86401 s yes for extending types; immediately
        // again no; 3601 s later yes again.
        EXPECT_FALSE(session->shouldExtendAccessToken());  // refreshed just now
        vb::Clock::setNow(vb::Clock::now() + 86400);
        EXPECT_FALSE(session->shouldExtendAccessToken());  // exactly a day is not more than a day
        vb::Clock::setNow(vb::Clock::now() + 1);
        EXPECT_EQ(session->shouldExtendAccessToken(), c.extends);
        // A true answer starts the hourly limit only: 3601 s later the answer is true again
        // without another day passing.
        EXPECT_FALSE(session->shouldExtendAccessToken());  // once within the hour
        vb::Clock::setNow(vb::Clock::now() + 3601);
        EXPECT_EQ(session->shouldExtendAccessToken(), c.extends);
        session->close();
        // A closed session never extends.
        EXPECT_FALSE(session->shouldExtendAccessToken());
    }
}

// Permissions: read along with the first request after an open, then again only a day after the last
// read, at most once an hour.
TEST_F(ReauthorizeTest, ThePermissionRefreshGate) {
    auto session = openSession();
    // The first check after an open is true, and a repeat right after is false.
    EXPECT_TRUE(session->shouldRefreshPermissions());
    EXPECT_FALSE(session->shouldRefreshPermissions());
    vb::Clock::setNow(vb::Clock::now() + 3601);
    // No read has completed yet, so only the hourly limit applies and 3601 s later it is true
    // again.
    EXPECT_TRUE(session->shouldRefreshPermissions());

    // Completing a read starts the day count.
    session->handleRefreshPermissions(Value(NSDictionary::with(
        {{"data", NSArray::with({NSDictionary::with({{"permission", "email"}, {"status", "granted"}})})}})));
    vb::Clock::setNow(vb::Clock::now() + 3601);
    // 3601 s after the read is less than a day, so the answer is false despite the hour having
    // passed.
    EXPECT_FALSE(session->shouldRefreshPermissions());  // read less than a day ago
    vb::Clock::setNow(vb::Clock::now() + 86400);
    // Now 90001 s after the read, over a day.
    EXPECT_TRUE(session->shouldRefreshPermissions());
}

TEST_F(ReauthorizeTest, PermissionAnswersInEitherFormAndEmptyOnesChangeNothing) {
    struct Case {
        const char* what;
        const char* answer;
        std::vector<std::string> granted, declined;
    };
    // The older form lists granted names with the value 1 and has no declined list; any answer
    // with empty, missing or malformed data leaves the opening permissions.
    const Case cases[] = {
        {"statuses", kPermissions, {"user_photos", "email"}, {"user_friends"}},
        {"the older form", R"({"data":[{"user_photos":1,"email":1}]})", {"email", "user_photos"}, {}},
        {"empty data", R"({"data":[]})", {"user_photos"}, {}},
        {"no data", R"({"paging":{}})", {"user_photos"}, {}},
        {"data not a list", R"({"data":"x"})", {"user_photos"}, {}},
        {"not an object", R"([1,2])", {"user_photos"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = openSession();
        // The answer string is decoded first; a non-object decodes to a value the session must
        // ignore.
        session->handleRefreshPermissions(FBUtility::simpleJSONDecode(c.answer, nullptr));
        auto granted = strings(session->permissions());
        auto cached = strings(cache_->fetchFBAccessTokenData()->permissions());
        // Both lists are sorted before comparing, since the order of granted names can differ from
        // the expected order, as in the older form.
        std::sort(granted.begin(), granted.end());
        std::sort(cached.begin(), cached.end());
        auto expected = c.granted;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(granted, expected);
        // The cached token data carries the same permissions as the session.
        EXPECT_EQ(cached, expected);
        EXPECT_EQ(strings(session->declinedPermissions()), c.declined);
        // A permissions answer never touches the token or the state.
        EXPECT_EQ(session->accessToken(), std::optional<std::string>("EAAold"));
        EXPECT_EQ(session->state(), FBSessionStateOpen);
    }
}

TEST_F(ReauthorizeTest, AnExplicitPermissionRefreshReadsThemAndTellsTheCaller) {
    auto session = openSession();
    graph_.script(GraphHost::Graph, json(kPermissions));
    std::optional<std::shared_ptr<NSError>> heard;
    session->refreshPermissionsWithCompletionHandler(
        [&](std::shared_ptr<FBSession>, std::shared_ptr<NSError> error) { heard = error; });
    ASSERT_TRUE(runUntil([&] { return heard.has_value(); }));
    EXPECT_FALSE(*heard);
    const auto request = graph_.requests().back();
    EXPECT_EQ(request.method, "GET");
    // The read is a GET of the permissions path on the held token.
    EXPECT_EQ(request.path, "/v2.1/me/permissions");
    EXPECT_EQ(request.query.at("access_token"), "EAAold");
    EXPECT_TRUE(session->hasGranted("email"));

    // A failed read changes nothing; the session stays open.
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":463}})", 400));
    heard.reset();
    session->refreshPermissionsWithCompletionHandler(
        [&](std::shared_ptr<FBSession>, std::shared_ptr<NSError> error) { heard = error; });
    ASSERT_TRUE(runUntil([&] { return heard.has_value(); }));
    EXPECT_TRUE(*heard);
    // The failed read leaves the session open and keeps the permissions from the earlier read.
    EXPECT_TRUE(session->isOpen());
    EXPECT_TRUE(session->hasGranted("email"));
}

}  // namespace
