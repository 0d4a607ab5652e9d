/*
 * Tests the FBUtility helpers and their companions FBSafeCollections, FBFetchedAppSettings and
 * FBDialogConfig: service URL building, query parsing and encoding, JSON coding, permission
 * checks, time and identity helpers, platform version tables, device and advertising queries,
 * bundle parameters, cookies, and the cached app settings. UtilityTest points the service
 * configuration at a plain-http local host and, in its destructor, resets the process-wide state
 * that the tests change. Several helpers cache their answers until FBUtility::resetForTesting is
 * called, so tests that change the simulated platform call it first. AppSettingsTest adds a
 * callback recorder and a canned server answer for the app settings flow.
 */
#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Accounts/Accounts.h"
#include "AdSupport/AdSupport.h"
#include "Foundation/NSCoder.h"
#include "Foundation/NSHTTPCookieStorage.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSProcessInfo.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITableView.h"
#include "facebook/FBDynamicFrameworkLoader.h"
#include "facebook/FBFetchedAppSettings.h"
#include "facebook/FBSafeCollections.h"
#include "facebook/FBUtility.h"
#include "facebook_fixture.h"
#include "runtime/library_paths.h"

namespace {

using vb::test::FacebookTest;

class UtilityTest : public FacebookTest {
protected:
    UtilityTest() {
        FBUtility::setServiceConfiguration({"http://graph.", "http://graph-video.", "http://api.", "http://m.",
                                            "127.0.0.1:8080"});
    }
    // Resets the simulated OS version, screen, pasteboards, ad and account stores, library paths,
    // framework loader and cookies, because these are process-wide and would otherwise leak into
    // the next test.
    ~UtilityTest() override {
        NSProcessInfo::processInfo()->setOperatingSystemVersion({8, 3, 0});
        UIScreen::mainScreen()->reset();
        UIPasteboard::resetAll();
        vb::AdSupportControl::reset();
        vb::AccountsControl::reset();
        vb::resetLibraryPaths();
        FBDynamicFrameworkLoader::resetForTesting();
        NSHTTPCookieStorage::sharedHTTPCookieStorage()->removeCookiesSinceDate(NSDate::distantPast());
    }
};

TEST_F(UtilityTest, ServiceURLs) {
    struct Row {
        std::optional<std::string> path, version, domainPart;
        const char* expected;
    };
    // A path that starts with "/v", one or more digits and a dot is treated as already versioned
    // and kept. Otherwise the default "/v2.1" is put in front, even of "/va.1", "/v2" or "/v.".
    // "me" has no slash, so it is joined straight on as "v2.1me". An empty version adds nothing. A
    // versioned path wins over an explicit version, and a domain part goes between the prefix and
    // the domain, as in "graph.beta.".
    const Row rows[] = {
        {"/v2.0/me", std::nullopt, std::nullopt, "http://graph.127.0.0.1:8080/v2.0/me"},
        {"/me", std::nullopt, std::nullopt, "http://graph.127.0.0.1:8080/v2.1/me"},
        {"/va.1/me", std::nullopt, std::nullopt, "http://graph.127.0.0.1:8080/v2.1/va.1/me"},
        {"/v2/me", std::nullopt, std::nullopt, "http://graph.127.0.0.1:8080/v2.1/v2/me"},
        {"/v12.34", std::nullopt, std::nullopt, "http://graph.127.0.0.1:8080/v12.34"},
        {"/v1.", std::nullopt, std::nullopt, "http://graph.127.0.0.1:8080/v1."},
        {"/v.", std::nullopt, std::nullopt, "http://graph.127.0.0.1:8080/v2.1/v."},
        {"me", std::nullopt, std::nullopt, "http://graph.127.0.0.1:8080/v2.1me"},
        {std::nullopt, std::nullopt, std::nullopt, "http://graph.127.0.0.1:8080/v2.1"},
        {"/me", "v9.9", std::nullopt, "http://graph.127.0.0.1:8080/v9.9/me"},
        {"/me", "", std::nullopt, "http://graph.127.0.0.1:8080/me"},
        {"/v2.0/me", "", std::nullopt, "http://graph.127.0.0.1:8080/v2.0/me"},
        {"/me", std::nullopt, "beta", "http://graph.beta.127.0.0.1:8080/v2.1/me"},
        {"/v2.0/me", "v2.2", "beta", "http://graph.beta.127.0.0.1:8080/v2.0/me"},
    };
    const std::string prefix = FBUtility::serviceConfiguration().graphURLPrefix;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path.value_or("(none)") + " " + r.version.value_or("(default)"));
        // The domain part is global state, so it is set on every row, with "" for none, and
        // cleared after the loop.
        FBSettings::setFacebookDomainPart(r.domainPart.value_or(""));
        EXPECT_EQ(FBUtility::buildFacebookUrlWithPre(prefix, r.path, r.version), r.expected);
    }
    FBSettings::setFacebookDomainPart("");
    // Platform compatibility swaps the default version for v1.0.
    FBSettings::enablePlatformCompatibility(true);
    EXPECT_EQ(FBUtility::buildFacebookUrlWithPre(prefix, "/me"), "http://graph.127.0.0.1:8080/v1.0/me");
    FBSettings::enablePlatformCompatibility(false);
    EXPECT_EQ(FBUtility::buildFacebookUrlWithPre(prefix), "http://graph.127.0.0.1:8080/v2.1");
    // The dialog base URL is the mobile-web prefix with the default version and "/dialog/" added.
    EXPECT_EQ(FBUtility::dialogBaseURL(), "http://m.127.0.0.1:8080/v2.1/dialog/");

    // The product speaks HTTPS only.
    FBUtility::resetForTesting();
    const FBServiceConfiguration product = FBUtility::serviceConfiguration();
    for (const std::string& p : {product.graphURLPrefix, product.graphVideoURLPrefix, product.apiURLPrefix,
                                 product.mobileWebURLPrefix})
        EXPECT_EQ(p.rfind("https://", 0), 0u) << p;

    // The scheme is "fb", then the app ID if any, then the suffix if any, then "://authorize".
    EXPECT_EQ(FBUtility::stringAppBaseUrlFromAppId("123", "lite"), "fb123lite://authorize");
    EXPECT_EQ(FBUtility::stringAppBaseUrlFromAppId("123", std::nullopt), "fb123://authorize");
    EXPECT_EQ(FBUtility::stringAppBaseUrlFromAppId(std::nullopt, std::nullopt), "fb://authorize");
}

TEST_F(UtilityTest, QueryParsing) {
    struct Row {
        const char* query;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // Pairs are split on the first '=', so "a=b=c" keeps "b=c" as the value. A key with no '='
    // gets "". Empty segments are skipped. For a repeated key the last value wins. '+' decodes to
    // a space. A key or value with a bad or incomplete escape keeps its whole raw text, including
    // any '+'.
    const Row rows[] = {
        {"a=1&&b&c=x%20y+z", {{"a", "1"}, {"b", ""}, {"c", "x y z"}}},
        {"a=1&a=2", {{"a", "2"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"=v&%41=%e2%82%ac", {{"", "v"}, {"A", "\xE2\x82\xAC"}}},
        // Broken escapes keep the raw text of that key or value.
        {"k=%zz&t=%4&u=%", {{"k", "%zz"}, {"t", "%4"}, {"u", "%"}}},
        {"cut=%E2%82&bad=%FF+x", {{"cut", "%E2%82"}, {"bad", "%FF+x"}}},
        {"", {}},
        {"&&&", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.query);
        const auto parsed = FBUtility::dictionaryByParsingURLQueryPart(r.query);
        std::vector<std::pair<std::string, std::string>> got;
        // The comparison is in order, so the parsed dictionary must keep the order in which keys
        // appear in the query.
        for (const auto& [key, value] : *parsed) got.emplace_back(key, value.stringValue());
        EXPECT_EQ(got, r.entries);
    }
}

TEST_F(UtilityTest, QueryRoundTripsAndSerialising) {
    const std::vector<std::string> values = {"a&b", "k=v", "1+1", "two words", "caf\xC3\xA9 \xE2\x98\x95",
                                             "it\xE2\x80\x99s", "%41", ":/?#[]@!$'()*,;\""};
    auto parameters = NSDictionary::dictionary();
    // The values cover delimiters, '+', spaces, multi-byte UTF-8 and a literal escape, so each
    // needs encoding to survive the round trip.
    for (size_t i = 0; i < values.size(); ++i) parameters->setObject(values[i], "k" + std::to_string(i));
    const std::string query = FBUtility::stringBySerializingQueryParameters(parameters);
    // After the first '=', the first space, '+', '=' or '&' must be the '&' that separates the
    // pairs, so the first value was encoded without leaving any of these raw.
    EXPECT_EQ(query.find_first_of(" +=&", query.find('=') + 1), query.find('&')) << query;
    const auto back = FBUtility::dictionaryByParsingURLQueryPart(query);
    EXPECT_TRUE(back->isEqual(*parameters)) << query;

    // Keys stay as they are; numbers and booleans are decimal text.
    const auto mixed = NSDictionary::with({{"q", "x y"}, {"n", 42}, {"t", true}, {"f", false}, {"r", 2.5},
                                           {"raw key", "v"}});
    // Values are percent-encoded but keys are not, so "raw key" keeps its space. true and false
    // become 1 and 0, and pairs follow insertion order.
    EXPECT_EQ(FBUtility::stringBySerializingQueryParameters(mixed), "q=x%20y&n=42&t=1&f=0&r=2.5&raw key=v");
    // Both a null and an empty dictionary serialise to the empty string.
    EXPECT_EQ(FBUtility::stringBySerializingQueryParameters(nullptr), "");
    EXPECT_EQ(FBUtility::stringBySerializingQueryParameters(NSDictionary::dictionary()), "");
}

TEST_F(UtilityTest, UrlEncodingEscapesEveryDelimiter) {
    // Every reserved delimiter, '%', the quote characters and the space are escaped with uppercase
    // hex, while letters, digits and "-._~" are kept.
    EXPECT_EQ(FBUtility::stringByURLEncodingString(":!*();@/&?#[]+$,='%\""),
              "%3A%21%2A%28%29%3B%40%2F%26%3F%23%5B%5D%2B%24%2C%3D%27%25%22");
    EXPECT_EQ(FBUtility::stringByURLEncodingString("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(FBUtility::stringByURLEncodingString("\xE2\x80\x99 x"), "%E2%80%99%20x");
    // Decoding turns '+' into a space but "%2B" into a literal '+'.
    EXPECT_EQ(FBUtility::stringByURLDecodingString("a+b%2Bc"), "a b+c");
}

TEST_F(UtilityTest, UrlQueryAndFragment) {
    const auto parsed = FBUtility::queryParamsDictionaryFromFBURL(
        NSURL::URLWithString("fb123://authorize/?a=1&b=2#b=3&access_token=T"));
    // The query and the fragment are merged, and a key found in both takes its fragment value, so
    // b is "3".
    EXPECT_EQ(Value(parsed).toJSON(), R"({"a":"1","b":"3","access_token":"T"})");
    // URLs with no query or fragment, or an empty fragment, give an empty dictionary rather than
    // null; only a null URL gives null.
    for (const char* bare : {"fb123://", "fb123:", "http://127.0.0.1", "fb123://authorize#"}) {
        SCOPED_TRACE(bare);
        const auto url = NSURL::URLWithString(bare);
        ASSERT_TRUE(url);
        const auto none = FBUtility::queryParamsDictionaryFromFBURL(url);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->count(), 0u);
    }
    EXPECT_EQ(FBUtility::queryParamsDictionaryFromFBURL(nullptr), nullptr);
}

TEST_F(UtilityTest, JsonCoding) {
    vb::LogCapture log;
    const Value decoded = FBUtility::simpleJSONDecode(std::string(R"({"a":[1,true,"x"],"b":null})"));
    ASSERT_TRUE(decoded.dictionary());
    EXPECT_EQ(FBUtility::simpleJSONEncode(decoded), R"({"a":[1,true,"x"],"b":null})");
    // A successful decode and encode log nothing.
    EXPECT_TRUE(log.lines().empty());

    // A bare scalar is refused, as the platform's parser does, without a developer error.
    for (const char* scalar : {"true", "3", "\"text\"", "null"}) {
        SCOPED_TRACE(scalar);
        std::shared_ptr<NSError> error;
        // A bare scalar gives nil and an NSPropertyListReadCorruptError, and nothing is logged.
        EXPECT_TRUE(FBUtility::simpleJSONDecode(std::string(scalar), &error).isNil());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
    }
    EXPECT_TRUE(log.lines().empty());

    // Broken text is nil with an error and a developer-errors line.
    for (const char* broken : {R"({"a":)", "{\"a\":1}}", "", "[1,", "{'a':1}"}) {
        SCOPED_TRACE(broken);
        log.clear();
        std::shared_ptr<NSError> error;
        EXPECT_TRUE(FBUtility::simpleJSONDecode(std::string(broken), &error).isNil());
        EXPECT_TRUE(error);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("FBSDKLog: "), std::string::npos);
        EXPECT_NE(log.lines()[0].find("could not be parsed as JSON"), std::string::npos);
    }
    // With no text at all the result is nil.
    EXPECT_TRUE(FBUtility::simpleJSONDecode(std::nullopt).isNil());

    // What JSON cannot hold is an error, not a stop.
    EXPECT_EQ(FBUtility::simpleJSONEncode(Value()), std::nullopt);
    std::shared_ptr<NSError> error;
    EXPECT_EQ(FBUtility::simpleJSONEncode("scalar", &error), std::nullopt);
    EXPECT_TRUE(error);
    EXPECT_EQ(FBUtility::simpleJSONEncode(NSArray::with({NSDate::date()})), std::nullopt);
}

TEST_F(UtilityTest, Permissions) {
    for (const char* p : {"publish_actions", "publish_stream", "manage_pages", "manage", "ads_management",
                          "create_event", "rsvp_event"})
        EXPECT_TRUE(FBUtility::isPublishPermission(p)) << p;
    // "xpublish" and "ads_read" are checked alongside the listed publish permissions; the empty
    // string is not a publish permission either.
    for (const char* p : {"user_photos", "public_profile", "email", "ads_read", "xpublish", ""})
        EXPECT_FALSE(FBUtility::isPublishPermission(p)) << p;
    // An empty list counts as all read permissions.
    EXPECT_TRUE(FBUtility::areAllPermissionsReadPermissions(NSArray::array()));
    EXPECT_TRUE(FBUtility::areAllPermissionsReadPermissions(NSArray::with({"email", "user_photos"})));
    EXPECT_FALSE(FBUtility::areAllPermissionsReadPermissions(NSArray::with({"email", "publish_actions"})));

    // addBasicInfoPermission changes the array it is given: "email" is appended only when it is
    // missing, so it never appears twice.
    const auto withEmail = NSArray::with({"email"});
    FBUtility::addBasicInfoPermission(withEmail);
    EXPECT_EQ(withEmail->count(), 1u);
    const auto withoutEmail = NSArray::with({"user_photos"});
    FBUtility::addBasicInfoPermission(withoutEmail);
    EXPECT_TRUE(withoutEmail->isEqual(*NSArray::with({"user_photos", "email"})));
}

TEST_F(UtilityTest, TimeAndIdentityHelpers) {
    // "0" means no expiry date for both parsers.
    EXPECT_EQ(FBUtility::expirationDateFromExpirationUnixTimeString("0"), std::nullopt);
    EXPECT_EQ(FBUtility::expirationDateFromExpirationUnixTimeString(std::nullopt), std::nullopt);
    // The Unix-time parser keeps the fractional seconds.
    EXPECT_EQ(FBUtility::expirationDateFromExpirationUnixTimeString("1500000000.5")->timeIntervalSince1970(), 1500000000.5);
    EXPECT_EQ(FBUtility::expirationDateFromExpirationTimeIntervalString("0"), std::nullopt);
    // The interval parser counts from now.
    EXPECT_EQ(FBUtility::expirationDateFromExpirationTimeIntervalString("3600")->timeIntervalSinceNow(), 3600);

    const uint64_t before = FBUtility::currentTimeInMilliseconds();
    // The simulated clock moves 1.2345 s, and milliseconds are rounded down, so the difference is
    // 1234.
    advance(1.2345);
    EXPECT_EQ(FBUtility::currentTimeInMilliseconds() - before, 1234u);

    // Both bounds are inclusive, so a result of exactly 10 or 20 also passes.
    for (int i = 0; i < 100; ++i) {
        const double r = FBUtility::randomTimeInterval(10, 20);
        EXPECT_GE(r, 10);
        EXPECT_LE(r, 20);
    }
    const std::string uuid = FBUtility::newUUIDString();
    // The UUID is uppercase hex with version 4 and a variant digit of 8, 9, A or B, and two calls
    // give different values.
    EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << uuid;
    EXPECT_NE(uuid, FBUtility::newUUIDString());

    // An ID can come from an "id" field, a string or a number, and always comes back as a string.
    EXPECT_EQ(FBUtility::stringFBIDFromObject(Value(NSDictionary::with({{"id", "77"}}))), "77");
    EXPECT_EQ(FBUtility::stringFBIDFromObject(Value("88")), "88");
    EXPECT_EQ(FBUtility::stringFBIDFromObject(99), "99");
    const auto list = NSArray::with({NSDictionary::with({{"id", 42}}), NSDictionary::with({{"id", "42"}, {"n", 2}})});
    // IDs are compared as strings, so the number 42 and the string "42" match. The second entry in
    // the list is returned, which shows the search does not stop at the first entry with a numeric
    // 42.
    EXPECT_EQ(FBUtility::graphObjectInArray(list, Value(NSDictionary::with({{"id", "42"}})))["n"], Value(2));
    EXPECT_TRUE(FBUtility::graphObjectInArray(list, Value(NSDictionary::with({{"id", "43"}}))).isNil());

    // The bundle identifier counts when it contains "com.facebook." with the dot after it, so
    // "com.facebookx" does not match, while the Safari check needs an exact match.
    EXPECT_TRUE(FBUtility::isFacebookBundleIdentifier("com.facebook.Facebook"));
    EXPECT_TRUE(FBUtility::isFacebookBundleIdentifier(".com.facebook.x"));
    EXPECT_FALSE(FBUtility::isFacebookBundleIdentifier("com.facebookx"));
    EXPECT_TRUE(FBUtility::isSafariBundleIdentifier("com.apple.mobilesafari"));
    EXPECT_FALSE(FBUtility::isSafariBundleIdentifier("com.apple.mobilesafari2"));
    // When no localized text is found for the key, the default text is returned.
    EXPECT_EQ(FBUtility::localizedStringForKey("FBE:X", "Default text"), "Default text");
}

TEST_F(UtilityTest, VersionTables) {
    struct Row {
        NSOperatingSystemVersion os;
        // Entry i is the expected isRunningOnOrAfter(i) for this OS version.
        std::vector<bool> running;  // indexes 0..4
    };
    const Row rows[] = {
        {{8, 3, 0}, {true, true, true, true, true}},
        {{7, 0, 0}, {true, true, true, false, false}},
        {{7, 0, 9}, {true, true, true, false, false}},
        {{6, 1, 5}, {true, true, false, false, false}},
        {{5, 9, 9}, {false, false, false, false, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.os.majorVersion << "." << r.os.minorVersion << "." << r.os.patchVersion);
        NSProcessInfo::processInfo()->setOperatingSystemVersion(r.os);
        // The OS version is read once and cached, so the cache is cleared before each row.
        FBUtility::resetForTesting();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(FBUtility::isRunningOnOrAfter(i), r.running[i]) << i;
        // Indexes outside 0..4 are always false.
        EXPECT_FALSE(FBUtility::isRunningOnOrAfter(5));
        EXPECT_FALSE(FBUtility::isRunningOnOrAfter(-1));
    }
    // Read once: a later change of the system is not seen.
    NSProcessInfo::processInfo()->setOperatingSystemVersion({9, 0, 0});
    EXPECT_FALSE(FBUtility::isRunningOnOrAfter(FBIOSVersion_6_0));

    FBUtility::resetForTesting();
    // With no linked UIKit version, every index is false.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(FBUtility::isUIKitLinkedOnOrAfter(i)) << "not linked";
    FBUtility::setLinkedUIKitVersionForTesting(2935);
    // With the linked version set, indexes 0 to 3 are reached and 4 is not.
    const bool linked[] = {true, true, true, true, false};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(FBUtility::isUIKitLinkedOnOrAfter(i), linked[i]) << i;
    EXPECT_FALSE(FBUtility::isUIKitLinkedOnOrAfter(5));
}

TEST_F(UtilityTest, DeviceChecks) {
    // Only a screen of scale 2.0 that offers display links is a retina display; the answer is kept.
    class_addSelector(UIScreen::objcClass(), "displayLinkWithTarget:selector:");
    for (double scale : {1.0, 2.0, 3.0}) {
        FBUtility::resetForTesting();
        UIScreen::mainScreen()->setScale(scale);
        EXPECT_EQ(FBUtility::isRetinaDisplay(), scale == 2.0) << scale;
        // Changing the scale after the first query does not change the cached answer.
        UIScreen::mainScreen()->setScale(scale == 2.0 ? 1.0 : 2.0);
        EXPECT_EQ(FBUtility::isRetinaDisplay(), scale == 2.0) << "read once";
    }

    EXPECT_TRUE(FBUtility::isMultitaskingSupported());
    UIDevice::currentDevice()->setMultitaskingSupported(false);
    EXPECT_FALSE(FBUtility::isMultitaskingSupported());
    UIDevice::currentDevice()->setMultitaskingSupported(true);

    // The account store is available only while the simulated accounts control reports an account
    // type.
    EXPECT_TRUE(FBUtility::isSystemAccountStoreAvailable());
    vb::AccountsControl::setFacebookAccountTypePresent(false);
    EXPECT_FALSE(FBUtility::isSystemAccountStoreAvailable());
}

TEST_F(UtilityTest, CenterViewOnTheMiddleRow) {
    const auto superview = UIView::initWithFrame(CGRectMake(0, 0, 320, 568));
    const auto table = UITableView::initWithFrame(CGRectMake(0, 100, 320, 460));
    table->setRowHeight(44);
    const auto view = UIView::initWithFrame(CGRectMake(0, 0, 20, 20));
    superview->addSubview(table);
    superview->addSubview(view);
    FBUtility::centerView(view, table);
    // 460 / 44 = 10 rows, half is 5: 5 * 44 + 22 in the table, 100 lower in the superview.
    EXPECT_EQ(view->center().x, 160);
    EXPECT_EQ(view->center().y, 342);
}

TEST_F(UtilityTest, AttributionAndAdvertising) {
    EXPECT_EQ(FBUtility::attributionID(), std::nullopt);
    // Reading the attribution ID must not create the named pasteboard as a side effect.
    EXPECT_EQ(UIPasteboard::pasteboardWithName("fb_app_attribution", false), nullptr) << "never created by reading";
    UIPasteboard::pasteboardWithName("fb_app_attribution", true)->setString("attr-1");
    EXPECT_EQ(FBUtility::attributionID(), "attr-1");

    // The device gives no identifier and tracking is off until told otherwise.
    EXPECT_EQ(FBUtility::advertiserID(), std::nullopt);
    EXPECT_EQ(FBUtility::advertisingTrackingStatus(), AdvertisingTrackingDisallowed);
    const auto identifier = NSUUID::UUID();
    vb::AdSupportControl::setAdvertisingIdentifier(identifier);
    vb::AdSupportControl::setAdvertisingTrackingEnabled(true);
    EXPECT_EQ(FBUtility::advertiserID(), identifier->UUIDString());
    EXPECT_EQ(FBUtility::advertisingTrackingStatus(), AdvertisingTrackingAllowed);
    // Restricted treatment forces tracking to disallowed even when the device allows it.
    FBSettings::setRestrictedTreatment(FBRestrictedTreatmentYES);
    EXPECT_EQ(FBUtility::advertisingTrackingStatus(), AdvertisingTrackingDisallowed);
    FBSettings::setRestrictedTreatment(FBRestrictedTreatmentNO);

    vb::test::TempDir dir;
    // Points AdSupport at a path in a fresh temporary directory and resets the loader, so the
    // framework is treated as unavailable. The status becomes unspecified, and no
    // advertiser_tracking_enabled key is added.
    vb::setLibraryPath("AdSupport", dir.file("libAdSupport.so"));
    FBDynamicFrameworkLoader::resetForTesting();
    EXPECT_EQ(FBUtility::advertiserID(), std::nullopt);
    EXPECT_EQ(FBUtility::advertisingTrackingStatus(), AdvertisingTrackingUnspecified);
    auto parameters = NSDictionary::dictionary();
    FBUtility::updateParametersWithEventUsageLimitsAndBundleInfo(parameters, true);
    EXPECT_FALSE(parameters->containsKey("advertiser_tracking_enabled"));
}

TEST_F(UtilityTest, BundleParametersAndUrlSchemes) {
    setInfo(NSDictionary::with(
        {{"CFBundleIdentifier", "com.velmorant.test"},
         {"CFBundleVersion", "42"},
         {"CFBundleShortVersionString", "1.2"},
         {"CFBundleURLTypes", NSArray::with({NSDictionary::with({{"CFBundleURLSchemes", NSArray::with({"fb123", "x"})}}),
                                             NSDictionary::with({{"CFBundleURLName", "none"}}),
                                             NSDictionary::with({{"CFBundleURLSchemes", NSArray::with({"y"})}})})}}));
    // The same configuration as the fixture, but with no port in the domain.
    FBUtility::setServiceConfiguration({"http://graph.", "http://graph-video.", "http://api.", "http://m.", "127.0.0.1"});
    vb::AdSupportControl::setAdvertisingTrackingEnabled(true);
    auto parameters = NSDictionary::dictionary();
    FBUtility::updateParametersWithEventUsageLimitsAndBundleInfo(parameters, true);
    // Tracking is on and the flag is passed as true, so both tracking keys are "1". url_schemes
    // collects the schemes of every URL type that has them, skipping the type without any, and is
    // stored as a JSON string.
    EXPECT_EQ(Value(parameters).toJSON(),
              R"({"advertiser_tracking_enabled":"1","application_tracking_enabled":"1","bundle_id":"com.velmorant.test",)"
              R"("url_schemes":"[\"fb123\",\"x\",\"y\"]","bundle_version":"42","bundle_short_version":"1.2"})");

    // With event and data usage limited and the flag passed as false, the advertiser key is left
    // out and application tracking is "0".
    FBSettings::setLimitEventAndDataUsage(true);
    auto limited = NSDictionary::dictionary();
    FBUtility::updateParametersWithEventUsageLimitsAndBundleInfo(limited, false);
    EXPECT_FALSE(limited->containsKey("advertiser_tracking_enabled"));
    EXPECT_EQ(limited->objectForKey("application_tracking_enabled"), Value("0"));

    EXPECT_TRUE(FBUtility::isRegisteredURLScheme("fb123"));
    EXPECT_TRUE(FBUtility::isRegisteredURLScheme("y"));
    // Schemes must match exactly; "fb12" is not a match for "fb123".
    EXPECT_FALSE(FBUtility::isRegisteredURLScheme("fb12"));
}

TEST_F(UtilityTest, DeletesOnlyTheDialogHostsCookies) {
    const auto storage = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    auto cookie = [](const char* name, const char* domain) {
        NSHTTPCookie::Properties p;
        p.name = name;
        p.value = "v";
        p.domain = domain;
        return NSHTTPCookie::cookieWithProperties(p);
    };
    // With these prefixes the mobile-web host is "m.example.test".
    FBUtility::setServiceConfiguration({"https://graph.", "https://graph-video.", "https://api.", "https://m.",
                                        "example.test"});
    storage->setCookie(cookie("session", "m.example.test"));
    storage->setCookie(cookie("other", "elsewhere.test"));
    // Only the cookie for the mobile-web host is removed; the cookie for the other domain stays.
    FBUtility::deleteFacebookCookies();
    ASSERT_EQ(storage->cookies().size(), 1u);
    EXPECT_EQ(storage->cookies()[0]->name(), "other");
}

TEST_F(UtilityTest, SafeCollectionsAnswerNilForTheWrongType) {
    const Value array(NSArray::with({NSDictionary::dictionary(), NSArray::array(), "s", 1, true, NSNull()}));
    const Value dictionary(NSDictionary::with({{"d", NSDictionary::dictionary()}, {"a", NSArray::array()}, {"s", "s"},
                                               {"n", 1}, {"b", false}, {"z", NSNull()}}));
    using S = FBSafeCollections;
    // Each typed getter returns the element only when its type matches; otherwise it returns nil.
    EXPECT_TRUE(S::dictionaryAtIndex(0, array));
    EXPECT_TRUE(S::arrayAtIndex(1, array));
    EXPECT_EQ(S::stringAtIndex(2, array), "s");
    EXPECT_EQ(S::numberAtIndex(3, array)->intValue(), 1);
    // A boolean counts as a number, but a null does not.
    EXPECT_TRUE(S::numberAtIndex(4, array)->boolValue()) << "a boolean is a number";
    EXPECT_FALSE(S::dictionaryAtIndex(1, array));
    EXPECT_FALSE(S::arrayAtIndex(0, array));
    EXPECT_FALSE(S::stringAtIndex(3, array));
    EXPECT_FALSE(S::numberAtIndex(2, array));
    EXPECT_FALSE(S::numberAtIndex(5, array)) << "null is no number";
    // An index equal to the count is out of range and gives nil.
    EXPECT_FALSE(S::dictionaryAtIndex(6, array)) << "index equal to the count";
    // An index lookup on a dictionary gives nil, and so does a lookup on a non-container or a nil
    // value.
    EXPECT_FALSE(S::dictionaryAtIndex(0, dictionary)) << "a dictionary is no array";
    EXPECT_FALSE(S::stringAtIndex(0, Value("s")));
    EXPECT_FALSE(S::stringAtIndex(0, Value()));

    EXPECT_TRUE(S::dictionaryForKey("d", dictionary));
    EXPECT_TRUE(S::arrayForKey("a", dictionary));
    EXPECT_EQ(S::stringForKey("s", dictionary), "s");
    EXPECT_EQ(S::numberForKey("n", dictionary)->intValue(), 1);
    EXPECT_FALSE(S::numberForKey("b", dictionary)->boolValue());
    EXPECT_FALSE(S::dictionaryForKey("a", dictionary));
    EXPECT_FALSE(S::arrayForKey("d", dictionary));
    EXPECT_FALSE(S::stringForKey("n", dictionary));
    EXPECT_FALSE(S::numberForKey("s", dictionary));
    EXPECT_FALSE(S::stringForKey("missing", dictionary));
    // A key lookup on an array gives nil.
    EXPECT_FALSE(S::stringForKey("s", array)) << "an array is no dictionary";
    // objectOfKind with the Null type returns the stored null rather than nil.
    EXPECT_TRUE(S::objectOfKind(Value::Type::Null, "z", dictionary).isNull());
}

class AppSettingsTest : public UtilityTest {
protected:
    using Settings = std::shared_ptr<FBFetchedAppSettings>;
    struct Answer {
        int calls = 0;
        Settings settings;
        std::shared_ptr<NSError> error;
    };
    // The callback captures answer by reference, so answer must outlive every call of the
    // callback.
    FBUtility::FBFetchAppSettingsCallback recorder(Answer& answer) {
        return [&answer](const Settings& s, const std::shared_ptr<NSError>& e) {
            ++answer.calls;
            answer.settings = s;
            answer.error = e;
        };
    }
    // The dialog configs include an entry with no name and one that is not a dictionary, to test
    // skipping, and two "share" entries, to test which one wins.
    static Value serverAnswer() {
        return Value::fromJSON(R"({"name":"Vindlebarr","supports_attribution":true,"supports_implicit_sdk_logging":1,
            "gdpv4_nux_content":"Hi","ios_dialog_configs":{"data":[
              {"name":"share","url":"fbapi20130214://dialog/share","versions":[20130214,20140116]},
              {"name":"like","url":"fb://like"}, {"url":"fb://nameless"}, "not a dictionary",
              {"name":"share","url":"fbapi20140410://dialog/share"}]}})");
    }
};

TEST_F(AppSettingsTest, ASuccessfulFetchFillsTheCacheUntilItIsStale) {
    Answer answer;
    // With nothing fetched yet, callTheFetchAppSettingsCallback does not call the callback at all.
    FBUtility::callTheFetchAppSettingsCallback(recorder(answer));
    EXPECT_EQ(answer.calls, 0) << "nothing cached, nothing answered";
    EXPECT_FALSE(FBUtility::isFetchedFBAppSettingsStale()) << "never fetched is never stale";

    // A successful completion stores the settings and passes the same object to the callback.
    FBUtility::fetchAppSettingsDidComplete("123", serverAnswer(), nullptr, recorder(answer));
    ASSERT_EQ(answer.calls, 1);
    ASSERT_TRUE(answer.settings);
    EXPECT_FALSE(answer.error);
    const Settings s = FBUtility::fetchedAppSettings();
    EXPECT_EQ(s, answer.settings);
    EXPECT_EQ(s->appID(), "123");
    EXPECT_EQ(s->serverAppName(), "Vindlebarr");
    EXPECT_TRUE(s->supportsAttribution());
    EXPECT_TRUE(s->supportsImplicitSdkLogging());
    // A login-tooltip key that is absent reads as false.
    EXPECT_FALSE(s->enableLoginTooltip()) << "absent means NO";
    EXPECT_EQ(s->loginTooltipContent(), "Hi");
    // Two configs remain: the nameless entry and the non-dictionary entry are dropped, and the two
    // "share" entries collapse into one.
    ASSERT_EQ(s->dialogConfigs().size(), 2u);
    const auto share = s->dialogConfigs().at("share");
    EXPECT_EQ(share->URL()->absoluteString(), "fbapi20140410://dialog/share") << "a later config of a name wins";
    // A config with no versions has a null versions value, not an empty array.
    EXPECT_EQ(s->dialogConfigs().at("like")->versions(), nullptr);

    // The settings are still fresh at exactly 3600 s and stale one second later.
    advance(3600);
    EXPECT_FALSE(FBUtility::isFetchedFBAppSettingsStale());
    advance(1);
    EXPECT_TRUE(FBUtility::isFetchedFBAppSettingsStale());

    // An answer that is not a dictionary changes nothing.
    FBUtility::fetchAppSettingsDidComplete("123", Value(NSArray::array()), nullptr, nullptr);
    EXPECT_EQ(FBUtility::fetchedAppSettings(), s);
    EXPECT_TRUE(FBUtility::isFetchedFBAppSettingsStale());
}

TEST_F(AppSettingsTest, FailuresKeepEarlierSettingsOrAreRemembered) {
    FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorInformational});
    vb::LogCapture log;
    const auto failure = NSError::errorWithDomain("NSURLErrorDomain", -1009);

    // Before any success the error is kept and answered from then on.
    Answer first;
    // A failure before any success is stored, and callTheFetchAppSettingsCallback later reports
    // it. No fetch date is recorded, so the settings never read as stale.
    FBUtility::fetchAppSettingsDidComplete("123", Value(), failure, recorder(first));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.error, failure);
    EXPECT_FALSE(first.settings);
    Answer later;
    FBUtility::callTheFetchAppSettingsCallback(recorder(later));
    EXPECT_EQ(later.error, failure);
    EXPECT_FALSE(FBUtility::isFetchedFBAppSettingsStale());

    // A success replaces the error; a failed refresh after it keeps the settings and their date.
    FBUtility::fetchAppSettingsDidComplete("123", serverAnswer(), nullptr, nullptr);
    const auto settings = FBUtility::fetchedAppSettings();
    advance(4000);
    Answer refresh;
    // After a success, a failed refresh gives the callback the old settings with no error and
    // keeps their fetch date. 4000 s is past the 3600 s limit, so the settings stay stale and the
    // next call fetches again.
    FBUtility::fetchAppSettingsDidComplete("123", Value(), failure, recorder(refresh));
    EXPECT_EQ(refresh.settings, settings);
    EXPECT_FALSE(refresh.error);
    EXPECT_TRUE(FBUtility::isFetchedFBAppSettingsStale()) << "the next call fetches again";
    // The refresh failure is logged only because informational logging is turned on.
    EXPECT_TRUE(log.contains("FBSDKLog: fetchAppSettings refresh failed with"));
}

TEST_F(AppSettingsTest, DialogConfigsAndTheirArchives) {
    // A missing app ID becomes the empty string, and init takes the default app ID from
    // FBSettings.
    EXPECT_EQ(FBFetchedAppSettings::initWithAppID(std::nullopt)->appID(), "");
    FBSettings::setDefaultAppID("777");
    EXPECT_EQ(FBFetchedAppSettings::init()->appID(), "777");

    // A name that is not a string rejects the whole dictionary; a null dictionary is rejected too.
    EXPECT_EQ(FBDialogConfig::dialogConfigWithDictionary(NSDictionary::with({{"name", 5}})), nullptr);
    EXPECT_EQ(FBDialogConfig::dialogConfigWithDictionary(nullptr), nullptr);
    // A url or versions value of the wrong type is left null instead of rejecting the config.
    const auto loose = FBDialogConfig::dialogConfigWithDictionary(
        NSDictionary::with({{"name", "n"}, {"url", 5}, {"versions", "1,2"}}));
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->URL(), nullptr);
    EXPECT_EQ(loose->versions(), nullptr);

    const auto config = FBDialogConfig::dialogConfigWithDictionary(NSDictionary::with(
        {{"name", "share"}, {"url", "fbapi20140410://dialog/share"}, {"versions", NSArray::with({20140410})}}));
    // A full round trip through the keyed archiver and unarchiver keeps the name, URL and
    // versions.
    auto archiver = NSKeyedArchiver::archiver();
    config->encodeWithCoder(*archiver);
    const auto data = archiver->encodedData();
    ASSERT_TRUE(data);
    const auto reader = NSKeyedUnarchiver::unarchiverWithData(*data);
    ASSERT_TRUE(reader);
    const auto back = FBDialogConfig::initWithCoder(*reader);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name(), "share");
    EXPECT_EQ(back->URL()->absoluteString(), "fbapi20140410://dialog/share");
    EXPECT_TRUE(back->versions()->isEqual(*NSArray::with({20140410})));

    // Only version 1 decodes.
    for (Value version : {Value(2), Value(0), Value("1"), Value()}) {
        // Encodes the config, then overwrites its "version" key and decodes straight from the
        // archiver; any value other than 1 makes initWithCoder return null.
        auto other = NSKeyedArchiver::archiver();
        config->encodeWithCoder(*other);
        other->encodeObject(version, "version");
        EXPECT_EQ(FBDialogConfig::initWithCoder(*other), nullptr) << version.description();
    }
}

}  // namespace
