/*
 * Exercises the static session helpers and the login event logger through table-driven cases.
 * Signed requests, login callback URLs and their client state, state and audience names, expiry
 * dates and permission checks each get valid, malformed and missing inputs, and the results are
 * compared with fixed expectations. The logger tests capture implicit app events. After each
 * logging call, exactly one recorded event must be taken before the next call, so events never
 * pile up between checks.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBCrypto.h"
#include "facebook/FBSessionAuthLogger.h"
#include "facebook/FBSessionUtility.h"
#include "facebook_fixture.h"

namespace {

using vb::test::FacebookTest;
using U = FBSessionUtility;

// Builds a two-part signed request whose second part is the base64 of the given JSON. The literal
// sig prefix is accepted by the cases below, so the part before the dot is not what decides the
// result.
std::string signedRequest(const std::string& json) { return "sig." + FBBase64Encode(*NSData::dataWithString(json)); }

class SessionUtilityTest : public FacebookTest {};

TEST_F(SessionUtilityTest, UserIDFromSignedRequest) {
    // Each pair is an input request and the expected user id. A request needs exactly two
    // dot-separated parts, a decodable payload that parses to a JSON object, and a user_id key. A
    // numeric user_id comes back as its decimal string, so 7 gives "7". Three parts, a single
    // part, undecodable text, non-JSON, a JSON array, a missing key or no request at all each give
    // no id.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"sig.eyJ1c2VyX2lkIjoiNDIifQ", "42"},
        {signedRequest("{\"user_id\":7}"), "7"},
        {"a.b.c", std::nullopt},
        {"sig.eyJ1c2VyX2lkIjoiNDIifQ.x", std::nullopt},
        {"eyJ1c2VyX2lkIjoiNDIifQ", std::nullopt},
        {signedRequest("not json"), std::nullopt},
        {signedRequest("{\"id\":\"42\"}"), std::nullopt},
        {signedRequest("[\"42\"]"), std::nullopt},
        {"sig.!!!", std::nullopt},
        {std::nullopt, std::nullopt}};
    // The input is streamed into the failure message so that a failing row names itself; nil marks
    // the row with no request.
    for (const auto& [request, userID] : cases) EXPECT_EQ(U::userIDFromSignedRequest(request), userID) << request.value_or("nil");
}

TEST_F(SessionUtilityTest, LoginURLParameters) {
    // Query and fragment parameters are merged into one dictionary. The user id read from
    // signed_request is added to it as user_id, next to a and access_token.
    auto params = U::queryParamsFromLoginURL(
        NSURL::URLWithString("fb555://authorize?a=1#access_token=X&signed_request=sig.eyJ1c2VyX2lkIjoiNDIifQ"), "555",
        std::nullopt);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->objectForKey("a"), Value("1"));
    EXPECT_EQ(params->objectForKey("access_token"), Value("X"));
    EXPECT_EQ(params->objectForKey("user_id"), Value("42"));
    // A scheme built from another app id makes the URL unrecognised, so no parameters are
    // returned.
    EXPECT_EQ(U::queryParamsFromLoginURL(NSURL::URLWithString("fb556://authorize#access_token=X"), "555", std::nullopt),
              nullptr);
    // Passing a third argument changes the scheme that must match, so the plain fb555 scheme is
    // rejected here.
    EXPECT_EQ(U::queryParamsFromLoginURL(NSURL::URLWithString("fb555://authorize#access_token=X"), "555", "pro"), nullptr);
    // Without an app id any scheme does, as long as the host is "authorize".
    EXPECT_TRUE(U::queryParamsFromLoginURL(NSURL::URLWithString("other://authorize?x=1"), std::nullopt, std::nullopt));
    // A host other than authorize is rejected even when no app id narrows the scheme.
    EXPECT_EQ(U::queryParamsFromLoginURL(NSURL::URLWithString("fb555://bridge?x=1"), std::nullopt, std::nullopt), nullptr);

    // The state parameter is URL-encoded JSON. It counts as this SDK's client state only while it
    // carries com.facebook.sdk_client_state set to true; is_open_session then marks an
    // open-session response.
    const std::string state = FBUtility::stringByURLEncodingString(
        "{\"com.facebook.sdk_client_state\":true,\"is_open_session\":true,\"0_auth_logger_id\":\"L\"}");
    EXPECT_TRUE(U::isOpenSessionResponseURL(NSURL::URLWithString("fb555://authorize#state=" + state)));
    // clientStateFromQueryParams reads the state string as already decoded, so the encoded test
    // value is decoded first.
    auto clientState = U::clientStateFromQueryParams(NSDictionary::with({{"state", FBUtility::stringByURLDecodingString(state)}}));
    ASSERT_TRUE(clientState);
    EXPECT_EQ(clientState->objectForKey("0_auth_logger_id"), Value("L"));
    // State lacking the SDK marker, text that is not JSON, and a JSON array each yield no client
    // state.
    for (const char* foreign : {"{\"is_open_session\":true}", "not json", "[1]"})
        EXPECT_EQ(U::clientStateFromQueryParams(NSDictionary::with({{"state", foreign}})), nullptr) << foreign;
    // is_open_session on its own is not enough: without the SDK marker the URL is not an
    // open-session response.
    EXPECT_FALSE(U::isOpenSessionResponseURL(NSURL::URLWithString(
        "fb555://authorize#state=" + FBUtility::stringByURLEncodingString("{\"is_open_session\":true}"))));
}

TEST_F(SessionUtilityTest, NamesAndSmallMappings) {
    // Named states are 0, 1, 2, 257, 258, 513 and 514. The neighbouring values 3 and 512 fall back
    // to [Unknown], which shows the mapping is by exact value rather than by range.
    const std::pair<NSUInteger, const char*> states[] = {
        {0, "FBSessionStateCreated"}, {1, "FBSessionStateCreatedTokenLoaded"}, {2, "FBSessionStateCreatedOpening"},
        {513, "FBSessionStateOpen"}, {514, "FBSessionStateOpenTokenExtended"}, {257, "FBSessionStateClosedLoginFailed"},
        {258, "FBSessionStateClosed"}, {3, "[Unknown]"}, {512, "[Unknown]"}};
    for (const auto& [state, name] : states) EXPECT_EQ(U::sessionStateDescription(state), name);
    // Only login types 1 and 4 map to a non-zero behaviour, 3 and 2 respectively. Every other
    // listed type, including 5, maps to 0.
    const std::pair<NSUInteger, NSUInteger> behaviours[] = {{0, 0}, {1, 3}, {2, 0}, {3, 0}, {4, 2}, {5, 0}};
    for (const auto& [type, behaviour] : behaviours) EXPECT_EQ(U::loginBehaviorForLoginType(type), behaviour) << type;
    // Only audiences 10, 20 and 30 have names. Both 0 and 15, which lies between named values,
    // give no name.
    const std::pair<NSUInteger, std::optional<std::string>> audiences[] = {
        {10, "only_me"}, {20, "friends"}, {30, "everyone"}, {0, std::nullopt}, {15, std::nullopt}};
    for (const auto& [audience, name] : audiences) EXPECT_EQ(U::audienceNameWithAudience(audience), name);
}

TEST_F(SessionUtilityTest, TimesFromTheClock) {
    auto params = NSDictionary::dictionary();
    // Writes an e2e parameter whose value is JSON holding the start time in milliseconds under
    // init.
    U::addWebLoginStartTimeToParams(params);
    // The clock is read after the call. Exact equality therefore needs the clock not to move
    // between the call and this read.
    const long long now = std::llround(NSDate::date().timeIntervalSince1970() * 1000);
    EXPECT_EQ(params->objectForKey("e2e"), Value("{\"init\":" + std::to_string(now) + "}"));

    // expires_in, relative seconds from now, wins over expires when both are present. expires
    // alone is absolute seconds since 1970, so 2000000000 gives that instant. An expires of 0, or
    // neither key, gives the distant future.
    const struct {
        std::shared_ptr<NSDictionary> params;
        NSDate expected;
    } expiries[] = {
        {NSDictionary::with({{"expires_in", "3600"}, {"expires", "100"}}), NSDate::date().dateByAddingTimeInterval(3600)},
        {NSDictionary::with({{"expires", "2000000000"}}), NSDate::dateWithTimeIntervalSince1970(2e9)},
        {NSDictionary::with({{"expires", "0"}}), NSDate::distantFuture()},
        {NSDictionary::dictionary(), NSDate::distantFuture()}};
    for (const auto& e : expiries) EXPECT_EQ(U::expirationDateFromResponseParams(e.params), e.expected);
}

TEST_F(SessionUtilityTest, PermissionChecks) {
    // Each permission in the first list must appear in the second. Duplicates and order do not
    // matter, a c against a b fails on c, and two null lists count as satisfied.
    EXPECT_TRUE(U::areRequiredPermissions(NSArray::with({"a", "a"}), NSArray::with({"b", "a"})));
    EXPECT_TRUE(U::areRequiredPermissions(nullptr, nullptr));
    EXPECT_FALSE(U::areRequiredPermissions(NSArray::with({"a", "c"}), NSArray::with({"a", "b"})));

    // Returns the reason of the InvalidOperationException raised by validation, or an empty string
    // when nothing is raised. Any other exception type is not caught here.
    auto raises = [](std::shared_ptr<NSArray> permissions, NSUInteger audience, bool system, bool isRead) -> std::string {
        try {
            U::validateRequestForPermissions(permissions, audience, system, isRead);
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), "com.facebook.sdk:InvalidOperationException");
            return e.reason();
        }
        return "";
    };
    const std::string noAudience =
        "FBSession: Publish permissions were requested without specifying an audience; use "
        "FBSessionDefaultAudienceJustMe, FBSessionDefaultAudienceFriends, or FBSessionDefaultAudienceEveryone";
    const std::string mixed =
        "FBSession: Publish or manage permissions are not permitted to to be requested with read permissions.";
    // Publish permissions through the system account need audience 10, 20 or 30. Both 0 and the
    // unnamed 15 raise the missing-audience error, while 30 passes below.
    EXPECT_EQ(raises(NSArray::with({"publish_actions"}), 0, true, false), noAudience);
    EXPECT_EQ(raises(NSArray::with({"publish_actions"}), 15, true, false), noAudience);
    // With isRead set, a list that also holds publish_actions raises the mixed error rather than
    // the missing-audience one, even though the audience is 0.
    EXPECT_EQ(raises(NSArray::with({"email", "publish_actions"}), 0, true, true), mixed);
    EXPECT_EQ(raises(NSArray::with({"publish_actions"}), 30, true, false), "");
    // When the system account is not used, neither rule applies, so the same mixed list passes.
    EXPECT_EQ(raises(NSArray::with({"email", "publish_actions"}), 30, false, true), "") << "no system account";
    // An empty list has no publish permission, so the missing audience does not matter.
    EXPECT_EQ(raises(NSArray::array(), 0, true, false), "");

    // Captures log output so that each true return below can be matched with the message it wrote.
    vb::LogCapture log;
    // The second argument says whether the list is meant to hold read permissions. A publish list
    // with email in it, or a read list with manage_pages in it, returns true and logs the matching
    // message. A clean list or an empty one returns false.
    EXPECT_TRUE(U::logIfFoundUnexpectedPermissions(NSArray::with({"publish_actions", "email"}), false));
    EXPECT_TRUE(log.contains("publish or manage permissions contains unexpected read permissions"));
    EXPECT_TRUE(U::logIfFoundUnexpectedPermissions(NSArray::with({"email", "manage_pages"}), true));
    EXPECT_TRUE(log.contains("read permissions contains unexpected publish or manage permissions"));
    EXPECT_FALSE(U::logIfFoundUnexpectedPermissions(NSArray::with({"email"}), true));
    EXPECT_FALSE(U::logIfFoundUnexpectedPermissions(NSArray::array(), false));
}

TEST_F(SessionUtilityTest, PermissionsAnswerInBothForms) {
    // The permissions response comes in two shapes. In the older shape the keys of the single data
    // object are all granted. In the list shape each entry has a permission and a status; a
    // permission reaches all only once even when repeated, and granted or declined only for those
    // two statuses, so x with status odd appears only in all. An empty data list or a missing data
    // key leaves all three lists empty.
    const struct {
        const char* json;
        std::vector<Value> all, granted, declined;
    } cases[] = {
        {R"({"data":[{"email":1,"user_photos":1}]})", {"email", "user_photos"}, {"email", "user_photos"}, {}},
        {R"({"data":[{"permission":"email","status":"declined"}]})", {"email"}, {}, {"email"}},
        {R"({"data":[{"permission":"email","status":"granted"},{"permission":"x","status":"odd"},)"
         R"({"permission":"p","status":"declined"},{"permission":"email","status":"granted"}]})",
         {"email", "x", "p"}, {"email"}, {"p"}},
        {R"({"data":[]})", {}, {}, {}},
        {R"({"other":1})", {}, {}, {}}};
    for (const auto& c : cases) {
        // Each case gets its own empty output arrays, which the call fills.
        auto all = NSArray::array(), granted = NSArray::array(), declined = NSArray::array();
        U::extractPermissionsFromResponse(Value::fromJSON(c.json).dictionary(), all, granted, declined);
        EXPECT_EQ(all->vector(), c.all) << c.json;
        EXPECT_EQ(granted->vector(), c.granted) << c.json;
        EXPECT_EQ(declined->vector(), c.declined) << c.json;
    }
}

// The constructor takes and discards any implicit events already recorded, so only() sees just
// what the test body logged. Each test also gets a fresh session.
class AuthLoggerTest : public FacebookTest {
protected:
    AuthLoggerTest() { FBAppEvents::takeRecordedImplicitEventsForTesting(); }
    FBAppEvents::ImplicitEventRecording recording_;
    std::shared_ptr<FBSession> session_ = std::make_shared<FBSession>();
    // Takes all recorded events and expects exactly one, with the given name and no value to sum,
    // then returns its parameters. On a wrong count it returns an empty dictionary so the caller's
    // lookups still run and fail visibly.
    static std::shared_ptr<NSDictionary> only(const std::string& eventName) {
        auto events = FBAppEvents::takeRecordedImplicitEventsForTesting();
        EXPECT_EQ(events.size(), 1u);
        if (events.size() != 1) return NSDictionary::dictionary();
        EXPECT_EQ(events[0].eventName, eventName);
        EXPECT_EQ(events[0].valueToSum, std::nullopt);
        return events[0].parameters;
    }
};

TEST_F(AuthLoggerTest, EventsCarryTheSevenParameters) {
    // The logger is bound to the fixture's session and given the id L1, which appears as
    // 0_auth_logger_id.
    auto logger = FBSessionAuthLogger::initWithSession(session_, "L1", std::nullopt);
    logger->logStartAuth();
    auto start = only("fb_mobile_login_start");
    const long long now = std::llround(NSDate::date().timeIntervalSince1970() * 1000);
    // Every event carries the seven numbered parameters. Unset ones are empty strings and extras
    // are the JSON of an empty object. The timestamp must equal the millisecond clock read just
    // after logging.
    EXPECT_TRUE(start->isEqual(*NSDictionary::with({{"0_auth_logger_id", "L1"}, {"1_timestamp_ms", now},
                                                    {"2_result", ""}, {"3_method", ""}, {"4_error_code", ""},
                                                    {"5_error_message", ""}, {"6_extras", "{}"}})))
        << start->description();

    // Starting a method records it, and later events carry it in 3_method until the method ends.
    logger->logStartAuthMethod("integrated_auth");
    EXPECT_EQ(only("fb_mobile_login_method_start")->objectForKey("3_method"), Value("integrated_auth"));
    // Extras are serialised to JSON into 6_extras of the next event only; here they ride on the
    // method-complete event.
    logger->addExtrasForNextEvent(NSDictionary::with({{"try", 1}}));
    logger->logEndAuthMethodWithResult("success", nullptr);
    auto end = only("fb_mobile_login_method_complete");
    EXPECT_EQ(end->objectForKey("2_result"), Value("success"));
    EXPECT_EQ(end->objectForKey("3_method"), Value("integrated_auth"));
    EXPECT_EQ(end->objectForKey("4_error_code"), Value(""));
    EXPECT_EQ(end->objectForKey("5_error_message"), Value(""));
    EXPECT_EQ(end->objectForKey("6_extras"), Value("{\"try\":1}"));
    // Ending the method clears both the stored method and the pending extras.
    EXPECT_EQ(logger->authMethod(), std::nullopt);
    EXPECT_EQ(logger->extras()->count(), 0u) << "extras ride on one event";

    // A logger without a live session sends nothing; a new one gets an id of its own.
    auto orphan = FBSessionAuthLogger::initWithSession(std::make_shared<FBSession>());
    // Without an explicit id, each logger generates one that is non-empty and differs from the
    // next logger's.
    EXPECT_FALSE(orphan->ID().empty());
    EXPECT_NE(orphan->ID(), FBSessionAuthLogger::initWithSession(session_)->ID());
    orphan->logStartAuth();
    // The orphan's start recorded nothing.
    EXPECT_TRUE(FBAppEvents::takeRecordedImplicitEventsForTesting().empty());
}

TEST_F(AuthLoggerTest, ErrorsFillCodeMessageAndExtras) {
    // An inner error from another domain, with an error_message in its user info. The logger
    // reports that error's code and message inside the extras.
    auto inner = NSError::errorWithDomain("com.apple.accounts", 7,
                                          NSDictionary::with({{"error_message", "remote_app_id does not match"}}));
    // For the SDK's own domain, the code is a string taken from the original-error-code entry when
    // present and from the error's own code otherwise. The message is the server's error_message,
    // or else the login-failed reason. Extras always carry the inner error code, which is "0"
    // without an inner error. A foreign domain gives the code as a number, an empty message and
    // empty extras.
    const struct {
        std::shared_ptr<NSError> error;
        Value code, message, extras;
    } cases[] = {
        // Own domain, no inner error.
        {NSError::errorWithDomain("com.facebook.sdk", 2,
                                  NSDictionary::with({{"com.facebook.sdk:ErrorLoginFailedReason", "com.facebook.sdk:UserLoginCancelled"}})),
         "2", "com.facebook.sdk:UserLoginCancelled", "{\"inner_error_code\":\"0\"}"},
        // Own domain with the server's code and message, and an inner error.
        {NSError::errorWithDomain("com.facebook.sdk", 2,
                                  NSDictionary::with({{"error_message", "bad"},
                                                      {"com.facebook.sdk:ErrorLoginFailedReason", "r"},
                                                      {"com.facebook.sdk:ErrorLoginFailedOriginalErrorCode", "190"},
                                                      {"com.facebook.sdk:ErrorInnerErrorKey", inner}})),
         "190", "bad", "{\"inner_error_message\":\"remote_app_id does not match\",\"inner_error_code\":\"7\"}"},
        // Another domain: the code as a number, nothing else.
        {NSError::errorWithDomain("NSURLErrorDomain", -1009, nullptr), -1009, "", "{}"},
    };
    auto logger = FBSessionAuthLogger::initWithSession(session_);
    for (const auto& c : cases) {
        logger->logEndAuthWithResult("error", c.error);
        auto params = only("fb_mobile_login_complete");
        EXPECT_EQ(params->objectForKey("2_result"), Value("error"));
        EXPECT_EQ(params->objectForKey("4_error_code"), c.code) << params->description();
        // Checks the value type as well, so the string "2" and the number -1009 cannot pass in
        // each other's form.
        EXPECT_EQ(params->objectForKey("4_error_code").type(), c.code.type());
        EXPECT_EQ(params->objectForKey("5_error_message"), c.message) << params->description();
        EXPECT_EQ(params->objectForKey("6_extras"), c.extras) << params->description();
    }
}

}  // namespace
