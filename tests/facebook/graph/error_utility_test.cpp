/*
 * Checks how the error utility sorts failed Graph requests, login failures and other errors into a
 * category, a user message and a notify flag. The `graphError` and `graphBody` helpers build
 * errors whose parsed answer holds a Graph code and subcode, optionally with a session or an inner
 * error. `categorise` runs the full classifier and cross-checks each single-purpose accessor
 * against it. The tests then feed tables of codes through `categorise` and also cover reading
 * codes from batch answers, synthetic retry errors, JSON export and network detection.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Foundation/NSArray.h"
#include "facebook/FBError.h"
#include "facebook/FBErrorUtility.h"
#include "facebook_fixture.h"

namespace {

using vb::test::FacebookTest;

// Each test gets the fixture's fresh sandbox, empty information dictionary and reset settings,
// logger and utility state, so no test sees values cached by another.
class ErrorUtilityTest : public FacebookTest {};

// A session that reports how its token was obtained.
class FakeSession : public NSObject, public FBSessionTokenLoginTypeSource {
public:
    explicit FakeSession(FBSessionLoginType type) : type_(type) {}
    // Only this login type separates the sessions below: the web-view session gets the same
    // outcomes as no session at all, while the system-account session gets the system columns.
    FBSessionLoginType accessTokenLoginType() const override { return type_; }

private:
    FBSessionLoginType type_;
};

// The expected user texts, compared exactly, so any change to the library's wording fails these
// tests.
const std::string kGrantPermission =
    "This app doesn't have permission to do this. To change permissions, try logging into the app again.";
const std::string kPasswordChangedDevice =
    "Your Facebook password has changed. To confirm your password, open Settings > Facebook and tap your name.";
const std::string kPasswordChanged =
    "Your Facebook password has changed. Please log into this app again to reconnect your Facebook account.";
const std::string kReconnect = "Please log into this app again to reconnect your Facebook account.";
const std::string kOAuthDevice =
    "To use your Facebook account with this app, open Settings > Facebook and make sure this app is turned on.";
const std::string kDeviceErrorGeneric =
    "Something went wrong. Please make sure you're connected to the internet and try again.";

// Wraps a Graph error in the shape the utility reads from a single parsed answer, an HTTP code
// plus a body holding `error`; the 400 here is not what the classifier keys on.
std::shared_ptr<NSDictionary> graphBody(std::shared_ptr<NSDictionary> graphError) {
    return NSDictionary::with({{"code", 400}, {"body", NSDictionary::with({{"error", graphError}})}});
}

// A failed Graph request (code 5) whose answer carries the Graph code and subcode.
std::shared_ptr<NSError> graphError(int code, int subcode, Value session = Value(),
                                    std::shared_ptr<NSError> inner = nullptr) {
    // The Graph code and subcode sit inside the parsed answer, not in the `NSError`'s own code,
    // which stays `FBErrorHTTPError` for every error built here.
    auto info = NSDictionary::with(
        {{FBErrorParsedJSONResponseKey, graphBody(NSDictionary::with({{"code", code}, {"error_subcode", subcode}}))}});
    // An empty `Value` adds no session key, so the default argument gives an error with no session
    // at all.
    if (session) info->setObject(session, FBErrorSessionKey);
    if (inner) info->setObject(Value(inner), FBErrorInnerErrorKey);
    return NSError::errorWithDomain(FacebookSDKDomain, FBErrorHTTPError, info);
}

struct Outcome {
    FBErrorCategory category;
    std::optional<std::string> message;
    bool notify;
};

// Runs the full classifier and also checks that the three convenience accessors give the same
// category, notify flag and message for the same error.
Outcome categorise(const std::shared_ptr<NSError>& error) {
    int code = 0, subcode = 0;
    // Index 0 reads the single answer. If no code is found, `code` and `subcode` keep their
    // starting 0 and are passed on as such.
    FBErrorUtility::fberrorGetCodeValueForError(error, 0, &code, &subcode);
    // `Outcome{}` zero-initialises, so `notify` starts false and is then flipped to true. A
    // classifier that never wrote it would report true and fail every row expecting false.
    Outcome out{};
    out.notify = !out.notify;  // proves the flag is written
    out.category = FBErrorUtility::fberrorCategoryFromError(error, code, subcode, &out.message, &out.notify);
    EXPECT_EQ(FBErrorUtility::errorCategoryForError(error), out.category);
    EXPECT_EQ(FBErrorUtility::shouldNotifyUserForError(error), out.notify);
    EXPECT_EQ(FBErrorUtility::userMessageForError(error), out.message);
    return out;
}

void expectOutcome(const Outcome& got, FBErrorCategory category, const std::optional<std::string>& message, bool notify) {
    EXPECT_EQ(got.category, category);
    EXPECT_EQ(got.message, message);
    EXPECT_EQ(got.notify, notify);
}

TEST_F(ErrorUtilityTest, AuthenticationSubcodesWithAndWithoutASystemSession) {
    // The first three expectations hold with no session or a web-view session; the `system` three
    // hold with a system-account session or an account-store inner error.
    struct Row {
        int code, subcode;
        FBErrorCategory category;
        std::optional<std::string> message;
        bool notify;
        FBErrorCategory systemCategory;
        std::optional<std::string> systemMessage;
        bool systemNotify;
    };
    // For example 190/460 gives `kPasswordChanged` without notifying for a web session, but
    // `kPasswordChangedDevice` with notify for a system session. Only 65000 and 65001 keep the
    // same outcome in all four variants.
    const Row rows[] = {
        {190, 65000, FBErrorCategoryRetryable, std::nullopt, false, FBErrorCategoryRetryable, std::nullopt, false},
        {190, 65001, FBErrorCategoryReconnect, kPasswordChangedDevice, true, FBErrorCategoryReconnect, kPasswordChangedDevice, true},
        {190, 458, FBErrorCategoryReconnect, kReconnect, false, FBErrorCategoryReconnect, kReconnect, false},
        {190, 460, FBErrorCategoryReconnect, kPasswordChanged, false, FBErrorCategoryReconnect, kPasswordChangedDevice, true},
        {190, 463, FBErrorCategoryReconnect, kReconnect, false, FBErrorCategoryReconnect, std::nullopt, false},
        {190, 461, FBErrorCategoryReconnect, std::nullopt, false, FBErrorCategoryReconnect, kOAuthDevice, true},
        {190, 462, FBErrorCategoryReconnect, std::nullopt, false, FBErrorCategoryReconnect, kOAuthDevice, true},
        {190, 0, FBErrorCategoryReconnect, std::nullopt, false, FBErrorCategoryReconnect, kOAuthDevice, true},
        // Code 102 never gets the device message: it needs code 190.
        {102, 461, FBErrorCategoryReconnect, std::nullopt, false, FBErrorCategoryReconnect, std::nullopt, false},
        {102, 460, FBErrorCategoryReconnect, kPasswordChanged, false, FBErrorCategoryReconnect, kPasswordChangedDevice, true},
        {102, 65000, FBErrorCategoryRetryable, std::nullopt, false, FBErrorCategoryRetryable, std::nullopt, false},
    };
    const auto webSession = std::make_shared<FakeSession>(FBSessionLoginTypeWebView);
    const auto systemSession = std::make_shared<FakeSession>(FBSessionLoginTypeSystemAccount);
    // Only its domain is set on this error, with no user info, and the table expects it to act as
    // a system session when it is the inner error.
    const auto accountsFailure = NSError::errorWithDomain("com.apple.accounts", 7);
    // Each row is checked four ways: bare, web session, system session, and no session but an
    // account-store inner error.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.code << "/" << r.subcode);
        expectOutcome(categorise(graphError(r.code, r.subcode)), r.category, r.message, r.notify);
        expectOutcome(categorise(graphError(r.code, r.subcode, Value(webSession))), r.category, r.message, r.notify);
        expectOutcome(categorise(graphError(r.code, r.subcode, Value(systemSession))), r.systemCategory,
                      r.systemMessage, r.systemNotify);
        // An account-store failure underneath counts as the system session too.
        expectOutcome(categorise(graphError(r.code, r.subcode, Value(), accountsFailure)), r.systemCategory,
                      r.systemMessage, r.systemNotify);
    }
    // The locked-account rows name no exact text, only that the user is told.
    for (int subcode : {459, 464}) {
        // 459 is expected to be retryable and 464 reconnect. Both must carry a message containing
        // "locked" and notify the user.
        const Outcome got = categorise(graphError(190, subcode, Value(systemSession)));
        EXPECT_EQ(got.category, subcode == 459 ? FBErrorCategoryRetryable : FBErrorCategoryReconnect);
        ASSERT_TRUE(got.message);
        EXPECT_NE(got.message->find("locked"), std::string::npos);
        EXPECT_TRUE(got.notify);
    }
}

TEST_F(ErrorUtilityTest, OtherGraphCodes) {
    struct Row {
        int code;
        FBErrorCategory category;
        std::optional<std::string> message;
    };
    // The rows mark the edges of the permission range: 200 and 299 are permission-denied while 199
    // and 300 are not, and 10 is denied on its own. A code of 0 falls through to
    // other-service-error.
    const Row rows[] = {
        {1, FBErrorCategoryServiceFailure, std::nullopt},  {2, FBErrorCategoryServiceFailure, std::nullopt},
        {4, FBErrorCategoryRateLimited, std::nullopt},     {17, FBErrorCategoryRateLimited, std::nullopt},
        {10, FBErrorCategoryPermissionDenied, kGrantPermission},
        {200, FBErrorCategoryPermissionDenied, kGrantPermission},
        {299, FBErrorCategoryPermissionDenied, kGrantPermission},
        {199, FBErrorCategoryOtherServiceError, std::nullopt},
        {300, FBErrorCategoryOtherServiceError, std::nullopt},
        {0, FBErrorCategoryOtherServiceError, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        // With no session or server text, none of these codes asks to notify the user.
        expectOutcome(categorise(graphError(r.code, 0)), r.category, r.message, false);
    }
}

TEST_F(ErrorUtilityTest, LoginFailureReasons) {
    // Builds a failed-login error whose reason, original error code and inner error are optional;
    // an empty `Value` stands for no entry.
    auto loginError = [](Value reason, Value originalCode = Value(), std::shared_ptr<NSError> inner = nullptr) {
        auto info = NSDictionary::dictionary();
        info->setObject(reason, FBErrorLoginFailedReason);
        info->setObject(originalCode, FBErrorLoginFailedOriginalErrorCode);
        if (inner) info->setObject(Value(inner), FBErrorInnerErrorKey);
        return NSError::errorWithDomain(FacebookSDKDomain, FBErrorLoginFailedOrCancelled, info);
    };
    // All five cancellation reasons, whether from login or reauthorisation, map to
    // cancelled-by-user with no message.
    for (const char* reason :
         {FBErrorLoginFailedReasonInlineCancelledValue, FBErrorLoginFailedReasonSystemCancelledValue,
          FBErrorLoginFailedReasonUserCancelledValue, FBErrorReauthorizeFailedReasonUserCancelled,
          FBErrorReauthorizeFailedReasonUserCancelledSystem}) {
        SCOPED_TRACE(reason);
        expectOutcome(categorise(loginError(reason)), FBErrorCategoryCancelledByUser, std::nullopt, false);
    }
    // A system login refused without an error reads as a service failure that tells the user, with
    // the same device text as an unauthorised 190 under a system session.
    expectOutcome(categorise(loginError(FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue)),
                  FBErrorCategoryServiceFailure, kOAuthDevice, true);

    // The device error shows the underlying error's own text first.
    const auto described = NSError::errorWithDomain(
        "com.apple.accounts", 6,
        NSDictionary::with({{NSLocalizedDescriptionKey, "No account"}, {NSLocalizedFailureReasonErrorKey, "Reason"}}));
    const auto reasoned =
        NSError::errorWithDomain("com.apple.accounts", 6, NSDictionary::with({{NSLocalizedFailureReasonErrorKey, "Reason"}}));
    // The inner error's localized description wins over its failure reason when both are present.
    expectOutcome(categorise(loginError(FBErrorLoginFailedReasonSystemError, Value(), described)),
                  FBErrorCategoryServiceFailure, std::string("No account"), true);
    // With only a failure reason on the inner error, that reason becomes the message.
    expectOutcome(categorise(loginError(FBErrorLoginFailedReasonSystemError, Value(), reasoned)),
                  FBErrorCategoryServiceFailure, std::string("Reason"), true);
    // With no inner error at all, the generic device text is used.
    expectOutcome(categorise(loginError(FBErrorLoginFailedReasonSystemError)), FBErrorCategoryServiceFailure,
                  kDeviceErrorGeneric, true);

    // An unknown reason falls back on the original error code: 14 reads as a user cancel, 13 as
    // retryable.
    expectOutcome(categorise(loginError("something else", 14)), FBErrorCategoryCancelledByUser, std::nullopt, false);
    expectOutcome(categorise(loginError("something else", 13)), FBErrorCategoryRetryable, std::nullopt, false);
    expectOutcome(categorise(loginError(Value())), FBErrorCategoryRetryable, std::nullopt, false);
    // A reason of the wrong type reads as none.
    expectOutcome(categorise(loginError(42)), FBErrorCategoryRetryable, std::nullopt, false);
}

TEST_F(ErrorUtilityTest, TheServersUserMessageWinsInEveryCase) {
    // Builds an error in any domain and code whose parsed answer carries a server user message and
    // title alongside a Graph code.
    auto withUserMessage = [](const std::string& domain, NSInteger code, int graphCode, const std::string& text) {
        auto graph = NSDictionary::with({{"code", graphCode}, {"error_user_msg", text}, {"error_user_title", "Title"}});
        return NSError::errorWithDomain(domain, code, NSDictionary::with({{FBErrorParsedJSONResponseKey, graphBody(graph)}}));
    };
    struct Row {
        const char* domain;
        NSInteger code;
        int graphCode;
        FBErrorCategory category;
    };
    // The rows cover a non-SDK domain, a non-HTTP SDK error and two Graph codes. In every one the
    // server text becomes the message with notify set, while the category still follows the
    // domain, code and Graph code.
    const Row rows[] = {
        {"NSURLErrorDomain", -1009, 0, FBErrorCategoryNotClassified},
        {FacebookSDKDomain, FBErrorProtocolMismatch, 0, FBErrorCategoryOtherServiceError},
        {FacebookSDKDomain, FBErrorHTTPError, 200, FBErrorCategoryPermissionDenied},
        {FacebookSDKDomain, FBErrorHTTPError, 190, FBErrorCategoryReconnect},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.graphCode);
        const auto error = withUserMessage(r.domain, r.code, r.graphCode, "Try again tomorrow.");
        expectOutcome(categorise(error), r.category, std::string("Try again tomorrow."), true);
        EXPECT_EQ(FBErrorUtility::userTitleForError(error), "Title");
    }
    // Without one, another domain is simply not classified; an empty message changes nothing.
    expectOutcome(categorise(NSError::errorWithDomain("NSURLErrorDomain", -1009)), FBErrorCategoryNotClassified,
                  std::nullopt, false);
    // An empty server text counts as absent, so code 200 falls back to its own permission text and
    // does not notify.
    expectOutcome(categorise(withUserMessage(FacebookSDKDomain, FBErrorHTTPError, 200, "")),
                  FBErrorCategoryPermissionDenied, kGrantPermission, false);
    // Outputs are optional.
    EXPECT_EQ(FBErrorUtility::fberrorCategoryFromError(graphError(4, 0), 4, 0, nullptr, nullptr),
              FBErrorCategoryRateLimited);
    // A null error is accepted and is not classified.
    EXPECT_EQ(FBErrorUtility::errorCategoryForError(nullptr), FBErrorCategoryNotClassified);
}

TEST_F(ErrorUtilityTest, BatchAnswersAreReadAtTheIndexAndWrongTypesReadAsNothing) {
    // Each item is a full single answer with a user message and `is_transient` set. This lets the
    // batch check that neither is read from a list.
    auto item = [](Value code, Value subcode) {
        auto graph = NSDictionary::with({{"code", code}, {"error_subcode", subcode}, {"error_user_msg", "m"},
                                         {"is_transient", true}});
        return Value(graphBody(graph));
    };
    // Item 1 is `NSNull`, and item 3 has a string code and a null subcode. Both must read as
    // nothing rather than being converted.
    const auto batch = NSError::errorWithDomain(
        FacebookSDKDomain, FBErrorHTTPError,
        NSDictionary::with({{FBErrorParsedJSONResponseKey,
                             NSArray::with({item(1, 2), NSNull(), item(190, 460), item("190", NSNull())})}}));
    struct Row {
        NSUInteger index;
        int code, subcode;
    };
    // Outputs that are not written keep the caller's value (-7 here).
    const Row rows[] = {{0, 1, 2}, {1, -7, -7}, {2, 190, 460}, {3, -7, -7}, {9, -7, -7}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        int code = -7, subcode = -7;
        FBErrorUtility::fberrorGetCodeValueForError(batch, r.index, &code, &subcode);
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(subcode, r.subcode);
    }
    int code = 0;
    // A null subcode pointer is allowed; the code is still written.
    FBErrorUtility::fberrorGetCodeValueForError(batch, 2, &code, nullptr);
    EXPECT_EQ(code, 190);
    // The server's texts are read from a single answer only.
    EXPECT_EQ(FBErrorUtility::innerErrorInfoFromError(batch), nullptr);
    EXPECT_EQ(FBErrorUtility::apiUserMessageForError(batch), std::nullopt);
    EXPECT_EQ(FBErrorUtility::userTitleForError(batch), std::nullopt);
    EXPECT_FALSE(FBErrorUtility::isTransientError(batch));

    const auto single = NSError::errorWithDomain(
        FacebookSDKDomain, FBErrorHTTPError, NSDictionary::with({{FBErrorParsedJSONResponseKey, item(1, 2)}}));
    // The same item on its own, not in a list, is read: transient and with its user message.
    EXPECT_TRUE(FBErrorUtility::isTransientError(single));
    EXPECT_EQ(FBErrorUtility::apiUserMessageForError(single), "m");
    // A parsed answer of the wrong shape reads as no Graph error at all.
    for (Value parsed : {Value("text"), Value(NSDictionary::with({{"body", "x"}})),
                         Value(NSDictionary::with({{"body", NSDictionary::with({{"error", NSArray::array()}})}}))}) {
        const auto odd =
            NSError::errorWithDomain(FacebookSDKDomain, FBErrorHTTPError, NSDictionary::with({{FBErrorParsedJSONResponseKey, parsed}}));
        int c = -7, s = -7;
        FBErrorUtility::fberrorGetCodeValueForError(odd, 0, &c, &s);
        EXPECT_EQ(c, -7);
        EXPECT_EQ(s, -7);
        EXPECT_EQ(FBErrorUtility::userTitleForError(odd), std::nullopt);
    }
}

TEST_F(ErrorUtilityTest, SyntheticErrorsCarryTheirCodesAndInnerError) {
    const auto inner = NSError::errorWithDomain("NSURLErrorDomain", -1001);
    // The retry error keeps the given inner error and carries 190/65000 in its answer. It
    // therefore lands on the same retryable, silent outcome as that table row.
    const auto retry = FBErrorUtility::fberrorForRetry(inner);
    EXPECT_EQ(retry->domain(), FacebookSDKDomain);
    EXPECT_EQ(retry->code(), FBErrorHTTPError);
    EXPECT_EQ(retry->userInfo()->objectForKey(FBErrorInnerErrorKey).object(), inner);
    int code = 0, subcode = 0;
    FBErrorUtility::fberrorGetCodeValueForError(retry, 0, &code, &subcode);
    EXPECT_EQ(code, 190);
    EXPECT_EQ(subcode, 65000);
    expectOutcome(categorise(retry), FBErrorCategoryRetryable, std::nullopt, false);

    // With a null inner error, no inner-error key is written. The outcome matches the 190/65001
    // row: reconnect with the device password text and notify.
    const auto renew = FBErrorUtility::fberrorForSystemPasswordChange(nullptr);
    EXPECT_FALSE(renew->userInfo()->containsKey(FBErrorInnerErrorKey));
    expectOutcome(categorise(renew), FBErrorCategoryReconnect, kPasswordChangedDevice, true);
}

TEST_F(ErrorUtilityTest, JsonDictionaryKeepsOnlyJsonContainersAndNestsTheInnerError) {
    // A null error gives a null dictionary rather than an empty one.
    EXPECT_EQ(FBErrorUtility::jsonDictionaryForError(nullptr), nullptr);
    const auto inner = NSError::errorWithDomain("NSURLErrorDomain", -1009,
                                                NSDictionary::with({{"detail", NSArray::with({"a", 1})}}));
    // Of this user info, the expected JSON keeps only the dictionary and the inner error; the
    // string, number and date are all dropped. The inner error is nested as its own
    // code/domain/userInfo object, and its array value keeps its string and number items.
    const auto error = NSError::errorWithDomain(
        FacebookSDKDomain, FBErrorHTTPError,
        NSDictionary::with({{NSLocalizedDescriptionKey, "plain text"},
                            {"status", 400},
                            {"answer", NSDictionary::with({{"k", "v"}})},
                            {"when", NSDate::date()},
                            {FBErrorInnerErrorKey, inner}}));
    const auto json = FBErrorUtility::jsonDictionaryForError(error);
    EXPECT_EQ(Value(json).toJSON(),
              R"({"code":5,"domain":"com.facebook.sdk","userInfo":{"answer":{"k":"v"},)"
              R"("com.facebook.sdk:ErrorInnerErrorKey":{"code":-1009,"domain":"NSURLErrorDomain","userInfo":{"detail":["a",1]}}}})");
}

TEST_F(ErrorUtilityTest, NetworkErrorsByCodeInAnyDomainOrUnderneath) {
    // These codes count as network errors whatever the domain, so the check goes by code alone.
    for (NSInteger code : {-1001, -1003, -1004, -1005, -1006, -1009, -1018, -1019, -1020}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(FBErrorUtility::errorIsNetworkError(NSError::errorWithDomain("any.domain", code)));
    }
    // Nearby codes, and a plain 5, are not network errors even in the URL domain.
    for (NSInteger code : {-1000, -1002, -1007, -1011, -999, 5}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(FBErrorUtility::errorIsNetworkError(NSError::errorWithDomain("NSURLErrorDomain", code)));
    }
    // An SDK error wrapping a network error counts too, so the inner error is also checked.
    const auto wrapped = NSError::errorWithDomain(
        FacebookSDKDomain, FBErrorHTTPError,
        NSDictionary::with({{FBErrorInnerErrorKey, NSError::errorWithDomain("NSURLErrorDomain", -1001)}}));
    EXPECT_TRUE(FBErrorUtility::errorIsNetworkError(wrapped));
    EXPECT_FALSE(FBErrorUtility::errorIsNetworkError(nullptr));
}

}  // namespace
