#include "Share.h"

#include <Accounts/Accounts.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/Sandbox.h>
#include <Foundation/Work.h>
#include <Security/Keychain.h>
#include <Social/SLComposeViewController.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIDocumentInteractionController.h>
#include <UIKit/UIKit.h>
#include <UIKit/UIWebView.h>
#include <dispatch/dispatch.h>
#include <facebook/FBAccessTokenData.h>
#include <facebook/FBError.h>
#include <facebook/FBSession.h>
#include <facebook/FBSessionTokenCachingStrategy.h>
#include <facebook/FBSettings.h>
#include <facebook/FBUtility.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "DescriptorLimit.h"
#include "ErrorWords.h"
#include "ImageFiles.h"
#include "ImageIO/CGImageProperties.h"
#include "ImageIO/CGImageSource.h"
#include "Options.h"
#include "OutOfMemory.h"
#include "OutputFolder.h"
#include "StandardStreams.h"
#include "app/BundleImages.h"
#include "device/Presenter.h"
#include "sharing/FacebookPhotoSharer.h"
#include "sharing/FlickrAccount.h"
#include "sharing/FlickrPhotoSharer.h"
#include "sharing/InstagramPhotoSharer.h"
#include "sharing/SharingSettings.h"
#include "sharing/SharingSupport.h"
#include "sharing/SignInCallbacks.h"
#include "sharing/TokenStore.h"
#include "support/FakeGraph.h"
#include "support/FakePhotoSite.h"
#include "support/LoopbackServer.h"

namespace cli {
namespace {

using vb::test::FakeGraph;
using vb::test::FakePhotoSite;
using vb::test::GraphHost;
using vb::test::Reply;

// The fakes' own application key and secret: they sign only against the loopback fake.
constexpr const char* kFakeKey = "5e0c9a7d2b4f6183c7a9e1d3f5b70284";
constexpr const char* kFakeSecret = "0d3b7f19a4c26e58";
constexpr double kStepSeconds = 20;

const std::vector<std::string>& faultsOf(const std::string& service) {
    static const std::map<std::string, std::vector<std::string>> faults{
        {"flickr", {"login", "upload", "signature"}},
        {"facebook", {"login", "permission", "albums", "upload"}},
        {"instagram", {"login"}},
        {"twitter", {}},
    };
    return faults.at(service);
}

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

constexpr const char* kSandbox = "sandbox";

// One share as the command plays it: the window and editor, the printed lines, the screens' PNGs and
// the main run loop.
class ShareRun {
public:
    explicit ShareRun(const ShareOptions& o) : options_(o) {}

    int run() {
        // The photo is read as merge reads it, before the output folder is touched or any fake started.
        try {
            checkDescriptorLimit("the share", kShareDescriptors, options_.output);
            readPhoto();
            prepareSandbox();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vindlebarr: %s\n", oneLine(e.what()).c_str());
            return 1;
        }
        showEditor();
        start_ = std::chrono::steady_clock::now();
        try {
            if (options_.service == "flickr") return flickr();
            if (options_.service == "twitter") return twitter();
            if (options_.service == "instagram") return instagram();
            return facebook();
        } catch (const std::exception& e) {
            return failed(e.what());  // a fake that could not start, for want of a socket say
        }
    }

private:
    void line(const std::string& text) {
        // What the fakes received so far comes first, so the lines keep the order things happened in.
        if (!reporting_) reportRequests();
        std::printf("%s\n", oneLine(text).c_str());
        flushStandardOutput();
    }
    // The share's time, then the verdict: the last line says how it ended.
    void verdict(const std::string& text) {
        if (!reporting_) reportRequests();
        if (start_)
            std::printf("(%.2f s)\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - *start_).count());
        line(text);
    }
    int failed(const std::string& reason) {
        verdict("share failed: " + reason + fakeTrouble());
        return 1;
    }
    // Why a fake stopped taking connections, if one did: its client saw only a reset connection.
    std::string fakeTrouble() {
        for (vb::test::LoopbackServer* s : {site_ ? &site_->server() : nullptr, graph_ ? &graph_->server() : nullptr, server_.get()})
            if (s && !s->failure().empty()) return " (the fake service " + s->failure() + ")";
        return "";
    }
    int finished() {
        // The share went through, but a screen it shows is missing: that is a failure too.
        if (!lostScreen_.empty()) return failed(lostScreen_);
        verdict("share finished: ok");
        return 0;
    }
    int ended() { return error_ ? failed(errorInWords(error_)) : finished(); }

    // A regular file within the size limits, its size read from its header before any pixel is allocated, decoded
    // once and refused when damaged.
    void readPhoto() {
        const PhotoFile file = openPhoto(options_.image, "shared");
        const CGImageRef image = decodePhotoImage(file);
        const auto properties = CGImageSourceCopyPropertiesAtIndex(file.source, 0, nullptr);
        const int exif = properties ? (*properties)[kCGImagePropertyOrientation].intValue() : 1;
        photo_ = UIImage::imageWithCGImage(image, 1.0, UIImageOrientationFromEXIF(exif));
    }
    // The output folder holds the screens and the sandbox of this run; what an earlier share left there goes,
    // and a folder holding anything else is refused.
    void prepareSandbox() {
        folder_.emplace(options_.output, "share", std::vector<std::string>{options_.image});
        folder_->willWrite(kSandbox);
        vb::Sandbox::setRoot(std::filesystem::absolute(std::filesystem::path(options_.output) / kSandbox).string());
        NSUserDefaults::resetStandardUserDefaults();
        vb::Keychain::useSandboxFile();
        SharingRegisterClasses();
        app::installBundleImages();
    }
    void showEditor() {
        editor_ = std::make_shared<UIViewController>();
        editor_->setTitle("Editor");
        nav_ = UINavigationController::initWithRootViewController(editor_);
        window_ = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        nav_->setNavigationBarHidden(true, false);  // the photo full screen, as the application's editor has it
        auto preview = UIImageView::initWithFrame(editor_->view()->bounds());
        preview->setImage(photo_);
        preview->setContentMode(UIViewContentModeScaleAspectFit);
        editor_->view()->addSubview(preview);
        pump(0.05);
    }
    // A PNG of what is on screen now, as the platform pictures the screen: the status bar, the editor's
    // window, and what is shown over it.
    void screen(const std::string& name) {
        char file[64];
        std::snprintf(file, sizeof file, "%02d-%s.png", ++screens_, name.c_str());
        const std::string path = (std::filesystem::path(options_.output) / file).string();
        for (const auto& window : UIApplication::sharedApplication()->windows()) window->layoutIfNeeded();
        std::string why;
        try {
            // Listed before it is made, with the ".partial" file the picture is first written to.
            folder_->willWrite(file);
            folder_->willWrite(std::string(file) + ".partial");
            if (vb::writeScreenPNG(path)) {
                line("screen: " + name + " (" + std::string(file) + ")");
                return;
            }
            why = "cannot write " + path + ": " + std::strerror(errno);
        } catch (const std::runtime_error& e) {
            why = e.what();  // not listed, so not written
        }
        line("screen: " + name + " (" + why + ")");
        if (lostScreen_.empty()) lostScreen_ = why;
    }
    void pump(double seconds) {
        NSRunLoop::mainRunLoop()->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(seconds));
        reportRequests();
    }
    bool runUntil(const std::function<bool()>& done, double seconds = kStepSeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump(0.01);
        }
        reportRequests();
        return true;
    }
    void reportRequests() {
        reporting_ = true;
        if (site_) {
            const auto calls = site_->calls();
            for (; sitePrinted_ < calls.size(); ++sitePrinted_) {
                const auto& c = calls[sitePrinted_];
                const bool signedCall = c.endpoint != FakePhotoSite::Endpoint::Authorize;
                line("photo site: " + c.request.method + " " + pathOf(c.request.target) +
                     (signedCall ? (c.signatureValid ? " signature ok" : " signature BAD (" + c.signatureProblem + ")") : ""));
            }
        }
        if (graph_) {
            const auto requests = graph_->requests();
            for (; graphPrinted_ < requests.size(); ++graphPrinted_)
                line("graph: " + FakeGraph::describe(requests[graphPrinted_]));
        }
        if (server_) {
            const auto requests = server_->requests();
            for (; serverPrinted_ < requests.size(); ++serverPrinted_)
                line("photo-sharing site: " + requests[serverPrinted_].method + " " + pathOf(requests[serverPrinted_].target));
        }
        reporting_ = false;
    }
    static bool pageShown(const std::shared_ptr<UIWebView>& web) {
        return web && !web->isLoading() && !web->loads().empty() && web->loads().back().outcome == vb::WebLoad::Outcome::Finished;
    }
    void signInPage(UIWebView& web, const std::string& button) {
        window_->layoutIfNeeded();
        screen("sign-in-page");
        line("screen: sign-in page \"" + web.pageTitle() + "\", " + button);
        if (!web.tapLinkWithText(button)) line("note: the sign-in page has no " + button);
    }
        PhotoSharer::CompletionBlock completion() {
        return [this](const std::shared_ptr<NSError>& error) {
            line(std::string("screen: overlay down") + (error ? " (error)" : ""));
            error_ = error;
            completed_ = true;
        };
    }
    PhotoSharer::InitBlock overlay(const std::string& text) {
        return [this, text] { line("screen: overlay up \"" + text + "\""); };
    }

    int flickr() {
        site_ = std::make_unique<FakePhotoSite>(kFakeKey, options_.fault == "signature" ? "not-the-shared-secret" : kFakeSecret);
        SharingSettings settings;
        settings.flickrAPIKey = kFakeKey;
        settings.flickrSharedSecret = kFakeSecret;
        settings.flickrRESTEndpoint = site_->restEndpoint();
        settings.flickrUploadEndpoint = site_->uploadEndpoint();
        settings.flickrAuthEndpoint = site_->authEndpoint();
        SharingSettings::setCurrent(settings);
        auto account = std::make_shared<FlickrAppDelegate>();
        UIApplication::sharedApplication()->setDelegate(account);
        if (options_.fault == "login") site_->script(FakePhotoSite::Endpoint::AccessToken, Reply::text("oauth_problem=token_rejected", 401));
        if (options_.fault == "upload") site_->script(FakePhotoSite::Endpoint::Upload, FakePhotoSite::fail(98, "Invalid auth token"));

        auto sharer = std::make_shared<FlickrPhotoSharer>();
        sharer->setParentController(editor_);
        // The editor's part: the sign-in announcement makes its sharer upload.
        int marker = 0;
        NSNotificationCenter::defaultCenter()->addObserver(reinterpret_cast<const NSObject*>(&marker), [&](const NSNotification&) {
            line("screen: signed in, the editor asks for the upload");
            sharer->FlickrAuthorized(true);
        }, kFlickrUserAuthorizedNotification, nullptr);
        sharer->SharePhoto(photo_, "Test", overlay("Sharing photo on Flickr..."), completion());
        bool signInShown = false;
        runUntil([&] {
            // The person reads the sign-in page and taps its Allow.
            if (!signInShown && pageShown(sharer->signInWebView())) {
                signInShown = true;
                signInPage(*sharer->signInWebView(), "Allow");
            }
            return completed_;
        });
        NSNotificationCenter::defaultCenter()->removeObserver(reinterpret_cast<const NSObject*>(&marker));
        if (!completed_) return failed("the share did not end");
        // After an upload the sharer sets the photo's title; its call is the last one the site sees.
        auto titled = [&] {
            for (const auto& c : site_->calls())
                if (c.endpoint == FakePhotoSite::Endpoint::REST) return true;
            return false;
        };
        if (!error_ && !runUntil(titled, 5)) line("note: the photo's title was never set");
        // A refused sign-in must leave no token behind; the failure itself is still said first.
        const bool signInRefused = options_.fault == "login" || options_.fault == "signature";
        if (error_ && signInRefused && sharing::storedToken(kFlickrOAuthTokenKey))
            return failed(errorInWords(error_) + "; a token was stored anyway");
        return ended();
    }

    int twitter() {
        auto sharer = std::dynamic_pointer_cast<PhotoSharer>(class_createInstance(NSClassFromString("TwiterPhotoSharer")));
        sharer->setParentController(editor_);
        sharer->SharePhoto(photo_, "Test", overlay("Sharing photo on Twitter..."), completion());
        sharer.reset();
        if (!runUntil([&] { return editor_->presentedViewController() != nullptr; })) return failed("no compose sheet");
        pump(0.4);
        screen("compose-sheet");
        line("screen: compose sheet Done");
        device::Presenter::shared().pressButton("Post");
        if (!runUntil([&] { return completed_; })) return failed("the share did not end");
        return ended();
    }

    int instagram() {
        server_ = std::make_unique<vb::test::LoopbackServer>();
        SharingSettings settings;
        settings.instagramClientID = "c4f81a2e6b0d9357e2a6c8104f7b3d95";
        settings.instagramWebBase = server_->url("/");
        settings.instagramAPIBase = server_->url("");
        SharingSettings::setCurrent(settings);
        UIApplication::sharedApplication()->setOpenableSchemes({"instagram"});
        UIDocumentInteractionController::setOpenInApplications({"com.burbn.instagram"});
        const bool refuse = options_.fault == "login";
        // The sign-in page; its Authorize goes back to the service, which sends the token (or, failing the
        // login, a refusal) to the application's redirect address.
        server_->route("/oauth/authorize/", [](const vb::test::RecordedRequest& r) {
            const std::string query = r.target.substr(r.target.find('?') + 1);
            std::string state;
            if (auto at = query.find("state="); at != std::string::npos) state = query.substr(at + 6, query.find('&', at) - at - 6);
            return Reply::text("<html><head><title>Photo-sharing service: log in</title></head><body>"
                               "<h1>Vindlebarr would like to share photos in your name</h1>"
                               "<p>Logged in as jo. The application will see your profile and the photos you post.</p>"
                               "<form action=\"/oauth/authorize/allow\"><input type=hidden name=state value=\"" + state + "\">"
                               "<button>Authorize</button></form><p><a href=\"/\">Cancel</a></p></body></html>",
                               200, "text/html");
        });
        server_->route("/oauth/authorize/allow", [refuse](const vb::test::RecordedRequest& r) {
            const std::string query = r.target.substr(r.target.find('?') + 1);
            std::string state;
            if (auto at = query.find("state="); at != std::string::npos) state = query.substr(at + 6, query.find('&', at) - at - 6);
            const std::string fragment = refuse ? "error=access_denied" : "access_token=IGTOKEN";
            return Reply::redirect(302, std::string(sharing::kInstagramRedirectURI) + "#" + fragment + "&state=" + state);
        });
        server_->route("/v1/users/self", [](const vb::test::RecordedRequest&) {
            return Reply::text(R"({"data":{"username":"jo"}})", 200, "application/json");
        });
        auto sharer = std::make_shared<InstagramPhotoSharer>();
        auto anchor = UIView::initWithFrame(CGRectMake(10, 300, 200, 44));
        editor_->view()->addSubview(anchor);
        sharer->setParentController(editor_);
        sharer->setParentView(anchor);
        sharer->SharePhoto(photo_, "Test", overlay("Sharing photo on Instagram..."), completion());
        bool signInShown = false;
        // A sign-in or hand-off that fails (the page, the account check, the photo's file) ends in a log line
        // only: with nothing in flight for a second of turns of the main loop, the share is over and that line is
        // the reason. Turns, not time: one long turn (a rendering on a loaded machine) is progress, not a stall.
        constexpr int kIdleTurns = 100;  // of pump(0.01) each
        int idleTurns = 0;
        auto stalled = [&] {
            idleTurns = vb::workInFlight() != 0 || vb::dispatchWorkInFlight() != 0 ? 0 : idleTurns + 1;
            return idleTurns > kIdleTurns;
        };
        auto menuUp = [] {
            for (const auto& p : device::Presenter::shared().visible())
                if (p.kind == device::PresentationKind::OpenInMenu) return true;
            return false;
        };
        const bool up = runUntil([&] {
            if (!signInShown && pageShown(sharer->signInWebView())) {
                signInShown = true;
                signInPage(*sharer->signInWebView(), "Authorize");
            }
            // A refusal is a redirect the sharer turns away; its page stays up.
            auto web = sharer->signInWebView();
            return menuUp() || (refuse && signInShown && web && !web->isLoading() && !web->navigations().back().allowed) ||
                   (!refuse && stalled());
        });
        if (refuse) return failed("the sign-in was refused");
        if (!up || !menuUp()) {
            // The sharer gives up on a failed hand-off with a log line only; its words are the reason.
            const std::string why = lastPlatformLogLine();
            return failed("the open-in menu did not come up" + (why.empty() ? std::string() : ": " + why));
        }
        screen("open-in-menu");
        line("screen: open-in menu accepted");
        return finished();
    }

    int facebook() {
        graph_ = std::make_unique<FakeGraph>();
        FBUtility::setServiceConfiguration(graph_->serviceConfiguration<FBServiceConfiguration>());
        // The app settings as known already, so that app events add no request to the scripted answers.
        FBUtility::fetchAppSettingsDidComplete("123", Value(NSDictionary::dictionary()), nullptr, nullptr);
        FBSettings::setDefaultAppID("123");
        FBSettings::setShouldAutoPublishInstall(false);
        vb::AccountsControl::reset();
        vb::AccountsControl::setFacebookAccountTypePresent(true);
        vb::AccountsControl::addFacebookAccount("someone", "EAABsystem");
        vb::AccountsControl::setAccessAnswer(options_.fault == "login" ? vb::AccessAnswer::RefusePermission : vb::AccessAnswer::Grant,
                                             options_.fault == "login" ? "The user declined" : "");
        if (options_.fault == "permission")
            vb::AccountsControl::setAccessAnswerForPermission("publish_actions", vb::AccessAnswer::RefusePermission,
                                                              "publish_actions was refused");
        if (options_.tokenAgeDays) {
            // A token the device's account gave an earlier share: the share opens it from the cache, and once
            // it is a day old the session has it extended.
            const NSDate then = NSDate::dateWithTimeIntervalSinceNow(-86400.0 * *options_.tokenAgeDays);
            FBSessionTokenCachingStrategy::defaultInstance()->cacheFBAccessTokenData(FBAccessTokenData::createTokenFromString(
                std::string("EAABsystem"), NSArray::with({"public_profile", "user_photos", "publish_actions"}), nullptr,
                NSDate::distantFuture(), FBSessionLoginTypeSystemAccount, then, then, std::string("123"), std::nullopt));
        }
        using vb::test::json;
        // A session due for upkeep carries its token extension and permissions refresh along with its first
        // request, in a batch answered entry by entry.
        graph_->answerBatchesPerEntry(true, R"({"data":[{"permission":"public_profile","status":"granted"},)"
                                            R"({"permission":"user_photos","status":"granted"},)"
                                            R"({"permission":"publish_actions","status":"granted"}]})");
        graph_->setDefault(GraphHost::Graph, json("{}"));
        graph_->script(GraphHost::Graph, options_.fault == "albums"
                                             ? json(R"({"error":{"message":"Albums unavailable","type":"OAuthException","code":2}})", 500)
                                             : json(R"({"data":[{"id":"1001","name":"Trips"},{"id":"1002","name":"Family"},{"id":"1003","name":"Garden"}]})"));

        auto sharer = std::dynamic_pointer_cast<FacebookPhotoSharer>(class_createInstance(NSClassFromString("FacebookPhotoSharer")));
        sharer->setParentController(editor_);
        std::weak_ptr<FacebookPhotoSharer> weak = sharer;
        sharer->SharePhoto(photo_, "Test", overlay("Sharing photo on Facebook..."), completion());
        sharer.reset();
        bool pickerShown = false;
        runUntil([&] {
            auto live = weak.lock();
            if (!pickerShown && live && live->albumSelectPopUp()) {
                pickerShown = true;
                screen("album-picker");
                if (options_.fault == "upload")
                    graph_->script(GraphHost::Graph, json(R"({"error":{"message":"Error validating access token: Session has expired","type":"OAuthException","code":190,"error_subcode":463}})", 400));
                else
                    graph_->script(GraphHost::Graph, json(R"({"id":"778899"})"));
                line("screen: album picker OK on \"Trips\"");
                live->albumSelectPopUp()->okButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
            }
            for (const auto& p : device::Presenter::shared().visible())
                if (p.kind == device::PresentationKind::Alert && !alertShown_) {
                    alertShown_ = true;
                    screen("alert");
                    line("screen: alert \"" + p.title + "\" OK");
                }
            return completed_;
        });
        if (alertShown_) device::Presenter::shared().pressButton("OK");
        if (!completed_) return failed("the share did not end");
        pump(0.05);
        if (!weak.expired()) line("note: the sharer is still alive after the share");
        return ended();
    }

    ShareOptions options_;
    std::optional<OutputFolder> folder_;  // locked for the whole share
    std::shared_ptr<UIImage> photo_;
    std::shared_ptr<UIViewController> editor_;
    std::shared_ptr<UINavigationController> nav_;
    std::shared_ptr<UIWindow> window_;
    std::unique_ptr<FakePhotoSite> site_;
    std::unique_ptr<FakeGraph> graph_;
    std::unique_ptr<vb::test::LoopbackServer> server_;
    size_t sitePrinted_ = 0, graphPrinted_ = 0, serverPrinted_ = 0;
    int screens_ = 0;
    bool completed_ = false, alertShown_ = false, reporting_ = false;
    std::shared_ptr<NSError> error_;
    std::string lostScreen_;  // why the first screen that could not be written was not
    std::optional<std::chrono::steady_clock::time_point> start_;  // when the share itself started
};

}  // namespace

std::string shareUsage() {
    std::string steps;
    for (const char* service : {"flickr", "facebook", "instagram"}) {
        std::string list;
        for (const std::string& step : faultsOf(service)) list += (list.empty() ? "" : ", ") + step;
        steps += std::string(steps.empty() ? "" : "; ") + service + ": " + list;
    }
    return "usage: vindlebarr share SERVICE IMAGE --fake-services [-o DIR] [--fake-fault STEP] [--fake-token-age DAYS]\n"
           "  shares the photo IMAGE (JPEG, PNG, GIF or WebP) through loopback fakes of the services, the simulated\n"
           "  device playing the person; the screens go to DIR (default out/share/)\n"
           "  SERVICE   facebook, flickr, instagram or twitter\n"
           "  STEP      the step that fails (" + steps + ")\n"
           "  DAYS      facebook: start from the device account's token cached DAYS days ago (0 to 3650)\n";
}

ShareOptions parseShareOptions(const std::vector<std::string>& args) {
    ShareOptions o;
    bool fake = false;
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--fake-services") fake = true;
        else if (a == "-o" || a == "--output") o.output = value();
        else if (a == "--fake-fault") o.fault = value();
        else if (a == "--fake-token-age")
            o.tokenAgeDays = parseWhole(value(), 0, 3650, "--fake-token-age takes a number of days");
        else if (!a.empty() && a[0] == '-') throw UsageError("share does not take " + a);
        else words.push_back(a);
    }
    if (o.help) return o;
    if (words.size() != 2) throw UsageError("share needs a service and a photo");
    o.service = words[0];
    o.image = words[1];
    if (o.service != "facebook" && o.service != "flickr" && o.service != "instagram" && o.service != "twitter")
        throw UsageError("share knows facebook, flickr, instagram and twitter, not \"" + o.service + "\"");
    // Only the loopback fakes: the real services are never contacted from here.
    if (!fake) throw UsageError("share runs only against the loopback fakes: add --fake-services");
    if (!o.fault.empty()) {
        const auto& faults = faultsOf(o.service);
        if (std::find(faults.begin(), faults.end(), o.fault) == faults.end())
            throw UsageError("the " + o.service + " share has no \"" + o.fault + "\" step to fail");
    }
    if (o.tokenAgeDays && o.service != "facebook") throw UsageError("only the facebook share has a cached token");
    if (o.output.empty()) throw UsageError("-o needs a folder");
    return o;
}

int runShare(const ShareOptions& options) {
    // The platform's log lines stay out of the output; the share prints its own. The last is kept for the reason
    // of a photo the platform refused.
    vb::setLogSink(keepPlatformLog);
    ShareRun run(options);
    try {
        return run.run();
    } catch (const std::exception& e) {  // a fake service that could not start its threads, for one
        std::fprintf(stderr, "vindlebarr: %s\n", oneLine(failureInWords(e)).c_str());
        return 1;
    }
}

}  // namespace cli
