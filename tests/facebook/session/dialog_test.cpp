/*
 * Tests the web dialog and its login subclass against a loopback HTTP server. It covers reading
 * URL parameters, which delegate callbacks fire when a redirect to the client's fbconnect scheme
 * ends a dialog, which navigations stay in the web view or go to the application, which load
 * errors close it, and the show and close animations. DialogTest resets the shared UIApplication
 * on construction and destruction, so opened URLs and openable schemes do not carry over between
 * tests. Each test builds dialogs with recording delegates, drives them through navigate() and
 * advance(), and compares the ordered callback strings they heard.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/NSLog.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "facebook/FBDialog.h"
#include "facebook/FBDialogClosePNG.h"
#include "facebook/FBError.h"
#include "facebook/FBLoginDialog.h"
#include "facebook_fixture.h"
#include "support/LoopbackServer.h"

namespace {

// Records every FBDialogDelegate callback as a short string in heard, in call order, so a test can
// compare the whole sequence at once; every callback returns true. The failure error is kept in
// error, and openLinks is returned as-is when the dialog asks about opening a URL outside, so
// leaving it empty gives no opinion.
struct RecordingDialogDelegate : FBDialogDelegate {
    std::vector<std::string> heard;
    std::shared_ptr<NSError> error;
    std::optional<bool> openLinks;
    bool dialogCompleteWithUrl(const std::shared_ptr<NSURL>&) override { return heard.push_back("complete url"), true; }
    bool dialogDidNotCompleteWithUrl(const std::shared_ptr<NSURL>& url) override {
        // Separates a callback that carries a URL from one that carries none; the close-button
        // test expects the URL-less form.
        return heard.push_back(url ? "not complete url" : "not complete, no url"), true;
    }
    bool dialogDidComplete(FBDialog&) override { return heard.push_back("did complete"), true; }
    bool dialogDidNotComplete(FBDialog&) override { return heard.push_back("did not complete"), true; }
    bool dialogDidFailWithError(FBDialog&, const std::shared_ptr<NSError>& e) override {
        error = e;
        return heard.push_back("failed"), true;
    }
    std::optional<bool> dialogShouldOpenURLInExternalBrowser(FBDialog&, const std::shared_ptr<NSURL>&) override {
        // The question is logged before answering, so a test can tell whether the dialog asked at
        // all, as the tel case checks.
        heard.push_back("asked");
        return openLinks;
    }
};

// Records the login dialog's outcome: the token and optional expiration from a success, or
// "cancelled" versus "failed" from fbDialogNotLogin's flag.
struct RecordingLoginDelegate : FBLoginDialogDelegate {
    std::vector<std::string> heard;
    std::string token;
    std::optional<NSDate> expiration;
    bool fbDialogLogin(const std::string& t, const std::optional<NSDate>& e,
                       const std::shared_ptr<NSDictionary>&) override {
        token = t;
        expiration = e;
        return heard.push_back("login"), true;
    }
    bool fbDialogNotLogin(bool cancelled) override { return heard.push_back(cancelled ? "cancelled" : "failed"), true; }
};

class DialogTest : public vb::test::FacebookTest {
protected:
    DialogTest() {
        // The shared application keeps opened URLs and schemes across tests, so it is reset here
        // and again in the destructor.
        UIApplication::sharedApplication()->reset();
        // Only these schemes count as openable; tel is included so the tap test can show that an
        // openable non-web scheme still stays inside.
        UIApplication::sharedApplication()->setOpenableSchemes({"http", "https", "tel"});
        // show() attaches to the key window, and the show test checks that the modal background's
        // superview is this window.
        window_->makeKeyAndVisible();
        // The feed route answers with a small HTML page, so a shown dialog finishes loading and
        // its spinner stops.
        server_.route("/dialog/feed", vb::test::Reply::text("<html>feed</html>", 200, "text/html"));
    }
    ~DialogTest() override { UIApplication::sharedApplication()->reset(); }

    // Every dialog here loads /dialog/feed with app_id=1234 added to the query, which the show
    // test reads back from loadingURL.
    std::shared_ptr<FBDialog> dialog(const std::shared_ptr<FBDialogDelegate>& delegate) {
        return FBDialog::initWithURL(server_.url("/dialog/feed"), NSDictionary::with({{"app_id", "1234"}}), false,
                                     nullptr, delegate);
    }
    // Calls the dialog's web-view decision hook directly; true means the request loads inside,
    // false means the dialog dealt with it itself.
    static std::optional<bool> navigate(FBDialog& d, const std::string& url,
                                        UIWebViewNavigationType type = UIWebViewNavigationTypeOther) {
        return d.shouldStartLoadWithRequest(*d.webView(), NSURLRequest::requestWithURL(NSURL::URLWithString(url)),
                                            type);
    }

    vb::test::LoopbackServer server_;
    std::shared_ptr<UIWindow> window_ = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
};

// getStringFromUrl takes the value after the first occurrence of the needle anywhere in the text,
// so "token=" found inside "xtoken=" yields nothing even when a real token key follows. The value
// stops at '&' and is percent-decoded, so "a%20b" gives "a b".
TEST_F(DialogTest, ReadsOnlyTheFirstOccurrenceOfAKey) {
    struct Case {
        const char* url;
        const char* needle;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"http://x/?token=1", "token=", "1"},
        {"http://x/?xtoken=1", "token=", std::nullopt},
        {"http://x/?xtoken=1&token=2", "token=", std::nullopt},
        {"token=a%20b&c=d", "token=", "a b"},
        {"fbconnect://success#access_token=ABC&expires_in=0", "access_token=", "ABC"},
        {"fbconnect://success#access_token=ABC&expires_in=0", "expires_in=", "0"},
        {"http://x/?a=1", "b=", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(FBDialog::getStringFromUrl(c.url, c.needle), c.value) << c.url;

    // With no parameters the base comes back unchanged; otherwise '?' and key=value pairs joined
    // by '&' are appended, with a space encoded as %20 and '&' as %26.
    EXPECT_EQ(FBDialog::generateURL("http://x/d", nullptr)->absoluteString(), "http://x/d");
    EXPECT_EQ(FBDialog::generateURL("http://x/d", NSDictionary::with({{"a", "1"}, {"b", "x y&z"}}))->absoluteString(),
              "http://x/d?a=1&b=x%20y%26z");
}

// Every fbconnect redirect is refused by the web view and ends the dialog. Success and plain
// cancel give the URL callback and then the dialog callback, while a cancel carrying error_code
// reports only a failure whose error holds that code and the decoded error_msg.
TEST_F(DialogTest, RedirectsToTheClientEndTheDialog) {
    struct Case {
        const char* url;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"fbconnect://success?post_id=1", {"complete url", "did complete"}},
        {"fbconnect:x", {"complete url", "did complete"}},  // shorter than "//cancel": a success
        {"fbconnect://cancel", {"not complete url", "did not complete"}},
        {"fbconnect://cancel?error_code=190&error_msg=bad%20token", {"failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto delegate = std::make_shared<RecordingDialogDelegate>();
        auto d = dialog(delegate);
        d->show();
        EXPECT_EQ(navigate(*d, c.url), false) << "the client's scheme is never loaded";
        EXPECT_EQ(delegate->heard, c.heard);
        if (delegate->error) {
            EXPECT_EQ(delegate->error->domain(), FBDialogErrorDomain);
            EXPECT_EQ(delegate->error->code(), 190);
            EXPECT_EQ(delegate->error->userInfo()->objectForKey("error_msg"), Value("bad token"));
        }
        // Ending clears loadingURL at once, while removal from the view tree waits for the
        // 0.3-second fade that advance plays out.
        EXPECT_FALSE(d->loadingURL());
        advance(0.3);
        EXPECT_FALSE(d->superview()) << "faded out and removed";
    }
}

// The login dialog turns the fragment into fbDialogLogin arguments. expires_in=0 means the distant
// future, 3600 means now plus an hour, and no expires_in means no expiration. A fragment without
// access_token counts as cancelled, and an error_code cancel reaches neither login callback.
TEST_F(DialogTest, LoginDialogReadsTheTokenAndItsLifetime) {
    // Flags the case that expects distantFuture instead of a date computed from now.
    constexpr double kDistantFuture = -1;
    struct Case {
        const char* url;
        std::vector<std::string> heard;
        std::optional<double> expiresIn;  // seconds from now
    };
    const Case cases[] = {
        {"fbconnect://success#access_token=ABC&expires_in=0", {"login"}, kDistantFuture},
        {"fbconnect://success#access_token=ABC&expires_in=3600", {"login"}, 3600},
        {"fbconnect://success#access_token=ABC", {"login"}, std::nullopt},
        {"fbconnect://success#expires_in=3600", {"cancelled"}, std::nullopt},
        {"fbconnect://cancel", {"cancelled"}, std::nullopt},
        {"fbconnect://cancel?error_code=190&error_msg=bad%20token", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<NSDate> expected;
        if (c.expiresIn)
            expected = *c.expiresIn == kDistantFuture ? NSDate::distantFuture()
                                                      : NSDate::date().dateByAddingTimeInterval(*c.expiresIn);
        auto delegate = std::make_shared<RecordingLoginDelegate>();
        auto d = FBLoginDialog::initWithURL(server_.url("/dialog/oauth"), nullptr, delegate);
        d->show();
        navigate(*d, c.url);
        EXPECT_EQ(delegate->heard, c.heard);
        // Only a successful login fills token, so the token and date checks are skipped for the
        // other cases.
        if (!delegate->token.empty()) {
            EXPECT_EQ(delegate->token, "ABC");
            EXPECT_EQ(delegate->expiration, expected);
        }
        advance(0.3);
    }
}

// A page load of another address stays inside, and so does a tapped link to the dialog's own
// loading URL. A tapped http(s) link elsewhere goes to the application unless the delegate answers
// false. A tapped link of any other scheme is neither offered to the delegate nor opened, and a
// developer error is logged.
TEST_F(DialogTest, PageLoadsStayInsideAndTappedLinksLeaveOnlyForTheWeb) {
    auto delegate = std::make_shared<RecordingDialogDelegate>();
    auto d = dialog(delegate);
    d->show();
    auto app = UIApplication::sharedApplication();
    EXPECT_EQ(navigate(*d, server_.url("/other")), true) << "a redirect of the page loads inside";
    EXPECT_EQ(navigate(*d, d->loadingURL()->absoluteString(), UIWebViewNavigationTypeLinkClicked), true);
    EXPECT_TRUE(app->openedURLs().empty());

    // openLinks is still empty, so the delegate gives no opinion and the link is opened.
    EXPECT_EQ(navigate(*d, "https://example.org/help", UIWebViewNavigationTypeLinkClicked), false);
    ASSERT_EQ(app->openedURLs().size(), 1u);
    EXPECT_EQ(app->openedURLs()[0]->absoluteString(), "https://example.org/help");

    delegate->openLinks = false;
    navigate(*d, "https://example.org/terms", UIWebViewNavigationTypeLinkClicked);
    EXPECT_EQ(app->openedURLs().size(), 1u) << "the delegate said no";

    // Another scheme never leaves, whatever the delegate says.
    delegate->openLinks = true;
    delegate->heard.clear();
    // Collects logged text from here on; the final check searches it for the message about the
    // unopened tel link.
    vb::LogCapture log;
    FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorDeveloperErrors});
    EXPECT_EQ(navigate(*d, "tel:5551234", UIWebViewNavigationTypeLinkClicked), false);
    EXPECT_EQ(app->openedURLs().size(), 1u);
    EXPECT_TRUE(delegate->heard.empty());
    EXPECT_TRUE(log.contains("a tapped link of scheme \"tel\" was not opened"));
}

// Cancelled loads and frame loads interrupted by a policy change are ignored and leave the dialog
// shown. Any other load error reports failure to the dialog delegate with that error, and to the
// login delegate through fbDialogNotLogin(false).
TEST_F(DialogTest, LoadErrorsEndTheDialogExceptInterruptions) {
    auto delegate = std::make_shared<RecordingDialogDelegate>();
    auto login = std::make_shared<RecordingLoginDelegate>();
    auto d = FBLoginDialog::initWithURL(server_.url("/dialog/oauth"), nullptr, login);
    // The login dialog gets a plain dialog delegate as well, so one error can be checked reaching
    // both delegates.
    d->setDelegate(delegate);
    d->show();
    for (auto ignored : {NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorCancelled),
                         NSError::errorWithDomain(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange)}) {
        d->didFailLoadWithError(*d->webView(), ignored);
        EXPECT_TRUE(delegate->heard.empty());
        EXPECT_TRUE(login->heard.empty());
        EXPECT_TRUE(d->superview());
    }
    d->didFailLoadWithError(*d->webView(), NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorCannotConnectToHost));
    EXPECT_EQ(delegate->heard, std::vector<std::string>{"failed"});
    EXPECT_EQ(delegate->error->code(), NSURLErrorCannotConnectToHost);
    EXPECT_EQ(login->heard, std::vector<std::string>{"failed"});
}

// Under restricted treatment show() fails at once with a FacebookSDKDomain error and neither
// attaches nor loads. Otherwise it loads the feed inside a modal background on the window, starts
// the spinner and plays 0.2, 0.15 and 0.15 second animations ending at the identity transform. The
// close button then reports a URL-less non-completion and fades out over 0.3 seconds.
TEST_F(DialogTest, ShowBouncesInAndTheCloseButtonFadesOut) {
    auto delegate = std::make_shared<RecordingDialogDelegate>();
    // Restricted treatment: an error and nothing shown.
    FBSettings::setRestrictedTreatment(FBRestrictedTreatmentYES);
    auto refused = dialog(delegate);
    refused->show();
    EXPECT_EQ(delegate->heard, std::vector<std::string>{"failed"});
    EXPECT_EQ(delegate->error->domain(), FacebookSDKDomain);
    EXPECT_EQ(delegate->error->code(), 14);
    EXPECT_FALSE(refused->superview());
    EXPECT_FALSE(refused->loadingURL());
    // Restricted treatment is switched off again so that the second dialog shows normally.
    FBSettings::setRestrictedTreatment(FBRestrictedTreatmentNO);

    delegate->heard.clear();
    auto d = dialog(delegate);
    // Only durations recorded after this point are compared, because the shared recorder also
    // holds earlier animations.
    const size_t before = UIView::recordedAnimationDurations().size();
    d->show();
    EXPECT_EQ(d->loadingURL()->absoluteString(), server_.url("/dialog/feed?app_id=1234"));
    EXPECT_EQ(d->superview(), d->modalBackgroundView());
    EXPECT_EQ(d->modalBackgroundView()->superview(), window_);
    EXPECT_TRUE(d->spinner()->isAnimating());
    EXPECT_TRUE(d->everShown());
    EXPECT_TRUE(CGRectEqualToRect(d->closeButton()->frame(), CGRectMake(2, 2, 29, 29)));
    advance(0.2);
    advance(0.15);
    advance(0.15);
    auto durations = UIView::recordedAnimationDurations();
    ASSERT_GE(durations.size(), before + 3);
    EXPECT_EQ(std::vector<NSTimeInterval>(durations.begin() + before, durations.begin() + before + 3),
              (std::vector<NSTimeInterval>{0.2, 0.15, 0.15}));
    EXPECT_TRUE(CGAffineTransformIsIdentity(d->transform()));
    // The spinner stops once the feed page has arrived, and no delegate callback fires for that.
    ASSERT_TRUE(runUntil([&] { return !d->spinner()->isAnimating(); })) << "the page arrived";
    EXPECT_TRUE(delegate->heard.empty());

    d->closeButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"not complete, no url", "did not complete"}));
    EXPECT_EQ(UIView::recordedAnimationDurations().back(), 0.3);
    EXPECT_TRUE(d->superview()) << "still fading";
    advance(0.3);
    EXPECT_FALSE(d->superview());
    EXPECT_FALSE(d->modalBackgroundView()->superview());
}

// The embedded close image decodes to a 29 by 29 image at scale 1, the same size as the close
// button's frame in the show test.
TEST_F(DialogTest, CloseImage) {
    auto image = FBDialogClosePNG::image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 1.0);
    EXPECT_EQ(image->size().width, 29);
    EXPECT_EQ(image->size().height, 29);
}

}  // namespace
