// Request signing and the small helpers beside it, against values worked out independently.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "Foundation/NSString.h"
#include "flickrapi/FLFlickrAPIContext.h"

namespace {

// A fixed key and secret keep every digest and golden signature below reproducible, and the key
// appears verbatim in the expected legacy queries and login URL.
constexpr const char* kKey = "5e3e657baf3a60530a93d332e25db3ff";
constexpr const char* kSecret = "0d377db607b89696";

// Pins the nonce and the clock so signing is deterministic; each call builds a new context, so
// settings made in one test never reach another.
std::shared_ptr<FLFlickrAPIContext> fixedContext() {
    auto context = FLFlickrAPIContext::initWithAPIKey(kKey, kSecret);
    context->setNonceSource([] { return std::string("A1B2C3D4"); });
    context->setClockSource([] { return 1400000000.75; });  // truncated, never rounded
    return context;
}

TEST(Digests, KnownValues) {
    EXPECT_EQ(FLMD5HexOfString(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FLMD5HexOfString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    auto sha = FLSHA1OfData(*NSData::dataWithBytes("abc", 3));
    ASSERT_EQ(sha->length(), 20u);
    std::string hexText;
    // Each of the 20 digest bytes becomes two lowercase hex digits, giving 40 characters to
    // compare.
    for (size_t i = 0; i < 20; ++i) hexText += NSString::stringWithFormat("%02x", static_cast<int>(sha->bytes()[i]));
    EXPECT_EQ(hexText, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digests, HMACSHA1Base64) {
    struct Case { std::string key, message, expected; };
    // The 80-byte key is longer than the 64-byte SHA-1 block, which HMAC hashes before use; the
    // last row has an empty key and an empty message.
    const Case cases[] = {
        {"key", "The quick brown fox jumps over the lazy dog", "3nybhbi3iqa8ino29wqQcBydtNk="},
        {"Jefe", "what do ya want for nothing?", "7/zfauXrL6LSdBbV8YTfnCWafHk="},
        {std::string(80, 'a'), "Test Using Larger Than Block-Size Key - Hash Key First", "HBynNjyyzO2Ya7kJyrGVfmU8Bzs="},
        {"", "", "+9sdGxiqbAgyS31ktx+3Y3BpDh0="},
    };
    for (const Case& c : cases) EXPECT_EQ(FLHMACSHA1Base64(c.key, c.message), c.expected) << c.key;

    // Keys around the 64-byte block edge agree with OpenSSL's HMAC.
    for (size_t n : {0, 1, 63, 64, 65, 200}) {
        std::string key(n, '\0'), message = "edge " + std::to_string(n);
        // i * 37 + 11 wraps into char, so the key bytes vary and include values above 127 as well
        // as zero.
        for (size_t i = 0; i < n; ++i) key[i] = static_cast<char>(i * 37 + 11);
        unsigned char mac[20];
        unsigned int len = 0;
        HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), mac, &len);
        // 20 MAC bytes encode to 28 Base64 characters plus the NUL written by EVP_EncodeBlock,
        // which fits in 32.
        unsigned char text[32] = {};
        EVP_EncodeBlock(text, mac, static_cast<int>(len));
        EXPECT_EQ(FLHMACSHA1Base64(key, message), reinterpret_cast<char*>(text)) << n;
    }
}

// Expects 36 characters with hyphens at 8, 13, 18 and 23 and uppercase hex digits everywhere else;
// two calls must differ.
TEST(Helpers, UUIDShape) {
    std::string a = FLNewUUIDString(), b = FLNewUUIDString();
    ASSERT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    for (size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(a[i], '-');
        else EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F')) << a;
    }
}

TEST(Helpers, OAuthEscapingKeepsOnlyLettersDigitsAndThreeMarks) {
    // Each ASCII code from 1 to 127 is tried alone: letters, digits, '.', '_' and '-' pass
    // through, and everything else becomes %XX in uppercase hex, so a space gives "%20".
    for (int c = 1; c < 128; ++c) {
        std::string in(1, static_cast<char>(c));
        std::string out = FLPercentEscapeString(in, kFLOAuthEscapeCharacters);
        bool kept = std::isalnum(c) || c == '.' || c == '_' || c == '-';
        EXPECT_EQ(out, kept ? in : NSString::stringWithFormat("%%%02X", c)) << c;
    }
    // Non-ASCII text is escaped byte by byte over its UTF-8 form, giving two escapes for this one
    // letter.
    EXPECT_EQ(FLPercentEscapeString("é", kFLOAuthEscapeCharacters), "%C3%A9");
    // A space is escaped even though only '&' is listed, so the listed characters do not define
    // the full escaped set.
    EXPECT_EQ(FLPercentEscapeString("a b&c", "&"), "a%20b%26c");
}

TEST(Helpers, ParseQueryString) {
    // Empty input, a pair without '=' and a pair with two '=' each reject the whole string.
    EXPECT_EQ(FLParseQueryString(""), nullptr);
    EXPECT_EQ(FLParseQueryString("a=1&b"), nullptr);
    EXPECT_EQ(FLParseQueryString("a=b=c"), nullptr);
    // A repeated key keeps a single entry holding the last value.
    auto twice = FLParseQueryString("a=1&a=2");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->count(), 1u);
    EXPECT_EQ((*twice)["a"].description(), "2");
    auto tokens = FLParseQueryString("oauth_token=T&oauth_token_secret=S");
    ASSERT_TRUE(tokens);
    EXPECT_EQ((*tokens)["oauth_token"].description(), "T");
    EXPECT_EQ((*tokens)["oauth_token_secret"].description(), "S");
    EXPECT_EQ((*FLParseQueryString("x=a%20b"))["x"].description(), "a%20b");  // never decoded
}

// Golden OAuth signatures: each row gives the request, and the signature the service expects.
TEST(OAuthSigning, GoldenSignatures) {
    // An unset token or secret is std::nullopt, and arguments are listed as key, value pairs.
    struct Case {
        const char* name;
        const char* method;
        const char* base;
        std::optional<std::string> token, secret;
        std::vector<std::pair<std::string, std::string>> arguments;
        const char* signature;
    };
    const Case cases[] = {
        {"V1", "GET", "https://api.example.test/services/oauth/request_token", std::nullopt, std::nullopt,
         {{"oauth_callback", "ridezadevazevavav://auth"}}, "TO1M/vAvdVfOo7c9arxaWib0eQA="},
        {"V1b", "GET", "http://127.0.0.1:8080/services/oauth/request_token", std::nullopt, std::nullopt,
         {{"oauth_callback", "ridezadevazevavav://auth"}}, "FNbEoKTWmwqhMmZaKzcul4sNKdU="},
        {"V2", "POST", "https://api.example.test/services/rest/", "72157600000000001-0123456789abcdef", "fedcba9876543210",
         {{"method", "flickr.photos.setMeta"}, {"photo_id", "12345"}, {"title", "Zavi ziv Iva"},
          {"description", "Uploaded from my iPhone/iPod Touch"}},
         "M0fHFjx9UXYVU1x1WAIoVWTXvNk="},
        {"V3", "GET", "https://api.example.test/services/oauth/access_token", "CTXTOKEN", "reqsecret",
         {{"oauth_token", "REQTOKEN-1"}, {"oauth_verifier", "v~1 2"}}, "1MJVyLq5QeyB3YS4tQn/OENENym="},
        {"V4", "POST", "https://up.example.test/services/upload/", "72157600000000001-0123456789abcdef", "fedcba9876543210",
         {{"is_public", "1"}}, "jcVyglmHmmmTCrpqLcNIuuPSMBA="},
    };
    for (const Case& c : cases) {
        // A new context for every row keeps one row's token and secret out of the next.
        auto context = fixedContext();
        context->setOAuthToken(c.token);
        context->setOAuthTokenSecret(c.secret);
        auto arguments = NSDictionary::dictionary();
        // setObject takes the value first and the key second.
        for (const auto& [k, v] : c.arguments) arguments->setObject(v, k);
        auto signed_ = context->signedOAuthHTTPQueryArguments(arguments.get(), *NSURL::URLWithString(c.base), c.method);
        EXPECT_EQ((*signed_)["oauth_signature"].description(), c.signature) << c.name;
        EXPECT_EQ((*signed_)["oauth_nonce"].description(), "A1B2C3D4");
        // The clock reads 1400000000.75, and the timestamp keeps only its whole seconds.
        EXPECT_EQ((*signed_)["oauth_timestamp"].description(), "1400000000");
        EXPECT_EQ((*signed_)["oauth_consumer_key"].description(), kKey);
        EXPECT_EQ((*signed_)["oauth_version"].description(), "1.0");
        EXPECT_EQ((*signed_)["oauth_signature_method"].description(), "HMAC-SHA1");
        // Signing returns a new dictionary holding the oauth_ entries, so the count of the
        // passed-in dictionary stays unchanged.
        EXPECT_EQ(arguments->count(), c.arguments.size()) << "the caller's arguments are left alone";
    }
    // The caller's token wins over the context's (V3), and no token is added without one (V1).
    auto context = fixedContext();
    context->setOAuthToken("CTXTOKEN");
    auto v3 = context->signedOAuthHTTPQueryArguments(NSDictionary::with({{"oauth_token", "REQTOKEN-1"}}).get(),
                                                     *NSURL::URLWithString("https://x.test/"), "GET");
    EXPECT_EQ((*v3)["oauth_token"].description(), "REQTOKEN-1");
    // A null arguments dictionary is accepted, and with no token set anywhere, no oauth_token
    // entry is added.
    auto v1 = fixedContext()->signedOAuthHTTPQueryArguments(nullptr, *NSURL::URLWithString("https://x.test/"), "GET");
    EXPECT_FALSE(v1->containsKey("oauth_token"));
}

// The query carries the callback plus the six oauth_ entries checked above, seven in all. Because
// parsing never decodes, the values still show their escapes: '/' as %2F, '=' as %3D and ':' as
// %3A.
TEST(OAuthSigning, SignedURLCarriesEveryEntryEscaped) {
    auto context = fixedContext();
    auto url = context->oauthURLFromBaseURL(*NSURL::URLWithString("https://api.example.test/services/oauth/request_token"),
                                            "GET", NSDictionary::with({{"oauth_callback", "ridezadevazevavav://auth"}}).get());
    ASSERT_TRUE(url);
    std::string text = url->absoluteString();
    EXPECT_EQ(text.rfind("https://api.example.test/services/oauth/request_token?", 0), 0u);
    auto query = FLParseQueryString(url->query());
    ASSERT_TRUE(query);
    EXPECT_EQ(query->count(), 7u);
    EXPECT_EQ((*query)["oauth_signature"].description(), "TO1M%2FvAvdVfOo7c9arxaWib0eQA%3D");
    EXPECT_EQ((*query)["oauth_callback"].description(), "ridezadevazevavav%3A%2F%2Fauth");
}

TEST(LegacySigning, SignatureQueryAndLoginURL) {
    auto context = fixedContext();
    auto arguments = NSDictionary::with({{"name", "a b&c"}, {"method", "flickr.test.echo"}});
    // The entries appear in key order (api_key, method, name) with api_sig last, and values are
    // escaped only in the joined query.
    EXPECT_EQ(context->signedQueryFromArguments(arguments.get()),
              "api_key=5e3e657baf3a60530a93d332e25db3ff&method=flickr.test.echo&name=a%20b%26c"
              "&api_sig=2d77ce624a0b2469bdbf2c6ad2fd9c12");
    // The components keep raw values, so "a b&c" appears unescaped at index 2, and api_sig comes
    // last.
    auto bare = context->signedArgumentComponentsFromArguments(arguments.get(), false);
    ASSERT_EQ(bare.size(), 4u);
    EXPECT_EQ(bare[2], (std::pair<std::string, std::string>{"name", "a b&c"}));
    EXPECT_EQ(bare[3].first, "api_sig");

    context->setAuthEndpoint("https://www.example.test/services/auth/");
    auto response = NSDictionary::with({{"frob", NSDictionary::with({{"_text", "1-abc"}})}});
    // The frob is read from the "_text" entry nested under "frob", and the login URL appends
    // api_key, frob, perms and api_sig to the endpoint.
    auto login = context->loginURLFromFrobDictionary(*response, "write");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->absoluteString(),
              "https://www.example.test/services/auth/?api_key=5e3e657baf3a60530a93d332e25db3ff&frob=1-abc&perms=write"
              "&api_sig=3ebeaa69fb9f8016cb7184caf795ef65");

    // An auth token joins the signature; an empty one does not.
    context->setAuthToken("");
    // An empty auth token is left out, so only api_key and api_sig remain.
    EXPECT_EQ(context->signedArgumentComponentsFromArguments(nullptr, true).size(), 2u);
    context->setAuthToken("TOK");
    auto withToken = context->signedArgumentComponentsFromArguments(nullptr, true);
    ASSERT_EQ(withToken.size(), 3u);
    EXPECT_EQ(withToken[1], (std::pair<std::string, std::string>{"auth_token", "TOK"}));
    // api_sig is the MD5 hex of the secret followed by each key and value in order, here api_key,
    // the key, auth_token and "TOK".
    EXPECT_EQ(withToken[2].second, FLMD5HexOfString(std::string(kSecret) + "api_key" + kKey + "auth_tokenTOK"));
}

TEST(URLBuilders, AuthorisationPhotoSourceAndPage) {
    auto context = fixedContext();
    context->setAuthEndpoint("http://127.0.0.1:9/services/oauth/");
    // "authorize" is appended to the endpoint; an empty perms string drops the perms parameter, as
    // the next check shows.
    EXPECT_EQ(context->userAuthorizationURLWithRequestToken("RT", "write")->absoluteString(),
              "http://127.0.0.1:9/services/oauth/authorize?oauth_token=RT&perms=write");
    EXPECT_EQ(context->userAuthorizationURLWithRequestToken("RT", "")->absoluteString(),
              "http://127.0.0.1:9/services/oauth/authorize?oauth_token=RT");

    context->setPhotoSource("https://static.example.test/");
    auto photo = NSDictionary::with({{"farm", "5"}, {"server", "1234"}, {"id", "5678"}, {"secret", "abcd"}, {"owner", "99@N00"}});
    // Farm "5" prefixes the photo host with "farm5.", and size "m" adds "_m" before ".jpg".
    EXPECT_EQ(context->photoSourceURLFromDictionary(*photo, "m")->absoluteString(),
              "https://farm5.static.example.test/1234/5678_abcd_m.jpg");
    photo->setObject("", "farm");
    // An empty farm leaves the host as given, and an empty size adds no suffix.
    EXPECT_EQ(context->photoSourceURLFromDictionary(*photo, "")->absoluteString(),
              "https://static.example.test/1234/5678_abcd.jpg");
    context->setPhotoWebPageSource("https://www.example.test/photos/");
    // The page URL is the source followed by owner, '/', id.
    EXPECT_EQ(context->photoWebPageURLFromDictionary(*photo)->absoluteString(), "https://www.example.test/photos/99@N00/5678");
}

}  // namespace
