/*
 * Tests drive the Flickr photo sharer against a fake photo site. Each test scripts replies per
 * endpoint, starts a share or sign-in, and runs the run loop until a condition holds. It then
 * checks the calls the site saw, in order, with their signatures and arguments, what was stored in
 * the keychain file and what was kept out of the defaults file, and the completion results. The
 * FlickrTest fixture points the sharing settings at the fake site with the same key and secret the
 * site checks. It records each completion's error along with the idle-timer state and REST call
 * count at that moment. Tests call showEditor before makeSharer, which wires the sharer into the
 * editor.
 */
#include <gtest/gtest.h>

#include <Foundation/NSLog.h>
#include <Security/Keychain.h>
#include <UIKit/UIWebView.h>

#include <fstream>
#include <sstream>

#include "sharing/FlickrAccount.h"
#include "sharing/FlickrPhotoSharer.h"
#include "sharing/SharingSettings.h"
#include "sharing/SignInCallbacks.h"
#include "sharing/TokenStore.h"
#include "sharing_fixture.h"
#include "support/FakePhotoSite.h"

namespace {

using sharing_test::SharingTest;
using Endpoint = vb::test::FakePhotoSite::Endpoint;
using vb::test::FakePhotoSite;
using vb::test::Reply;


// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so a find on
// it returns npos.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FlickrTest : public SharingTest {
protected:
    // The key and secret must equal those given to site, or everySignatureValid fails. The
    // keychain is sent to a sandbox file that tests read back with fileText. Page fetching is on
    // so the sign-in page really loads from the site.
    void SetUp() override {
        SharingTest::SetUp();
        vb::Keychain::useSandboxFile();
        SharingSettings settings;
        settings.flickrAPIKey = "5e3e657baf3a60530a93d332e25db3ff";
        settings.flickrSharedSecret = "0d377db607b89696";
        settings.flickrRESTEndpoint = site.restEndpoint();
        settings.flickrUploadEndpoint = site.uploadEndpoint();
        settings.flickrAuthEndpoint = site.authEndpoint();
        SharingSettings::setCurrent(settings);
        account = std::make_shared<FlickrAppDelegate>();
        UIApplication::sharedApplication()->setDelegate(account);
        vb::setWebViewsFetchPages(true);
    }
    // A request still in flight is cancelled before the sharer is dropped, so no late reply
    // reports to a released sharer. Page fetching is turned back on because some tests switch it
    // off.
    void TearDown() override {
        if (sharer && sharer->flickrRequest()) sharer->flickrRequest()->cancel();
        sharer.reset();
        account.reset();
        SharingTest::TearDown();
        SharingSettings::reset();
        vb::setWebViewsFetchPages(true);
    }
    // The sharer gets the editor as parent, the editor holds the sharer, and the editor starts
    // observing sign-in, which is what increments flickrAuthorizations.
    void makeSharer() {
        sharer = std::make_shared<FlickrPhotoSharer>();
        sharer->setParentController(editor);
        editor->flickrSharePhotos = sharer;
        editor->observeFlickrSignIn();
    }
    // The first callback counts starts. The second appends the error, which is null on success,
    // and snapshots the idle timer and REST count. This lets tests check what was true at the
    // moment success was reported rather than later.
    void share() {
        sharer->SharePhoto(sharing_test::smallPhoto(), "Test", [this] { ++inits; }, [this](const std::shared_ptr<NSError>& e) {
            completions.push_back(e);
            idleOffAtCompletion.push_back(UIApplication::sharedApplication()->isIdleTimerDisabled());
            restCallsAtCompletion.push_back(count(Endpoint::REST));
        });
    }
    size_t count(Endpoint e) const {
        size_t n = 0;
        for (const auto& c : site.calls()) n += c.endpoint == e;
        return n;
    }
    std::vector<Endpoint> endpoints() const {
        std::vector<Endpoint> out;
        for (const auto& c : site.calls()) out.push_back(c.endpoint);
        return out;
    }
    bool idleOff() const { return UIApplication::sharedApplication()->isIdleTimerDisabled(); }

    // Must match the key and secret set in SetUp so the site accepts the signatures.
    FakePhotoSite site{"5e3e657baf3a60530a93d332e25db3ff", "0d377db607b89696"};
    std::shared_ptr<FlickrAppDelegate> account;
    std::shared_ptr<FlickrPhotoSharer> sharer;
    int inits = 0;
    std::vector<std::shared_ptr<NSError>> completions;
    std::vector<bool> idleOffAtCompletion;
    std::vector<size_t> restCallsAtCompletion;
};

// With a stored pair no sign-in happens. Upload goes first, and success is reported while the idle
// timer is still disabled and before the title call. The setMeta REST call then runs, and the idle
// timer comes back on only when it ends.
TEST_F(FlickrTest, StoredTokenUploadsThenSetsTheTitleAfterReportingSuccess) {
    showEditor();
    account->setAndStoreFlickrAuthToken(site.accessToken, site.accessTokenSecret);
    makeSharer();
    // The title call is answered late, so the share must have been reported before it ends.
    site.script(Endpoint::REST, FakePhotoSite::delayed(FakePhotoSite::ok(), 0.3));
    share();
    EXPECT_EQ(inits, 1);
    EXPECT_TRUE(idleOff());
    ASSERT_TRUE(runUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(completions[0], nullptr);
    EXPECT_TRUE(idleOffAtCompletion[0]);
    EXPECT_EQ(restCallsAtCompletion[0], 0u);  // reported before the title call reached the site
    EXPECT_TRUE(sharer->flickrRequest()->isRunning());
    // The idle timer turning back on marks the end of the delayed title request.
    ASSERT_TRUE(runUntil([&] { return !idleOff(); }));
    runUntilIdle();

    EXPECT_EQ(endpoints(), (std::vector<Endpoint>{Endpoint::Upload, Endpoint::REST}));
    EXPECT_TRUE(site.everySignatureValid());
    const auto calls = site.calls();
    const auto& upload = calls[0];
    EXPECT_EQ(upload.request.method, "POST");
    EXPECT_TRUE(upload.multipartWellFormed);
    EXPECT_EQ(upload.arguments.at("is_public"), "1");
    EXPECT_EQ(upload.arguments.at("oauth_token"), "AT");
    bool photoPart = false;
    for (const auto& part : upload.parts)
        if (part.hasFilename) photoPart = part.filename == "Zavi Ziv Iva" && part.contentType == "image/jpeg" && part.value.rfind("\xFF\xD8", 0) == 0;
    EXPECT_TRUE(photoPart);
    const auto& meta = calls[1];
    EXPECT_EQ(meta.arguments.at("method"), "flickr.photos.setMeta");
    EXPECT_EQ(meta.arguments.at("photo_id"), "123");
    // The title and the upload filename differ in letter case, and both are pinned exactly.
    EXPECT_EQ(meta.arguments.at("title"), "Zavi ziv Iva");
    EXPECT_EQ(meta.arguments.at("description"), "Uploaded from my iPhone/iPod Touch");
    EXPECT_TRUE(vb::liveWebViews().empty());
    EXPECT_EQ(completions.size(), 1u);
}

// Centering a 600 by 500 page in a 1024 by 768 view gives origin ((1024 - 600) / 2, (768 - 500) /
// 2) = (212, 134).
TEST_F(FlickrTest, SignInOnIPadFollowsTheCallbackFetchesTheAccessTokenAndUploads) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 1024, 768));
    showEditor();
    editor->view()->setFrame(CGRectMake(0, 0, 1024, 768));
    makeSharer();
    // The site answers the page a little late, so the page is still up when the test looks at it.
    site.script(Endpoint::Authorize,
                FakePhotoSite::delayed(Reply::redirect(302, std::string(sharing::kFlickrCallbackURL) + "?oauth_token=RT&oauth_verifier=" + site.verifier),
                                       0.3));
    share();
    ASSERT_TRUE(runUntil([&] { return sharer->signInWebView() != nullptr; }));
    auto web = sharer->signInWebView();
    EXPECT_TRUE(CGRectEqualToRect(web->frame(), CGRectMake(212, 134, 600, 500)));
    EXPECT_EQ(web->superview(), editor->view());
    ASSERT_FALSE(web->loads().empty());
    // The authorize page is asked for with the request token and write permission.
    EXPECT_EQ(web->loads()[0].url, site.authEndpoint() + "authorize?oauth_token=RT&perms=write");
    // The request pair is on the context in memory only.
    EXPECT_EQ(account->flickrContext()->OAuthToken(), std::optional<std::string>("RT"));
    EXPECT_FALSE(sharing::storedToken(kFlickrOAuthTokenKey));

    ASSERT_TRUE(runUntil([&] { return !completions.empty(); }));
    runUntilIdle();
    EXPECT_EQ(completions[0], nullptr);
    EXPECT_EQ(editor->flickrAuthorizations, 1);
    // RequestToken, Authorize and AccessToken make up the sign-in, after which Upload and the REST
    // title call follow.
    EXPECT_EQ(endpoints(), (std::vector<Endpoint>{Endpoint::RequestToken, Endpoint::Authorize, Endpoint::AccessToken, Endpoint::Upload,
                                                  Endpoint::REST}));
    EXPECT_TRUE(site.everySignatureValid());
    EXPECT_EQ(site.calls()[3].arguments.at("oauth_token"), "AT");  // the access pair replaced the request pair
    EXPECT_EQ(account->flickrContext()->OAuthToken(), std::optional<std::string>("AT"));
    EXPECT_EQ(account->flickrUserName(), "jo");
    EXPECT_EQ(sharing::storedToken(kFlickrOAuthTokenKey), std::optional<std::string>("AT"));
    EXPECT_EQ(sharing::storedToken(kFlickrOAuthTokenSecretKey), std::optional<std::string>("AS"));
    EXPECT_FALSE(web->superview());
    EXPECT_FALSE(sharer->signInWebView());
    // Never in the defaults file; only in the keychain file.
    const std::string defaults = fileText(NSUserDefaults::standardUserDefaults()->path());
    EXPECT_EQ(defaults.find("FlickrOAuthToken"), std::string::npos);
    EXPECT_NE(fileText(vb::Keychain::sandboxFilePath()).find("FlickrOAuthTokenSecret"), std::string::npos);
}

// A refused or garbled access token ends the share with an error: the page goes, nothing is stored or uploaded.
TEST_F(FlickrTest, AnAccessTokenRefusedOrMissingFieldsEndsTheShareAndStoresNothing) {
    // The first answer has a token and a user name but no token secret. The second is a 401
    // refusal. Both must end with kSharingErrorSignInRefused.
    const Reply answers[] = {Reply::text("oauth_token=AT&username=jo"), Reply::text("oauth_problem=token_rejected", 401)};
    showEditor();
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.status);
        // A fresh sharer is made and the completions are cleared on each pass, so index 0 is
        // always this pass's result.
        makeSharer();
        completions.clear();
        site.script(Endpoint::Authorize,
                    Reply::redirect(302, std::string(sharing::kFlickrCallbackURL) + "?oauth_token=RT&oauth_verifier=" + site.verifier));
        site.script(Endpoint::AccessToken, answer);
        share();
        ASSERT_TRUE(runUntil([&] { return !completions.empty(); }));
        runUntilIdle();
        ASSERT_EQ(completions.size(), 1u);
        ASSERT_NE(completions[0], nullptr);
        EXPECT_EQ(completions[0]->code(), sharing::kSharingErrorSignInRefused);
        EXPECT_FALSE(sharer->signInWebView());
        EXPECT_FALSE(sharing::storedToken(kFlickrOAuthTokenKey));
        EXPECT_FALSE(sharing::storedToken(kFlickrOAuthTokenSecretKey));
        EXPECT_EQ(editor->flickrAuthorizations, 0);
        EXPECT_EQ(count(Endpoint::Upload), 0u);
    }
}

// Page fetching is off so the sign-in page stays loaded while the test calls
// shouldStartLoadWithRequest directly. Callback URLs with a token other than RT, or with the token
// or verifier missing, are refused. URLs that are not the callback are left to load.
TEST_F(FlickrTest, CallbacksThatDoNotMatchThisSignInAreRefused) {
    showEditor();
    vb::setWebViewsFetchPages(false);
    makeSharer();
    share();
    ASSERT_TRUE(runUntil([&] { return sharer->signInWebView() != nullptr; }));
    auto web = sharer->signInWebView();
    const struct {
        std::string url;
        bool allowed;
    } cases[] = {
        {"ridezadevazevavav://auth?oauth_token=OTHER&oauth_verifier=V1ER", false},
        {"ridezadevazevavav://auth?oauth_token=RT", false},
        {"ridezadevazevavav://auth?oauth_verifier=V1ER", false},
        {"ridezadevazevavav://auth", false},
        {"https://www.example.com/services/oauth/authorize?oauth_token=RT", true},
        {"ridezadevazevavav://other?oauth_token=RT&oauth_verifier=V1ER", true},  // not the callback: the page's business
    };
    for (const auto& c : cases) {
        vb::LogCapture log;
        auto answer = sharer->shouldStartLoadWithRequest(*web, NSURLRequest::requestWithURL(NSURL::URLWithString(c.url)),
                                                         UIWebViewNavigationTypeOther);
        EXPECT_EQ(answer, std::optional<bool>(c.allowed)) << c.url;
        if (!c.allowed) {
            // A refusal logs the callback address, but the query is not logged.
            EXPECT_TRUE(log.contains("ridezadevazevavav://auth")) << c.url;
            EXPECT_FALSE(log.contains("oauth_")) << c.url;  // the query stays out of the log
        }
    }
    runUntilIdle();
    // No refused callback may lead to an access-token call, a sign-in notice or a completion.
    EXPECT_EQ(count(Endpoint::AccessToken), 0u);
    EXPECT_EQ(editor->flickrAuthorizations, 0);
    EXPECT_TRUE(completions.empty());

    // The page, once loaded, is zoomed to the view's width and does not scroll.
    web->setContentWidth(1200);
    ASSERT_TRUE(web->finishLoad("Authorise"));
    runUntilIdle();
    // The zoom is the view width over the content width: 320 / 1200 ≈ 0.267.
    EXPECT_FLOAT_EQ(static_cast<float>(web->scrollView()->zoomScale()), 320.0f / 1200.0f);
    EXPECT_FALSE(web->scrollView()->isScrollEnabled());
    EXPECT_TRUE(web->clipsToBounds());
}

// Reading the context moves a pair found in the defaults into the keychain and deletes both
// defaults entries, so the defaults file no longer holds the token names.
TEST_F(FlickrTest, APairLeftInTheDefaultsMovesToTheKeychainOnce) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject("AT", kFlickrOAuthTokenKey);
    defaults->setObject("AS", kFlickrOAuthTokenSecretKey);
    auto context = account->flickrContext();
    EXPECT_EQ(context->OAuthToken(), std::optional<std::string>("AT"));
    EXPECT_EQ(context->OAuthTokenSecret(), std::optional<std::string>("AS"));
    EXPECT_TRUE(defaults->objectForKey(kFlickrOAuthTokenKey).isNil());
    EXPECT_TRUE(defaults->objectForKey(kFlickrOAuthTokenSecretKey).isNil());
    EXPECT_EQ(fileText(defaults->path()).find("FlickrOAuthToken"), std::string::npos);
    // A restarted program finds the pair in the keychain file.
    vb::Keychain::useSandboxFile();
    NSUserDefaults::resetStandardUserDefaults();
    auto restarted = std::make_shared<FlickrAppDelegate>();
    EXPECT_EQ(restarted->flickrContext()->OAuthToken(), std::optional<std::string>("AT"));
}

// signIn deletes the stored pair before anything else. Both keys are already gone on return, and
// the request-token call carries no oauth_token.
TEST_F(FlickrTest, SignInClearsTheStoredPairFirst) {
    showEditor();
    account->setAndStoreFlickrAuthToken("AT", "AS");
    makeSharer();
    vb::setWebViewsFetchPages(false);
    sharer->signIn();
    EXPECT_FALSE(sharing::storedToken(kFlickrOAuthTokenKey));
    EXPECT_FALSE(sharing::storedToken(kFlickrOAuthTokenSecretKey));
    ASSERT_TRUE(runUntil([&] { return sharer->signInWebView() != nullptr; }));
    EXPECT_EQ(endpoints(), (std::vector<Endpoint>{Endpoint::RequestToken}));
    EXPECT_EQ(site.calls()[0].arguments.count("oauth_token"), 0u);  // signed with the key alone
    // Clearing with half a pair clears both.
    account->setAndStoreFlickrAuthToken("X", "");
    EXPECT_FALSE(account->flickrContext()->OAuthToken());
}

// The same sharer goes through three failures in turn, and each must end with the idle timer back
// on.
TEST_F(FlickrTest, FailuresEndTheShareAndLetTheScreenDimAgain) {
    showEditor();
    account->setAndStoreFlickrAuthToken("AT", "AS");
    makeSharer();

    // An upload answer that is not XML.
    site.script(Endpoint::Upload, FakePhotoSite::notXML());
    share();
    ASSERT_TRUE(runUntil([&] { return completions.size() == 1; }));
    ASSERT_TRUE(completions[0]);
    EXPECT_EQ(completions[0]->code(), FLFlickrAPIRequestFaultyXMLResponseError);
    EXPECT_FALSE(idleOff());

    // A title call that fails leaves the photo up and the idle timer on again.
    site.script(Endpoint::Upload, std::nullopt);
    site.script(Endpoint::REST, FakePhotoSite::fail(1, "Photo not found"));
    share();
    ASSERT_TRUE(runUntil([&] { return completions.size() == 2; }));
    EXPECT_EQ(completions[1], nullptr);
    // The failed title call still came after success was reported. The idle timer is checked only
    // after the request stops.
    ASSERT_TRUE(runUntil([&] { return !sharer->flickrRequest()->isRunning(); }));
    EXPECT_FALSE(idleOff());

    // A share while the request is still busy ends at once with an error.
    site.script(Endpoint::Upload, FakePhotoSite::delayed(FakePhotoSite::ok("<photoid>9</photoid>"), 0.3));
    // The second call comes while the delayed upload is still running. It completes before the run
    // loop turns, with an error from the sharing domain.
    share();
    share();
    ASSERT_EQ(completions.size(), 3u);
    ASSERT_TRUE(completions[2]);
    EXPECT_EQ(completions[2]->domain(), sharing::kSharingErrorDomain);
    EXPECT_FALSE(idleOff());
    // Lets the delayed upload finish before teardown cancels anything.
    runUntilIdle();
}

TEST_F(FlickrTest, ARequestTokenFailureEndsTheShare) {
    showEditor();
    makeSharer();
    // A 401 on the request token ends the share with an error, and no sign-in page is created.
    site.script(Endpoint::RequestToken, Reply::text("oauth_problem=consumer_key_rejected", 401));
    share();
    ASSERT_TRUE(runUntil([&] { return !completions.empty(); }));
    ASSERT_TRUE(completions[0]);
    EXPECT_FALSE(sharer->signInWebView());
}

// Of the token-check answers, only the site's invalid-token failure, code 98, clears the pair in
// both the keychain and the context. A body cut short or a good reply keeps it.
TEST_F(FlickrTest, OnlyTheSiteRefusingATokenCheckSignsOut) {
    const struct {
        std::optional<Reply> answer;
        bool signedOut;
    } cases[] = {
        {FakePhotoSite::fail(98, "Invalid auth token"), true},
        {FakePhotoSite::cutMidBody("<rsp stat=", 400), false},
        {FakePhotoSite::ok("<user><username>jo</username></user>"), false},
    };
    for (const auto& c : cases) {
        // The pair is stored again on each pass, so an earlier sign-out does not carry over.
        account->setAndStoreFlickrAuthToken("AT", "AS");
        site.script(Endpoint::REST, c.answer);
        auto request = account->flickrRequest();
        // The kCheckTokenStep tag marks the request as a token check, and the tag is what selects
        // the sign-out handling.
        request->setSessionInfo(kCheckTokenStep());
        ASSERT_TRUE(request->callAPIMethodWithGET("flickr.test.login", nullptr));
        ASSERT_TRUE(runUntil([&] { return !request->isRunning(); }));
        runUntilIdle();
        EXPECT_EQ(!sharing::storedToken(kFlickrOAuthTokenKey).has_value(), c.signedOut);
        EXPECT_EQ(!account->flickrContext()->OAuthToken().has_value(), c.signedOut);
    }
    // After the passes, the user name is the one carried in the good reply.
    EXPECT_EQ(account->flickrUserName(), "jo");
}

// isFlickrStep compares tag identity, not text. A plain string or a new tag with the same name
// does not match, nor does an empty Value. description returns the tag's name.
TEST_F(FlickrTest, StepTagsAreToldApartByIdentity) {
    EXPECT_TRUE(isFlickrStep(kUploadImageStep(), kUploadImageStep()));
    EXPECT_FALSE(isFlickrStep(Value("kUploadImageStep"), kUploadImageStep()));
    EXPECT_FALSE(isFlickrStep(Value(std::make_shared<FlickrStepTag>("kUploadImageStep")), kUploadImageStep()));
    EXPECT_FALSE(isFlickrStep(Value(), kUploadImageStep()));
    EXPECT_EQ(kCheckTokenStep().description(), "kCheckTokenStep");
}

}  // namespace
