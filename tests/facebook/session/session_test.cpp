/*
 * Tests the session state machine and the code around it. It covers which transitions are
 * accepted, how the state-change, login and reauthorize handlers are called and cleared, and how
 * the held token record is replaced, cached and announced to observers. It also covers how
 * construction picks up a cached token and how the active session is replaced and announced.
 * SessionTest gives each test an in-memory keychain, accounts control with no platform account
 * type, a fixed default app id, a reset active session and a login service pointed at a local
 * address, and undoes the session and keychain settings afterwards. Its sessionIn helper reaches
 * each starting state only through transitionToState, so every test starts from a state the
 * machine itself accepted. ActiveSessionTest also records the four active-session notifications,
 * which take() turns into short names with session indexes.
 */
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Accounts/Accounts.h"
#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Security/Security.h"
#include "cache_fixture.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionAuthLogger.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSessionUtility.h"

namespace {

using vb::test::reasonOf;

using vb::test::CacheDatabase;

// Default app id, set in the fixture and used by newSession; token() stamps it into records so
// they fit sessions built with it.
constexpr const char* kAppID = "1234";

// Reads a whole file as raw bytes into a string, so a file with no content shows up as an empty
// string.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Readable state name used in trace labels and in the expected log lines; the transition table
// test also passes raw values that are not states through it.
std::string name(NSUInteger state) { return FBSessionUtility::sessionStateDescription(state); }

// Every call of a state handler.
struct HandlerCalls {
    // One recorded call: the state the handler was given and the error, which is null when the
    // session passed none.
    struct Call {
        FBSessionState state;
        std::shared_ptr<NSError> error;
    };
    std::vector<Call> calls;
    // The returned handler captures this, so the HandlerCalls must outlive every session that may
    // still call it; calls are appended in the order they happen.
    FBSessionStateHandler handler() {
        return [this](std::shared_ptr<FBSession>, FBSessionState state, std::shared_ptr<NSError> error) {
            calls.push_back({state, std::move(error)});
        };
    }
};

// Fixture shared by every session test; CacheTest supplies the disk cache folder that the
// close-and-clear test inspects.
class SessionTest : public vb::test::CacheTest {
protected:
    // Sessions and settings are process-wide, so each step puts global state back to a known
    // start. The keychain lives in memory so no test sees another's token, and no platform account
    // type exists so system-account login has nothing to use. The logging behaviours switched on
    // are the ones whose lines the transition test reads.
    SessionTest() {
        vb::Keychain::useMemory();
        vb::AccountsControl::reset();
        vb::AccountsControl::setFacebookAccountTypePresent(false);
        FBSettings::setDefaultAppID(kAppID);
        FBSettings::setLoggingBehavior(
            std::set<std::string>{FBLoggingBehaviorSessionStateTransitions, FBLoggingBehaviorDeveloperErrors});
        // Drops any active session a previous test left behind.
        FBSession::resetActiveSessionForTesting();
        // Login dialogs load from a closed local port, never from the network.
        FBServiceConfiguration service;
        service.mobileWebURLPrefix = "http://";
        service.serviceDomain = "127.0.0.1:9";
        FBUtility::setServiceConfiguration(service);
    }
    // Clears the active session and accounts and restores the sandbox keychain file, so the next
    // test starts again from the constructor's state.
    ~SessionTest() override {
        FBSession::resetActiveSessionForTesting();
        vb::AccountsControl::reset();
        vb::Keychain::useSandboxFile();
    }

    // Builds a token record holding the permissions email and user_photos. The defaults give a
    // system-account login for kAppID that never expires; each argument can be overridden to make
    // a record that does not fit a session.
    static std::shared_ptr<FBAccessTokenData> token(const std::string& text = "EAABtoken",
                                                    FBSessionLoginType loginType = FBSessionLoginTypeSystemAccount,
                                                    std::optional<NSDate> expiration = NSDate::distantFuture(),
                                                    std::optional<std::string> appID = std::string(kAppID)) {
        return FBAccessTokenData::createTokenFromString(text, NSArray::with({"email", "user_photos"}), nullptr,
                                                        expiration, loginType, std::nullopt, std::nullopt, appID,
                                                        std::nullopt);
    }
    // A session for kAppID with no requested permissions and an empty URL scheme suffix, caching
    // through the fixture's own strategy so tests can seed and inspect cache_ directly.
    std::shared_ptr<FBSession> newSession() { return FBSession::initWithAppID(kAppID, nullptr, "", cache_); }
    // A session driven into state through the allowed path.
    std::shared_ptr<FBSession> sessionIn(FBSessionState state) {
        // The loaded state is only reached at construction: a token is cached, the new session
        // picks it up, and the cache is cleared so later assertions about cache_ start empty.
        if (state == FBSessionStateCreatedTokenLoaded) {
            cache_->cacheFBAccessTokenData(token());
            auto s = newSession();
            cache_->clearToken();
            return s;
        }
        auto s = newSession();
        if (state == FBSessionStateCreated) return s;
        // Every other state passes through CreatedOpening first, as the transition table requires.
        s->transitionToState(FBSessionStateCreatedOpening, nullptr, false);
        if (state == FBSessionStateCreatedOpening) return s;
        // Login failure is reached straight from opening, with no token.
        if (state == FBSessionStateClosedLoginFailed) {
            s->transitionToState(state, nullptr, false);
            return s;
        }
        // The open states and Closed need a token first; the last step gets a second, different
        // token so an extension really changes the held record.
        s->transitionToState(FBSessionStateOpen, token(), false);
        if (state != FBSessionStateOpen) s->transitionToState(state, token("EAABlonger"), false);
        return s;
    }

    // Each fixture owns a fresh caching strategy, separate from the default instance used by
    // sessions built with init().
    std::shared_ptr<FBSessionTokenCachingStrategy> cache_ = FBSessionTokenCachingStrategy::init();
};

// The seven named states; each is tried both as a source and as a target in the transition table
// test.
const FBSessionState kStates[] = {
    FBSessionStateCreated,           FBSessionStateCreatedTokenLoaded, FBSessionStateCreatedOpening, FBSessionStateOpen,
    FBSessionStateOpenTokenExtended, FBSessionStateClosedLoginFailed,  FBSessionStateClosed};

// Tries every source state against every target and expects the call's return, the resulting state
// and the log line to agree with the allowed set. For example, from CreatedOpening the target 3 is
// refused, the state stays CreatedOpening and the INVALID line is logged.
TEST_F(SessionTest, EveryTransitionFollowsTheAllowedTable) {
    // Pairs of raw state values that transitionToState must accept; every other pair must be
    // refused, including a state to itself unless it is listed.
    const std::set<std::pair<NSUInteger, NSUInteger>> allowed = {{0, 1},     {0, 2},     {1, 513},  {2, 513},
                                                                 {513, 514}, {514, 514}, {0, 257},  {1, 257},
                                                                 {2, 257},   {513, 258}, {514, 258}};
    std::vector<NSUInteger> targets(std::begin(kStates), std::end(kStates));
    targets.push_back(3);    // not a state
    targets.push_back(512);  // the open bit alone
    for (FBSessionState from : kStates) {
        for (NSUInteger to : targets) {
            SCOPED_TRACE(name(from) + " -> " + std::to_string(to));
            // A fresh session for each pair, because an accepted transition changes the state and
            // would spoil the next target.
            auto session = sessionIn(from);
            ASSERT_EQ(session->state(), from);
            // Captures log output only from here on, so the transitions made inside sessionIn are
            // not counted.
            vb::LogCapture log;
            const bool ok = allowed.count({from, to}) > 0;
            EXPECT_EQ(session->transitionToState(static_cast<FBSessionState>(to), nullptr, false), ok);
            EXPECT_EQ(session->state(), ok ? to : from);
            const std::string invalid = "FBSession **INVALID** transition from " + name(from) + " to " + name(to);
            const std::string done = "FBSession transition from " + name(from) + " to " + name(to) + " ";
            EXPECT_EQ(log.contains(invalid), !ok);
            EXPECT_EQ(log.contains(done), ok);
        }
    }
}

// A close from a state with no allowed path still calls the handler once, with the unchanged state
// and no error, and keeps the handler. A close during a login ends in login failure and clears
// both handlers.
TEST_F(SessionTest, HandlerPathReportsRefusalsWithTheUnchangedStateAndClearsOnClose) {
    for (FBSessionState from : {FBSessionStateCreated, FBSessionStateCreatedTokenLoaded}) {
        SCOPED_TRACE(name(from));
        HandlerCalls h;
        auto session = sessionIn(from);
        session->setStateChangeHandler(h.handler());
        session->close();
        ASSERT_EQ(h.calls.size(), 1u);
        EXPECT_EQ(h.calls[0].state, from);
        EXPECT_EQ(h.calls[0].error, nullptr);
        EXPECT_EQ(session->state(), from);
        EXPECT_TRUE(session->loginHandler()) << "a refused close keeps the handler";
    }
    // A refused transition passes no error, even when one was given.
    HandlerCalls refused;
    auto closed = sessionIn(FBSessionStateClosedLoginFailed);
    closed->setStateChangeHandler(refused.handler());
    // Open is not allowed from login failure, so the handler hears the unchanged state and the
    // login error built here is dropped rather than passed on.
    closed->transitionAndCallHandlerWithState(FBSessionStateOpen, closed->errorLoginFailedWithReason("r", "", nullptr),
                                              nullptr, false);
    ASSERT_EQ(refused.calls.size(), 1u);
    EXPECT_EQ(refused.calls[0].state, FBSessionStateClosedLoginFailed);
    EXPECT_EQ(refused.calls[0].error, nullptr);

    // Closing during a login ends in 257 without an error; the handler hears it once, then is gone, and a
    // pending reauthorisation ends with the session-closed reason.
    HandlerCalls h;
    std::shared_ptr<NSError> reauthError;
    auto opening = sessionIn(FBSessionStateCreatedOpening);
    opening->setStateChangeHandler(h.handler());
    opening->setReauthorizeHandler([&](std::shared_ptr<FBSession>, std::shared_ptr<NSError> e) { reauthError = e; });
    opening->close();
    // The second close finds the handler already cleared, which is why the count stays at one.
    opening->close();
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].state, FBSessionStateClosedLoginFailed);
    EXPECT_EQ(h.calls[0].error, nullptr);
    EXPECT_FALSE(opening->loginHandler());
    EXPECT_FALSE(opening->reauthorizeHandler());
    EXPECT_EQ(reasonOf(reauthError), FBErrorReauthorizeFailedReasonSessionClosed);
}

// Every path through transitionAndCallHandlerWithState, accepted or refused, ends the auth
// logger's flow with exactly one login-complete event and detaches the logger. The result depends
// on the target and the error: login failure with the system-error reason gives error, while no
// error or the user-cancelled reason gives cancelled.
TEST_F(SessionTest, HandlerPathEndsTheLoginFlowLogWithItsResult) {
    // Keeps implicit app events in memory so the test can take them and inspect them.
    FBAppEvents::ImplicitEventRecording recording;
    struct Case {
        FBSessionState from, to;
        const char* reason;  // nullptr: no error
        const char* result;
    };
    const Case cases[] = {
        {FBSessionStateCreatedOpening, FBSessionStateOpen, nullptr, "success"},
        {FBSessionStateCreatedOpening, FBSessionStateClosedLoginFailed, nullptr, "cancelled"},
        {FBSessionStateCreatedOpening, FBSessionStateClosedLoginFailed, FBErrorLoginFailedReasonUserCancelledValue,
         "cancelled"},
        {FBSessionStateCreatedOpening, FBSessionStateClosedLoginFailed, FBErrorLoginFailedReasonSystemError, "error"},
        {FBSessionStateClosed, FBSessionStateOpen, nullptr, "success"},  // refused, still ends the log
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.from) + " -> " + name(c.to));
        auto session = sessionIn(c.from);
        auto logger = FBSessionAuthLogger::initWithSession(session);
        session->setAuthLogger(logger);
        // Empties anything recorded while the session and logger were built, so only the events of
        // the one transition are counted.
        FBAppEvents::takeRecordedImplicitEventsForTesting();
        session->transitionAndCallHandlerWithState(
            c.to, c.reason ? session->errorLoginFailedWithReason(c.reason, "", nullptr) : nullptr, nullptr, false);
        EXPECT_EQ(session->authLogger(), nullptr);
        const auto events = FBAppEvents::takeRecordedImplicitEventsForTesting();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].eventName, FBSessionAuthLoggerEventLoginComplete);
        EXPECT_EQ(events[0].parameters->objectForKey(FBSessionAuthLoggerParamResultKey), Value(c.result));
        // The event carries the logger's own id, tying it to the flow that was started.
        EXPECT_EQ(events[0].parameters->objectForKey(FBSessionAuthLoggerParamIDKey), Value(logger->ID()));
    }
}

// Shows how transitionToState replaces, keeps or drops the held token record, depending on the
// target state and on the record passed in.
TEST_F(SessionTest, TokenReplacementRule) {
    // Record with no expiration date; a later step shows that such a record does not replace the
    // held one.
    auto noDate =
        FBAccessTokenData::initWithToken("EAABnodate", NSArray::with({"email"}), nullptr, std::nullopt,
                                         FBSessionLoginTypeWebView, std::nullopt, std::nullopt, kAppID, std::nullopt);
    auto refreshed = token("EAABnew", FBSessionLoginTypeWebView);
    // A refresh date in the past, to check that an extension copies the record's date instead of
    // resetting it.
    refreshed->setPermissionsRefreshDate(NSDate::dateWithTimeIntervalSinceNow(-5));

    auto session = sessionIn(FBSessionStateCreatedOpening);
    // Into the open states the record is rebuilt with the new login type, a permissions refresh due at once.
    ASSERT_TRUE(
        session->transitionToState(FBSessionStateOpen, token("EAABfirst", FBSessionLoginTypeFacebookApp), true));
    EXPECT_EQ(session->accessToken(), "EAABfirst");
    EXPECT_EQ(session->loginType(), FBSessionLoginTypeFacebookApp);
    EXPECT_EQ(session->accessTokenData()->permissionsRefreshDate(), NSDate::distantPast());
    EXPECT_EQ(cache_->fetchFBAccessTokenData()->accessToken(), "EAABfirst") << "cached when asked";

    // An extension keeps the held login type and takes the record's permissions refresh date.
    ASSERT_TRUE(session->transitionToState(FBSessionStateOpenTokenExtended, refreshed, false));
    EXPECT_EQ(session->accessToken(), "EAABnew");
    EXPECT_EQ(session->loginType(), FBSessionLoginTypeFacebookApp);
    EXPECT_EQ(session->accessTokenData()->permissionsRefreshDate(), refreshed->permissionsRefreshDate());
    EXPECT_EQ(cache_->fetchFBAccessTokenData()->accessToken(), "EAABfirst") << "not cached when not asked";

    // A record without an expiration date, or none, changes nothing.
    ASSERT_TRUE(session->transitionToState(FBSessionStateOpenTokenExtended, noDate, true));
    // Both calls still return true: the transition is accepted even though the token stays
    // EAABnew.
    ASSERT_TRUE(session->transitionToState(FBSessionStateOpenTokenExtended, nullptr, true));
    EXPECT_EQ(session->accessToken(), "EAABnew");

    // Leaving the open states drops it.
    ASSERT_TRUE(session->transitionToState(FBSessionStateClosed, nullptr, false));
    EXPECT_EQ(session->accessTokenData(), nullptr);
    EXPECT_EQ(session->permissions()->count(), 0u) << "back to the permissions it was made with";
    EXPECT_EQ(session->loginType(), FBSessionLoginTypeNone);
}

// refreshAccessToken moves an open session to the extended state with the new token and expiry,
// keeps the login type and writes the new record through the session's cache.
TEST_F(SessionTest, ExtensionThroughTheServerKeepsTheLoginTypeAndCaches) {
    auto session = sessionIn(FBSessionStateOpen);
    ASSERT_EQ(session->loginType(), FBSessionLoginTypeSystemAccount);
    // 5184000 seconds is sixty days of 86400 seconds each.
    const NSDate expiry = NSDate::dateWithTimeIntervalSinceNow(5184000);
    session->refreshAccessToken(std::string("EAABextended"), expiry);
    EXPECT_EQ(session->state(), FBSessionStateOpenTokenExtended);
    EXPECT_EQ(session->accessToken(), "EAABextended");
    EXPECT_EQ(session->expirationDate(), expiry);
    EXPECT_EQ(session->loginType(), FBSessionLoginTypeSystemAccount);
    // The refresh date is expected to equal the current time read here.
    EXPECT_EQ(session->refreshDate(), NSDate::date());
    EXPECT_EQ(cache_->fetchFBAccessTokenData()->accessToken(), "EAABextended");
    // The error categories read the login type through the session.
    auto* source = dynamic_cast<FBSessionTokenLoginTypeSource*>(session.get());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->accessTokenLoginType(), FBSessionLoginTypeSystemAccount);
}

// close() on an open active session must first announce will-changes for the state, the open flag
// and the token keys, then the did-changes in the listed order, and post the closed notification
// last.
TEST_F(SessionTest, ChangesAreAnnouncedInOrder) {
    auto session = sessionIn(FBSessionStateOpen);
    // The session is made active so that its close also posts the closed active-session
    // notification heard below.
    FBSession::setActiveSession(session);
    std::vector<std::string> heard;
    const NSObject observer;
    for (const char* key : {"state", "isOpen", "accessToken", "accessTokenData", "expirationDate"}) {
        // Each key gets a prior observer, called before the change, and a normal one, called
        // after; both append to the same list so their order can be compared.
        session->addPriorObserver(&observer, key,
                                  [&](const std::string& k, NSObject&) { heard.push_back("will " + k); });
        session->addObserver(&observer, key, [&](const std::string& k, NSObject&) { heard.push_back("did " + k); });
    }
    auto closedObserver = NSNotificationCenter::defaultCenter()->addObserverForName(
        FBSessionDidBecomeClosedActiveSessionNotification, session.get(),
        [&](const NSNotification&) { heard.push_back("closed notification"); });

    session->close();
    // The did-changes do not mirror the will order: expirationDate is reported first, and
    // accessToken comes before accessTokenData.
    const std::vector<std::string> expected = {
        "will state",          "will isOpen",        "will accessToken",   "will accessTokenData",
        "will expirationDate", "did expirationDate", "did accessToken",    "did accessTokenData",
        "did isOpen",          "did state",          "closed notification"};
    EXPECT_EQ(heard, expected);

    // A change that keeps the open bit and the token announces the state alone.
    heard.clear();
    auto opening = sessionIn(FBSessionStateCreated);
    opening->addPriorObserver(&observer, "state",
                              [&](const std::string& k, NSObject&) { heard.push_back("will " + k); });
    opening->addObserver(&observer, "state", [&](const std::string& k, NSObject&) { heard.push_back("did " + k); });
    opening->transitionToState(FBSessionStateCreatedOpening, nullptr, false);
    EXPECT_EQ(heard, (std::vector<std::string>{"will state", "did state"}));
    // accessTokenData is announced by the session itself rather than automatically, while appID is
    // left to automatic notification.
    EXPECT_FALSE(session->automaticallyNotifiesObserversForKey("accessTokenData"));
    EXPECT_TRUE(session->automaticallyNotifiesObserversForKey("appID"));
    // Observers are removed before the observer object and the locals captured by the handlers go
    // out of scope.
    NSNotificationCenter::defaultCenter()->removeObserver(closedObserver.get());
    session->removeObserver(&observer, "");
    opening->removeObserver(&observer, "");
}

// A prior observer that tries to close while a token extension is being announced makes close
// throw FBInvalidOperationException. The exception passes out of the transition, the session keeps
// its old state and token, and later changes still work.
TEST_F(SessionTest, ChangeStartedByAnObserverDuringAChangeRaises) {
    auto session = sessionIn(FBSessionStateOpen);
    const NSObject observer;
    bool raised = false;
    // An observer that closes the session when it hears a token extension is about to be written.
    session->addPriorObserver(&observer, "accessToken", [&](const std::string&, NSObject&) {
        try {
            session->close();
        } catch (const NSException& e) {
            raised = e.name() == FBInvalidOperationException &&
                     e.reason().find("while a change was in flight") != std::string::npos;
            // Rethrown so the outer transitionToState call is seen to fail with the same
            // exception.
            throw;
        }
    });
    EXPECT_THROW(session->transitionToState(FBSessionStateOpenTokenExtended, token("EAABnew"), false), NSException);
    EXPECT_TRUE(raised);
    EXPECT_EQ(session->state(), FBSessionStateOpen);
    EXPECT_EQ(session->accessToken(), "EAABtoken");
    // The session is not left refusing every later change.
    session->removePriorObserver(&observer);
    EXPECT_TRUE(session->transitionToState(FBSessionStateOpenTokenExtended, token("EAABnew"), false));
}

// Construction loads a cached token only when it is for the same app, expires strictly after now
// and holds every requested permission; any other cached token is cleared. For example, the token
// expiring exactly now is not loaded.
TEST_F(SessionTest, CachedTokenAtConstruction) {
    // Read once so that both date cases are built from the same instant.
    const NSDate now = NSDate::date();
    struct Case {
        const char* what;
        std::shared_ptr<FBAccessTokenData> cached;
        std::shared_ptr<NSArray> requested;
        bool loads;
    };
    const Case cases[] = {
        {"same app id", token(), nullptr, true},
        {"permissions held", token(), NSArray::with({"email"}), true},
        {"another app id", token("EAABtoken", FBSessionLoginTypeSafari, NSDate::distantFuture(), std::string("999")),
         nullptr, false},
        {"expired", token("EAABtoken", FBSessionLoginTypeSafari, now.dateByAddingTimeInterval(-1)), nullptr, false},
        {"expiring exactly now", token("EAABtoken", FBSessionLoginTypeSafari, now), nullptr, false},
        {"a permission missing", token(), NSArray::with({"publish_actions"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cache_->cacheFBAccessTokenData(c.cached);
        auto session = FBSession::initWithAppID(kAppID, c.requested, "", cache_);
        EXPECT_EQ(session->state(), c.loads ? FBSessionStateCreatedTokenLoaded : FBSessionStateCreated);
        // A loaded session exposes the token at once; a session that refused the token has none.
        EXPECT_EQ(session->accessToken().has_value(), c.loads);
        EXPECT_EQ(cache_->fetchFBAccessTokenData() != nullptr, c.loads) << "a token that does not fit is cleared";
        // Cleared after each case so a loaded token does not carry into the next one.
        cache_->clearToken();
    }
    // With nothing cached, the session stays in Created.
    auto none = newSession();
    EXPECT_EQ(none->state(), FBSessionStateCreated);
}

TEST_F(SessionTest, ConstructionDefaultsAndTheMissingAppID) {
    FBSettings::setDefaultUrlSchemeSuffix("lite");
    auto session = FBSession::initWithPermissions(NSArray::with({"user_photos"}));
    EXPECT_EQ(session->appID(), kAppID);
    EXPECT_EQ(session->urlSchemeSuffix(), "lite");
    EXPECT_EQ(session->appBaseUrl(), "fb1234lite://authorize");
    EXPECT_EQ(session->tokenCachingStrategy(), FBSessionTokenCachingStrategy::defaultInstance());
    EXPECT_EQ(session->affinitizedThread(), NSThread::currentThread());
    EXPECT_TRUE(session->appEventsState());
    EXPECT_EQ(session->attemptedRefreshDate(), NSDate::distantPast());
    EXPECT_EQ(session->permissions()->count(), 1u);
    EXPECT_EQ(session->declinedPermissions()->count(), 0u);
    EXPECT_NE(session->description().find("state: FBSessionStateCreated, "), std::string::npos);

    // With the default app id emptied, init has no app id to use and throws.
    FBSettings::setDefaultAppID("");
    try {
        FBSession::init();
        FAIL() << "no exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), FBInvalidOperationException);
        // rfind from position 0 checks that the reason starts with this text.
        EXPECT_EQ(e.reason().rfind("FBSession: No AppID provided", 0), 0u);
    }
}

TEST_F(SessionTest, OpeningFromEachStartingState) {
    // A loaded token opens without a login and keeps its login type.
    HandlerCalls loaded;
    auto session = sessionIn(FBSessionStateCreatedTokenLoaded);
    session->openWithBehavior(FBSessionLoginBehaviorSystemAccountFirst, loaded.handler());
    ASSERT_EQ(loaded.calls.size(), 1u);
    EXPECT_EQ(loaded.calls[0].state, FBSessionStateOpen);
    EXPECT_EQ(loaded.calls[0].error, nullptr);
    EXPECT_EQ(session->accessToken(), "EAABtoken");
    EXPECT_EQ(session->loginType(), FBSessionLoginTypeSystemAccount);
    EXPECT_EQ(session->loginBehavior(), FBSessionLoginBehaviorSystemAccountFirst);
    EXPECT_THROW(session->openWithCompletionHandler(nullptr), NSException) << "already open";

    // From Created the login starts in 2; with no login method available here it ends in 257.
    HandlerCalls fresh;
    auto created = sessionIn(FBSessionStateCreated);
    std::vector<FBSessionState> seen;
    const NSObject observer;
    // Records the state at each change, so both steps of the failed login show in order.
    created->addObserver(&observer, "state", [&](const std::string&, NSObject&) { seen.push_back(created->state()); });
    created->openWithBehavior(FBSessionLoginBehaviorSystemAccountFirst, fresh.handler());
    created->removeObserver(&observer, "");
    EXPECT_EQ(seen, (std::vector<FBSessionState>{FBSessionStateCreatedOpening, FBSessionStateClosedLoginFailed}));
    ASSERT_EQ(fresh.calls.size(), 1u);
    EXPECT_EQ(fresh.calls[0].state, FBSessionStateClosedLoginFailed);
    // The failure reason is LoginNotCancelled, not a cancel, because no login method could start.
    EXPECT_EQ(reasonOf(fresh.calls[0].error), FBErrorLoginFailedReasonLoginNotCancelled);
}

// An out-of-range behaviour is only logged and the open is ignored: the state, the default
// behaviour and the handler stay as they were, and the handler is never called.
TEST_F(SessionTest, AnInvalidBehaviourOnlyLogs) {
    HandlerCalls h;
    auto session = sessionIn(FBSessionStateCreated);
    vb::LogCapture log;
    session->openWithBehavior(static_cast<FBSessionLoginBehavior>(5), h.handler());
    EXPECT_TRUE(log.contains("5 is not a valid FBSessionLoginBehavior. Ignoring open call."));
    EXPECT_EQ(session->state(), FBSessionStateCreated);
    EXPECT_FALSE(session->loginHandler());
    EXPECT_EQ(session->loginBehavior(), FBSessionLoginBehaviorAppSwitchWithWebFallback);
    EXPECT_TRUE(h.calls.empty());
}

// With restricted treatment on, an open from either starting state fails at once into login
// failure. The error has the other-error reason under both the reason key and the failure reason
// key, and its original error code is 14.
TEST_F(SessionTest, RestrictedTreatmentFailsTheOpenAtOnce) {
    FBSettings::setRestrictedTreatment(FBRestrictedTreatmentYES);
    for (FBSessionState from : {FBSessionStateCreated, FBSessionStateCreatedTokenLoaded}) {
        SCOPED_TRACE(name(from));
        HandlerCalls h;
        auto session = sessionIn(from);
        session->openWithBehavior(FBSessionLoginBehaviorSystemAccountFirst, h.handler());
        EXPECT_EQ(session->state(), FBSessionStateClosedLoginFailed);
        ASSERT_EQ(h.calls.size(), 1u);
        const auto& error = h.calls[0].error;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), FacebookSDKDomain);
        EXPECT_EQ(error->code(), FBErrorLoginFailedOrCancelled);
        EXPECT_EQ(reasonOf(error), FBErrorLoginFailedReasonOtherError);
        EXPECT_EQ(reasonOf(error, FBErrorLoginFailedOriginalErrorCode), "14");
        EXPECT_EQ(reasonOf(error, NSLocalizedFailureReasonErrorKey), FBErrorLoginFailedReasonOtherError);
    }
}

// openFromAccessTokenData opens a new session from a record and caches it through the default
// strategy into the keychain file. The user defaults file never holds the token text, and a later
// session built the same way loads the token.
TEST_F(SessionTest, OpenFromAccessTokenDataKeepsTheTokenInTheKeychainFileOnly) {
    // Switches away from the fixture's in-memory keychain so the token survives into the next
    // session.
    vb::Keychain::useSandboxFile();
    auto session = FBSession::init();
    HandlerCalls h;
    EXPECT_TRUE(session->openFromAccessTokenData(token("EAABfromapp", FBSessionLoginTypeFacebookApp), h.handler()));
    EXPECT_EQ(session->state(), FBSessionStateOpen);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].state, FBSessionStateOpen);
    EXPECT_EQ(session->loginType(), FBSessionLoginTypeFacebookApp);
    // Opening from a FacebookApp record sets the app-switch-only behaviour.
    EXPECT_EQ(session->loginBehavior(), FBSessionLoginBehaviorAppSwitchOnly);
    // Synchronize first so the defaults file on disk holds everything written so far.
    NSUserDefaults::standardUserDefaults()->synchronize();
    const std::string defaults = fileText(NSUserDefaults::standardUserDefaults()->path());
    // A non-empty file shows that the search below looked at real content.
    EXPECT_FALSE(defaults.empty());
    EXPECT_EQ(defaults.find("EAABfromapp"), std::string::npos);
    // A new process finds it in the keychain file.
    vb::Keychain::useSandboxFile();
    auto next = FBSession::init();
    EXPECT_EQ(next->state(), FBSessionStateCreatedTokenLoaded);
    EXPECT_EQ(next->accessToken(), "EAABfromapp");
    // Cleared so the default strategy's token does not reach later tests.
    FBSessionTokenCachingStrategy::defaultInstance()->clearToken();

    // Only a new session takes one; no token, or one that does not fit, is refused.
    EXPECT_THROW(session->openFromAccessTokenData(token(), nullptr), NSException);
    EXPECT_FALSE(session->openFromAccessTokenData(token(), nullptr, false));
    EXPECT_FALSE(FBSession::init()->openFromAccessTokenData(nullptr, nullptr));
    // A record that expired a minute ago is refused.
    EXPECT_FALSE(newSession()->openFromAccessTokenData(
        token("EAABold", FBSessionLoginTypeSafari, NSDate::date().dateByAddingTimeInterval(-60)), nullptr));
    // A record that names no app is taken by a session of any app id.
    auto anyApp = FBAccessTokenData::initWithToken("EAABanyapp", nullptr, nullptr, NSDate::distantFuture(),
                                                   FBSessionLoginTypeSafari, std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt);
    EXPECT_TRUE(FBSession::initWithAppID("777", nullptr, "", cache_)->openFromAccessTokenData(anyApp, nullptr));
}

// closeAndClearTokenInformation closes with the given error, clears the cached token and removes
// disk-cache rows. Afterwards only the entry for another token remains; the entry for the
// session's own token and the unrelated picture are both gone.
TEST_F(SessionTest, CloseAndClearDropsTheSessionsRowsAndCachedToken) {
    auto cache = FBDataDiskCache::sharedCache();
    const std::vector<std::string> urls = {"https://graph/me?access_token=EAABtoken",
                                           "https://graph/me?access_token=EAABother", "https://cdn/picture.jpg"};
    for (const auto& u : urls) cache->setData(NSData::dataWithString(u), NSURL::URLWithString(u));
    // Waits for the cache writes so the rows exist before the close removes them.
    cache->waitForPendingWork();

    HandlerCalls h;
    auto session = sessionIn(FBSessionStateOpen);
    session->setStateChangeHandler(h.handler());
    cache_->cacheFBAccessTokenData(session->accessTokenData());
    // The given error reaches the handler unchanged, together with the Closed state.
    const auto error = NSError::errorWithDomain("test", 7, nullptr);
    session->closeAndClearTokenInformation(error);
    // The removal is also queued, so the test waits before reading the index.
    cache->waitForPendingWork();
    EXPECT_EQ(session->state(), FBSessionStateClosed);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].state, FBSessionStateClosed);
    EXPECT_EQ(h.calls[0].error, error);
    EXPECT_EQ(cache_->fetchFBAccessTokenData(), nullptr);
    std::set<std::string> keys;
    // Reads the cache index table straight from the database file to see which keys remain.
    for (const auto& row : CacheDatabase(cacheFolder() + "/cache.db").rows("SELECT key FROM cache_index"))
        keys.insert(row[0]);
    EXPECT_EQ(keys, std::set<std::string>{"https://graph/me?access_token=EAABother"});

    // Once closed: the cache is still cleared, and the handler (cleared by the close) is not called.
    cache_->cacheFBAccessTokenData(token());
    cache->setData(NSData::dataWithString("x"), NSURL::URLWithString("https://cdn/other.jpg"));
    cache->waitForPendingWork();
    HandlerCalls late;
    session->setStateChangeHandler(late.handler());
    session->closeAndClearTokenInformation();
    cache->waitForPendingWork();
    EXPECT_TRUE(late.calls.empty());
    EXPECT_EQ(cache_->fetchFBAccessTokenData(), nullptr);
    // The picture cached after the close is removed too, so clearing happens even without a state
    // change.
    EXPECT_FALSE(cache->dataForURL(NSURL::URLWithString("https://cdn/other.jpg")));
}

// Clearing from the loaded state drops the session's record and the cached token even though the
// state cannot move. A following open then has no token and fails into login failure with a
// login-failed error.
TEST_F(SessionTest, ClearingALoadedTokenForgetsItSoALaterOpenFails) {
    HandlerCalls h;
    auto session = sessionIn(FBSessionStateCreatedTokenLoaded);
    cache_->cacheFBAccessTokenData(session->accessTokenData());
    session->setStateChangeHandler(h.handler());
    session->closeAndClearTokenInformation();
    EXPECT_EQ(session->state(), FBSessionStateCreatedTokenLoaded) << "258 is not reachable from 1";
    EXPECT_EQ(session->accessTokenData(), nullptr);
    EXPECT_EQ(cache_->fetchFBAccessTokenData(), nullptr);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].state, FBSessionStateCreatedTokenLoaded);

    // No handler is given here, yet the one set earlier hears the failure as its second call.
    session->openWithBehavior(FBSessionLoginBehaviorSystemAccountFirst, nullptr);
    EXPECT_EQ(session->state(), FBSessionStateClosedLoginFailed);
    EXPECT_FALSE(session->isOpen());
    ASSERT_EQ(h.calls.size(), 2u);
    EXPECT_EQ(h.calls[1].state, FBSessionStateClosedLoginFailed);
    EXPECT_EQ(h.calls[1].error->code(), FBErrorLoginFailedOrCancelled);
}

// Records the active-session notifications in order.
class ActiveSessionTest : public SessionTest {
protected:
    ActiveSessionTest() {
        for (const char* n :
             {FBSessionDidSetActiveSessionNotification, FBSessionDidUnsetActiveSessionNotification,
              FBSessionDidBecomeOpenActiveSessionNotification, FBSessionDidBecomeClosedActiveSessionNotification}) {
            // The tokens are kept so the destructor can remove each observer before posted_ goes
            // away.
            tokens_.push_back(NSNotificationCenter::defaultCenter()->addObserverForName(
                n, nullptr, [this](const NSNotification& note) {
                    // The object and user info are kept so tests can match sessions by identity
                    // and read the opening flag.
                    posted_.push_back({note.name(), note.object(), note.userInfo()});
                }));
        }
    }
    ~ActiveSessionTest() override {
        for (auto& t : tokens_) NSNotificationCenter::defaultCenter()->removeObserver(t.get());
    }
    // "Set" etc. with the session's index in sessions.
    std::vector<std::string> take(const std::vector<std::shared_ptr<FBSession>>& sessions) {
        // Each entry becomes the text between FBSessionDid and ActiveSession plus the index of the
        // matching session. For example, FBSessionDidSetActiveSessionNotification for sessions[0]
        // gives Set 0, and a session not in the list gets sessions.size(). The record is then
        // emptied, so each call reports only what came after the previous one.
        std::vector<std::string> out;
        for (const auto& n : posted_) {
            std::string shortName = n.name;
            // 12 is the length of FBSessionDid.
            shortName = shortName.substr(shortName.find("FBSessionDid") + 12);
            shortName = shortName.substr(0, shortName.find("ActiveSession"));
            size_t index = sessions.size();
            for (size_t i = 0; i < sessions.size(); ++i)
                if (n.object == sessions[i]) index = i;
            out.push_back(shortName + " " + std::to_string(index));
        }
        posted_.clear();
        return out;
    }

    struct Posted {
        std::string name;
        std::shared_ptr<NSObject> object;
        std::shared_ptr<NSDictionary> userInfo;
    };
    std::vector<Posted> posted_;
    std::vector<std::shared_ptr<NSObject>> tokens_;
};

// Replacing the active session closes the old one; the old session's closed and unset
// notifications are posted before the new session's set and open notifications.
TEST_F(ActiveSessionTest, ReplacingClosesTheOldSessionAndPostsInOrder) {
    auto first = sessionIn(FBSessionStateOpen);
    auto second = sessionIn(FBSessionStateOpen);
    FBSession::setActiveSession(first);
    EXPECT_EQ(take({first, second}), (std::vector<std::string>{"Set 0", "BecomeOpen 0"}));

    FBSession::setActiveSession(second);
    EXPECT_EQ(first->state(), FBSessionStateClosed);
    EXPECT_EQ(take({first, second}), (std::vector<std::string>{"BecomeClosed 0", "Unset 0", "Set 1", "BecomeOpen 1"}));
    EXPECT_EQ(FBSession::activeSessionIfOpen(), second);

    // Setting the active session again changes nothing.
    FBSession::setActiveSession(second);
    // Setting the same session again posts nothing and leaves it open.
    EXPECT_TRUE(take({first, second}).empty());
    EXPECT_TRUE(second->isOpen());

    // Its own transitions are announced; then no session at all.
    second->close();
    // Closing the active session posts only BecomeClosed; the session stays set until it is unset
    // explicitly.
    EXPECT_EQ(take({first, second}), (std::vector<std::string>{"BecomeClosed 1"}));
    EXPECT_EQ(FBSession::activeSessionIfOpen(), nullptr);
    FBSession::setActiveSession(nullptr);
    EXPECT_EQ(take({first, second}), (std::vector<std::string>{"Unset 1"}));
    EXPECT_EQ(FBSession::activeSessionIfExists(), nullptr);

    // Asking for it makes one.
    auto made = FBSession::activeSession();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->state(), FBSessionStateCreated);
    EXPECT_EQ(take({made}), (std::vector<std::string>{"Set 0"}));
}

// openActiveSessionWithAllowLoginUI(false) only succeeds with a cached token. Without one it
// returns false and leaves the active session alone; with one it replaces the active session with
// an open session built from the token.
TEST_F(ActiveSessionTest, OpenActiveSessionWithoutLoginUINeedsACachedToken) {
    auto before = FBSession::activeSession();
    // Discards the Set notification posted when activeSession() made before.
    take({});
    vb::Keychain::useMemory();
    FBSessionTokenCachingStrategy::defaultInstance()->clearToken();
    EXPECT_FALSE(FBSession::openActiveSessionWithAllowLoginUI(false));
    EXPECT_EQ(FBSession::activeSessionIfExists(), before) << "left alone";
    EXPECT_TRUE(take({}).empty());

    FBSessionTokenCachingStrategy::defaultInstance()->cacheFBAccessTokenData(token());
    EXPECT_TRUE(FBSession::openActiveSessionWithAllowLoginUI(false));
    auto active = FBSession::activeSessionIfOpen();
    ASSERT_TRUE(active);
    EXPECT_NE(active, before);
    EXPECT_EQ(active->accessToken(), "EAABtoken");
    // Copied before take empties posted_, so the user info can still be read afterwards.
    const auto posted = posted_;
    EXPECT_EQ(take({before, active}), (std::vector<std::string>{"Unset 0", "Set 1", "BecomeOpen 1"}));
    ASSERT_EQ(posted.size(), 3u);
    ASSERT_TRUE(posted[1].userInfo);
    // The Set notification's user info marks the session as being opened.
    EXPECT_EQ(posted[1].userInfo->objectForKey(FBSessionDidSetActiveSessionNotificationUserInfoIsOpening), Value(true));
    FBSessionTokenCachingStrategy::defaultInstance()->clearToken();
}

}  // namespace

namespace {

// Calls each overload of the open-active-session family in turn and checks the login behaviour,
// default audience and permission count it fills in. With login UI allowed and nothing cached, no
// call completes an open, so each returns false and leaves a new active session.
TEST_F(ActiveSessionTest, OpenActiveSessionFamilyFillsInItsArguments) {
    const auto perms = NSArray::with({"user_photos"});
    struct Case {
        const char* what;
        std::function<bool()> open;
        FBSessionLoginBehavior behavior;
        FBSessionDefaultAudience audience;
        NSUInteger permissionCount;
    };
    using B = FBSessionLoginBehavior;
    using A = FBSessionDefaultAudience;
    // In the overloads that take a bool as the third argument, true and false lead to different
    // behaviours, as the expected values show; the rest pass the behaviour directly or leave it to
    // the default.
    const Case cases[] = {
        {"behaviour",
         [&] { return FBSession::openActiveSessionWithPermissions(perms, true, B(2), true, A(20), nullptr); }, B(2),
         A(20), 1},
        {"system account",
         [&] { return FBSession::openActiveSessionWithPermissions(perms, true, true, true, A(30), nullptr); }, B(3),
         A(30), 1},
        {"no system account",
         [&] { return FBSession::openActiveSessionWithPermissions(perms, true, false, true, A(10), nullptr); }, B(0),
         A(10), 1},
        {"permissions", [&] { return FBSession::openActiveSessionWithPermissions(perms, true, nullptr); }, B(0), A(0),
         1},
        {"permissions and audience",
         [&] { return FBSession::openActiveSessionWithPermissions(perms, true, A(20), nullptr); }, B(0), A(20), 1},
        {"behaviour, login UI implied",
         [&] { return FBSession::openActiveSessionWithPermissions(perms, B(4), true, A(0), nullptr); }, B(4), A(0), 1},
        {"read", [&] { return FBSession::openActiveSessionWithReadPermissions(perms, true, nullptr); }, B(0), A(0), 1},
        {"publish",
         [&] {
             return FBSession::openActiveSessionWithPublishPermissions(NSArray::with({"publish_actions"}), A(20), true,
                                                                       nullptr);
         },
         B(0), A(20), 1},
        {"login UI only", [&] { return FBSession::openActiveSessionWithAllowLoginUI(true); }, B(0), A(0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = FBSession::activeSessionIfExists();
        // Each call makes a new active session, so the session differs from the one left by the
        // previous case.
        EXPECT_FALSE(c.open());
        auto active = FBSession::activeSessionIfExists();
        ASSERT_TRUE(active);
        EXPECT_NE(active, before);
        // Only the login dialog can start here (no system account, no registered URL scheme).
        const bool dialog = c.behavior == FBSessionLoginBehaviorAppSwitchWithWebFallback ||
                            c.behavior == FBSessionLoginBehaviorWebViewOnly;
        // Behaviours that use the login dialog leave the session opening; the rest end in login
        // failure at once.
        EXPECT_EQ(active->state(), dialog ? FBSessionStateCreatedOpening : FBSessionStateClosedLoginFailed);
        EXPECT_EQ(active->loginBehavior(), c.behavior);
        EXPECT_EQ(active->defaultDefaultAudience(), c.audience);
        // The login-UI-only overload passes no permissions, so the expected count is zero.
        EXPECT_EQ(active->initializedPermissions()->count(), c.permissionCount);
    }
}

}  // namespace
