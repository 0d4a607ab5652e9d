/*
 * Tests InstagramPhotoSharer's sign-in through its web view, the check of a new token, sign-out,
 * load-failure alerts and the handoff of the photo to the Instagram app, all against a TLS
 * loopback server. SetUp points the sharing settings at that server, keeps the keychain in memory,
 * stops web views fetching pages and marks the instagram scheme and app as available; TearDown
 * undoes each of these. Tests build the sharer with makeSharer, feed URLs to its navigation
 * decision through navigate, and read results through token() and the presenter stack. The server
 * answers the user check and logout routes from the userCheck and logout members, so a test
 * changes an answer by assigning the member before the request.
 */
#include <gtest/gtest.h>

#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSURLConnection.h>
#include <Security/Keychain.h>
#include <UIKit/UIDocumentInteractionController.h>

#include "sharing/InstagramPhotoSharer.h"
#include "sharing/SharingSettings.h"
#include "sharing/SignInCallbacks.h"
#include "sharing/TokenStore.h"
#include "sharing_fixture.h"
#include "support/LoopbackServer.h"

namespace {

using sharing_test::SharingTest;
using vb::test::LoopbackServer;
using vb::test::Reply;


// The search resumes after the inserted text, so a replacement that contains what is not replaced
// again; for example, replaced("a{s}b{s}", "{s}", "XY") gives "aXYbXY". Every caller passes a
// non-empty what.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) text.replace(at, what.size(), with);
    return text;
}

class InstagramTest : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        // The memory keychain and the server's CA certificate must be in place before any token is
        // stored or any TLS request is made.
        vb::Keychain::useMemory();
        vb::setURLTrustedCertificates(server.caCertificatePEM());
        SharingSettings settings;
        settings.instagramClientID = "c4f81a2e6b0d9357e2a6c8104f7b3d95";
        // The web base ends in a slash and the API base does not; the targets the tests expect,
        // "/oauth/authorize/", "/accounts/logout/" and "/v1/users/self", are built on these.
        settings.instagramWebBase = server.url("/");
        settings.instagramAPIBase = server.url("");
        SharingSettings::setCurrent(settings);
        vb::setWebViewsFetchPages(false);
        UIApplication::sharedApplication()->setOpenableSchemes({"instagram"});
        UIDocumentInteractionController::setOpenInApplications({"com.burbn.instagram"});
        // Each route reads its member when the request arrives, not when the route is added, so
        // reassigning userCheck or logout later in a test takes effect.
        server.route("/v1/users/self", [this](const vb::test::RecordedRequest&) { return userCheck; });
        server.route("/accounts/logout/", [this](const vb::test::RecordedRequest&) { return logout; });
    }
    void TearDown() override {
        UIDocumentInteractionController::setOpenInApplications({});
        // The sharer is released before the base fixture tears down the editor that is its parent
        // controller.
        sharer.reset();
        SharingTest::TearDown();
        SharingSettings::reset();
        vb::setWebViewsFetchPages(true);
        vb::Keychain::useSandboxFile();
    }
    void makeSharer() {
        showEditor();
        // The anchor's frame (10, 300, 200, 44) fixes the popover rect that
        // ACheckedTokenHandsThePhotoOver expects.
        anchor = UIView::initWithFrame(CGRectMake(10, 300, 200, 44));
        editor->view()->addSubview(anchor);
        sharer = std::make_shared<InstagramPhotoSharer>();
        sharer->setParentController(editor);
        sharer->setParentView(anchor);
    }
    std::string state() const {
        const std::string q = sharer->authorizationURL()->query();
        // Takes everything after "state=", so it relies on state being the last query parameter,
        // which the check at the end of TheRedirectFilter confirms.
        return q.substr(q.find("state=") + 6);
    }
    std::optional<bool> navigate(const std::string& url) {
        // Asks the sharer's web view delegate directly: true lets the load go ahead, false means
        // the sharer took the URL over.
        return sharer->shouldStartLoadWithRequest(*sharer->signInWebView(), NSURLRequest::requestWithURL(NSURL::URLWithString(url)),
                                                  UIWebViewNavigationTypeOther);
    }
    std::optional<std::string> token() const { return sharing::storedToken(kInstagramOAuthTokenKey); }

    LoopbackServer server{{.tls = true}};
    Reply userCheck = Reply::text("{\"data\":{}}", 200, "application/json");
    Reply logout = Reply::text("bye", 200, "text/html");
    std::shared_ptr<UIView> anchor;
    std::shared_ptr<InstagramPhotoSharer> sharer;
};

// Every redirect is refused as a load. Only the auth_ins redirect with a non-empty access_token
// and this sign-in's state stores the token and closes the sign-in screen, in either parameter
// order. An empty token, an error, a wrong or missing state, another path or another scheme stores
// nothing and leaves the screen open. The token never reaches the log, and only the access_denied
// case logs the denial line.
TEST_F(InstagramTest, TheRedirectFilter) {
    makeSharer();
    const struct {
        const char* url;  // {state} is this sign-in's state
        std::optional<std::string> stored;
        bool closed;
    } cases[] = {
        {"ridezadevazevavav://auth_ins#access_token=abc&x=1&state={state}", "abc", true},
        {"ridezadevazevavav://auth_ins#state={state}&access_token=abc", "abc", true},
        {"ridezadevazevavav://auth_ins#access_token=&x&state={state}", std::nullopt, false},
        {"ridezadevazevavav://auth_ins#error=access_denied&state={state}", std::nullopt, false},
        {"ridezadevazevavav://auth_ins#access_token=abc&x=1&state=0123", std::nullopt, false},
        {"ridezadevazevavav://auth_ins#access_token=abc&x=1", std::nullopt, false},
        {"ridezadevazevavav://elsewhere#access_token=abc&state={state}", std::nullopt, false},
        {"https://other.example#access_token=abc&state={state}", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Each round starts signed out, so the stored token reflects this case alone.
        sharing::forgetToken(kInstagramOAuthTokenKey);
        sharer->signIn();
        settle();
        ASSERT_TRUE(sharer->signInWebView());
        ASSERT_EQ(editor->presentedViewController(), sharer->signInViewController());
        // The authorisation page itself loads, and carries this sign-in's state.
        EXPECT_EQ(navigate(sharer->authorizationURL()->absoluteString()), std::optional<bool>(true));
        EXPECT_EQ(state().size(), 32u);
        vb::LogCapture log;
        // The state is read after this round's signIn, so the URL carries the state of the current
        // sign-in.
        EXPECT_EQ(navigate(replaced(c.url, "{state}", state())), std::optional<bool>(false)) << c.url;
        settle();
        EXPECT_EQ(token(), c.stored) << c.url;
        EXPECT_EQ(editor->presentedViewController() == nullptr, c.closed) << c.url;
        EXPECT_FALSE(log.contains("access_token")) << c.url;
        const bool denied = std::string(c.url).find("access_denied") != std::string::npos;
        EXPECT_EQ(log.contains("rejected case, user denied request"), denied) << c.url;
        // Rejected cases leave the sign-in screen presented, and it must go before the next signIn
        // can present again.
        if (editor->presentedViewController()) {
            editor->dismissViewControllerAnimated(false);
            settle();
        }
    }
    // The parameters come in a fixed order with state last, and client_id, redirect_uri and scope
    // match the settings and the redirects above.
    const std::string page = sharer->authorizationURL()->absoluteString();
    EXPECT_EQ(page.rfind(server.url("/oauth/authorize/?client_id=c4f81a2e6b0d9357e2a6c8104f7b3d95&redirect_uri=ridezadevazevavav://auth_ins"
                                    "&response_type=token&scope=likes+comments+basic&state="),
                         0),
              0u)
        << page;
}

// With no token, SharePhoto starts sign-in in a web view on the editor's view. After the redirect
// is accepted, the web view is gone and the single request is the user check. Its default answer
// brings up the open-in menu for image.igo, with the caption annotation "This is a demo caption"
// rather than the "Test" passed in.
TEST_F(InstagramTest, ACheckedTokenHandsThePhotoOver) {
    makeSharer();
    sharer->SharePhoto(sharing_test::smallPhoto(), "Test", nullptr, nullptr);
    settle();
    ASSERT_TRUE(sharer->signInWebView());
    EXPECT_EQ(sharer->signInWebView()->superview(), editor->view());
    EXPECT_EQ(navigate("ridezadevazevavav://auth_ins#access_token=a+b/c&state=" + state()), std::optional<bool>(false));
    EXPECT_FALSE(sharer->signInWebView());
    // The menu appears only after the user check answers, so the loop waits for a presentation and
    // then for everything else to settle.
    ASSERT_TRUE(runUntil([&] { return device::Presenter::shared().top().has_value(); }));
    runUntilIdle();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // "a+b/c" is sent as "a%2Bb%2Fc", so the plus and the slash stay inside the access_token
    // value.
    EXPECT_EQ(requests[0].target, "/v1/users/self?access_token=a%2Bb%2Fc");  // the token cannot add to the query
    auto menu = device::Presenter::shared().top();
    ASSERT_EQ(menu->kind, device::PresentationKind::OpenInMenu);
    const auto path = *InstagramPhotoSharer::documentDirectoryWithSubpath(std::string("image.igo"));
    EXPECT_EQ((*menu->details)["URL"].stringValue(), NSURL::fileURLWithPath(path)->absoluteString());
    EXPECT_EQ((*menu->details)["UTI"].stringValue(), "com.instagram.exclusivegram");
    EXPECT_EQ((*menu->details)["annotation"]["InstagramCaption"].stringValue(), "This is a demo caption");
    auto controller = sharer->interactionController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->delegate(), sharer);
    // From the bottom centre of the anchor, in window coordinates: (10 + 200 / 2, 300 + 44).
    const Value rect = (*menu->details)["rect"];
    EXPECT_EQ(rect["x"].doubleValue(), 110);
    EXPECT_EQ(rect["y"].doubleValue(), 344);
    EXPECT_EQ(rect["width"].doubleValue(), 0);
    EXPECT_EQ(rect["height"].doubleValue(), 0);
    auto jpeg = NSData::dataWithContentsOfFile(path);
    ASSERT_TRUE(jpeg);
    // The written file begins with the JPEG start-of-image marker FF D8.
    EXPECT_EQ(jpeg->bytes()[0], 0xFF);
    EXPECT_EQ(jpeg->bytes()[1], 0xD8);
    EXPECT_FALSE(UIApplication::sharedApplication()->isNetworkActivityIndicatorVisible());
}

// No answer here hands the photo over. Only the 400 and 401 answers forget the token; a 200 answer
// without data, non-JSON text, a JSON array and a 500 all keep it.
TEST_F(InstagramTest, UserCheckAnswersThatHandNothingOver) {
    makeSharer();
    const struct {
        Reply answer;
        bool tokenKept;
    } cases[] = {
        {Reply::text("{\"meta\":{\"code\":200}}", 200, "application/json"), true},
        {Reply::text("<html>not json</html>", 200, "text/html"), true},
        {Reply::text("[1,2]", 200, "application/json"), true},
        {Reply::text("{\"data\":{}}", 500, "application/json"), true},
        {Reply::text("{\"meta\":{\"code\":400}}", 400, "application/json"), false},
        {Reply::text("{}", 401, "application/json"), false},
    };
    for (const auto& c : cases) {
        userCheck = c.answer;
        sharing::storeToken(kInstagramOAuthTokenKey, "T");
        // With no image kept, even a good answer would have nothing to hand over, so the check is
        // started directly.
        sharer->SharePhoto(nullptr, "Test", nullptr, nullptr);  // keeps no image
        sharer->getUserInstagramWithAccessToken("T");
        runUntilIdle();
        EXPECT_FALSE(device::Presenter::shared().top().has_value());
        EXPECT_EQ(token().has_value(), c.tokenKept) << c.answer.status;
    }
    // No answer at all keeps the token too.
    server.stop();
    sharing::storeToken(kInstagramOAuthTokenKey, "T");
    sharer->getUserInstagramWithAccessToken("T");
    runUntilIdle();
    EXPECT_TRUE(token().has_value());
}

// signOut sends one TLS request to /accounts/logout/ per round and forgets the token on a 200 and
// on a 500 alike; only the logged line differs.
TEST_F(InstagramTest, SignOutForgetsTheTokenWhateverTheAnswer) {
    makeSharer();
    const struct {
        Reply answer;
        const char* line;
    } cases[] = {{Reply::text("bye", 200), "Logged out from Instagram"}, {Reply::text("oops", 500), "Logging out from Instagram failed: "}};
    for (const auto& c : cases) {
        logout = c.answer;
        sharing::storeToken(kInstagramOAuthTokenKey, "T");
        EXPECT_TRUE(sharer->isLoggedIn());
        vb::LogCapture log;
        sharer->signOut();
        runUntilIdle();
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_FALSE(sharer->isLoggedIn());
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].tls);
    EXPECT_EQ(requests[0].target, "/accounts/logout/");
}

// A token found in NSUserDefaults is moved into the token store on isLoggedIn and removed from the
// defaults; an empty string still counts as signed in.
TEST_F(InstagramTest, TokensLiveInTheKeychainAndEvenAnEmptyOneSignsIn) {
    makeSharer();
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject("", kInstagramOAuthTokenKey);
    EXPECT_TRUE(sharer->isLoggedIn());
    EXPECT_TRUE(defaults->objectForKey(kInstagramOAuthTokenKey).isNil());
    EXPECT_EQ(token(), std::optional<std::string>(""));
    sharing::forgetToken(kInstagramOAuthTokenKey);
    EXPECT_FALSE(sharer->isLoggedIn());
}

// A WebKitErrorDomain error with code 102 raises no alert, while an NSURLErrorDomain error raises
// an "Error" alert with a lone OK button. Both log the code and message but none of the failing
// URL.
TEST_F(InstagramTest, LoadFailuresAlertExceptForARefusedNavigation) {
    makeSharer();
    sharer->signIn();
    settle();
    auto web = sharer->signInWebView();
    ASSERT_TRUE(web);
    const struct {
        std::shared_ptr<NSError> error;
        bool alert;
    } cases[] = {
        {NSError::errorWithDomain("WebKitErrorDomain", 102,
                                  NSDictionary::with({{NSURLErrorFailingURLStringErrorKey, "ridezadevazevavav://auth_ins#access_token=SECRET"}})),
         false},
        {NSError::errorWithDomain(NSURLErrorDomain, -1004,
                                  NSDictionary::with({{NSURLErrorFailingURLStringErrorKey, "https://i.example/oauth?client_id=1&code=SECRET"}})),
         true},
    };
    for (const auto& c : cases) {
        // Clearing the presentations first means each case sees only its own alert.
        vb::resetPresentations();
        vb::LogCapture log;
        sharer->didFailLoadWithError(*web, c.error);
        EXPECT_TRUE(log.contains("Code : " + std::to_string(c.error->code()) + " \nError : "));
        EXPECT_FALSE(log.contains("SECRET"));
        auto shown = device::Presenter::shared().top();
        EXPECT_EQ(shown.has_value(), c.alert);
        if (shown) {
            EXPECT_EQ(shown->title, "Error");
            EXPECT_EQ(shown->buttons, (std::vector<std::string>{"OK"}));
        }
    }
}

// When the instagram scheme cannot be opened, sharing with a stored token shows nothing and writes
// no image.igo file.
TEST_F(InstagramTest, WithoutTheApplicationNothingIsHandedOver) {
    makeSharer();
    UIApplication::sharedApplication()->setOpenableSchemes({});
    sharing::storeToken(kInstagramOAuthTokenKey, "T");
    sharer->SharePhoto(sharing_test::smallPhoto(), "Test", nullptr, nullptr);
    runUntilIdle();
    EXPECT_FALSE(device::Presenter::shared().top().has_value());
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(*InstagramPhotoSharer::documentDirectoryWithSubpath(std::string("image.igo"))));
}

}  // namespace
