/*
 * Tests the access token data class: the string and callback URL factories, the dictionary it is
 * saved to and read back from, equality with its hash, and the printed description. The fixture
 * constructor sets the default app ID to "555", and any token built without its own app ID falls
 * back to it. The make helper fixes every field except permissions and user ID, so two tokens it
 * builds can differ only in those two.
 */
#include <string>

#include <gtest/gtest.h>

#include "Foundation/NSString.h"
#include "facebook/FBAccessTokenData.h"
#include "facebook_fixture.h"

namespace {

using vb::test::FacebookTest;

class AccessTokenTest : public FacebookTest {
protected:
    // Set before each test builds a token, so factories given no app ID pick up "555", as the
    // appID() checks expect.
    AccessTokenTest() { FBSettings::setDefaultAppID("555"); }
    // The token is always "T", with a fixed second list {"x"}, expiration 2e9 seconds and refresh
    // 1e9 seconds after the 1970 epoch, system-account login and app ID "1"; only permissions and
    // user ID vary.
    static std::shared_ptr<FBAccessTokenData> make(std::shared_ptr<NSArray> permissions,
                                                   std::optional<std::string> userID = std::nullopt) {
        return FBAccessTokenData::createTokenFromString("T", permissions, NSArray::with({"x"}),
                                                       NSDate::dateWithTimeIntervalSince1970(2e9),
                                                       FBSessionLoginTypeSystemAccount,
                                                       NSDate::dateWithTimeIntervalSince1970(1e9), NSDate(), "1", userID);
    }
};

// A missing token, an empty one and one made only of spaces and tabs are all refused with null,
// whatever the other arguments are.
TEST_F(AccessTokenTest, FactoryRefusesBlankTokensAndFillsDefaults) {
    for (const std::optional<std::string>& blank : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>(" \t ")})
        EXPECT_EQ(FBAccessTokenData::createTokenFromString(blank, nullptr, std::nullopt, FBSessionLoginTypeNone,
                                                           std::nullopt),
                  nullptr);
    // A line break is not a blank here, and the token keeps what surrounds it.
    auto token = FBAccessTokenData::createTokenFromString(" ab\n", nullptr, std::nullopt, FBSessionLoginTypeWebView,
                                                          std::nullopt);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->accessToken(), " ab\n");
    // Each field left out gets a default: expiration in the distant future, refresh date now,
    // permissions refresh in the distant past, app ID from the settings, and no user ID or
    // permissions.
    EXPECT_EQ(token->expirationDate(), NSDate::distantFuture());
    EXPECT_EQ(token->refreshDate(), NSDate::date());
    EXPECT_EQ(token->permissionsRefreshDate(), NSDate::distantPast());
    EXPECT_EQ(token->appID(), "555");
    EXPECT_EQ(token->userID(), std::nullopt);
    EXPECT_EQ(token->permissions(), nullptr);
    EXPECT_EQ(token->loginType(), FBSessionLoginTypeWebView);
}

TEST_F(AccessTokenTest, DictionaryRoundTripAndLegacyFlag) {
    auto token = make(NSArray::with({"email"}), "42");
    auto d = token->dictionary();
    // The dictionary holds all nine keys in this order, and reading it back gives a token equal to
    // the source.
    EXPECT_EQ(d->allKeys(), (std::vector<std::string>{FBTokenInformationTokenKey, FBTokenInformationExpirationDateKey,
                                                      FBTokenInformationLoginTypeLoginKey, FBTokenInformationRefreshDateKey,
                                                      FBTokenInformationPermissionsKey,
                                                      FBTokenInformationDeclinedPermissionsKey,
                                                      FBTokenInformationPermissionsRefreshDateKey,
                                                      FBTokenInformationAppIDKey, FBTokenInformationUserFBIDKey}));
    EXPECT_TRUE(FBAccessTokenData::createTokenFromDictionary(d)->isEqual(*token));
    // A null permission list writes no permissions key at all, rather than an empty list.
    EXPECT_FALSE(make(nullptr)->dictionary()->containsKey(FBTokenInformationPermissionsKey));
    // The three leading keys stop at the first one missing.
    EXPECT_EQ(FBAccessTokenData::initWithToken("", nullptr, nullptr, NSDate(), FBSessionLoginTypeNone, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt)->dictionary()->count(), 0u);
    // The empty token above counts as missing, so nothing is written; here the expiration is
    // missing, so only the token key appears even though a refresh date and app ID were given.
    EXPECT_EQ(FBAccessTokenData::initWithToken("T", nullptr, nullptr, std::nullopt, FBSessionLoginTypeNone, NSDate(),
                                               std::nullopt, "1", std::nullopt)->dictionary()->allKeys(),
              std::vector<std::string>{FBTokenInformationTokenKey});

    // With the legacy flag set, a stored login type of 0 is read as FBSessionLoginTypeFacebookApp
    // and 3 stays Safari; without the flag, 0 stays FBSessionLoginTypeNone.
    const struct {
        int loginType;
        bool legacy;
        FBSessionLoginType expected;
    } cases[] = {{0, true, FBSessionLoginTypeFacebookApp}, {3, true, FBSessionLoginTypeSafari},
                 {0, false, FBSessionLoginTypeNone}};
    for (const auto& c : cases) {
        // Only the leading keys and the flag are stored, so the refresh dates and app ID come from
        // the reader's defaults.
        auto old = NSDictionary::with({{FBTokenInformationTokenKey, "T"},
                                       {FBTokenInformationExpirationDateKey, NSDate()},
                                       {FBTokenInformationLoginTypeLoginKey, c.loginType},
                                       {FBTokenInformationIsFacebookLoginKey, c.legacy}});
        auto read = FBAccessTokenData::createTokenFromDictionary(old);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->loginType(), c.expected) << c.loginType << c.legacy;
        EXPECT_EQ(read->refreshDate(), NSDate::date());
        EXPECT_EQ(read->permissionsRefreshDate(), NSDate::distantPast());
        EXPECT_EQ(read->appID(), "555");
    }
}

TEST_F(AccessTokenTest, EqualityTakesPermissionsAsSetsAndHashAgrees) {
    auto a = make(NSArray::with({"email", "user_photos"}));
    // Order and repeats in the permission list are ignored, and a null list equals an empty one; a
    // user ID, a different permission set, another class or null makes tokens unequal.
    auto b = make(NSArray::with({"user_photos", "email", "email"}));
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_TRUE(make(nullptr)->isEqual(*make(NSArray::array())));
    EXPECT_TRUE(a->isEqual(*a->copy()));
    EXPECT_EQ(a->copy()->hash(), a->hash());
    EXPECT_FALSE(make(nullptr, "42")->isEqual(*make(nullptr)));
    EXPECT_FALSE(make(nullptr, "42")->isEqual(*make(nullptr, "43")));
    EXPECT_FALSE(a->isEqual(*make(NSArray::with({"email"}))));
    EXPECT_FALSE(a->isEqual(*NSDictionary::dictionary()));
    EXPECT_FALSE(a->isEqualToAccessTokenData(nullptr));
    // The hash is the 31 x h + field chain over every field, in unsigned 64-bit arithmetic.
    auto bare = FBAccessTokenData::initWithToken("T", nullptr, nullptr, std::nullopt, FBSessionLoginTypeSafari,
                                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // Nine fields start from 1 and only the token hash and a 3 in the sixth place are nonzero, so
    // the result is 31^9 + 31^8·hash("T") + 3·31^3, wrapping modulo 2^64.
    uint64_t h = 1;
    for (uint64_t field : {uint64_t(std::hash<std::string>()("T")), uint64_t(0), uint64_t(0), uint64_t(0),
                           uint64_t(0), uint64_t(3), uint64_t(0), uint64_t(0), uint64_t(0)})
        h = 31 * h + field;
    EXPECT_EQ(bare->hash(), h);
}

TEST_F(AccessTokenTest, TokenFromCallbackURL) {
    auto url = NSURL::URLWithString("fb555://authorize#access_token=X&expires_in=3600");
    auto token = FBAccessTokenData::createTokenFromFacebookURL(url, "555", std::nullopt);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->accessToken(), "X");
    EXPECT_EQ(token->loginType(), FBSessionLoginTypeFacebookApp);
    // expires_in of 3600 seconds gives an expiration one hour after now, and the login type is
    // FBSessionLoginTypeFacebookApp.
    EXPECT_EQ(token->expirationDate(), NSDate::date().dateByAddingTimeInterval(3600));
    EXPECT_EQ(token->refreshDate(), NSDate::date());
    EXPECT_EQ(token->appID(), "555");
    // Each row is refused: an app ID that does not match the scheme, a suffix the URL lacks, a
    // suffix nobody asked for, no access_token, and a scheme other than fb plus the app ID.
    const std::tuple<const char*, const char*, std::optional<std::string>> refused[] = {
        {"fb555://authorize#access_token=X", "556", std::nullopt},
        {"fb555://authorize#access_token=X", "555", "pro"},
        {"fb555pro://authorize#access_token=X", "555", std::nullopt},
        {"fb555://authorize#expires_in=3600", "555", std::nullopt},
        {"http://authorize#access_token=X", "555", std::nullopt}};
    for (const auto& [text, appID, suffix] : refused)
        EXPECT_EQ(FBAccessTokenData::createTokenFromFacebookURL(NSURL::URLWithString(text), appID, suffix), nullptr)
            << text << " " << appID;
    // With the matching suffix, a token carried in the query instead of the fragment is accepted
    // too.
    EXPECT_TRUE(FBAccessTokenData::createTokenFromFacebookURL(NSURL::URLWithString("fb555pro://authorize?access_token=X"),
                                                              "555", "pro"));
}

TEST_F(AccessTokenTest, DescriptionNeverShowsTheToken) {
    auto token = FBAccessTokenData::createTokenFromString("EAABsecret", nullptr, std::nullopt, FBSessionLoginTypeNone,
                                                          std::nullopt);
    // %@ formats through the description, which must show a marker in place of the token text.
    const std::string printed = NSString::stringWithFormat("%@", Value(token));
    EXPECT_EQ(printed.find("EAABsecret"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ACCESS_TOKEN_REMOVED"), std::string::npos) << printed;
}

}  // namespace
