/*
 * Checks the pure parsers behind the two sign-in flows, plus the user-check answer and the logged
 * form of addresses, each as a table of inputs run through one call. A photo site callback needs
 * the app scheme with host auth, and it needs both oauth_token and oauth_verifier non-empty, in
 * any order. An Instagram redirect needs host auth_ins and a token in the fragment, and its state
 * must equal the one the caller expects.
 */
#include <gtest/gtest.h>

#include "sharing/SignInCallbacks.h"

namespace {

// The EXPECT_TRUE reports which literal failed to parse.
std::shared_ptr<NSURL> url(const std::string& text) {
    auto u = NSURL::URLWithString(text);
    EXPECT_TRUE(u) << text;
    return u;
}

TEST(SignInCallbacks, PhotoSiteCallback) {
    const struct {
        const char* url;
        bool isCallback;
        std::optional<std::string> token, verifier;
    } cases[] = {
        {"ridezadevazevavav://auth?oauth_token=RT&oauth_verifier=V", true, "RT", "V"},
        {"ridezadevazevavav://auth?oauth_verifier=V&x=1&oauth_token=R%2BT", true, "R%2BT", "V"},
        {"ridezadevazevavav://auth?oauth_token=RT", true, std::nullopt, std::nullopt},
        {"ridezadevazevavav://auth?oauth_token=&oauth_verifier=V", true, std::nullopt, std::nullopt},
        {"ridezadevazevavav://auth", true, std::nullopt, std::nullopt},
        {"ridezadevazevavav://auth_ins?oauth_token=RT&oauth_verifier=V", false, std::nullopt, std::nullopt},
        {"https://auth?oauth_token=RT&oauth_verifier=V", false, std::nullopt, std::nullopt},
    };
    // The rows split the two questions: a bare auth address or one missing its verifier is still a
    // callback, yet yields no value; an auth_ins host or an https scheme is not a callback at all.
    for (const auto& c : cases) {
        auto u = url(c.url);
        EXPECT_EQ(sharing::isFlickrCallback(*u), c.isCallback) << c.url;
        const auto cb = sharing::flickrCallback(*u);
        EXPECT_EQ(cb.has_value(), c.token.has_value()) << c.url;
        // The token is compared still percent-encoded, so R%2BT must come back as written and not
        // decoded.
        if (cb && c.token) {
            EXPECT_EQ(cb->token, *c.token);
            EXPECT_EQ(cb->verifier, *c.verifier);
        }
    }
}

TEST(SignInCallbacks, PhotoSharingRedirect) {
    using R = sharing::InstagramRedirect;
    const struct {
        const char* url;
        R::Kind kind;
        const char* token;
    } cases[] = {
        {"ridezadevazevavav://auth_ins#access_token=abc&x=1&state=S1", R::Token, "abc"},
        {"ridezadevazevavav://auth_ins#state=S1&access_token=abc", R::Token, "abc"},
        {"ridezadevazevavav://auth_ins#access_token=&x&state=S1", R::EmptyToken, ""},
        {"ridezadevazevavav://auth_ins#error=access_denied", R::Denied, ""},
        {"ridezadevazevavav://auth_ins#xaccess_token=abc&state=S1", R::Denied, ""},
        {"ridezadevazevavav://auth_ins#access_token=abc&state=S2", R::WrongState, ""},
        {"ridezadevazevavav://auth_ins#access_token=abc", R::WrongState, ""},
        {"ridezadevazevavav://auth_ins?access_token=abc&state=S1", R::Denied, ""},  // the token travels in the fragment
        {"ridezadevazevavav://auth#access_token=abc&state=S1", R::NotRedirect, ""},
        {"https://evil.example#access_token=abc&state=S1", R::NotRedirect, ""},
    };
    // The kind is chosen in order: a wrong scheme or host gives NotRedirect; with no exact
    // access_token key in the fragment the result is Denied, so a prefixed key or a query-only
    // token also gives Denied; a present but empty token gives EmptyToken; a missing or different
    // state gives WrongState. A token is returned only with Token.
    for (const auto& c : cases) {
        const auto r = sharing::instagramRedirect(*url(c.url), "S1");
        EXPECT_EQ(r.kind, c.kind) << c.url;
        EXPECT_EQ(r.token, c.token) << c.url;
    }
    // A sign-in that has no state (none running) accepts nothing.
    EXPECT_EQ(sharing::instagramRedirect(*url("ridezadevazevavav://auth_ins#access_token=abc&state="), "").kind, R::WrongState);
}

TEST(SignInCallbacks, UserCheckAnswers) {
    const struct {
        const char* body;
        bool hasData;
    } cases[] = {{"{\"data\":{}}", true},        {"{\"data\":null}", true}, {"{\"meta\":1}", false},
                 {"[{\"data\":1}]", false},     {"not json", false},        {"", false},
                 {"{\"data\":{\"id\":\"1\"", false}};
    // True only for a whole JSON object with a top-level data key, even when its value is null; an
    // array, other keys, a truncated object, empty input and non-JSON all give false.
    for (const auto& c : cases) {
        const std::string body = c.body;
        EXPECT_EQ(sharing::userCheckAnswerHasData(*NSData::dataWithBytes(body.data(), body.size())), c.hasData) << c.body;
    }
}

// The logged form drops user info, the query and the fragment, keeps the scheme, host, port and
// path, and cuts text that is not a URL at its first ? or #.
TEST(SignInCallbacks, AddressesForTheLogKeepNoQueryOrFragment) {
    EXPECT_EQ(sharing::addressForLog("ridezadevazevavav://auth?oauth_token=RT&oauth_verifier=V"), "ridezadevazevavav://auth");
    EXPECT_EQ(sharing::addressForLog("https://u:p@i.example:8443/a/b?c=1#access_token=T"), "https://i.example:8443/a/b");
    EXPECT_EQ(sharing::addressForLog("not a url at all?token=T#x"), "not a url at all");
    // An escaped "?" or "#" in the path stays escaped, so nothing after it reads as a query or fragment.
    EXPECT_EQ(sharing::addressForLog("https://i.example/a%3Fb%23c?t=T"), "https://i.example/a%3Fb%23c");
    // Whatever escapes the input holds, the result has no raw ? or #.
    EXPECT_EQ(sharing::addressForLog("e%230y%CCC20").find_first_of("?#"), std::string::npos);
}

}  // namespace
