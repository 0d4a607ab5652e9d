/*
 * Drives a photo share to the social network from start to end, against a scripted system account
 * (vb::AccountsControl) and a fake Graph service, then checks the album picker and the
 * social-networking settings screen. FacebookShareTest resets the process-wide stores the share
 * touches in both SetUp and TearDown; loops that run several cases in one test also reset the
 * session, keychain and presenter by hand. share() hands the sharer and the photo to the code
 * under test and keeps only weak references, so each test can prove both are freed once the
 * completion has run. Answers are scripted before the step that sends the matching request.
 */
#include <gtest/gtest.h>

#include <Accounts/Accounts.h>
#include <Foundation/NSLog.h>
#include <Security/Keychain.h>
#include <facebook/FBRequestBody.h>
#include <facebook/FBSettings.h>
#include <facebook/FBUtility.h>

#include "sharing/FacebookPhotoSharer.h"
#include "sharing/FlickrPhotoSharer.h"
#include "sharing/PopUpViewController.h"
#include "sharing_fixture.h"
#include "sharing/SharingSettings.h"
#include "sharing/SocialSettingsDetailViewController.h"
#include "sharing/TokenStore.h"
#include "support/FakeGraph.h"
#include "support/FakePhotoSite.h"
#include <facebook/FBSessionTokenCachingStrategy.h>

namespace {

using sharing_test::SharingTest;
using vb::test::FakeGraph;
using vb::test::GraphHost;
using vb::test::Reply;
using vb::test::json;

// Builds count albums with ids "A0", "A1" and so on, named "Album 0" and so on; the id's digit
// equals the index, which lets the picker tests read which album a row maps to.
std::shared_ptr<NSArray> albums(int count) {
    auto list = NSArray::array();
    for (int i = 0; i < count; ++i)
        list->addObject(NSDictionary::with({{"id", "A" + std::to_string(i)}, {"name", "Album " + std::to_string(i)}}));
    return list;
}


// ---- The album picker

class PopUpTest : public SharingTest {};

TEST_F(PopUpTest, TheWheelRepeatsTheListAndSettlesBackIntoTheMiddleCopy) {
    auto popUp = PopUpViewController::initWithAlbums(albums(5));
    popUp->view();
    auto wheel = popUp->pickerView();
    ASSERT_TRUE(wheel);
    // Five albums give 105 rows, that is 21 copies of the list; row r shows album r mod 5, so row
    // 104 shows Album 4.
    EXPECT_EQ(wheel->numberOfRowsInComponent(0), 105);
    EXPECT_EQ(wheel->rowSizeForComponent(0).height, 42);
    EXPECT_TRUE(wheel->showsSelectionIndicator());
    // The wheel opens on row 50, the first row of the middle (eleventh) copy, which is album A0.
    EXPECT_EQ(wheel->selectedRowInComponent(0), 50);
    EXPECT_EQ(popUp->selectedID(), "A0");
    EXPECT_EQ(wheel->titleForRow(0, 0), "Album 0");
    EXPECT_EQ(wheel->titleForRow(104, 0), "Album 4");
    // Each case settles the wheel on a row and expects the row it is shown at. The shown row
    // always leaves the same remainder mod 5, so the album stays the same: row 57 becomes 52 (A2),
    // row 104 becomes 54 (A4), rows 3 and 0 move up by 50 to 53 and 50, and rows 20, 49 and 50
    // stay where they settled.
    const struct {
        NSInteger settled, shown;
        const char* id;
    } cases[] = {{3, 53, "A3"}, {57, 52, "A2"}, {20, 20, "A0"}, {49, 49, "A4"}, {50, 50, "A0"}, {104, 54, "A4"}, {0, 50, "A0"}};
    for (const auto& c : cases) {
        vb::pickRow(*wheel, c.settled, 0);
        EXPECT_EQ(wheel->selectedRowInComponent(0), c.shown) << c.settled;
        EXPECT_EQ(popUp->selectedID(), c.id) << c.settled;
    }
    // The list given is copied: later changes to it do not reach the wheel.
    auto list = albums(2);
    auto two = PopUpViewController::initWithAlbums(list);
    list->addObject(NSDictionary::with({{"id", "X"}, {"name", "X"}}));
    EXPECT_EQ(two->photoAlbums()->count(), 2u);
}

TEST_F(PopUpTest, AnEmptyListShowsAnEmptyWheelAndReportsNoAlbum) {
    auto popUp = PopUpViewController::initWithAlbums(NSArray::array());
    popUp->view();
    // An empty list gives zero rows, and the id is empty rather than some album's.
    EXPECT_EQ(popUp->pickerView()->numberOfRowsInComponent(0), 0);
    EXPECT_EQ(popUp->selectedID(), "");
    popUp->didSelectRow(*popUp->pickerView(), 0, 0);  // nothing to re-centre on
    EXPECT_EQ(popUp->selectedID(), "");
}

// Records each report with whether the picker was still on screen then.
class OrderDelegate : public PopUpViewControllerDelegate {
public:
    // Weak, so the delegate does not keep the picker alive; onScreen() reads it at the moment each
    // report arrives.
    std::weak_ptr<PopUpViewController> popUp;
    std::vector<std::string> calls;
    void okButtonClicked(const std::string& id) override { calls.push_back("ok " + id + onScreen()); }
    void cancelButtonClicked() override { calls.push_back("cancel" + onScreen()); }

private:
    // A report counts as shown only while the picker still exists and its view is in a superview;
    // a freed picker counts as gone.
    std::string onScreen() {
        auto p = popUp.lock();
        return p && p->view()->superview() ? " (shown)" : " (gone)";
    }
};

TEST_F(PopUpTest, OkTakesThePickerDownBeforeReportingAndCancelReportsFirst) {
    showEditor();
    // OK must take the picker down before reporting, so its entry reads "(gone)"; cancel reports
    // while the picker is still up. Both cases pick row 3, which is A3.
    const struct {
        bool ok;
        const char* call;
    } cases[] = {{true, "ok A3 (gone)"}, {false, "cancel (shown)"}};
    for (const auto& c : cases) {
        auto popUp = PopUpViewController::initWithAlbums(albums(5));
        auto delegate = std::make_shared<OrderDelegate>();
        delegate->popUp = popUp;
        popUp->setDelegate(delegate);
        // Contained as a child controller with its view added, so the checks below can see the
        // parent link and the superview both undone.
        editor->addChildViewController(popUp);
        editor->view()->addSubview(popUp->view());
        popUp->didMoveToParentViewController(editor);
        vb::pickRow(*popUp->pickerView(), 3, 0);
        (c.ok ? popUp->okButton() : popUp->cancelButton())->sendActionsForControlEvents(UIControlEventTouchUpInside);
        EXPECT_EQ(delegate->calls, std::vector<std::string>{c.call});
        EXPECT_FALSE(popUp->view()->superview());
        EXPECT_FALSE(popUp->parentViewController());
        // Dismissed, the picker no longer holds its delegate.
        EXPECT_FALSE(popUp->delegate());
    }
}

// ---- The share against a fake system account and the fake Graph service

class FacebookShareTest : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        // The keychain lives in memory for this test, so no token from an earlier test is found;
        // TearDown switches back to the sandbox file.
        vb::Keychain::useMemory();
        NSBundle::mainBundle()->setInfoDictionary(NSDictionary::dictionary());
        // Clears the settings and utility state that a previous test may have left.
        FBSettings::resetForTesting();
        FBUtility::resetForTesting();
        // Sends the SDK's requests to the fake Graph.
        FBUtility::setServiceConfiguration(graph.serviceConfiguration<FBServiceConfiguration>());
        // The app settings as known already, so that app events add no request to the scripted answers.
        FBUtility::fetchAppSettingsDidComplete("123", Value(NSDictionary::dictionary()), nullptr, nullptr);
        // App id "123": requests under /v2.1/123 belong to the app itself, and paths() leaves them
        // out.
        FBSettings::setDefaultAppID("123");
        FBSettings::setShouldAutoPublishInstall(false);
        FBSession::resetActiveSessionForTesting();
        vb::AccountsControl::reset();
        // The fake device has a social-network account type holding one account with token
        // "EAABsystem", and grants access by default; the upload must carry that token.
        vb::AccountsControl::setFacebookAccountTypePresent(true);
        vb::AccountsControl::addFacebookAccount("someone", "EAABsystem");
        vb::AccountsControl::setAccessAnswer(vb::AccessAnswer::Grant);
        // Anything not scripted (the application's settings, say) gets an empty answer.
        graph.setDefault(GraphHost::Graph, json("{}"));
        // A new session that skipped the reauthorisation refreshes its permissions along with its first
        // request, in a batch.
        graph.answerBatchesPerEntry(true);
        // The share presents its picker inside the editor, so the editor must be showing first.
        showEditor();
    }
    void TearDown() override {
        // Drains work the share left in flight before the session and account stores are reset, so
        // no late callback runs against reset state.
        runUntilIdle();
        FBSession::resetActiveSessionForTesting();
        vb::AccountsControl::reset();
        FBSettings::resetForTesting();
        FBUtility::resetForTesting();
        vb::Keychain::useSandboxFile();
        SharingTest::TearDown();
    }

    // Starts a share of a fresh photo; the test keeps neither the sharer nor the photo.
    void share() {
        auto sharer = std::make_shared<FacebookPhotoSharer>();
        sharer->setParentController(editor);
        auto photo = sharing_test::smallPhoto(64, 48);
        // Only weak references are kept, so expired() after the completion proves nothing else
        // still holds the sharer or the photo.
        sharerRef = sharer;
        photoRef = photo;
        // The first callback marks the start. The second records success or failure, keeps the
        // error for the no-albums check, and notes how many log lines existed when it ran, for the
        // ordering check against the success line.
        sharer->SharePhoto(photo, "Test", [this] { events.push_back("init"); },
                           [this](const std::shared_ptr<NSError>& error) {
                               events.push_back(error ? "completion error" : "completion ok");
                               lastError = error;
                               logLinesAtCompletion = log.lines().size();
                           });
    }
    // Null before the albums arrive or once the sharer is freed; tests poll it to learn that the
    // picker is up.
    std::shared_ptr<PopUpViewController> picker() const {
        auto sharer = sharerRef.lock();
        return sharer ? sharer->albumSelectPopUp() : nullptr;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : graph.requests())
            if (r.path.rfind("/v2.1/123", 0) != 0) out.push_back(r.method + " " + r.path);
        return out;
    }
    // events starts with "init", so a second entry means the completion ran.
    bool ended() const { return events.size() > 1; }
    size_t completions() const {
        size_t n = 0;
        // Counts entries that begin with "completion", which catches a completion called twice.
        for (const auto& e : events) n += e.rfind("completion", 0) == 0;
        return n;
    }

    FakeGraph graph;
    vb::LogCapture log;
    std::vector<std::string> events;
    std::shared_ptr<NSError> lastError;
    size_t logLinesAtCompletion = 0;
    std::weak_ptr<FacebookPhotoSharer> sharerRef;
    std::weak_ptr<UIImage> photoRef;
};

// Two albums: Trips with id 111 and Family with id 222.
constexpr const char* kAlbums = R"({"data":[{"id":"111","name":"Trips"},{"id":"222","name":"Family"}]})";

TEST_F(FacebookShareTest, AnOkUploadsTheJpegAfterThePermissionThenCompletesBeforeTheLogLine) {
    // Answers the albums request that follows the login.
    graph.script(GraphHost::Graph, json(kAlbums));
    share();
    // Only the start is reported before share() returns; the completion comes later, from the run
    // loop.
    EXPECT_EQ(events, std::vector<std::string>{"init"});
    ASSERT_TRUE(runUntil([&] { return picker() != nullptr; }));
    auto session = FBSession::activeSession();
    EXPECT_TRUE(session->isOpen());
    // The session itself asked for the permission: a reauthorisation, now over.
    EXPECT_EQ(session->state(), FBSessionStateOpenTokenExtended);
    EXPECT_FALSE(session->reauthorizeHandler());
    EXPECT_TRUE(session->permissions()->containsObject("publish_actions"));
    // Log lines for the client start, the request for the extra permission and its grant.
    EXPECT_TRUE(log.contains("### Running FB client version: 3.19"));
    EXPECT_TRUE(log.contains("Facebook will need to request additional permissions"));
    EXPECT_TRUE(log.contains("Facebook granted us additional permissions"));
    EXPECT_TRUE(log.contains("Trips  111"));
    // The picker lies over the editor's whole view, transparent, and holds the sharer.
    auto popUp = picker();
    EXPECT_EQ(popUp->parentViewController(), editor);
    EXPECT_EQ(popUp->view()->superview(), editor->view());
    EXPECT_TRUE(CGRectEqualToRect(popUp->view()->frame(), editor->view()->frame()));

    graph.script(GraphHost::Graph, json(R"({"id":"9"})"));
    // Row 21 of a two-album list is album 21 mod 2 = 1, Family with id 222, hence the POST to
    // /v2.1/222/photos below.
    vb::pickRow(*popUp->pickerView(), 21, 0);  // "Family"
    popUp->okButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // Drops the test's own reference, so that the checks at the end can see whether anything else
    // still holds the picker's sharer.
    popUp.reset();
    ASSERT_TRUE(runUntil([&] { return ended(); }));
    runUntilIdle();
    // Exactly one completion, and a successful one.
    EXPECT_EQ(events, (std::vector<std::string>{"init", "completion ok"}));
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /v2.1/me/albums", "POST /v2.1/222/photos"}));
    // Everything the Graph saw, in order. The system account granted the permission itself: its
    // reauthorisation is complete without a validation batch, and it marked the permissions fresh, so the
    // albums request carries no permissions refresh along either.
    const auto seen = graph.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(FakeGraph::describe(seen[0]), "GET /v2.1/me/albums");
    // Compared as a prefix; the rest of the description after "(" is not checked.
    EXPECT_EQ(FakeGraph::describe(seen[1]).rfind("POST /v2.1/222/photos picture=image/jpeg (", 0), 0u) << FakeGraph::describe(seen[1]);
    const auto upload = graph.requests().back();
    // The upload uses the system account's token from SetUp.
    EXPECT_EQ(upload.query.at("access_token"), "EAABsystem");
    const auto parts = FakeGraph::splitMultipart(upload.raw.body, FBRequestBody::kBoundary);
    ASSERT_FALSE(parts.empty());
    const std::string head = "Content-Disposition: form-data; name=\"picture\"; filename=\"picture\"\r\nContent-Type: image/jpeg\r\n\r\n";
    // The last multipart part is the picture: its headers must match exactly, and its body must
    // start with FF D8, the two bytes every JPEG stream opens with.
    ASSERT_EQ(parts.back().rfind(head, 0), 0u);
    EXPECT_EQ(parts.back().substr(head.size(), 2), "\xFF\xD8");
    // The completion came before the log line.
    const auto lines = log.lines();
    ASSERT_LE(logLinesAtCompletion, lines.size());
    bool before = false;
    // Scans only the lines logged before the completion ran; none may hold the success line, while
    // the full log must hold it, so it came afterwards.
    for (size_t i = 0; i < logLinesAtCompletion; ++i) before |= lines[i].find("finished successfully") != std::string::npos;
    EXPECT_FALSE(before);
    EXPECT_TRUE(log.contains("Sharing to Facebook finished successfully!"));
    // Nothing is left holding the sharer or its photo; the session stays signed in.
    EXPECT_TRUE(sharerRef.expired());
    EXPECT_TRUE(photoRef.expired());
    EXPECT_TRUE(FBSession::activeSession()->isOpen());
}

TEST_F(FacebookShareTest, EveryOtherEndCallsTheCompletionOnceAndFreesTheSharer) {
    // Each value is one way a share can end other than a successful upload.
    enum class End { LoginRefused, PermissionRefused, AlbumsFail, NoAlbums, BadAlbums, UploadFails, Cancel };
    const struct {
        const char* what;
        End end;
        Reply albums;
        const char* outcome;
        std::vector<std::string> requests;
        const char* logLine;
    } cases[] = {
        {"login refused", End::LoginRefused, json(kAlbums), "completion error", {}, "Login to Facebook failed"},
        {"permission refused", End::PermissionRefused, json(kAlbums), "completion error", {}, nullptr},
        {"albums fail", End::AlbumsFail, json(R"({"error":{"message":"boom","type":"OAuthException","code":2}})", 500),
         "completion error", {"GET /v2.1/me/albums"}, "Cannot get albums list"},
        {"no albums", End::NoAlbums, json(R"({"data":[]})"), "completion error", {"GET /v2.1/me/albums"}, nullptr},
        {"malformed albums", End::BadAlbums, json(R"({"data":"oops"})"), "completion error", {"GET /v2.1/me/albums"},
         "Cannot get albums list"},
        {"expired token on upload", End::UploadFails, json(kAlbums), "completion error",
         {"GET /v2.1/me/albums", "POST /v2.1/111/photos"}, "Sharing to Facebook finished with error"},
        {"cancel", End::Cancel, json(kAlbums), "completion ok", {"GET /v2.1/me/albums"}, "Sharing to Facebook cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        log.clear();
        device::Presenter::shared().reset();
        FBSession::resetActiveSessionForTesting();
        vb::Keychain::useMemory();
        // Refuses account access only in the login case, with the decline message; every other
        // case grants the login.
        vb::AccountsControl::setAccessAnswer(c.end == End::LoginRefused ? vb::AccessAnswer::RefusePermission : vb::AccessAnswer::Grant,
                                             c.end == End::LoginRefused ? "The user declined" : "");
        // The publish permission is asked separately, and only the PermissionRefused case refuses
        // it.
        vb::AccountsControl::setAccessAnswerForPermission(
            "publish_actions", c.end == End::PermissionRefused ? vb::AccessAnswer::RefusePermission : vb::AccessAnswer::Grant);
        // Graph requests are counted from here, because earlier cases of this loop already made
        // some.
        const size_t before = graph.requests().size();
        if (!c.requests.empty()) graph.script(GraphHost::Graph, c.albums);  // only a share that gets that far reads it
        share();
        // Only these two cases get as far as the picker; the others end on their own.
        if (c.end == End::UploadFails || c.end == End::Cancel) {
            ASSERT_TRUE(runUntil([&] { return picker() != nullptr; }));
            auto popUp = picker();
            if (c.end == End::UploadFails) {
                // Answers the upload with an HTTP 400 OAuth error about the access token.
                graph.script(GraphHost::Graph, json(R"({"error":{"message":"Error validating access token","type":"OAuthException","code":190,"error_subcode":463}})", 400));
                popUp->okButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
            } else {
                popUp->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
            }
        }
        // Waits at most 3 real seconds; on failure it prints every log line and Graph request, to
        // show where the share stopped.
        ASSERT_TRUE(runUntil([&] { return ended(); }, 3)) << [&] { std::string t; for (auto& l : log.lines()) t += l + "\n"; for (auto& r : graph.requests()) t += r.method + " " + r.path + "\n"; return t; }();
        runUntilIdle();
        EXPECT_EQ(events, (std::vector<std::string>{"init", c.outcome}));
        EXPECT_EQ(completions(), 1u);
        std::vector<std::string> seen;
        const auto all = graph.requests();
        // The same filter as paths(), applied only to this case's requests.
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].path.rfind("/v2.1/123", 0) != 0) seen.push_back(all[i].method + " " + all[i].path);
        EXPECT_EQ(seen, c.requests);
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine));
        }
        if (c.end == End::PermissionRefused) {
            // A refused permission is reported by an alert with one OK button, which the test
            // presses.
            auto alert = device::Presenter::shared().top();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title, "Permission denied");
            EXPECT_EQ(alert->message, "Unable to get permission to post");
            EXPECT_EQ(alert->buttons, std::vector<std::string>{"OK"});
            device::Presenter::shared().pressButton("OK");
            // The session stays open with the read permissions.
            EXPECT_TRUE(FBSession::activeSession()->isOpen());
            EXPECT_FALSE(FBSession::activeSession()->permissions()->containsObject("publish_actions"));
        }
        // An empty album list fails with the sharing domain's no-albums code instead of a Graph
        // error.
        if (c.end == End::NoAlbums) {
            ASSERT_TRUE(lastError);
            EXPECT_EQ(lastError->domain(), sharing::kSharingErrorDomain);
            EXPECT_EQ(lastError->code(), sharing::kSharingErrorNoAlbums);
        }
        // The picker must not be left behind: the editor may not keep both subviews and child
        // controllers.
        EXPECT_FALSE(editor->view()->subviews().size() > 0 && editor->childViewControllers().size() > 0);
        EXPECT_TRUE(sharerRef.expired());
        EXPECT_TRUE(photoRef.expired());
    }
}

TEST_F(FacebookShareTest, WithoutAnApplicationIdTheShareFailsItsLoginAndTheSettingsShowNoMark) {
    // With an empty default app id, the login fails before any Graph request is made.
    FBSettings::setDefaultAppID("");
    share();
    ASSERT_TRUE(runUntil([&] { return ended(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"init", "completion error"}));
    EXPECT_TRUE(log.contains("Login to Facebook failed"));
    EXPECT_TRUE(sharerRef.expired());
    auto social = std::make_shared<SocialSettingsDetailViewController>();
    push(social);
    social->tableView()->reloadData();
    // Row 0 shows no mark, because no session was opened.
    EXPECT_FALSE(social->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))->accessoryView());
    EXPECT_TRUE(graph.requests().empty());
}

TEST_F(FacebookShareTest, AShareForgetsTheOpenSessionsCachedTokenAndAsksToPublishAgain) {
    // The device's account store hears each request to publish.
    auto publishRequests = [] {
        // Counts account-store requests whose options list publish_actions under
        // ACFacebookPermissionsKey; requests without options are skipped.
        int n = 0;
        for (const auto& r : vb::AccountsControl::accessRequests())
            if (auto asked = r.options ? r.options->objectForKey(ACFacebookPermissionsKey).array() : nullptr)
                n += asked->containsObject(std::string("publish_actions"));
        return n;
    };
    // Every unscripted Graph request gets one album, so both shares reach the picker without
    // scripting each request.
    graph.setDefault(GraphHost::Graph, json(R"({"data":[{"id":"1","name":"One"}]})"));
    share();
    ASSERT_TRUE(runUntil([&] { return picker() != nullptr; }));
    EXPECT_EQ(publishRequests(), 1);
    auto first = FBSession::activeSession();
    picker()->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return ended(); }));

    // The next share closes that session and clears its token before logging in again.
    events.clear();
    share();
    // Checked straight after share() returns, so closing the old session and clearing its token
    // happen before the call returns.
    EXPECT_EQ(first->state(), FBSessionStateClosed);
    EXPECT_FALSE(first->accessTokenData());
    auto second = FBSession::activeSession();
    EXPECT_NE(second, first);
    ASSERT_TRUE(runUntil([&] { return picker() != nullptr; }));
    // A second publish request shows that the first session's permission was not reused.
    EXPECT_EQ(publishRequests(), 2);
    picker()->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return ended(); }));
}

TEST_F(FacebookShareTest, SignInAsksForThePermissionAndSignOutRevokesItThenClearsTheSession) {
    auto sharer = std::make_shared<FacebookPhotoSharer>();
    sharer->setParentController(editor);
    sharer->signIn();
    // Sign-in ends once the extra permission is granted, and no photo is sent.
    ASSERT_TRUE(runUntil([&] { return log.contains("Facebook granted us additional permissions"); }));
    EXPECT_TRUE(FBSession::activeSession()->isOpen());
    EXPECT_TRUE(paths().empty());  // nothing published

    // A failed sign-out leaves the session as it was.
    graph.script(GraphHost::Graph, json(R"({"error":{"message":"no","type":"OAuthException","code":2}})", 500));
    sharer->signOut();
    ASSERT_TRUE(runUntil([&] { return log.contains("Cannot sign out from FB"); }));
    EXPECT_TRUE(FBSession::activeSession()->isOpen());

    graph.script(GraphHost::Graph, json("true"));
    sharer->signOut();
    ASSERT_TRUE(runUntil([&] { return log.contains("Signed out from FB successfully"); }));
    // A successful revoke also removes the active session entirely.
    EXPECT_FALSE(FBSession::activeSessionIfExists());
    // Both sign-out attempts sent the same DELETE, including the failed one.
    EXPECT_EQ(paths(), (std::vector<std::string>{"DELETE /v2.1/me/permissions/", "DELETE /v2.1/me/permissions/"}));
}

// ---- The social-networking settings

class SocialSettingsTest : public FacebookShareTest {
protected:
    void SetUp() override {
        FacebookShareTest::SetUp();
        SharingSettings settings;
        // Points the photo site's client at the fake site; the key and secret match the ones
        // FakePhotoSite is built with below.
        settings.flickrAPIKey = "5e3e657baf3a60530a93d332e25db3ff";
        settings.flickrSharedSecret = "0d377db607b89696";
        settings.flickrRESTEndpoint = site.restEndpoint();
        settings.flickrUploadEndpoint = site.uploadEndpoint();
        settings.flickrAuthEndpoint = site.authEndpoint();
        SharingSettings::setCurrent(settings);
        account = std::make_shared<FlickrAppDelegate>();
        // Installed as the application delegate; these tests store and clear the photo-site token
        // through it.
        UIApplication::sharedApplication()->setDelegate(account);
    }
    void TearDown() override {
        // Tells the screen it is leaving before releasing it, since the screen's handling of the
        // announcement depends on whether it is shown.
        if (screen) screen->viewWillDisappear(false);
        screen.reset();
        UIApplication::sharedApplication()->setDelegate(nullptr);
        account.reset();
        SharingSettings::reset();
        FacebookShareTest::TearDown();
    }
    void open() {
        screen = std::make_shared<SocialSettingsDetailViewController>();
        screen->setTitle("Social Networking");
        push(screen);
        screen->tableView()->reloadData();
    }
    // A row is marked when its cell has an accessory view; a missing cell counts as unmarked.
    bool marked(NSInteger row) const {
        auto cell = screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        return cell && cell->accessoryView();
    }
    // Rows 0, 1 and 2 are the social network, the photo site and photo sharing, as the next test's
    // cases show.
    std::vector<bool> marks() const { return {marked(0), marked(1), marked(2)}; }
    void tap(NSInteger row) { vb::tapRow(*screen->tableView(), NSIndexPath::indexPathForRow(row, 0)); }
    // Caches a social-network token with the system-account login type, so that opening the screen
    // can open a session from it without any login.
    void cacheFacebookToken() {
        FBSessionTokenCachingStrategy::defaultInstance()->cacheFBAccessTokenData(FBAccessTokenData::createTokenFromString(
            std::string("EAABcached"), NSArray::with({"public_profile"}), NSDate::distantFuture(), FBSessionLoginTypeSystemAccount,
            NSDate::date()));
    }

    vb::test::FakePhotoSite site{"5e3e657baf3a60530a93d332e25db3ff", "0d377db607b89696"};
    std::shared_ptr<FlickrAppDelegate> account;
    std::shared_ptr<SocialSettingsDetailViewController> screen;
};

TEST_F(SocialSettingsTest, EachRowIsMarkedWhenItsServiceIsSignedIn) {
    enum class Stored { Nothing, SocialToken, EmptyPhotoSiteToken, PhotoSitePair, PhotoSharingToken };
    const struct {
        const char* what;
        Stored stored;
        std::vector<bool> marks;
    } cases[] = {
        {"nothing stored", Stored::Nothing, {false, false, false}},
        {"a cached social-network token", Stored::SocialToken, {true, false, false}},
        {"an empty photo-site token", Stored::EmptyPhotoSiteToken, {false, false, false}},
        {"a photo-site token pair", Stored::PhotoSitePair, {false, true, false}},
        {"a photo-sharing token", Stored::PhotoSharingToken, {false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh screen, keychain, session and delegate, so no mark carries
        // over from the case before.
        if (screen) nav->popViewControllerAnimated(false);
        FBSession::resetActiveSessionForTesting();
        vb::Keychain::useMemory();
        account = std::make_shared<FlickrAppDelegate>();
        UIApplication::sharedApplication()->setDelegate(account);
        switch (c.stored) {
        case Stored::Nothing: break;
        case Stored::SocialToken: cacheFacebookToken(); break;
        // An empty photo-site token must not count as signed in.
        case Stored::EmptyPhotoSiteToken: account->flickrContext()->setOAuthToken(std::string()); break;
        case Stored::PhotoSitePair: account->setAndStoreFlickrAuthToken(std::string("T"), std::string("S")); break;
        case Stored::PhotoSharingToken: sharing::storeToken(kInstagramOAuthTokenKey, "tok"); break;
        }
        open();
        EXPECT_EQ(marks(), c.marks);
        // Without a cached token nothing was opened; with one it opened without any login screen.
        EXPECT_EQ(FBSession::activeSession()->isOpen(), c.marks[0]);
        if (c.marks[0]) {
            EXPECT_EQ(FBSession::activeSession()->accessToken(), "EAABcached");
        }
    }
    // Showing the marks sends no request to either service.
    EXPECT_TRUE(site.calls().empty());
    EXPECT_TRUE(paths().empty());
}

TEST_F(SocialSettingsTest, TappingAMarkedPhotoSiteRowForgetsThePairWithoutAnyRequest) {
    account->setAndStoreFlickrAuthToken(std::string("T"), std::string("S"));
    open();
    ASSERT_TRUE(marked(1));
    // Tapping a marked photo-site row signs out locally: both stored tokens and the context's
    // token are cleared.
    tap(1);
    EXPECT_FALSE(marked(1));
    EXPECT_FALSE(sharing::storedToken(kFlickrOAuthTokenKey));
    EXPECT_FALSE(sharing::storedToken(kFlickrOAuthTokenSecretKey));
    EXPECT_FALSE(account->flickrContext()->OAuthToken());
    // Drains the loop so that a request sent late would still show up in the checks below.
    runUntilIdle();
    EXPECT_TRUE(site.calls().empty());
    EXPECT_TRUE(graph.requests().empty());
}

TEST_F(SocialSettingsTest, TappingTheSocialNetworkSignsInOrOutAndTheMarkFollowsTheTapAtOnce) {
    open();
    ASSERT_FALSE(marked(0));
    tap(0);
    EXPECT_TRUE(marked(0));  // before the sign-in has finished
    ASSERT_TRUE(screen->sharePhotosFB());
    // The screen creates the sharer itself and is its parent controller.
    EXPECT_EQ(screen->sharePhotosFB()->parentController(), screen);
    ASSERT_TRUE(runUntil([&] { return log.contains("Facebook granted us additional permissions"); }));
    EXPECT_TRUE(FBSession::activeSession()->isOpen());

    graph.script(GraphHost::Graph, json("true"));
    tap(0);
    EXPECT_FALSE(marked(0));
    ASSERT_TRUE(runUntil([&] { return log.contains("Signed out from FB successfully"); }));
    // Only the revoke reached the Graph; the sign-in published nothing.
    EXPECT_EQ(paths(), std::vector<std::string>{"DELETE /v2.1/me/permissions/"});
    // A sign-in that is refused still leaves the mark: it shows the tap's intent.
    vb::AccountsControl::setAccessAnswer(vb::AccessAnswer::RefusePermission, "The user declined");
    tap(0);
    ASSERT_TRUE(runUntil([&] { return log.contains("Login to Facebook failed"); }));
    EXPECT_TRUE(marked(0));
}

TEST_F(SocialSettingsTest, ThePhotoSiteAnnouncementClosesItsSignInPageOnlyWhileTheScreenIsShown) {
    open();
    tap(1);
    auto sharer = screen->sharePhotosFlickr();
    ASSERT_TRUE(sharer);
    ASSERT_TRUE(runUntil([&] { return sharer->signInWebView() != nullptr; }));
    screen->viewWillDisappear(false);
    // While the screen is not shown, the authorisation announcement leaves the sign-in page open.
    NSNotificationCenter::defaultCenter()->postNotificationName(kFlickrUserAuthorizedNotification, nullptr);
    EXPECT_TRUE(sharer->signInWebView());
    screen->viewWillAppear(false);
    NSNotificationCenter::defaultCenter()->postNotificationName(kFlickrUserAuthorizedNotification, nullptr);
    // With the screen shown again, the same announcement closes the page.
    EXPECT_FALSE(sharer->signInWebView());
}

TEST_F(SocialSettingsTest, OnAPadTheBackButtonShowsAndRestoresThePopoverSize) {
    const struct {
        UIUserInterfaceIdiom idiom;
        bool hidden;
    } cases[] = {{UIUserInterfaceIdiomPhone, true}, {UIUserInterfaceIdiomPad, false}};
    for (const auto& c : cases) {
        UIDevice::currentDevice()->setUserInterfaceIdiom(c.idiom);
        auto social = std::make_shared<SocialSettingsDetailViewController>();
        social->view();
        EXPECT_EQ(social->backButton()->isHidden(), c.hidden);
        EXPECT_EQ(social->arrowImage()->isHidden(), c.hidden);
    }
    auto holder = std::make_shared<UIViewController>();
    auto popover = UIPopoverController::initWithContentViewController(holder);
    open();
    screen->setParentPopOverController(popover);
    screen->backButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // Pressing back sets the popover's content size to 290 by 351 and takes the screen off the top
    // of the navigation stack.
    EXPECT_TRUE(CGSizeEqualToSize(popover->popoverContentSize(), CGSizeMake(290, 351)));
    EXPECT_NE(nav->topViewController(), screen);
}

}  // namespace
