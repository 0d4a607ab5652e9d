// The values of URL loading: requests, responses, cookies, the URL cache and file reference URLs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Foundation/Foundation.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"
#include "url/URLEngine.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Header names compare without regard to case. The later "accept" replaces the value of "Accept"
// but keeps the first spelling and its place. addValue appends to an existing value after ", ".
// Removing a field in the mutable copy leaves the original untouched. The last three checks fix
// the default cache policy, cookie handling and timeout.
TEST(URLRequest, HeaderFieldsIgnoreCaseKeepTheirPlaceAndCopyApart) {
    auto r = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1/a"));
    r->setValue("image/webp,image/*;q=0.8", "Accept");
    r->setValue("1", "X-One");
    r->setValue("text/html", "accept");
    r->addValue("b", "X-One");
    EXPECT_EQ(r->allHTTPHeaderFields(), (Fields{{"Accept", "text/html"}, {"X-One", "1, b"}}));
    auto copy = r->mutableCopy();
    // Passing nullopt removes the field, matched without regard to case.
    copy->setValue(std::nullopt, "ACCEPT");
    EXPECT_FALSE(copy->valueForHTTPHeaderField("Accept"));
    EXPECT_EQ(r->valueForHTTPHeaderField("accept"), "text/html");
    EXPECT_EQ(r->cachePolicy(), NSURLRequestUseProtocolCachePolicy);
    EXPECT_TRUE(r->HTTPShouldHandleCookies());
    EXPECT_EQ(r->timeoutInterval(), NSURLRequestDefaultTimeoutInterval);
}

// Each set of fields is read for type, charset and length. The suggested filename comes from the
// URL's last path component in every case.
TEST(URLResponse, TypeEncodingAndLengthComeFromTheFields) {
    struct Case {
        Fields fields;
        std::string mime, encoding;
        long long expected;
    };
    // In the first case the type is lowercased and the quotes around the charset are dropped.
    // Chunked Transfer-Encoding makes the length -1 even with a Content-Length present. Trailing
    // junk also gives -1, as does a number too large to hold.
    const Case cases[] = {
        {{{"Content-Type", "Text/HTML; charset=\"UTF-8\""}, {"Content-Length", "120"}}, "text/html", "UTF-8", 120},
        {{{"content-type", "image/jpeg"}}, "image/jpeg", "", -1},
        {{{"Content-Length", "50"}, {"Transfer-Encoding", "chunked"}}, "", "", -1},
        {{{"Content-Length", "12x"}}, "", "", -1},
        {{{"Content-Length", "99999999999999999999999"}}, "", "", -1},
    };
    for (const Case& c : cases) {
        auto r = NSHTTPURLResponse::initWithURL(NSURL::URLWithString("http://h/p/photo.jpg"), 200, "HTTP/1.1", c.fields);
        EXPECT_EQ(r->MIMEType(), c.mime);
        EXPECT_EQ(r->textEncodingName(), c.encoding);
        EXPECT_EQ(r->expectedContentLength(), c.expected);
        EXPECT_EQ(r->suggestedFilename(), "photo.jpg");
    }
}

// "Set-Cookie" and "set-cookie" are one field. Their values are joined with ", " under the first
// spelling, so the dictionary has two keys. headerFieldList keeps all three raw entries.
TEST(URLResponse, RepeatedFieldsJoinInFirstSeenOrder) {
    auto r = NSHTTPURLResponse::initWithURL(NSURL::URLWithString("http://h/"), 200, "HTTP/1.1",
                                            {{"Set-Cookie", "a=1"}, {"Vary", "Accept"}, {"set-cookie", "b=2"}});
    auto all = r->allHeaderFields();
    ASSERT_EQ(all->count(), 2u);
    EXPECT_EQ(all->objectForKey("Set-Cookie").stringValue(), "a=1, b=2");
    EXPECT_EQ(r->valueForHTTPHeaderField("SET-COOKIE"), "a=1, b=2");
    EXPECT_EQ(r->headerFieldList().size(), 3u);
}

// Lines are fed one at a time to ResponseHead::addLine. Its Step result says whether more lines
// are needed, the head is complete, or it has grown past kMaxBytes.
TEST(URLResponse, HeaderLinesBuildTheFinalAnswersFields) {
    using Step = vb::url::ResponseHead::Step;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int status;
        Fields fields;
        Step last;
    };
    // An interim 100 status and its fields are discarded once the final status line follows. A
    // folded line is joined with a single space, and a whitespace-only continuation adds nothing.
    // A line without a colon is dropped. Leading whitespace is stripped from a value but trailing
    // whitespace is kept. A lone 103 leaves status 103 with More.
    const Case cases[] = {
        {"plain", {"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "X-A:\t  v \r\n", "\r\n"},
         200, {{"Content-Type", "text/plain"}, {"X-A", "v "}}, Step::Complete},
        {"interim answer first", {"HTTP/1.1 100 Continue\r\n", "X-Old: 1\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n", "\r\n"},
         404, {}, Step::Complete},
        {"folded and blank continuations", {"HTTP/1.1 200 OK\r\n", "X-Long: a\r\n", "  b\r\n", " \t \r\n", "\r\n"},
         200, {{"X-Long", "a b"}}, Step::Complete},
        {"no colon, empty value", {"HTTP/2 204\r\n", "junk\r\n", "X-Empty:\r\n", "\r\n"}, 204, {{"X-Empty", ""}}, Step::Complete},
        {"status beyond three digits", {"HTTP/1.1 2000000000000\r\n", "\r\n"}, 200, {}, Step::Complete},
        {"no final answer", {"HTTP/1.1 103 Early Hints\r\n", "\r\n"}, 103, {}, Step::More},
        {"oversized", {"HTTP/1.1 200 OK\r\n", "X-Big: " + std::string(vb::url::ResponseHead::kMaxBytes, 'x') + "\r\n"},
         200, {}, Step::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vb::url::ResponseHead head;
        Step last = Step::More;
        // Only the step from the final line is kept in last, so each case's expected step
        // describes the line that ends it.
        for (const std::string& line : c.lines) last = head.addLine(line.data(), line.size());
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.fields, c.fields);
        // complete is true exactly when the last step is Complete.
        EXPECT_EQ(head.complete, c.last == Step::Complete);
    }
}

// The main loop fixture provides advance(), used below to step past a Max-Age.
class CookieTest : public vb::test::MainLoopTest {};

// Without a Path attribute the path is the directory of the request path, so /albums/list gives
// /albums. A leading dot on Domain is dropped. The domain must be the host or a suffix of it on a
// label boundary, which is why xample.com is refused. Max-Age or Expires makes a cookie
// persistent. A line with no '=', an empty name or a control character yields no cookie.
TEST_F(CookieTest, SetCookieLinesBecomeCookiesOnlyWhenTheHostMayStoreThem) {
    auto url = NSURL::URLWithString("https://photos.example.com/albums/list");
    struct Case {
        std::string line;
        bool kept;
        std::string name, value, domain, path;
        bool secure, session;
    };
    const Case cases[] = {
        {"id=42", true, "id", "42", "photos.example.com", "/albums", false, true},
        {"id=42; Domain=.example.com; Path=/; Secure; HttpOnly", true, "id", "42", "example.com", "/", true, true},
        {"id=42; Max-Age=3600", true, "id", "42", "photos.example.com", "/albums", false, false},
        {"id=42; Expires=Wed, 01 Jan 2031 00:00:00 GMT", true, "id", "42", "photos.example.com", "/albums", false, false},
        {"id=42; Domain=other.com", false, "", "", "", "", false, false},
        {"id=42; Domain=xample.com", false, "", "", "", "", false, false},
        {"no equals sign", false, "", "", "", "", false, false},
        {"=anonymous", false, "", "", "", "", false, false},
        {"id=4\x01" "2", false, "", "", "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto cookies = NSHTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", c.line}}, *url);
        ASSERT_EQ(cookies.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        const auto& k = *cookies[0];
        EXPECT_EQ(k.name(), c.name);
        EXPECT_EQ(k.value(), c.value);
        EXPECT_EQ(k.domain(), c.domain);
        EXPECT_EQ(k.path(), c.path);
        EXPECT_EQ(k.isSecure(), c.secure);
        EXPECT_EQ(k.isSessionOnly(), c.session);
    }
}

// a is host-only and matches only photos.example.com. b carries a Domain, so it also matches
// cdn.example.com, but only under /albums. c is Secure and is left out over http. At /albumsX, b
// fails because /albums is not a whole segment of that path. evil-example.com gets none because it
// is not a dotted suffix.
TEST_F(CookieTest, CookiesMatchByDomainPathSchemeAndTime) {
    auto origin = NSURL::URLWithString("https://photos.example.com/albums/");
    auto parse = [&](const std::string& line) {
        return NSHTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", line}}, *origin).at(0);
    };
    auto hostOnly = parse("a=1; Path=/");
    auto domain = parse("b=2; Domain=example.com; Path=/albums");
    auto secure = parse("c=3; Path=/; Secure");
    auto brief = parse("d=4; Path=/; Max-Age=60");
    struct Case {
        std::string url;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"https://photos.example.com/albums/1", {"a", "b", "c", "d"}},
        {"http://photos.example.com/albums", {"a", "b", "d"}},
        {"https://cdn.example.com/albums/x", {"b"}},
        {"https://photos.example.com/albumsX", {"a", "c", "d"}},
        {"https://evil-example.com/albums", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = NSURL::URLWithString(c.url);
        std::vector<std::string> names;
        for (const auto& k : {hostOnly, domain, secure, brief})
            if (k->matchesURL(*url)) names.push_back(k->name());
        EXPECT_EQ(names, c.names);
    }
    // 61 seconds passes the 60-second Max-Age, so the brief cookie stops matching.
    advance(61);
    EXPECT_FALSE(brief->matchesURL(*origin));
}

// Setting a=2 replaces a=1 in its slot, so a stays first. Max-Age=0 deletes the stored a. Under
// the Never policy a new cookie is dropped.
TEST_F(CookieTest, StorageReplacesByNameDomainAndPathAndForgetsExpiredOnes) {
    NSHTTPCookieStorage storage;
    auto url = NSURL::URLWithString("http://127.0.0.1/");
    auto set = [&](const std::string& line) {
        storage.setCookies(NSHTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", line}}, *url));
    };
    set("a=1");
    set("b=1");
    set("a=2");
    ASSERT_EQ(storage.cookies().size(), 2u);
    EXPECT_EQ(storage.cookies()[0]->value(), "2");
    // Matching cookies are listed in storage order, joined with "; ".
    EXPECT_EQ(NSHTTPCookie::requestHeaderFieldsWithCookies(storage.cookiesForURL(*url)), (Fields{{"Cookie", "a=2; b=1"}}));
    set("a=gone; Max-Age=0");
    EXPECT_EQ(storage.cookies().size(), 1u);
    storage.setCookieAcceptPolicy(NSHTTPCookieAcceptPolicyNever);
    set("c=1");
    EXPECT_EQ(storage.cookies().size(), 1u);
}

// Usage here equals the data length of each entry: the two 40-byte GET answers make 80. The POST,
// the removed /n, the not-allowed /n and the 101-byte entry above capacity are all kept out. The
// fragment is ignored in the key, so /b#fragment answers /b.
TEST(URLCache, KeepsGetAnswersWithinItsCapacityOldestLeavingFirst) {
    auto cache = NSURLCache::initWithMemoryCapacity(100, 0);
    auto entry = [](size_t bytes, NSURLCacheStoragePolicy policy = NSURLCacheStorageAllowed) {
        auto url = NSURL::URLWithString("http://h/");
        return NSCachedURLResponse::initWithResponse(NSURLResponse::initWithURL(url, "image/png", bytes, ""),
                                                     NSData::dataWithLength(bytes), nullptr, policy);
    };
    auto get = [](const std::string& path) { return NSURLRequest::requestWithURL(NSURL::URLWithString("http://h" + path)); };
    auto post = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://h/p"));
    post->setHTTPMethod("POST");

    cache->storeCachedResponse(entry(40), *get("/a"));
    cache->storeCachedResponse(entry(40), *get("/b#fragment"));
    cache->storeCachedResponse(entry(10), *post);
    cache->storeCachedResponse(entry(10), *get("/n"));
    cache->removeCachedResponseForRequest(*get("/n"));
    cache->storeCachedResponse(entry(10, NSURLCacheStorageNotAllowed), *get("/n"));
    cache->storeCachedResponse(entry(101), *get("/huge"));
    EXPECT_TRUE(cache->cachedResponseForRequest(*get("/a")));
    EXPECT_TRUE(cache->cachedResponseForRequest(*get("/b")));
    EXPECT_FALSE(cache->cachedResponseForRequest(*post));
    EXPECT_FALSE(cache->cachedResponseForRequest(*get("/n")));
    EXPECT_FALSE(cache->cachedResponseForRequest(*get("/huge")));
    EXPECT_EQ(cache->currentMemoryUsage(), 80u);

    cache->storeCachedResponse(entry(40), *get("/c"));  // 120 > 100: /a leaves
    EXPECT_FALSE(cache->cachedResponseForRequest(*get("/a")));
    EXPECT_TRUE(cache->cachedResponseForRequest(*get("/c")));
    // /b and /c remain, at 40 bytes each.
    EXPECT_EQ(cache->currentMemoryUsage(), 80u);
}

// A reference URL's path starts with /.file/id= and resolves back to the file's path while the
// file stays there; after a rename it resolves to nothing. A missing file and an http URL give no
// reference. An http URL has no path URL either. A file URL's path URL equals itself.
TEST(FileReferenceURL, NamesTheFileByIdentityAndResolvesBackWhileItIsThere) {
    vb::test::TempDir dir;
    std::ofstream(dir.file("photo.jpg")) << "x";
    auto url = NSURL::fileURLWithPath(dir.file("photo.jpg"));
    EXPECT_FALSE(url->isFileReferenceURL());
    auto ref = url->fileReferenceURL();
    ASSERT_TRUE(ref);
    EXPECT_TRUE(ref->isFileReferenceURL());
    EXPECT_EQ(ref->path().rfind("/.file/id=", 0), 0u);
    EXPECT_EQ(ref->filePathURL()->path(), url->path());
    EXPECT_EQ(url->filePathURL()->absoluteString(), url->absoluteString());
    EXPECT_FALSE(NSURL::fileURLWithPath(dir.file("absent.jpg"))->fileReferenceURL());
    EXPECT_FALSE(NSURL::URLWithString("http://h/a")->fileReferenceURL());
    EXPECT_FALSE(NSURL::URLWithString("http://h/a")->filePathURL());
    std::rename(dir.file("photo.jpg").c_str(), dir.file("moved.jpg").c_str());
    EXPECT_FALSE(ref->filePathURL());
}

}  // namespace
