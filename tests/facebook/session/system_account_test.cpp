/*
 * Drives the system account store adapter against a controllable accounts back end that each test
 * resets and configures. The request helper passes a completion handler, checks that it has not
 * run when the call returns, then runs the loop until it has run. It records the token, the error
 * and the thread the handler ran on. Cases cover building options from permissions and audience,
 * misuse raised at once, the outcome for each access answer, the owed blocking renewal that runs
 * before access, renewal with no account, the task-based forms and replacing the shared instance.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Accounts/Accounts.h"
#include "Foundation/NSException.h"
#include "facebook/FBErrorUtility.h"
#include "facebook/FBSystemAccountStoreAdapter.h"
#include "facebook_fixture.h"

namespace {

// What the completion handler delivered, plus whether it ran on the thread that started the
// request.
struct Outcome {
    bool called = false;
    std::optional<std::string> token;
    std::shared_ptr<NSError> error;
    bool onMainThread = false;
};

class SystemAccountTest : public vb::test::FacebookTest {
protected:
    // Resetting the back end before and after each test keeps configured answers and recorded
    // requests from leaking between tests. The session's app id 4321 matches the id that each
    // request passes.
    SystemAccountTest() {
        vb::AccountsControl::reset();
        session_->setAppID("4321");
    }
    ~SystemAccountTest() override { vb::AccountsControl::reset(); }

    // Requests access and waits for the handler. The handler writes through a reference to the
    // local out, so the helper must not return before it runs, which runUntil ensures.
    // runUntilIdle then drains any work the request still queued.
    Outcome request(const std::shared_ptr<NSArray>& permissions = nullptr,
                    FBSessionDefaultAudience audience = FBSessionDefaultAudienceNone) {
        Outcome out;
        auto main = std::this_thread::get_id();
        adapter_->requestAccessToFacebookAccountStore(
            permissions, audience, false, "4321", session_,
            [&out, main](std::optional<std::string> token, std::shared_ptr<NSError> error) {
                out = {true, std::move(token), std::move(error), std::this_thread::get_id() == main};
            });
        EXPECT_FALSE(out.called);  // never on the caller's stack
        EXPECT_TRUE(runUntil([&] { return out.called; }));
        runUntilIdle();
        return out;
    }
    // Runs a renewal and waits for its handler. If the handler never runs, a failed result with no
    // error is returned so the test can continue.
    std::pair<ACAccountCredentialRenewResult, std::shared_ptr<NSError>> renew() {
        std::optional<std::pair<ACAccountCredentialRenewResult, std::shared_ptr<NSError>>> out;
        adapter_->renewSystemAuthorization(
            [&out](ACAccountCredentialRenewResult r, std::shared_ptr<NSError> e) { out.emplace(r, e); });
        EXPECT_TRUE(runUntil([&] { return out.has_value(); }));
        return out.value_or(std::pair{ACAccountCredentialRenewResultFailed, nullptr});
    }
    // The login-failed reason from the error's user info. It is empty when there is no error, no
    // user info, or no string under that key.
    static std::string reason(const std::shared_ptr<NSError>& error) {
        if (!error || !error->userInfo()) return "";
        Value v = error->userInfo()->objectForKey(FBErrorLoginFailedReason);
        return v.string() ? *v.string() : "";
    }
    // Flattens an array value of strings; the value must hold an array whose items are all
    // strings.
    static std::vector<std::string> strings(const Value& v) {
        std::vector<std::string> out;
        for (const Value& item : *v.array()) out.push_back(*item.string());
        return out;
    }

    std::shared_ptr<FBSession> session_ = std::make_shared<FBSession>();
    std::shared_ptr<FBSystemAccountStoreAdapter> adapter_ = std::make_shared<FBSystemAccountStoreAdapter>();
};

TEST_F(SystemAccountTest, OptionsAdjustPermissionsAndMapTheAudience) {
    // The options always carry the app id. public_profile is removed. email is appended when the
    // list has no publish_actions and no email already, so a null list becomes just email. The
    // audience key is set only for JustMe, Friends and Everyone; None and the unnamed 15 leave it
    // out, with or without publish permissions.
    struct Case {
        std::shared_ptr<NSArray> permissions;
        FBSessionDefaultAudience audience;
        bool reauthorize;
        std::vector<std::string> sent;
        std::optional<std::string> audienceValue;
    };
    const Case cases[] = {
        {NSArray::with({"public_profile", "user_photos"}), FBSessionDefaultAudienceNone, false, {"user_photos", "email"}, {}},
        {nullptr, FBSessionDefaultAudienceNone, false, {"email"}, {}},
        {NSArray::with({"email", "public_profile"}), FBSessionDefaultAudienceFriends, true, {"email"},
         std::string(ACFacebookAudienceFriends)},
        {NSArray::with({"publish_actions"}), FBSessionDefaultAudienceEveryone, true, {"publish_actions"},
         std::string(ACFacebookAudienceEveryone)},
        {NSArray::with({"publish_actions"}), FBSessionDefaultAudienceJustMe, false, {"publish_actions"},
         std::string(ACFacebookAudienceOnlyMe)},
        {NSArray::with({"publish_actions"}), FBSessionDefaultAudienceNone, false, {"publish_actions"}, {}},
        {NSArray::with({"user_photos"}), static_cast<FBSessionDefaultAudience>(15), true, {"user_photos", "email"}, {}},
    };
    for (const auto& c : cases) {
        // A copy of the input taken before the call, compared afterwards to show the caller's
        // array is left unchanged.
        auto before = c.permissions ? c.permissions->vector() : std::vector<Value>{};
        auto options = FBSystemAccountStoreAdapter::accessOptions(c.permissions, c.audience, c.reauthorize, "4321");
        EXPECT_EQ(options->objectForKey(ACFacebookAppIdKey), Value("4321"));
        EXPECT_EQ(strings(options->objectForKey(ACFacebookPermissionsKey)), c.sent);
        auto audience = options->objectForKey(ACFacebookAudienceKey);
        if (c.audienceValue) {
            EXPECT_EQ(audience, Value(*c.audienceValue));
        } else {
            EXPECT_TRUE(audience.isNil());
        }
        if (c.permissions) {
            EXPECT_EQ(c.permissions->vector(), before);  // the caller's list is left alone
        }
    }
}

TEST_F(SystemAccountTest, MisuseRaisesAtOnce) {
    // Returns the name of the exception raised by the call itself, or an empty string. The handler
    // fails the test if it is ever reached.
    auto raises = [&](const std::string& appID, FBSessionDefaultAudience audience, bool reauthorize) -> std::string {
        try {
            adapter_->requestAccessToFacebookAccountStore(NSArray::with({"user_photos", "publish_stream"}), audience,
                                                          reauthorize, appID, session_, [](auto, auto) { FAIL(); });
        } catch (const NSException& e) {
            return e.name();
        }
        return "";
    };
    // An empty app id raises an invalid-argument exception. Reauthorizing with no audience while
    // publish_stream is in the list raises an invalid-operation exception.
    EXPECT_EQ(raises("", FBSessionDefaultAudienceFriends, false), NSInvalidArgumentException);
    EXPECT_EQ(raises("4321", FBSessionDefaultAudienceNone, true), FBInvalidOperationException);
    // Draining the loop shows that neither misuse queued an access request.
    runUntilIdle();
    EXPECT_TRUE(vb::AccountsControl::accessRequests().empty());
}

TEST_F(SystemAccountTest, AccessOutcomesReachTheHandlerOnTheMainThread) {
    struct Case {
        const char* name;
        bool typePresent;
        bool account;
        vb::AccessAnswer answer;
        std::optional<std::string> token;
        std::string domain;
        NSInteger code;
        std::string reason;
    };
    // Only a grant with an account yields a token. A grant with no account, and a refusal without
    // an error, both become SDK-domain code 2 with the disallowed-without-error reason. A refusal
    // with an accounts error passes that error through. A missing Facebook account type gives code
    // 2 with the system-error reason. Every code 2 error also carries the session.
    const Case cases[] = {
        {"granted", true, true, vb::AccessAnswer::Grant, "TOKEN-1", "", 0, ""},
        {"granted, no account", true, false, vb::AccessAnswer::Grant, {}, FacebookSDKDomain, 2,
         FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue},
        {"refused, no error", true, true, vb::AccessAnswer::RefuseWithoutError, {}, FacebookSDKDomain, 2,
         FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue},
        {"refused", true, true, vb::AccessAnswer::RefusePermission, {}, ACErrorDomain, ACErrorPermissionDenied, ""},
        {"no type", false, true, vb::AccessAnswer::Grant, {}, FacebookSDKDomain, 2, FBErrorLoginFailedReasonSystemError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vb::AccountsControl::reset();
        vb::AccountsControl::setFacebookAccountTypePresent(c.typePresent);
        if (c.account) vb::AccountsControl::addFacebookAccount("ann", "TOKEN-1");
        vb::AccountsControl::setAccessAnswer(c.answer);
        // A new adapter for each case, built against the freshly configured back end.
        adapter_ = std::make_shared<FBSystemAccountStoreAdapter>();
        auto out = request();
        EXPECT_TRUE(out.onMainThread);
        EXPECT_EQ(out.token, c.token);
        if (c.domain.empty()) {
            EXPECT_EQ(out.error, nullptr);
            continue;
        }
        ASSERT_NE(out.error, nullptr);
        EXPECT_EQ(out.error->domain(), c.domain);
        EXPECT_EQ(out.error->code(), c.code);
        EXPECT_EQ(reason(out.error), c.reason);
        if (c.code == 2) {
            EXPECT_EQ(out.error->userInfo()->objectForKey(FBErrorSessionKey), Value(session_));
        }
    }
}

TEST_F(SystemAccountTest, OwedRenewalRunsFirstWhenThereIsAnAccount) {
    struct Case {
        bool account;
        ACAccountCredentialRenewResult result;
        bool renewed;
        bool flagAfter;
        bool passwordError;
    };
    // A renewal owed through the defaults flag runs before access, but only when there is an
    // account. Renewed clears the flag in memory and in the defaults, then proceeds to access.
    // Rejected and Failed keep the flag, skip access, and report an error with subcode 65001 that
    // holds the renewal error. With no account, no renewal is tried, the flag stays set and access
    // is still requested.
    const Case cases[] = {
        {true, ACAccountCredentialRenewResultRenewed, true, false, false},
        {true, ACAccountCredentialRenewResultRejected, true, true, true},
        {true, ACAccountCredentialRenewResultFailed, true, true, true},
        {false, ACAccountCredentialRenewResultRenewed, false, true, false},
    };
    for (const auto& c : cases) {
        // The trace label adds ten times the account flag to the result, so each row gets a
        // distinct number.
        SCOPED_TRACE(static_cast<int>(c.result) + 10 * c.account);
        vb::AccountsControl::reset();
        vb::AccountsControl::setAccessGranted(true);
        if (c.account) vb::AccountsControl::addFacebookAccount("ann", "TOKEN-1");
        auto renewError = c.result == ACAccountCredentialRenewResultRenewed ? nullptr : NSError::errorWithDomain(ACErrorDomain, 3);
        vb::AccountsControl::setRenewAnswer(c.result, renewError);
        // The flag is set before the adapter is built, and the adapter starts with it set, as the
        // assertion below checks.
        NSUserDefaults::standardUserDefaults()->setBool(true, FBForceBlockingRenewKey);
        adapter_ = std::make_shared<FBSystemAccountStoreAdapter>();
        ASSERT_TRUE(adapter_->forceBlockingRenew());

        auto out = request();
        EXPECT_EQ(vb::AccountsControl::renewRequestCount(), c.renewed ? 1 : 0);
        EXPECT_EQ(adapter_->forceBlockingRenew(), c.flagAfter);
        EXPECT_EQ(NSUserDefaults::standardUserDefaults()->boolForKey(FBForceBlockingRenewKey), c.flagAfter);
        // A failed renewal stops before access is asked for.
        EXPECT_EQ(vb::AccountsControl::accessRequests().size(), c.passwordError ? 0u : 1u);
        if (c.passwordError) {
            ASSERT_NE(out.error, nullptr);
            int code = 0, subcode = 0;
            FBErrorUtility::fberrorGetCodeValueForError(out.error, 0, &code, &subcode);
            EXPECT_EQ(subcode, 65001);
            EXPECT_EQ(out.error->userInfo()->objectForKey(FBErrorInnerErrorKey), Value(renewError));
            EXPECT_FALSE(out.token);
        } else if (c.account) {
            EXPECT_EQ(out.token, "TOKEN-1");
        }
    }
}

TEST_F(SystemAccountTest, RenewalWithoutAnAccountGivesTheSystemError) {
    struct Case {
        bool typePresent;
        bool granted;
        std::string message;
    };
    // Renewing without an account is rejected with an SDK system API error. When access is
    // refused, the message says access was not granted. Otherwise it says the account is not
    // configured, including when the account type is absent. Both the description and the failure
    // reason carry that message.
    const Case cases[] = {
        {true, false, "Access has not been granted to the Facebook account. Verify device settings."},
        {true, true, "The Facebook account has not been configured on the device."},
        {false, true, "The Facebook account has not been configured on the device."},
    };
    for (const auto& c : cases) {
        vb::AccountsControl::reset();
        vb::AccountsControl::setFacebookAccountTypePresent(c.typePresent);
        vb::AccountsControl::setAccessGranted(c.granted);
        adapter_ = std::make_shared<FBSystemAccountStoreAdapter>();
        auto [result, error] = renew();
        EXPECT_EQ(result, ACAccountCredentialRenewResultRejected);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), FacebookSDKDomain);
        EXPECT_EQ(error->code(), FBErrorSystemAPI);
        EXPECT_EQ(error->userInfo()->objectForKey(NSLocalizedDescriptionKey), Value(c.message));
        EXPECT_EQ(error->userInfo()->objectForKey(NSLocalizedFailureReasonErrorKey), Value(c.message));
    }
    // None of these cases reached the back end's renewal.
    EXPECT_EQ(vb::AccountsControl::renewRequestCount(), 0);
}

TEST_F(SystemAccountTest, TasksCarryTheTokenAndTheRenewResult) {
    vb::AccountsControl::addFacebookAccount("ann", "TOKEN-1");
    session_->setLastRequestedSystemAudience(FBSessionDefaultAudienceFriends);
    // The task form takes the app id and the last requested audience from the session, and
    // completes with the token as its result.
    auto access = adapter_->requestAccessToFacebookAccountStoreAsTask(session_);
    ASSERT_TRUE(runUntil([&] { return access->isCompleted(); }));
    EXPECT_EQ(access->result(), Value("TOKEN-1"));
    auto sent = vb::AccountsControl::accessRequests().at(0).options;
    EXPECT_EQ(sent->objectForKey(ACFacebookAppIdKey), Value("4321"));
    EXPECT_EQ(sent->objectForKey(ACFacebookAudienceKey), Value(std::string(ACFacebookAudienceFriends)));
    // After a granted request, access can be requested again without UI.
    EXPECT_TRUE(adapter_->canRequestAccessWithoutUI());

    // A Failed renewal still completes the task without an error; the result is the renew result
    // as an integer.
    vb::AccountsControl::setRenewAnswer(ACAccountCredentialRenewResultFailed);
    auto renewal = adapter_->renewSystemAuthorizationAsTask();
    ASSERT_TRUE(runUntil([&] { return renewal->isCompleted(); }));
    EXPECT_EQ(renewal->result().integerValue(), ACAccountCredentialRenewResultFailed);
    EXPECT_EQ(renewal->error(), nullptr);
}

TEST_F(SystemAccountTest, SharedInstanceCanBeReplaced) {
    // The shared instance is the same object across calls until it is replaced. Setting it back to
    // null at the end keeps this test's adapter from being shared with later tests.
    auto first = FBSystemAccountStoreAdapter::sharedInstance();
    EXPECT_EQ(FBSystemAccountStoreAdapter::sharedInstance(), first);
    FBSystemAccountStoreAdapter::setSharedInstance(adapter_);
    EXPECT_EQ(FBSystemAccountStoreAdapter::sharedInstance(), adapter_);
    FBSystemAccountStoreAdapter::setSharedInstance(nullptr);
}

}  // namespace
