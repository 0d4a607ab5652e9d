// API calls against the fake photo-sharing site on loopback, which checks every signature itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSString.h"
#include "Foundation/Sandbox.h"
#include "flickrapi/FLFlickrAPIRequest.h"
#include "flickrapi/FLXMLMapper.h"
#include "support/FakePhotoSite.h"
#include "support/test_paths.h"
#include "transport_fixtures.h"

using namespace flickrapi_test;
using vb::test::FakePhotoSite;
using Endpoint = vb::test::FakePhotoSite::Endpoint;

namespace {

// Both the fake site and the client context are built from this key and secret, so the site can
// recompute and check each signature the client sends.
constexpr const char* kKey = "5e0c9a7d2b4f6183c7a9e1d3f5b70284";
constexpr const char* kSecret = "0d377db607b89696";

// Records every delegate callback for later assertions; each override returns true.
class RecordingAPIDelegate : public FLFlickrAPIRequestDelegate {
public:
    // The terminal callbacks (completion, failure and the two token results) each bump ends, so a
    // test knows a request has finished by watching that counter.
    bool didCompleteWithResponse(FLFlickrAPIRequest&, const std::shared_ptr<NSDictionary>& r) override {
        response = r;
        ++ends;
        return true;
    }
    bool didFailWithError(FLFlickrAPIRequest&, const std::shared_ptr<NSError>& e) override {
        error = e;
        ++ends;
        return true;
    }
    // Progress reports do not count as an end, because they arrive before one; tests read
    // progress.back() to see the final pair of sent and total bytes.
    bool imageUploadSentBytes(FLFlickrAPIRequest&, NSUInteger sent, NSUInteger total) override {
        progress.emplace_back(sent, total);
        return true;
    }
    // A request-token result replaces tokens with two entries: the token, then its secret.
    bool didObtainOAuthRequestToken(FLFlickrAPIRequest&, const std::string& t, const std::string& s) override {
        tokens = {t, s};
        ++ends;
        return true;
    }
    // An access-token result replaces tokens with five entries in argument order, so a test can
    // compare the whole vector at once.
    bool didObtainOAuthAccessToken(FLFlickrAPIRequest&, const std::string& t, const std::string& s, const std::string& full,
                                   const std::string& user, const std::string& nsid) override {
        tokens = {t, s, full, user, nsid};
        ++ends;
        return true;
    }
    // Cumulative over the whole test, never reset, so the nth request of a test waits for ends to
    // reach n.
    int ends = 0;
    std::shared_ptr<NSDictionary> response;
    std::shared_ptr<NSError> error;
    std::vector<std::string> tokens;
    std::vector<std::pair<NSUInteger, NSUInteger>> progress;
};

// Gives each test a fake site on loopback, a client context pointed at it, and one request whose
// delegate records every callback.
class APIRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sandbox root goes to this test's own TempDir before the temporary directory is
        // created, so the upload files the tests count start from an empty folder.
        vb::Clock::useReal();
        vb::Sandbox::setRoot(dir.path());
        std::filesystem::create_directories(NSTemporaryDirectory());
        // All three endpoints point at the fake site, so no call in these tests leaves loopback.
        context->setRESTAPIEndpoint(site.restEndpoint());
        context->setUploadEndpoint(site.uploadEndpoint());
        context->setAuthEndpoint(site.authEndpoint());
        request->setDelegate(delegate);
    }
    // Every call the site recorded must carry a valid signature; on failure, problems() names each
    // offending target.
    void TearDown() override { EXPECT_TRUE(site.everySignatureValid()) << problems(); }

    // Builds one line per call with a bad signature, in the form "target: problem", for the
    // failure message.
    std::string problems() const {
        std::string out;
        for (const auto& c : site.calls())
            if (!c.signatureValid) out += c.request.target + ": " + c.signatureProblem + "\n";
        return out;
    }
    // Installs the site's own access token pair, so the calls that follow are signed with OAuth.
    void signIn() {
        context->setOAuthToken(site.accessToken);
        context->setOAuthTokenSecret(site.accessTokenSecret);
    }
    // Returns pumpUntil's result, so a request that never ends makes the caller's ASSERT fail
    // instead of hanging.
    bool waitForEnd(int ends = 1) { return pumpUntil([&] { return delegate->ends >= ends; }); }
    // Wraps the given bytes in an in-memory stream; for example, image("JPEG") is a 4-byte image.
    static std::shared_ptr<NSInputStream> image(const std::string& bytes) {
        return NSInputStream::inputStreamWithData(NSData::dataWithBytes(bytes.data(), bytes.size()));
    }
    // Lists everything in the temporary directory; the upload body file is the only thing expected
    // there, so a count of 0 or 1 tells whether it exists.
    std::vector<std::string> tempFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(NSTemporaryDirectory())) out.push_back(e.path().string());
        return out;
    }

    vb::test::TempDir dir;
    FakePhotoSite site{kKey, kSecret};
    // Members are built in declaration order, and the request is made from the context, so context
    // must stay declared above request.
    std::shared_ptr<FLFlickrAPIContext> context = FLFlickrAPIContext::initWithAPIKey(kKey, kSecret);
    std::shared_ptr<FLFlickrAPIRequest> request = FLFlickrAPIRequest::initWithAPIContext(context);
    std::shared_ptr<RecordingAPIDelegate> delegate = std::make_shared<RecordingAPIDelegate>();
};

TEST_F(APIRequestTest, SignInTokensArriveAsTheServiceSentThem) {
    // The first start is accepted; the refused second start reaches nothing, which is why the site
    // has recorded exactly two calls at the end of this test.
    ASSERT_TRUE(request->fetchOAuthRequestTokenWithCallbackURL(NSURL::URLWithString("ridezadevazevavav://auth")));
    EXPECT_FALSE(request->fetchOAuthRequestTokenWithCallbackURL(NSURL::URLWithString("x://y"))) << "one call at a time";
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(delegate->tokens, (std::vector<std::string>{"RT", "RS"}));
    // The callback URL is checked as the site decoded it from the signed call.
    EXPECT_EQ(site.calls().at(0).arguments.at("oauth_callback"), "ridezadevazevavav://auth");

    // The access-token exchange is signed with the request token's secret, so that pair must be in
    // the context before the exchange starts.
    context->setOAuthToken("RT");
    context->setOAuthTokenSecret("RS");
    ASSERT_TRUE(request->fetchOAuthAccessTokenWithRequestToken("RT", site.verifier));
    ASSERT_TRUE(waitForEnd(2));
    // Values arrive exactly as the service sent them: "Jo%20Doe" and "1%40N00" stay
    // percent-encoded.
    EXPECT_EQ(delegate->tokens, (std::vector<std::string>{"AT", "AS", "Jo%20Doe", "jo", "1%40N00"}));
    EXPECT_EQ(site.calls().size(), 2u);
}

TEST_F(APIRequestTest, RESTCallsBySignedGETAndPOSTAndByTheLegacyRule) {
    signIn();
    // The title holds the characters that form encoding and signing must escape, so a round trip
    // shows both agree with the site.
    auto arguments = NSDictionary::with({{"photo_id", "12345"}, {"title", "Zavi ziv Iva ~ & = +"},
                                         {"description", "Uploaded from my iPhone/iPod Touch"}});
    ASSERT_TRUE(request->callAPIMethodWithPOST("flickr.photos.setMeta", arguments));
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(delegate->response);
    EXPECT_EQ((*delegate->response)["stat"].description(), "ok");
    auto post = site.calls().back();
    EXPECT_EQ(post.request.method, "POST");
    EXPECT_EQ(post.request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.arguments.at("title"), "Zavi ziv Iva ~ & = +");
    EXPECT_EQ(post.arguments.at("method"), "flickr.photos.setMeta");
    // The request adds fields such as method to what it sends, yet the caller's dictionary still
    // holds only its three entries.
    EXPECT_EQ(arguments->count(), 3u) << "the caller's arguments are left alone";

    site.script(Endpoint::REST, FakePhotoSite::ok("<user id=\"9\"><username>bob</username></user>"));
    ASSERT_TRUE(request->callAPIMethodWithGET("flickr.test.login", nullptr));
    ASSERT_TRUE(waitForEnd(2));
    // The mapper places an element's text under "_text", so the username is read through that key.
    EXPECT_EQ(Value(delegate->response).valueForKeyPath("user.username._text").description(), "bob");
    EXPECT_EQ(site.calls().back().request.method, "GET");

    // Without the OAuth pair the legacy rule signs, with the legacy token.
    context->setOAuthToken(std::nullopt);
    context->setAuthToken(site.legacyAuthToken);
    site.script(Endpoint::REST, std::nullopt);
    ASSERT_TRUE(request->callAPIMethodWithGET("flickr.test.login", NSDictionary::with({{"name", "a b&c"}})));
    ASSERT_TRUE(waitForEnd(3));
    EXPECT_FALSE(delegate->error);
    EXPECT_EQ(site.calls().back().arguments.at("name"), "a b&c");
    // The legacy rule puts its signature in the api_sig argument.
    EXPECT_TRUE(site.calls().back().arguments.count("api_sig"));
    // The legacy rule must also sign a POST that has no arguments of its own.
    ASSERT_TRUE(request->callAPIMethodWithPOST("flickr.test.login", nullptr));
    ASSERT_TRUE(waitForEnd(4));
    EXPECT_FALSE(delegate->error);
}

TEST_F(APIRequestTest, ErrorTable) {
    signIn();
    struct Case {
        const char* name;
        Endpoint endpoint;
        vb::test::Reply reply;
        const char* domain;
        NSInteger code;
        std::string reason;
    };
    // Only the service's own failure keeps its code and message; every other row lands in the
    // request error domain, and a malformed answer carries an empty reason.
    const Case cases[] = {
        {"service failure", Endpoint::REST, FakePhotoSite::fail(98, "Invalid auth token"), FLFlickrAPIReturnedErrorDomain, 98,
         "Invalid auth token"},
        {"not XML", Endpoint::REST, FakePhotoSite::notXML(), FLFlickrAPIRequestErrorDomain, 0x7FFF0003, ""},
        {"err without code", Endpoint::REST, FakePhotoSite::failWithoutCode(), FLFlickrAPIRequestErrorDomain, 0x7FFF0003, ""},
        {"faulty structure", Endpoint::REST, vb::test::Reply::text("<rsp stat=\"ok\"><stat/></rsp>"),
         FLFlickrAPIRequestErrorDomain, 0x7FFF0003, ""},
        {"truncated XML", Endpoint::REST, vb::test::Reply::text("<rsp stat=\"ok\"><photoid>1"), FLFlickrAPIRequestErrorDomain,
         0x7FFF0003, ""},
        {"silence", Endpoint::REST, FakePhotoSite::delayed(FakePhotoSite::ok(), 3), FLFlickrAPIRequestErrorDomain, 0x7FFF0002,
         "Request timeout"},
        {"cut mid-body", Endpoint::REST, FakePhotoSite::cutMidBody("<rsp stat=\"ok\">", 400), FLFlickrAPIRequestErrorDomain,
         0x7FFF0001, "Network connection error"},
    };
    // One second is enough for the 3-second "silence" row to time out.
    request->setRequestTimeoutInterval(1);
    int ends = 0;
    for (const Case& c : cases) {
        site.script(c.endpoint, c.reply);
        // Cleared before each row, so the check below sees this row's error and not the previous
        // one.
        delegate->error.reset();
        ASSERT_TRUE(request->callAPIMethodWithGET("flickr.test.login", nullptr)) << c.name;
        ASSERT_TRUE(waitForEnd(++ends)) << c.name;
        ASSERT_TRUE(delegate->error) << c.name;
        EXPECT_EQ(delegate->error->domain(), c.domain) << c.name;
        EXPECT_EQ(delegate->error->code(), c.code) << c.name;
        EXPECT_EQ(delegate->error->localizedFailureReason(), c.reason) << c.name;
        // ends must match the row count exactly, which catches a second report after a timeout or
        // a cut.
        EXPECT_EQ(delegate->ends, ends) << c.name << ": exactly one report";
    }
}

TEST_F(APIRequestTest, TokenAnswersWithoutTheirFieldsFailWithTheWholeText) {
    // Each answer lacks a field or cannot be parsed, so each must fail with the same code and
    // carry the full answer text.
    const std::string cases[] = {
        "oauth_callback_confirmed=true&oauth_token=RT",  // no secret
        "oauth_token=RT&oauth_token_secret",             // a piece without "="
        std::string("oauth_token=R\xff&oauth_token_secret=RS"),  // not UTF-8
        "",
    };
    int ends = 0;
    for (const std::string& answer : cases) {
        site.requestTokenAnswer = answer;
        ASSERT_TRUE(request->fetchOAuthRequestTokenWithCallbackURL(NSURL::URLWithString("ridezadevazevavav://auth")));
        ASSERT_TRUE(waitForEnd(++ends));
        ASSERT_TRUE(delegate->error) << answer;
        EXPECT_EQ(delegate->error->domain(), FLFlickrAPIRequestErrorDomain);
        EXPECT_EQ(delegate->error->code(), 0x7FFF0004);
        std::string text = (*delegate->error->userInfo())[FLFlickrAPIRequestOAuthErrorUserInfoKey].description();
        // The invalid 0xFF byte comes back as EF BF BD, the UTF-8 encoding of the replacement
        // character U+FFFD; every other answer, the empty one included, comes back unchanged.
        if (answer.find('\xff') == std::string::npos) EXPECT_EQ(text, answer);
        else EXPECT_EQ(text, "oauth_token=R\xEF\xBF\xBD&oauth_token_secret=RS");
        delegate->error.reset();
    }
    // The access token needs all five fields.
    site.accessTokenAnswer = "oauth_token=AT&oauth_token_secret=AS&username=jo&user_nsid=1";
    context->setOAuthToken("RT");
    context->setOAuthTokenSecret("RS");
    ASSERT_TRUE(request->fetchOAuthAccessTokenWithRequestToken("RT", site.verifier));
    ASSERT_TRUE(waitForEnd(++ends));
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code(), 0x7FFF0004);
}

// Runs without the fixture because the site here must serve TLS.
TEST(SecureSite, RefusedUntilItsAuthorityIsTrusted) {
    vb::Clock::useReal();
    FakePhotoSite site(kKey, kSecret, {.tls = true});
    auto context = FLFlickrAPIContext::initWithAPIKey(kKey, kSecret);
    context->setAuthEndpoint(site.authEndpoint());
    auto request = FLFlickrAPIRequest::initWithAPIContext(context);
    auto delegate = std::make_shared<RecordingAPIDelegate>();
    request->setDelegate(delegate);
    auto callback = NSURL::URLWithString("ridezadevazevavav://auth");

    ASSERT_TRUE(request->fetchOAuthRequestTokenWithCallbackURL(callback));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ends == 1; }));
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code(), 0x7FFF0001);
    // The handshake fails before any request is sent, so the site records no call at all.
    EXPECT_TRUE(site.calls().empty());

    // Trusting the site's own authority lets the same request succeed.
    vb::setURLTrustedCertificates(site.server().caCertificatePEM());
    ASSERT_TRUE(request->fetchOAuthRequestTokenWithCallbackURL(callback));
    ASSERT_TRUE(pumpUntil([&] { return delegate->ends == 2; }));
    // Trust is cleared as soon as the exchange ends, so later tests start without it.
    vb::setURLTrustedCertificates("");
    EXPECT_EQ(delegate->tokens, (std::vector<std::string>{"RT", "RS"}));
    EXPECT_TRUE(site.everySignatureValid());
    EXPECT_TRUE(site.calls().at(0).request.tls);
}

// Checks the text that goes before and after the image bytes in the upload body.
TEST(UploadBody, LayoutAndLength) {
    const std::string B = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    std::string header = FLUploadBodyHeader(B, {{"is_public", "1"}}, "Zavi Ziv Iva", "image/jpeg");
    std::string trailer = FLUploadBodyTrailer(B);
    EXPECT_EQ(header,
              "--" + B + "\r\nContent-Disposition: form-data; name=\"is_public\"\r\n\r\n1\r\n"
              "--" + B + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"Zavi Ziv Iva\"\r\n"
              "Content-Type: image/jpeg\r\n\r\n");
    // Worked length: each part opens with "--", the 36-character boundary and CRLF (40 bytes). The
    // is_public part has 55 more bytes, the photo part 99 more, giving a 234-byte header. The 4
    // image bytes and a 42-byte trailer bring the total to 280.
    EXPECT_EQ(header.size() + 4 + trailer.size(), 280u);
    EXPECT_EQ(trailer, "\r\n--" + B + "--");
}

TEST_F(APIRequestTest, UploadStreamsTheBodyFileWithItsLength) {
    // The signed entries of the V4 case: 1,104 bytes around a 4-byte image.
    site.accessToken = "72157600000000001-0123456789abcdef";
    site.accessTokenSecret = "fedcba9876543210";
    signIn();
    // A fixed nonce and clock make the signed entries, and so the body length of 1104, the same on
    // every run.
    context->setNonceSource([] { return std::string("A1B2C3D4"); });
    context->setClockSource([] { return 1400000000.0; });
    ASSERT_TRUE(request->uploadImageStream(image("JPEG"), "Zavi Ziv Iva", "image/jpeg", NSDictionary::with({{"is_public", "1"}})));
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(delegate->response) << (delegate->error ? delegate->error->description() : "");
    EXPECT_EQ(textContent(*Value(delegate->response)["photoid"].dictionary()), "123");

    auto call = site.calls().back();
    EXPECT_EQ(call.request.body.size(), 1104u);
    EXPECT_EQ(call.request.header("Content-Length"), "1104");
    EXPECT_TRUE(call.multipartWellFormed);
    std::string type = call.request.header("Content-Type").value_or("");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
    // 30 is the length of "multipart/form-data; boundary=", so what follows is the boundary
    // itself.
    std::string boundary = type.substr(30);
    EXPECT_EQ(boundary.size(), 36u);
    // The body ends with "--", the 36-character boundary and "--", which is 40 bytes.
    EXPECT_EQ(call.request.body.substr(call.request.body.size() - 40), "--" + boundary + "--");
    // The photo part comes after all the argument parts, so it is read from the back.
    ASSERT_EQ(call.parts.size(), 9u);
    const auto& photo = call.parts.back();
    EXPECT_EQ(photo.name, "photo");
    EXPECT_EQ(photo.filename, "Zavi Ziv Iva");
    EXPECT_EQ(photo.contentType, "image/jpeg");
    EXPECT_EQ(photo.value, "JPEG");
    EXPECT_EQ(call.arguments.at("is_public"), "1");
    ASSERT_FALSE(delegate->progress.empty());
    // The last progress report has both counts equal to the full body length.
    EXPECT_EQ(delegate->progress.back(), (std::pair<NSUInteger, NSUInteger>{1104, 1104}));

    // An empty suggested name gives a fresh UUID as the file name.
    ASSERT_TRUE(request->uploadImageStream(image("JPEG"), "", "image/jpeg", nullptr));
    ASSERT_TRUE(waitForEnd(2));
    // 36 is the length of a UUID in its text form.
    EXPECT_EQ(site.calls().back().parts.back().filename.size(), 36u);
}

TEST_F(APIRequestTest, TemporaryUploadFileLife) {
    signIn();
    auto upload = [&] { return request->uploadImageStream(image(std::string(100000, 'j')), "p", "image/jpeg", nullptr); };
    int ends = 0;

    // While the upload runs the file is private to the user; an "ok" answer removes it.
    site.script(Endpoint::Upload, FakePhotoSite::delayed(FakePhotoSite::ok("<photoid>1</photoid>"), 0.3));
    ASSERT_TRUE(upload());
    // The file name is set as soon as the start returns, before any answer has come in.
    ASSERT_TRUE(request->uploadTempFilename());
    std::string first = *request->uploadTempFilename();
    EXPECT_EQ(first.rfind(NSTemporaryDirectory() + "org.tessamor.FlickrClient.upload.", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permissions: read and write for
    // the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(upload()) << "a second start while one runs";
    // A refused start leaves the running upload's file and its name untouched.
    EXPECT_EQ(request->uploadTempFilename(), first);
    ASSERT_TRUE(waitForEnd(++ends));
    EXPECT_TRUE(delegate->response);
    EXPECT_TRUE(tempFiles().empty());

    // A "fail" answer keeps it, until the next upload replaces it.
    site.script(Endpoint::Upload, FakePhotoSite::fail(98, "Invalid auth token"));
    ASSERT_TRUE(upload());
    ASSERT_TRUE(waitForEnd(++ends));
    ASSERT_EQ(tempFiles().size(), 1u);
    // The kept file is found by listing the folder, since it is the only entry there.
    std::string kept = tempFiles()[0];
    site.script(Endpoint::Upload, FakePhotoSite::cutMidBody("<rsp", 100));
    ASSERT_TRUE(upload());
    // The replacement happens when the next upload starts, before any reply to it arrives.
    EXPECT_FALSE(std::filesystem::exists(kept));
    ASSERT_TRUE(waitForEnd(++ends));  // a transport failure removes it too
    EXPECT_EQ(delegate->error->code(), 0x7FFF0001);
    EXPECT_TRUE(tempFiles().empty());

    // Cancel removes it; so does the request's end.
    site.script(Endpoint::Upload, FakePhotoSite::delayed(FakePhotoSite::ok(), 2));
    ASSERT_TRUE(upload());
    // Cancel removes the file at once, without waiting for the delayed reply.
    request->cancel();
    EXPECT_FALSE(request->isRunning());
    EXPECT_TRUE(tempFiles().empty());
    ASSERT_TRUE(upload());
    EXPECT_EQ(tempFiles().size(), 1u);
    // Dropping the fixture's reference destroys the request, and the file is gone immediately
    // afterwards.
    request.reset();
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(APIRequestTest, UploadsThatCannotStartLeaveNoFile) {
    // The legacy rule needs its token.
    context->setAuthToken(std::nullopt);
    // No OAuth pair has been installed yet, so the legacy rule is the only one left, and it has no
    // token.
    EXPECT_FALSE(request->uploadImageStream(image("JPEG"), "p", "image/jpeg", nullptr));
    EXPECT_TRUE(tempFiles().empty());

    signIn();
    // An image stream that cannot be read.
    EXPECT_FALSE(request->uploadImageStream(NSInputStream::inputStreamWithFileAtPath(dir.file("missing.jpg")), "p",
                                            "image/jpeg", nullptr));
    EXPECT_TRUE(tempFiles().empty());
    // A temporary folder that cannot take the file.
    std::filesystem::remove_all(NSTemporaryDirectory());
    // With the temporary folder removed, the body file cannot be written, so the start is refused.
    EXPECT_FALSE(request->uploadImageStream(image("JPEG"), "p", "image/jpeg", nullptr));
    // A refused start leaves no file name behind, sends nothing to the site and makes no delegate
    // callback.
    EXPECT_FALSE(request->uploadTempFilename());
    EXPECT_TRUE(site.calls().empty());
    EXPECT_EQ(delegate->ends, 0);
    // The folder is recreated so the call that follows can run.
    std::filesystem::create_directories(NSTemporaryDirectory());
    ASSERT_TRUE(request->callAPIMethodWithGET("flickr.test.login", nullptr));  // the teardown wants one signed call
    ASSERT_TRUE(waitForEnd());
}

}  // namespace
