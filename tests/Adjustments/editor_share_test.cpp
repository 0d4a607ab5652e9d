/*
 * Checks how the editor shares a photo. A recording sharer is registered under each service
 * sharer's class name, so the editor builds it by name, and the share render is replaced by a stub
 * that returns a small picture, counts renders and notes the size asked for. Each sharer's script
 * decides whether it calls start, completes at once, leaves its completion pending, fails or
 * throws. Tests follow a share through the render, the hand-over and the overlay. They also cover
 * the size box, shares dropped during a render, the kept Flickr and Instagram sharers, and the
 * open-in file.
 */
#include <gtest/gtest.h>

#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UINavigationController.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "editor_screen_fixture.h"
#include "toolkit/OVProgressHUD.h"

namespace {

using namespace adjustments;

// What one SharePhoto call was handed.
struct ShareCall {
    std::shared_ptr<UIImage> image;
    std::string description;
    // The parents are read from the sharer at call time, so they show what the editor set before
    // the hand-over.
    std::shared_ptr<UIViewController> parentController;
    std::shared_ptr<UIView> parentView;
    // These record whether the editor passed a start block and a completion block, not whether
    // either was called.
    bool hadStart = false, hadCompletion = false;
};

// How a recording sharer answers: the promises each service's sharer keeps (start once the share is visibly
// under way, completion once it ended), or a failure.
struct SharerScript {
    bool callsStart = true;
    bool callsCompletion = true;
    std::shared_ptr<NSError> error;
    // When set, SharePhoto throws after the call is recorded and before start runs.
    bool throws = false;
};

// A sharer registered under a service sharer's class name, so the editor makes it by that name.
template <int Service>
class RecordingSharer : public PhotoSharer {
public:
    // These are static per template instance, so each Service value keeps its own script and
    // records, and reset must run before each test.
    static inline SharerScript script;
    static inline std::vector<ShareCall> calls;
    // Kept so a test can end a share it left running; until then it also holds whatever the
    // completion captured.
    static inline CompletionBlock pending;  // the completion of a share left running
    static inline int authorizations = 0;
    static void reset() {
        script = SharerScript{};
        calls.clear();
        pending = nullptr;
        authorizations = 0;
    }

    // The call is recorded first, so even a throwing share leaves one record. The completion is
    // either called at once with the script's error, which may be null, or stored in pending.
    void SharePhoto(const std::shared_ptr<UIImage>& image, const std::string& description, InitBlock start,
                    CompletionBlock done) override {
        calls.push_back({image, description, parentController(), parentView(), bool(start), bool(done)});
        if (script.throws) throw std::runtime_error("the service broke");
        if (script.callsStart && start) start();
        if (!done) return;
        if (script.callsCompletion) done(script.error);
        else pending = done;
    }
};

// The values only tell the sharer instances apart; the editor never sees them.
enum Service { kTwitter, kFlickr, kInstagram, kFacebook, kFiveHundredPx };
using Twitter = RecordingSharer<kTwitter>;
using Flickr = RecordingSharer<kFlickr>;
using Instagram = RecordingSharer<kInstagram>;
using Facebook = RecordingSharer<kFacebook>;
using FiveHundredPx = RecordingSharer<kFiveHundredPx>;

// Registration runs once per process in a static initializer, because SetUp runs again inside
// looping tests and a second registration under the same names would fail. Later calls return the
// first result.
bool registerSharers() {
    static const bool registered = [] {
        const Class base = PhotoSharer::objcClass();
        bool ok = objc_registerNativeClass<Twitter>("TwiterPhotoSharer", base) &&
                  objc_registerNativeClass<Instagram>("InstagramPhotoSharer", base) &&
                  objc_registerNativeClass<Facebook>("FacebookPhotoSharer", base) &&
                  objc_registerNativeClass<FiveHundredPx>("FiveHundredPxPhotoSharer", base);
        // The Flickr class is kept so a FlickrAuthorized: method can be added to it. That method
        // counts each call with yes, which shows a test that the sign-in notice reached the kept
        // Flickr sharer.
        Class flickr = objc_registerNativeClass<Flickr>("FlickrPhotoSharer", base);
        ok = ok && flickr &&
             class_addMethod(flickr, "FlickrAuthorized:", std::function<void(NSObject&, bool)>([](NSObject&, bool yes) {
                                 if (yes) ++Flickr::authorizations;
                             }));
        return ok;
    }();
    return registered;
}

// A small picture standing for a render.
std::shared_ptr<UIImage> picture(int32_t w, int32_t h) {
    // Builds a w x h picture of four 8-bit channels, with every byte 200.
    return UIImage::imageWithCGImage(CGImageCreate(size_t(w), size_t(h), 8, 32, size_t(w) * 4, CGColorSpaceCreateDeviceRGB(), 1,
                                                   CGDataProviderCreateWithBytes(std::vector<uint8_t>(size_t(w) * h * 4, 200)),
                                                   nullptr, false, kCGRenderingIntentDefault));
}

class EditorShareTest : public vb::test::EditorScreenTest {
protected:
    void SetUp() override {
        EditorScreenTest::SetUp();
        ASSERT_TRUE(registerSharers()) << "a sharer's class name was taken before the recording sharers";
        Twitter::reset();
        Flickr::reset();
        Instagram::reset();
        Facebook::reset();
        FiveHundredPx::reset();
        UIDocumentInteractionController::setOpenInApplications({});
        // These are shared atomics because the stub render may run off the main thread, and its
        // closure keeps its own copy of the pointers after SetUp replaces them.
        renders = std::make_shared<std::atomic<int>>(0);
        size = std::make_shared<std::pair<std::atomic<int>, std::atomic<int>>>();
    }
    void TearDown() override {
        // A render still running when the test ends is waited out before the editor and the main
        // loop are torn down; a null editor counts as finished.
        runUntil([&] { return !editor || !editor->isShareRendering(); });
        UIDocumentInteractionController::setOpenInApplications({});
        EditorScreenTest::TearDown();
    }
    // Opens the editor; the share render returns a small picture at once and notes the size asked for.
    void openEditing(std::shared_ptr<ImageDocument> doc = vb::test::capture()) {
        open(doc);
        // Shares are started from adjust mode, so every test enters it first.
        editor->enterAdjustPhotoMode();
        auto count = renders;
        auto asked = size;
        // Each render stores the asked size, bumps the count and returns an 8 x 6 picture at once,
        // so tests see only what the editor does around the render.
        editor->setShareRenderer([count, asked](const EditorSaving::RenderSnapshot&, int32_t w, int32_t h) {
            asked->first = w;
            asked->second = h;
            ++*count;
            return picture(8, 6);
        });
    }
    bool overlayShown() {
        auto hud = OVProgressHUD::HUDForView(editor->view());
        // A hiding overlay counts as shown until its alpha reaches zero, which is why settle has
        // to move the clock.
        return hud && !hud->isHidden() && hud->alpha() > 0;
    }
    std::string overlayLabel() {
        auto hud = OVProgressHUD::HUDForView(editor->view());
        return hud ? hud->labelText() : std::string();
    }
    // The render's end and the hand-over to the sharer are two posts to main: both must have run before the
    // clock moves, or the overlay's fade starts after it.
    void settle() {
        runUntil([&] { return !editor->isShareRendering(); });
        runUntilIdle();
        advance(1);
        runUntilIdle();
    }

    std::shared_ptr<std::atomic<int>> renders;
    std::shared_ptr<std::pair<std::atomic<int>, std::atomic<int>>> size;
};

TEST(EditorShareSize, TheShareRenderKeepsThePicturesProportionsInsideTheBox) {
    // The box is 1616 x 1080 for a lying picture and 1080 x 1616 for a standing one, and the scale
    // comes from the tighter side. 1024 x 768 gives min(1616/1024, 1080/768) = 1.406, so 1440 x
    // 1080; 3000 x 1000 gives 0.539, so 1616 x 539. Small captures are scaled up, a 4000 x 1 strip
    // keeps height 1, and a zero or negative side gives 0 x 0.
    const struct { int32_t w, h, outW, outH; } cases[] = {
        {1024, 768, 1440, 1080}, {768, 1024, 1080, 1440}, {1000, 1000, 1080, 1080}, {64, 48, 1440, 1080},
        {3000, 1000, 1616, 539}, {1000, 3000, 539, 1616}, {1616, 1080, 1616, 1080}, {4000, 1, 1616, 1},
        {0, 10, 0, 0},           {10, -1, 0, 0},
    };
    for (const auto& c : cases) {
        const OutputSize s = shareRenderSize(c.w, c.h);
        EXPECT_EQ(s.width, c.outW) << c.w << " x " << c.h;
        EXPECT_EQ(s.height, c.outH) << c.w << " x " << c.h;
    }
}

// Ties a share action on the editor to the static records and script of the sharer it should
// reach, so one loop can check every target.
struct Target {
    const char* name;
    void (AdjustmentsViewController::*share)();
    std::vector<ShareCall>* calls;
    SharerScript* script;
    PhotoSharer::CompletionBlock* pending;
    const char* label;  // empty: the sharer never starts, no overlay
};

// 500px is not in this table: it is handed the preview instead of a render and has its own test.
const Target kTargets[] = {
    {"Twitter", &AdjustmentsViewController::shareOnTwitter, &Twitter::calls, &Twitter::script, &Twitter::pending,
     "Sharing photo on Twitter..."},
    {"Flickr", &AdjustmentsViewController::shareOnFlickr, &Flickr::calls, &Flickr::script, &Flickr::pending,
     "Sharing photo on Flickr..."},
    {"Instagram", &AdjustmentsViewController::shareOnInstagram, &Instagram::calls, &Instagram::script,
     &Instagram::pending, ""},
    {"Facebook", &AdjustmentsViewController::shareOnFacebook, &Facebook::calls, &Facebook::script, &Facebook::pending,
     "Sharing photo on Facebook..."},
};

TEST_F(EditorShareTest, EachTargetGetsTheRenderUnderItsOverlay) {
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.name);
        openEditing();
        // The share button pushes the share menu, and choosing a target must pop it, as the check
        // after the call shows.
        o().shareButton->sendActionsForControlEvents(UIControlEventTouchUpInside);  // the menu, pushed
        ASSERT_NE(editor->sharePhotoController(), nullptr);
        // Only targets with an overlay label call start, so Instagram never starts and no overlay
        // is expected for it.
        t.script->callsStart = *t.label != 0;
        t.script->callsCompletion = false;  // still running
        (editor.get()->*t.share)();
        EXPECT_EQ(editor->sharePhotoController(), nullptr);
        // The render runs before the hand-over, so the call may arrive only after some turns of
        // the main loop.
        ASSERT_TRUE(runUntil([&] { return !t.calls->empty(); }));
        runUntilIdle();
        ASSERT_EQ(t.calls->size(), 1u);
        const ShareCall& call = t.calls->front();
        EXPECT_EQ(*renders, 1);
        EXPECT_EQ(size->first, 1440);  // 64 x 48 inside 1616 x 1080
        EXPECT_EQ(size->second, 1080);
        ASSERT_NE(call.image, nullptr);
        EXPECT_EQ(call.image->size(), CGSizeMake(8, 6));
        EXPECT_EQ(call.description, "");
        EXPECT_EQ(call.parentController, editor);
        // Only Instagram gets a parent view, the save button on the default phone idiom; the
        // others get none.
        EXPECT_EQ(call.parentView, std::string(t.name) == "Instagram" ? o().saveButton : nullptr);
        EXPECT_TRUE(call.hadStart);
        EXPECT_TRUE(call.hadCompletion);
        EXPECT_EQ(overlayShown(), *t.label != 0);
        if (*t.label) {
            EXPECT_EQ(overlayLabel(), t.label);
        }
        // Ending the pending share lets the overlay come down, and settle then runs its fade out.
        if (*t.pending) (*t.pending)(nullptr);
        settle();
        EXPECT_FALSE(overlayShown());
        EXPECT_EQ(editor->shareFailureAlert(), nullptr);
        // A manual TearDown and SetUp give each target a fresh editor and fresh sharer records.
        // The framework still calls TearDown once more after the body.
        TearDown();
        SetUp();
    }
}

TEST_F(EditorShareTest, TheKeptSharersAndTheirParentViewOnAPad) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    openEditing();
    editor->shareOnInstagram();
    settle();
    ASSERT_EQ(Instagram::calls.size(), 1u);
    // On a pad Instagram anchors at the share button instead of the save button.
    EXPECT_EQ(Instagram::calls[0].parentView, o().shareButton);
    EXPECT_NE(editor->instagramSharePhotos(), nullptr);
    // The sign-in announcement does nothing before a Flickr share, then resumes the kept one.
    NSNotificationCenter::defaultCenter()->postNotificationName("FlickrUserAuthorizedNotification", nullptr);
    // No Flickr sharer is kept yet, so the notice reaches nothing.
    EXPECT_EQ(Flickr::authorizations, 0);
    EXPECT_EQ(editor->flickrSharePhotos(), nullptr);
    editor->shareOnFlickr();
    settle();
    ASSERT_NE(editor->flickrSharePhotos(), nullptr);
    NSNotificationCenter::defaultCenter()->postNotificationName("FlickrUserAuthorizedNotification", nullptr);
    // Now the kept sharer gets FlickrAuthorized: with yes exactly once.
    EXPECT_EQ(Flickr::authorizations, 1);
    // Once the editor has gone home it neither listens nor keeps its sharers (which hold it as their parent).
    const std::weak_ptr<AdjustmentsViewController> gone = editor;
    // Popping home must make the editor stop observing the notice and drop both kept sharers, as
    // the checks below require.
    nav->popToRootViewControllerAnimated(false);
    runUntilIdle();
    NSNotificationCenter::defaultCenter()->postNotificationName("FlickrUserAuthorizedNotification", nullptr);
    EXPECT_EQ(Flickr::authorizations, 1);
    EXPECT_EQ(editor->flickrSharePhotos(), nullptr);
    EXPECT_EQ(editor->instagramSharePhotos(), nullptr);
    Instagram::calls.clear();  // the records hold what the sharers were handed
    Flickr::calls.clear();
    // Dropping the test's last reference must free the editor; a sharer still holding it as parent
    // would keep gone alive.
    editor = nullptr;
    EXPECT_TRUE(gone.expired());
}

TEST_F(EditorShareTest, FacebookOnAPadSendsThePreviewUnrendered) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    openEditing();
    Facebook::script.callsCompletion = false;
    editor->shareOnFacebook();
    runUntilIdle();
    ASSERT_EQ(Facebook::calls.size(), 1u);
    // On a pad Facebook skips the render and is handed the image view's current picture as it is.
    EXPECT_EQ(*renders, 0);
    EXPECT_EQ(Facebook::calls[0].image, o().imageView->image());
    // No start block is handed over, yet the overlay below is up, so the editor shows it without a
    // start call.
    EXPECT_FALSE(Facebook::calls[0].hadStart);
    EXPECT_EQ(Facebook::calls[0].description, "");
    EXPECT_TRUE(overlayShown());
    EXPECT_EQ(overlayLabel(), "Sharing photo on Facebook...");
    Facebook::pending(nullptr);
    settle();
    EXPECT_FALSE(overlayShown());
}

TEST_F(EditorShareTest, FiveHundredPxGetsThePreviewAndItsUnlocalisedLabel) {
    openEditing();
    FiveHundredPx::script.callsCompletion = false;
    // 500px is handed the preview without a render on the default idiom too, and its overlay label
    // is fixed text.
    editor->shareOn500px();
    runUntilIdle();
    ASSERT_EQ(FiveHundredPx::calls.size(), 1u);
    EXPECT_EQ(*renders, 0);
    EXPECT_EQ(FiveHundredPx::calls[0].image, o().imageView->image());
    EXPECT_EQ(overlayLabel(), "Sharing photo to 500px...");
    FiveHundredPx::pending(nullptr);
    settle();
    EXPECT_FALSE(overlayShown());
}

TEST_F(EditorShareTest, TheRenderKeepsTheCapturesProportionsFromTheEngines) {
    // Real engines render the 64 x 48 capture at the share size, and the limit of 60 allows for
    // the slower full render.
    open(vb::test::capture(), true);  // the real render, at the share size
    editor->enterAdjustPhotoMode();
    editor->shareOnTwitter();
    ASSERT_TRUE(runUntil([] { return !Twitter::calls.empty(); }, 60));
    const CGImageRef cg = Twitter::calls[0].image->CGImage();
    EXPECT_EQ(cg->width(), 1440u);
    EXPECT_EQ(cg->height(), 1080u);
    settle();
}

TEST_F(EditorShareTest, PortraitAndSquareCapturesShareStandingUp) {
    // A 48 x 64 capture fits the standing box 1080 x 1616 as 1080 x 1440, and a square capture is
    // limited by the 1080 side.
    for (auto [w, h, outW, outH] : {std::tuple{48, 64, 1080, 1440}, std::tuple{48, 48, 1080, 1080}}) {
        SCOPED_TRACE(w);
        openEditing(sceneDocument(w, h));
        editor->shareOnTwitter();
        settle();
        EXPECT_EQ(size->first, outW);
        EXPECT_EQ(size->second, outH);
        TearDown();
        SetUp();
    }
}

TEST_F(EditorShareTest, FailuresAreToldAndNeverLeaveTheOverlayUp) {
    // A sharer that ends with an error, and one that throws after it started.
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws);
        openEditing();
        Facebook::script.throws = throws;
        Facebook::script.error = NSError::errorWithDomain("com.facebook.sdk", 5,
                                                          NSDictionary::with({{NSLocalizedDescriptionKey, std::string("the post was refused")}}));
        editor->shareOnFacebook();
        settle();
        ASSERT_EQ(Facebook::calls.size(), 1u);
        EXPECT_FALSE(overlayShown());
        ASSERT_NE(editor->shareFailureAlert(), nullptr);
        EXPECT_EQ(editor->shareFailureAlert()->message(), throws ? "the service broke" : "the post was refused");
        TearDown();
        SetUp();
    }
    // A render that fails: no sharer is called, the editor can share again.
    openEditing();
    // A render that throws must end the render state and show the exception text, with no sharer
    // called.
    editor->setShareRenderer([](const EditorSaving::RenderSnapshot&, int32_t, int32_t) -> std::shared_ptr<UIImage> {
        throw std::runtime_error("out of memory");
    });
    editor->shareOnTwitter();
    settle();
    EXPECT_TRUE(Twitter::calls.empty());
    EXPECT_FALSE(overlayShown());
    ASSERT_NE(editor->shareFailureAlert(), nullptr);
    EXPECT_EQ(editor->shareFailureAlert()->message(), "out of memory");
    EXPECT_FALSE(editor->isShareRendering());
}

TEST_F(EditorShareTest, AShareWhileOneRendersIsDroppedAndTheRenderReadsASnapshot) {
    openEditing();
    auto gate = std::make_shared<std::atomic<bool>>(false);
    // Whatever fails below, the render is let go.
    const std::shared_ptr<void> opener(nullptr, [gate](void*) { *gate = true; });
    auto seen = std::make_shared<std::atomic<float>>(0);
    // The render spins until the gate opens, then reads the brightness from the snapshot it was
    // given instead of from the live imaging state.
    editor->setShareRenderer([gate, seen](const EditorSaving::RenderSnapshot& s, int32_t, int32_t) {
        while (!*gate) std::this_thread::yield();
        *seen = s.edit.adjustments.brightness;
        return picture(4, 3);
    });
    // 30 is the value at the moment of sharing; the -50 set below during the render must not reach
    // it.
    editor->imaging().setAdjustmentValue("Brightness", 30);
    editor->shareOnTwitter();
    ASSERT_TRUE(editor->isShareRendering());
    editor->imaging().setAdjustmentValue("Brightness", -50);  // changed on main while the render runs
    // Both requests arrive while the Twitter render runs and must be dropped, so no Flickr sharer
    // is kept and no open-in controller is made.
    editor->shareOnFlickr();
    editor->openInOtherApp();
    EXPECT_EQ(editor->flickrSharePhotos(), nullptr);
    *gate = true;
    settle();
    EXPECT_EQ(Twitter::calls.size(), 1u);
    EXPECT_TRUE(Flickr::calls.empty());
    EXPECT_EQ(*seen, 30.0f);
    EXPECT_EQ(editor->documentInteractionController(), nullptr);
}

TEST_F(EditorShareTest, TheShareAndSaveScreensRowsReachTheEditor) {
    openEditing();
    // The share-and-save screen's Twitter row goes through the editor's saving object and must
    // reach the same sharer.
    editor->saving().shareOnTwitter();
    settle();
    EXPECT_EQ(Twitter::calls.size(), 1u);
}

TEST_F(EditorShareTest, OpenInWritesAPrivateJpegAndSaysWhenNoApplicationTakesIt) {
    openEditing();
    // The open-in file is expected at this fixed name in the temporary folder.
    const std::string path = NSTemporaryDirectory() + kOpenInFileName;
    editor->openInOtherApp();
    settle();
    // With no application registered, the editor shows an untitled alert whose message and button
    // text are localization keys.
    ASSERT_TRUE(vb::test::alertShown(""));
    const auto shown = device::Presenter::shared().top();
    EXPECT_EQ(shown->message, "ERROR_NO_APPS_TO_OPEN_JPEG");
    EXPECT_EQ(shown->buttons, std::vector<std::string>{"OK_BUTTON"});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto jpeg = NSData::dataWithContentsOfFile(path);
    ASSERT_NE(jpeg, nullptr);
    ASSERT_GT(jpeg->length(), 2u);
    // 0xFF 0xD8 is the JPEG start-of-image marker, so the file holds a JPEG and not raw pixels.
    EXPECT_EQ(jpeg->bytes()[0], 0xFF);
    EXPECT_EQ(jpeg->bytes()[1], 0xD8);
    int files = 0;
    // Exactly one regular file is in the temporary folder, so the write leaves no temporary copy
    // beside the final file.
    for (const auto& e : std::filesystem::directory_iterator(NSTemporaryDirectory())) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no half-written file is left beside it";
    ASSERT_NE(editor->documentInteractionController(), nullptr);
    // The editor is the controller's delegate and answers its preview questions with itself, its
    // view and that view's frame.
    EXPECT_EQ(editor->documentInteractionController()->delegate(), std::dynamic_pointer_cast<UIDocumentInteractionControllerDelegate>(editor));
    auto& d = *editor->documentInteractionController();
    EXPECT_EQ(editor->documentInteractionControllerViewControllerForPreview(d), std::shared_ptr<UIViewController>(editor));
    EXPECT_EQ(editor->documentInteractionControllerViewForPreview(d), editor->view());
    EXPECT_EQ(editor->documentInteractionControllerRectForPreview(d), editor->view()->frame());
    // Dismisses the alert so that the top presentation checked below is the open-in menu.
    device::Presenter::shared().pressButton("OK_BUTTON");

    // With an application that takes it: the menu, anchored at the save button on a phone.
    UIDocumentInteractionController::setOpenInApplications({"com.example.viewer"});
    editor->openInOtherApp();
    settle();
    ASSERT_TRUE(device::Presenter::shared().top());
    // The menu is presented with the written file's URL in its details.
    EXPECT_EQ(device::Presenter::shared().top()->kind, device::PresentationKind::OpenInMenu);
    EXPECT_EQ(device::Presenter::shared().top()->details->objectForKey("URL").stringValue(),
              NSURL::fileURLWithPath(path)->absoluteString());
}

TEST_F(EditorShareTest, AFailedWriteForOpenInIsToldInsteadOfTheMenu) {
    openEditing();
    UIDocumentInteractionController::setOpenInApplications({"com.example.viewer"});
    const std::string path = NSTemporaryDirectory() + kOpenInFileName;
    // A folder, made non-empty by its subfolder, sits at the file's path, so writing the JPEG
    // there fails.
    std::filesystem::create_directories(path + "/blocked");  // a folder where the file should go
    editor->openInOtherApp();
    settle();
    ASSERT_NE(editor->shareFailureAlert(), nullptr);
    EXPECT_TRUE(editor->shareFailureAlert()->isVisible());
    // The failure replaces the menu, so no open-in menu may be visible.
    for (const auto& p : device::Presenter::shared().visible()) EXPECT_NE(p.kind, device::PresentationKind::OpenInMenu);
    int leftovers = 0;
    for (const auto& e : std::filesystem::directory_iterator(NSTemporaryDirectory())) leftovers += e.is_regular_file();
    // No regular file is left in the temporary folder after the failed write.
    EXPECT_EQ(leftovers, 0);
}

}  // namespace
