#include "AppSession.h"

#include <Foundation/Clock.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSURLConnection.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/Sandbox.h>
#include <Foundation/Work.h>
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UIInterfaceDriver.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UITableView.h>
#include <UIKit/UIWindow.h>
#include <dispatch/dispatch.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "Accounts/Accounts.h"
#include "Adjustments/AdjustmentsViewController.h"
#include "Adjustments/CropTool.h"
#include "Adjustments/EditorSaving.h"
#include "ContactSheet.h"
#include "DescriptorLimit.h"
#include "ImageFiles.h"
#include "Options.h"
#include "Output.h"
#include "OutputFolder.h"
#include "SizeBudget.h"
#include "StandardStreams.h"
#include "app/AppDelegate.h"
#include "core/diagnostics.h"
#include "facebook/FBSession.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"
#include "reglib/reglib.h"
#include "app/EntryScreenViewController.h"
#include "app/PhotoBrowserViewController.h"
#include "app/SavedCapture.h"
#include "app/VBUIKitMainThreadGuard.h"
#include "app/VindlebarrViewController.h"
#include "device/ApplicationLifeCycle.h"
#include "device/FolderPhotoLibrary.h"
#include "device/Presenter.h"
#include "device/SimulatedCamera.h"
#include "sharing/SettingsViewController.h"
#include "sharing/ShareAndSaveDetailViewController.h"
#include "sharing/ShareAndSaveViewController.h"
#include "sharing/SocialSettingsDetailViewController.h"

namespace cli {
namespace {

using adjustments::AdjustmentsViewController;
using Steady = std::chrono::steady_clock;

constexpr double kFrameSeconds = 1.0 / 30;
constexpr double kStepSeconds = 120;     // real time a step may take before the run gives up
constexpr double kCaptureSeconds = 900;  // the capture, alignment and merge at the device's full sizes
constexpr const char* kEffect = "Interior 1";
constexpr const char* kPlatformLog = "platform.log";
constexpr const char* kContactSheet = "contact-sheet.png";
constexpr int kSheetThumbSide = 240;  // a phone's screen 160 x 240, a pad's 180 x 240
constexpr int kSheetColumns = 5;
constexpr double kAwaySeconds = 90;      // how long the person stays away from the application
constexpr double kSignInSeconds = 20;    // how long the person takes to sign in in the browser
constexpr const char* kFacebookAppID = "4242";
constexpr const char* kBrowserToken = "EAABbrowser";

struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

class AppRun {
public:
    explicit AppRun(const AppOptions& options) : options_(options) {}

    int run() {
        const auto start = Steady::now();
        try {
            prepare();
            launch();
            capture();
            saveForLater();
            if (options_.pad) {
                openGallery();
            } else {
                reopenSavedCapture();
                editRestoredCapture();
                saveFinishedPhoto();
                leaveAndComeBack();
                signInThroughTheBrowser();
                launchAgain();
            }
            writeContactSheet();
            step_ = "the report";
            report();  // reads the library, which can fail as any step's reads can
        } catch (const StepFailed& e) {
            std::fprintf(stderr, "vindlebarr app: %s\n", oneLine(e.what()).c_str());
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vindlebarr app: %s failed: %s\n", step_.c_str(), oneLine(e.what()).c_str());
            return 1;
        }
        note("done in " + std::to_string(std::chrono::duration<double>(Steady::now() - start).count()) + " s");
        return 0;
    }

private:
    // ---- Set-up.

    void prepare() {
        step_ = "preparing " + options_.out;
        namespace fs = std::filesystem;
        const fs::path out = options_.out;
        // The size and the memory are checked before anything is written.
        std::string memory;
        try {
            checkDescriptorLimit("the run", kAppDescriptors, options_.out);
            // The camera's stills are 4:3 at the size asked.
            if (options_.size > 0)
                checkSizeBudget(options_.size, builtInBracketCount(), "take",
                                [](int32_t size) { return app::SourceSize{size, size * 3 / 4}; });
            memory = checkAppMemory(options_.size);
        } catch (const std::runtime_error& e) {
            throw StepFailed(e.what());
        }
        try {
            // Only what an earlier run wrote there is replaced; a folder holding anything else is refused.
            folder_.emplace(out.string(), "app");
            for (const char* name : {"screens", "sandbox", "library", kPlatformLog, kContactSheet}) folder_->willWrite(name);
            makeFolders((out / "screens").string());
            writeFileAtomically((out / "screens" / ".written").string(), {});
            fs::remove(out / "screens" / ".written");
        } catch (const std::exception& e) {
            throw StepFailed(e.what());  // a refusal, or what could not be written and why
        }
        note(memory);
        // The platform's log and the engines' own messages go to a file, never to the screen.
        log_.open(out / kPlatformLog, std::ios::trunc);
        if (!log_) throw StepFailed("cannot write " + (out / kPlatformLog).string() + ": " + std::strerror(errno));
        vb::setLogSink([this](const std::string& line) { keep(line); });
        imaging_core::set_diagnostic_sink([](imaging_core::Stream, const char* text) { vb::logMessage(text); });
        reglib_set_trace(false);

        vb::Clock::useVirtual(vb::Clock::now());
        vb::Sandbox::setRoot(fs::absolute(out / "sandbox").string());
        NSUserDefaults::resetStandardUserDefaults();
        device::FolderPhotoLibrary::shared().setRoot(fs::absolute(out / "library").string());
        if (!std::getenv("VINDLEBARR_RESOURCES")) NSBundle::setMainBundlePath(VINDLEBARR_RESOURCES);

        auto& camera = device::SimulatedCamera::shared();
        camera.reset();
        if (options_.size > 0) {
            device::CameraLimits limits = camera.limits();
            limits.stillWidth = options_.size;
            limits.stillHeight = options_.size * 3 / 4;
            limits.frameWidth = std::max(160, options_.size * 2 / 5);
            limits.frameHeight = limits.frameWidth * 9 / 16;
            camera.setLimits(limits);
        }
        if (options_.pad) {
            UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
            UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 768, 1024));
        }

        InstallMainThreadGuard();
        AppRegisterClasses();
        AdjustmentsViewController::registerClass();
    }

    // ---- The steps.

    void launch() {
        step_ = "launch";
        note("launch");
        if (!vb::launchApplication("AppDelegate")) fail("the application did not launch");
        // No saved capture yet: the entry screen goes straight on to the camera.
        waitFor("the capture screen", [&] { return top<VindlebarrViewController>() && top<VindlebarrViewController>()->session(); });
        if (nav()->lastTransitionAnimated()) fail("the capture screen was pushed with an animation");
        settle();
        // A phone's preview runs all the while the screen is up: a second of it before the person looks.
        const uint64_t first = device::SimulatedCamera::shared().framesProduced();
        waitFor("the camera's preview", [&] { return device::SimulatedCamera::shared().framesProduced() >= first + 30; },
                kStepSeconds, true);
        settle();
        screen("capture");
    }

    void capture() {
        step_ = "capture";
        auto camera = top<VindlebarrViewController>();
        if (options_.size > 0) camera->setSourceLongSide(options_.size);
        camera->btnPhoto()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        waitFor("the \"Capturing scene\" alert", [&] { return alertShown("Capturing scene"); }, kStepSeconds, true);
        screen("capturing-scene");
        // The metering lets the first two seconds of frames pass.
        vb::advanceClock(2.1);
        bool processingShown = false;
        waitFor("the editor", [&] {
            // The alert opens blank; the picture waits for the work to say what it is doing.
            if (!processingShown && alertTells("Processing photos")) {
                processingShown = true;
                screen("processing-photos");
            }
            return top<AdjustmentsViewController>() != nullptr;
        }, kCaptureSeconds, true);
        auto editor = top<AdjustmentsViewController>();
        settle();
        if (alertShown("Photos taken")) {
            screen("photos-taken");
            device::Presenter::shared().pressButton("OK");
            settle();
        }
        if (editor->loadFailed()) fail("the editor could not merge the capture");
        const auto& doc = editor->imageDocument();
        note("captured " + plural(size_t(doc->numImages()), "photo") + ", source set " + std::to_string(doc->width()) + " x " +
             std::to_string(doc->height()));
        screen("editor");
    }

    void saveForLater() {
        step_ = "Save and Edit Later";
        auto editor = top<AdjustmentsViewController>();
        editor->outlets().saveCaptureButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
        waitFor("the \"Saved capture\" alert", [&] {
            failOnAlert("Error saving");
            return alertShown("Saved capture");
        });
        screen("saved-capture");
        device::Presenter::shared().pressButton(0);
        waitFor("the entry screen", [&] { return top<EntryScreenViewController>() != nullptr; });
        settle();
        // The saved capture keeps the entry screen from moving on to the camera.
        if (!top<EntryScreenViewController>()) fail("the entry screen did not stay with a saved capture");
        if (!SavedCapture::hasSavedCaptures()) fail("no saved capture was recorded");
        note("saved the capture for later");
        screen("entry");
    }

    void reopenSavedCapture() {
        step_ = "Open Photo";
        auto entry = top<EntryScreenViewController>();
        entry->openPhotoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        waitFor("the photo library", [&] {
            auto p = device::Presenter::shared().top();
            return p && p->kind == device::PresentationKind::ImagePicker;
        });
        settle();
        screen("photo-library");

        // The person picks the middle photo of the saved set.
        const auto sets = SavedCapture::getSetDict();
        if (sets->count() == 0) fail("no saved set to pick from");
        const auto urls = SavedCapture::photoSetURLsContainingURL(sets->allKeys().front());
        if (!urls || urls->size() < 2) fail("the saved set lists no source photo");
        const std::string picked = (*urls)[1 + (urls->size() - 1) / 2];
        device::Presenter::shared().pick(
            NSDictionary::with({{UIImagePickerControllerReferenceURL, Value(NSURL::URLWithString(picked))}}));
        waitFor("the restored editor", [&] {
            failOnAlertTelling(kSavedSetLoadErrorMessage);  // a photo of the set could not be read
            auto editor = top<AdjustmentsViewController>();
            return editor && editor->imageDocument() && editor->imageDocument()->restoredFromSavedSet() && !entry->presentedViewController();
        }, kCaptureSeconds);
        settle();
        if (top<AdjustmentsViewController>()->loadFailed()) fail("the editor could not merge the restored capture");
        note("reopened the saved capture");
        screen("restored-editor");
    }

    void editRestoredCapture() {
        step_ = "editing";
        auto editor = top<AdjustmentsViewController>();
        auto& imaging = editor->imaging();
        size_t effect = imaging.effectPresets().size();
        for (size_t i = 0; i < imaging.effectPresets().size(); ++i)
            if (imaging.effectPresets()[i].displayName() == kEffect) effect = i;
        if (effect >= imaging.effectThumbnailButtons().size()) fail(std::string("no \"") + kEffect + "\" effect");
        imaging.effectThumbnailButtons()[effect]->sendActionsForControlEvents(UIControlEventTouchUpInside);
        waitFor("the effect", [&] { return imaging.curEffectIdx() == NSInteger(effect); });
        settle();
        screen("effect-interior-1");

        editor->outlets().chooseAdjustButton->sendActionsForControlEvents(UIControlEventTouchUpInside);  // as a person would
        settle();
        // The crop tool, then the 16:9 preset: on the camera's 4:3 picture the crop takes a band off the top
        // and the bottom, so it shows.
        constexpr NSInteger kCropTool = 10, kBrightness = 0;
        std::shared_ptr<UIButton> cropTool, brightness;
        for (const auto& b : editor->outlets().adjustmentButtons) {
            if (b->tag() == kCropTool) cropTool = b;
            if (b->tag() == kBrightness) brightness = b;
        }
        if (!cropTool || !brightness) fail("no crop tool or no brightness");
        cropTool->sendActionsForControlEvents(UIControlEventTouchUpInside);
        settle();
        const auto rows = editor->adjustmentThumbnailButtons();
        const auto row = rows.find(kCropTool);
        if (row == rows.end() || row->second.size() <= size_t(adjustments::kCrop16x9)) fail("the crop presets are not shown");
        row->second[adjustments::kCrop16x9]->sendActionsForControlEvents(UIControlEventTouchUpInside);
        settle();
        if (!editor->tools().croppingMode() || editor->tools().cropType() != adjustments::kCrop16x9) fail("the 16:9 crop is not open");
        screen("crop-16x9");

        // Going on to another adjustment applies the crop (the effects button would drop it and keep the
        // whole picture).
        brightness->sendActionsForControlEvents(UIControlEventTouchUpInside);
        waitFor("the crop", [&] { return editor->tools().isCropped() && !editor->tools().croppingMode(); });
        settle();
        const adjustments::CropRect crop = editor->tools().finalCropRectangle();
        if (crop.width >= 1 && crop.height >= 1) fail("the crop kept the whole picture");
        note(std::string("applied \"") + kEffect + "\" and a 16:9 crop");
        screen("cropped");
    }

    void saveFinishedPhoto() {
        step_ = "save";
        auto editor = top<AdjustmentsViewController>();
        editor->outlets().saveButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
        waitFor("the Share / Save screen", [&] { return top<ShareAndSaveViewController>() != nullptr; });
        settle();
        screen("share-save");
        // "Save Photo" opens the list of sizes; the person takes the one offered first, the whole picture.
        auto menu = top<ShareAndSaveViewController>();
        auto header = menu->viewForHeaderInSection(*menu->tableView(), sharing::kSaveSection).value_or(nullptr);
        if (!header) fail("the Share / Save screen has no \"Save Photo\"");
        menu->sectionTapped(header);
        waitFor("the list of sizes", [&] { return top<ShareAndSaveDetailViewController>() != nullptr; });
        settle();
        screen("save-sizes");
        auto sizes = top<ShareAndSaveDetailViewController>();
        if (sizes->outputSizes().empty()) fail("no size is offered");
        const CGSize offered = sizes->outputSizes().front();
        sizes->didSelectRowAtIndexPath(*sizes->tableView(), NSIndexPath::indexPathForRow(0, 0));
        waitFor("the saved photo", [&] {
            failOnAlert("Error saving");
            return !albumAssets(adjustments::kFinishedPhotosAlbum).empty();
        }, kCaptureSeconds);
        settle();
        // What the person picked is what the album holds, in its pixels and in what its EXIF says of them.
        const CGSize savedSize = savedPhotoSize();
        if (int(savedSize.width) != int(offered.width) || int(savedSize.height) != int(offered.height))
            fail("picked " + std::to_string(int(offered.width)) + " x " + std::to_string(int(offered.height)) + " but saved " +
                 std::to_string(int(savedSize.width)) + " x " + std::to_string(int(savedSize.height)));
        note("saved the photo at " + std::to_string(int(offered.width)) + " x " + std::to_string(int(offered.height)) +
             (top<AdjustmentsViewController>() ? "" : "; the editor went back with the menus"));
        screen("saved");
    }

    // The person presses home, leaves the application in the background for a while, and comes back to it.
    void leaveAndComeBack() {
        step_ = "leaving the application";
        auto& life = device::ApplicationLifeCycle::shared();
        auto app = UIApplication::sharedApplication();
        life.pressHome();
        settle();  // what the application starts on leaving (the caches' clean-up) runs in the background
        if (app->applicationState() != UIApplicationStateBackground) fail("the application is not in the background");
        const size_t held = app->backgroundTasks().size();
        vb::advanceClock(kAwaySeconds);
        step_ = "coming back";
        life.returnToApplication();
        settle();
        if (app->applicationState() != UIApplicationStateActive) fail("the application did not become active again");
        note("left the application for " + std::to_string(int(kAwaySeconds)) + " s and came back" +
             (held ? " (" + plural(held, "background task") + " still running on leaving)" : ""));
        screen("back");
    }

    // Settings, Social networking, Facebook: the sign-in goes to the browser (the device has no Facebook
    // application), the person leaves for it, signs in there, and its answer comes back to the application
    // by URL. The device stays offline: no service is contacted.
    void signInThroughTheBrowser() {
        step_ = "Facebook sign-in";
        vb::setURLNetworkUnavailable(true);
        auto info = NSBundle::mainBundle()->infoDictionary()->mutableCopy();
        info->setObject(NSArray::with({NSDictionary::with({{"CFBundleURLSchemes", NSArray::with({std::string("fb") + kFacebookAppID})}})}),
                        "CFBundleURLTypes");
        NSBundle::mainBundle()->setInfoDictionary(info);
        FBSettings::setDefaultAppID(kFacebookAppID);
        vb::AccountsControl::setFacebookAccountTypePresent(false);  // no Facebook account set up on the device
        auto app = UIApplication::sharedApplication();
        app->setOpenableSchemes({"https"});

        nav()->popToRootViewControllerAnimated(false);
        waitFor("the entry screen", [&] { return top<EntryScreenViewController>() != nullptr; });
        settle();
        top<EntryScreenViewController>()->settingsButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        waitFor("the settings", [&] { return top<SettingsViewController>() != nullptr; });
        settle();
        vb::tapRow(*top<SettingsViewController>()->tableView(), NSIndexPath::indexPathForRow(1, 0));
        waitFor("the social networks", [&] { return top<SocialSettingsDetailViewController>() != nullptr; });
        settle();
        screen("social-networks");
        const size_t before = app->openedURLs().size();
        vb::tapRow(*top<SocialSettingsDetailViewController>()->tableView(),
                   NSIndexPath::indexPathForRow(SocialSettingsDetailViewController::FacebookRow, 0));
        settle();
        if (app->openedURLs().size() != before + 1) fail("the sign-in did not go to the browser");
        const auto login = app->openedURLs().back();

        auto& life = device::ApplicationLifeCycle::shared();
        life.pressHome();
        settle();
        vb::advanceClock(kSignInSeconds);
        const auto params = FBUtility::queryParamsDictionaryFromFBURL(login);
        const std::string answer = std::string("fb") + kFacebookAppID + "://authorize#access_token=" + kBrowserToken +
                                   "&expires_in=5184000&state=" + FBUtility::stringByURLEncodingString(params->objectForKey("state").stringValue());
        if (!life.openURL(answer, "com.apple.mobilesafari")) fail("the application did not take the browser's answer");
        settle();
        auto session = FBSession::activeSessionIfExists();
        if (!session || !session->isOpen()) fail("the browser's answer did not open the session");
        // The sharer asks for the publish permission from inside the answer's handler, which sends the person
        // on to the browser again: the browser stays in front and nothing gives that request up.
        if (alertShown("Permission denied")) fail("the publish permission was given up while the browser asked for it");
        if (app->applicationState() != UIApplicationStateBackground) fail("the application came to the front over the browser");
        note("signed in to Facebook in the browser; the answer came back by URL and the publish permission request went on to the browser");
        screen("signed-in");
        nav()->popToRootViewControllerAnimated(false);
        settle();
    }

    void launchAgain() {
        step_ = "second launch";
        // The first run ends (the browser is still in front, asking for the permission); the second starts
        // as a new process, with only what the first one stored.
        auto& life = device::ApplicationLifeCycle::shared();
        if (life.state() != device::ApplicationState::NotRunning) life.terminate();
        settle();
        FBSession::resetActiveSessionForTesting();
        UIApplication::sharedApplication()->reset();
        device::Presenter::shared().reset();
        if (!vb::launchApplication("AppDelegate")) fail("the application did not launch again");
        settle();
        if (!top<EntryScreenViewController>()) fail("the second launch did not stay on the entry screen");
        if (!device::Presenter::shared().visible().empty()) fail("the second launch opened with an alert");
        note("launched again: the saved capture keeps the entry screen");
        screen("entry");
    }

    void openGallery() {
        step_ = "Open Photo";
        top<EntryScreenViewController>()->openPhotoButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        waitFor("the gallery", [&] {
            auto gallery = top<PhotoBrowserViewController>();
            return gallery && !gallery->isListingAlbums() && !gallery->isLoadingPhotos();
        });
        settle();
        auto gallery = top<PhotoBrowserViewController>();
        note("the gallery lists " + plural(gallery->albums().size(), "album") + " and shows " +
             plural(gallery->photos().size(), "photo"));
        screen("gallery");
    }

    void report() {
        auto& library = device::FolderPhotoLibrary::shared();
        for (const auto& album : library.albums())
            std::printf("album \"%s\": %s\n", album.name.c_str(), plural(library.assetsInAlbum(album.id).size(), "photo").c_str());
        std::printf("screens: %d\n", screens_);
        flushStandardOutput();
    }

    // ---- Helpers.

    void keep(const std::string& line) {
        std::lock_guard lock(logMutex_);
        log_ << line << '\n';
    }

    [[noreturn]] void fail(const std::string& why) { throw StepFailed(step_ + ": " + why); }

    void note(const std::string& line) {
        if (options_.quiet) return;
        std::fprintf(stderr, "%s\n", oneLine(line).c_str());
    }

    std::shared_ptr<UINavigationController> nav() const {
        auto delegate = AppDelegate::sharedDelegate();
        return delegate ? delegate->navigationController() : nullptr;
    }
    template <class T>
    std::shared_ptr<T> top() const {
        auto n = nav();
        return n ? std::dynamic_pointer_cast<T>(n->topViewController()) : nullptr;
    }
    static std::optional<device::Presentation> visibleAlert(const std::string& title) {
        for (auto& p : device::Presenter::shared().visible())
            if (p.kind == device::PresentationKind::Alert && p.title == title) return p;
        return std::nullopt;
    }
    static bool alertShown(const std::string& title) { return visibleAlert(title).has_value(); }
    // An error alert ends the step with what it tells, the reason the application was given included.
    void failOnAlert(const std::string& title) {
        if (auto alert = visibleAlert(title)) fail("the application shows \"" + title + "\": " + alert->message);
    }
    // An alert the application shows without a title ends the step when it tells that (unlocalised) message.
    void failOnAlertTelling(const std::string& message) {
        const std::string shown = NSBundle::mainBundle()->localizedStringForKey(message, "", "");
        for (auto& p : device::Presenter::shared().visible())
            if (p.kind == device::PresentationKind::Alert && p.message == shown) fail("the application shows \"" + shown + "\"");
    }
    // An alert with that title whose message says something (not only the blank room it opened with).
    static bool alertTells(const std::string& title) {
        auto alert = visibleAlert(title);
        return alert && alert->message.find_first_not_of(' ') != std::string::npos;
    }
    // The photos of the album of that name, oldest first (none when there is no such album).
    static std::vector<device::AssetRecord> albumAssets(const std::string& name) {
        auto& library = device::FolderPhotoLibrary::shared();
        for (const auto& album : library.albums())
            if (album.name == name) return library.assetsInAlbum(album.id);
        return {};
    }

    // The pixel size of the finished photo in the album; zero when its file and its EXIF disagree.
    static CGSize savedPhotoSize() {
        const auto assets = albumAssets(adjustments::kFinishedPhotosAlbum);
        if (assets.empty()) return CGSizeZero;
        auto source = CGImageSourceCreateWithData(NSData::dataWithContentsOfFile(assets.back().imagePath), nullptr);
        auto properties = source ? CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr) : nullptr;
        if (!properties) return CGSizeZero;
        const NSDictionary& p = *properties;
        const int w = p[kCGImagePropertyPixelWidth].intValue(), h = p[kCGImagePropertyPixelHeight].intValue();
        const Value exif = p[kCGImagePropertyExifDictionary];
        if (exif[kCGImagePropertyExifPixelXDimension].intValue() != w || exif[kCGImagePropertyExifPixelYDimension].intValue() != h)
            return CGSizeZero;
        return CGSizeMake(w, h);
    }

    // Serves the main loop on the virtual clock, a frame's time per turn (and a camera frame when asked),
    // until done() holds; the step fails after `seconds` of real time.
    void waitFor(const std::string& what, const std::function<bool()>& done, double seconds = kStepSeconds, bool frames = false) {
        const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
        for (;;) {
            const size_t ran = vb::runMainLoopUntilIdle();
            if (done()) return;
            if (Steady::now() > deadline) fail("no " + what + " after " + std::to_string(int(seconds)) + " s");
            // Work that no thread can be started for would keep this step waiting to its deadline.
            if (auto refused = vb::dispatchStarvation()) fail(refused->what());
            if (frames) device::SimulatedCamera::shared().deliverFrame();
            else if (ran == 0) NSRunLoop::mainRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.002));
            vb::advanceClock(kFrameSeconds);
        }
    }
    // Until the background work has ended and the transitions and animations under way are over.
    void settle() {
        waitFor("an end to the background work", [] {
            return vb::dispatchWorkInFlight() == 0 && vb::workInFlight() == 0 && vb::runMainLoopUntilIdle() == 0;
        });
        vb::advanceClock(1);
        vb::runMainLoopUntilIdle();
    }

    // A PNG of what is on screen now, as the platform pictures the screen: every window with the alerts and
    // popovers over them, and the status bar while the application shows it. The picture is kept for the
    // contact sheet.
    void screen(const std::string& name) {
        char label[96];
        std::snprintf(label, sizeof label, "%02d-%s", ++screens_, name.c_str());
        const std::string file = std::string(label) + ".png";
        if (!UIApplication::sharedApplication()->keyWindow()) fail("nothing on screen for " + name);
        for (const auto& window : UIApplication::sharedApplication()->windows()) window->layoutIfNeeded();
        const std::string path = (std::filesystem::path(options_.out) / "screens" / file).string();
        auto shot = vb::renderScreen();
        if (!shot) throw StepFailed("nothing was drawn for " + path);
        if (!CGContextWritePNGSnapshot(shot, path)) throw StepFailed("cannot write " + path + ": " + std::strerror(errno));
        Shot kept{label, {}};
        kept.image.width = int32_t(CGBitmapContextGetWidth(shot));
        kept.image.height = int32_t(CGBitmapContextGetHeight(shot));
        kept.image.stride = int32_t(CGBitmapContextGetBytesPerRow(shot));
        const auto* pixels = static_cast<const uint8_t*>(CGBitmapContextGetData(shot));
        kept.image.bytes.assign(pixels, pixels + size_t(kept.image.stride) * size_t(kept.image.height));
        shots_.push_back(std::move(kept));
        note("screen " + file);
    }

    // Every screen passed, small and named, on one sheet.
    void writeContactSheet() {
        std::vector<SheetEntry> entries;
        for (const Shot& s : shots_) entries.push_back({s.label, &s.image});
        int width = 0, height = 0;
        const std::vector<uint8_t> sheet = composeContactSheet(entries, kSheetThumbSide, kSheetColumns, &width, &height);
        const std::string path = (std::filesystem::path(options_.out) / kContactSheet).string();
        try {
            writeFileAtomically(path, encodePng(sheet.data(), width, height));
        } catch (const std::exception& e) {
            throw StepFailed(e.what());  // it names the file and the reason
        }
        note("wrote " + path);
    }

    struct Shot {
        std::string label;
        adjustments::EditorImage image;
    };

    AppOptions options_;
    std::optional<OutputFolder> folder_;  // locked for the whole run
    std::string step_;
    int screens_ = 0;
    std::vector<Shot> shots_;
    std::ofstream log_;
    std::mutex logMutex_;
};

}  // namespace

std::string appUsage() {
    return "usage: vindlebarr app [--out DIR] [--size W] [--pad] [--quiet]\n"
           "  plays the application through on the simulated device: capture, edit, save for later, reopen,\n"
           "  an effect and a crop, save, leaving for the home screen and coming back, a Facebook\n"
           "  sign-in in the browser whose answer comes back by URL, and a second launch\n"
           "  (--pad: the pad, ending in the photo gallery);\n"
           "  screens go to DIR/screens and, side by side, to DIR/contact-sheet.png (default out/app); the\n"
           "  photo library is DIR/library; W scales the camera's stills and the source set down (default:\n"
           "  the device's own sizes, 3264 x 2448 stills and a 1024-wide source set): 64 to 8192, and at most\n"
           "  3651, whose stills stay within the 40 megapixels a run takes\n";
}

AppOptions parseAppOptions(const std::vector<std::string>& args) {
    AppOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--out" || a == "-o") o.out = value();
        else if (a == "--size") {
            o.size = parseWhole(value(), kSmallestAppSize, 8192, "--size takes a whole number of pixels");
        } else if (a == "--pad") o.pad = true;
        else if (a == "--quiet" || a == "-q") o.quiet = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else throw UsageError("app does not take " + a);
    }
    if (o.out.empty()) throw UsageError("--out needs a folder");
    return o;
}

int runApp(const AppOptions& options) {
    AppRun run(options);
    return run.run();
}

}  // namespace cli
