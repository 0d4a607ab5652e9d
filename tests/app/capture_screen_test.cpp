/*
 * Drives VindlebarrViewController end to end against the simulated camera, pumping its frames on
 * the main loop. EditorRecorder is registered under the editor's class name, so when the capture
 * finishes and pushes the editor, the test gets the finished ImageDocument. bracket() runs
 * takeBracketedSetWithShortest on a global queue, the way the metering does, while the main thread
 * delivers frames until it returns. The tests then read the captured log lines, the presenter's
 * alert history and the packed buffer. Each test needs SetUp's resets and a showScreen() call
 * before anything else.
 */
#include <gtest/gtest.h>

#include <Foundation/NSLog.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/BracketPlan.h"
#include "app/VindlebarrViewController.h"
#include "device/Presenter.h"
#include "device/SimulatedCamera.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

// Stands in for the editor: found by the editor's class name, it records the document and what was on screen
// when it appeared.
class EditorRecorder : public UIViewController, public ImageDocumentEditor {
public:
    // The base gets the editor's class name, which is the name the screen asks for.
    EditorRecorder() : UIViewController("AdjustmentsViewController") {}
    void setImageDocument(const std::shared_ptr<ImageDocument>& d) override { document = d; }
    // This records the alerts on screen at the moment the editor appears, so a test can prove that
    // the processing alert was gone by then.
    void viewWillAppear(bool) override {
        for (const auto& p : device::Presenter::shared().visible()) visibleTitles.push_back(p.title);
    }
    std::shared_ptr<ImageDocument> document;
    std::vector<std::string> visibleTitles;
};

// Registration runs during static initialisation, and SetUp asserts that it succeeded, so a failed
// registration fails every test instead of leaving the editor unrecorded.
const bool kEditorRegistered =
    objc_registerNativeClass<EditorRecorder>("AdjustmentsViewController", UIViewController::objcClass()) != nullptr;

device::SimulatedCamera& camera() { return device::SimulatedCamera::shared(); }

// Reads the presenter's history, so alerts that were already dismissed count too, in the order
// they were shown.
std::vector<device::Presentation> shown(const std::string& title) {
    std::vector<device::Presentation> out;
    for (const auto& p : device::Presenter::shared().history())
        if (p.title == title) out.push_back(p);
    return out;
}

// Unlike shown(), this matches only presentations that are still visible.
bool isShown(const std::string& title) {
    for (const auto& p : device::Presenter::shared().visible())
        if (p.title == title) return true;
    return false;
}

class CaptureScreenTest : public vb::test::MainLoopTest {
protected:
    // Every test starts from the same camera limits; the orientation test changes only the still
    // size from here.
    void SetUp() override {
        ASSERT_TRUE(kEditorRegistered);
        camera().reset();
        device::CameraLimits limits;
        limits.frameWidth = 192;
        limits.frameHeight = 108;
        limits.stillWidth = 1280;
        limits.stillHeight = 960;
        limits.latencyFrames = 1;
        camera().setLimits(limits);
        UIDevice::currentDevice()->reset();
        UIScreen::mainScreen()->reset();
        vb::resetPresentations();
    }
    // The session is stopped before the loop drains, so no queued frame or callback reaches a
    // camera that is being reset.
    void TearDown() override {
        if (screen) {
            if (auto s = screen->session()) s->stopRunning();
        }
        runUntilIdle();
        camera().reset();
        vb::resetPresentations();
    }

    // The default argument builds a fresh screen, and tests that need a subclass pass their own.
    // Advancing by the transition duration lets the navigation push finish before any test acts.
    void showScreen(std::shared_ptr<VindlebarrViewController> made = VindlebarrViewController::init()) {
        screen = made;
        nav = UINavigationController::initWithRootViewController(screen);
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        advance(UINavigationControllerTransitionDuration);
        runUntilIdle();
    }

    // Simulates a finished tap on the capture button.
    void pressCapture() { screen->btnPhoto()->sendActionsForControlEvents(UIControlEventTouchUpInside); }

    // Pumps camera frames until done() or `seconds` of real time pass; exposure changes and stills need frames.
    // The limit only stops a hung test: a sanitized build on a busy machine needs minutes for a capture.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 600) {
        // The condition is checked before every frame and once more after the deadline, so a
        // condition that first holds after the last frame still passes.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            camera().deliverFrame();
        }
        return done();
    }
    // Delivers a fixed number of frames without checking any condition or moving the clock.
    void pumpFrames(int n) {
        for (int i = 0; i < n; ++i) camera().deliverFrame();
    }

    // Returns null while the capture screen or any other controller is on top.
    std::shared_ptr<EditorRecorder> editor() const {
        return nav ? std::dynamic_pointer_cast<EditorRecorder>(nav->topViewController()) : nullptr;
    }

    // Runs the bracket as the metering would, off main, and pumps until it returns.
    bool bracket(double shortest, double longest) {
        // Shared with the worker, which may still run if the wait gives up.
        auto result = std::make_shared<std::atomic<int>>(-1);
        // The lambda holds its own shared pointer, so the screen outlives a worker that may still
        // be running.
        auto s = screen;
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [s, result, shortest, longest] {
            *result = s->takeBracketedSetWithShortest(CMTimeMakeWithSeconds(shortest, 1000000000),
                                                      CMTimeMakeWithSeconds(longest, 1000000000), nullptr);
        });
        // A result of -1 means the worker has not returned yet. A result of 1 means a set was
        // packed and 0 means it was not, as the fault cases show.
        EXPECT_TRUE(pumpUntil([&] { return *result >= 0; }));
        return *result == 1;
    }

    std::shared_ptr<VindlebarrViewController> screen;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UIWindow> window;
};

// Reads ExposureTime from the {Exif} sub-dictionary of a still's metadata record.
double exifExposure(const std::shared_ptr<NSDictionary>& record) {
    return (*record)["{Exif}"]["ExposureTime"].doubleValue();
}

TEST_F(CaptureScreenTest, ACaptureMetersBracketsAlignsAndOpensTheEditor) {
    // Collects log lines from this point on, for the exposure parsing below.
    vb::LogCapture log;
    showScreen();
    ASSERT_TRUE(screen->session() && screen->session()->isRunning());
    EXPECT_TRUE(UIApplication::sharedApplication()->isStatusBarHidden());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(screen->previewLayer()->videoGravity(), AVLayerVideoGravityResizeAspectFill);
    EXPECT_EQ(screen->imageView()->layer()->opacity(), 0);
    pumpFrames(3);
    window->layoutIfNeeded();
    // Writes the live preview to a PNG in the test output directory so it can be inspected.
    vb::writeViewPNG(window, vb::test::outputDir("app") + "/capture_screen.png");

    pressCapture();
    ASSERT_TRUE(isShown("Capturing scene"));
    // Frames in the first two seconds are not metered.
    pumpFrames(5);
    EXPECT_LT(screen->meteringState().baseISO, 0);
    advance(2);
    bool pressedWhileCapturing = false;
    // The button is pressed exactly once while "Processing photos" is up, and the pump ends as
    // soon as that alert appears in the history.
    ASSERT_TRUE(pumpUntil([&] {
        if (!pressedWhileCapturing && isShown("Processing photos")) {
            pressCapture();  // ignored: the capture under way goes on
            pressedWhileCapturing = true;
        }
        return !shown("Processing photos").empty();
    }));
    ASSERT_TRUE(runUntil([&] { return editor() && editor()->document; }, 600));
    advance(UINavigationControllerTransitionDuration);

    // Every requested change is a third of a stop of time or a move of the ISO, never past 1/20 s.
    // The requests in order: from the automatic exposure down a third of a stop per completed change until the
    // highlights are clear, then from the automatic exposure again up a third of a stop at a time.
    double orig = 0, shortest = 0, longest = 0;
    std::vector<double> down, up;
    // "---Exposure" lines go into down until the FOUND SHORTEST line sets shortest, and into up
    // after it. The ORIG line holds the automatic exposure both sweeps start from.
    for (const std::string& line : log.lines()) {
        double t, iso;
        long long value;
        int scale;
        if (std::sscanf(line.c_str(), "---ORIG Exposure: %lf  ISO: %lf", &t, &iso) == 2) orig = t;
        else if (std::sscanf(line.c_str(), "---Exposure: %lf  ISO: %lf", &t, &iso) == 2) (shortest ? up : down).push_back(t);
        else if (std::sscanf(line.c_str(), "FOUND SHORTEST EXPOSURE: %lld/%d", &value, &scale) == 2) shortest = double(value) / scale;
        else if (std::sscanf(line.c_str(), "FOUND LONGEST EPOSURE: %lld/%d", &value, &scale) == 2) longest = double(value) / scale;
    }
    ASSERT_GT(orig, 0);
    ASSERT_FALSE(down.empty());
    ASSERT_FALSE(up.empty());
    // 0.7937 is 2^(-1/3) and 1.2599 is 2^(1/3), and each step is measured against the previous
    // one, the first against orig. For example, an orig of 1/60 s steps down to about 1/75.6 s.
    for (size_t i = 0; i < down.size(); ++i)
        EXPECT_NEAR(down[i] / (i ? down[i - 1] : orig), 0.7937, 1e-3) << "down " << i;
    for (size_t i = 0; i < up.size(); ++i) EXPECT_NEAR(up[i] / (i ? up[i - 1] : orig), 1.2599, 1e-3) << "up " << i;
    EXPECT_NEAR(shortest, down.back(), 1e-6);
    EXPECT_NEAR(longest, up.back(), 1e-6);
    // The longest exposure never passes 0.05 s, which is 1/20 s.
    EXPECT_LE(longest, 0.05);

    // The bracket spans the metered ends as planned.
    const app::MeteringState m = screen->meteringState();
    // The plan is recomputed from the metered ends so that the document's still count and each
    // still's EXIF time, within 1%, can be compared with it.
    const app::BracketPlan plan = app::planBracket(CMTimeGetSeconds(m.shortestExp), CMTimeGetSeconds(m.longestExp));
    auto doc = editor()->document;
    ASSERT_EQ(doc->numImages(), plan.count);
    ASSERT_EQ(doc->allMetadata().size(), size_t(plan.count));
    for (int i = 0; i < plan.count; ++i) EXPECT_NEAR(exifExposure(doc->allMetadata()[i]), plan.exposures[i], plan.exposures[i] * 0.01);

    // The document: aligned size, shared source set, middle metadata, pixel sizes rewritten everywhere.
    EXPECT_GT(doc->width(), 900);
    EXPECT_LE(doc->width(), 1024);
    EXPECT_GT(doc->height(), 650);
    EXPECT_LE(doc->height(), 768);
    EXPECT_EQ(doc->bigBuffer(), screen->bigBuffer());
    EXPECT_EQ(doc->bigBuffer()->length(), size_t(1024 * 768 * 3 * plan.count));
    // The metadata to save is record count / 2, so index 1 of 3 or index 2 of 4.
    EXPECT_EQ(doc->metadataToSave(), doc->allMetadata()[plan.count / 2]);
    for (int i = 0; i < plan.count; ++i) {
        // The pixel sizes must be rewritten both in the document's records and in the screen's own
        // records.
        for (const auto& record : {doc->allMetadata()[i], screen->metadata()[i]}) {
            EXPECT_EQ((*record)["{Exif}"]["PixelXDimension"].intValue(), doc->width());
            EXPECT_EQ((*record)["{Exif}"]["PixelYDimension"].intValue(), doc->height());
        }
    }
    // Orientation 3 is what the portrait and face-up cases in the next test produce.
    EXPECT_EQ(doc->orientation(), 3);
    EXPECT_TRUE(doc->takenWithCamera());
    EXPECT_FALSE(doc->restoredFromSavedSet());
    EXPECT_EQ(doc->imageData(), nullptr);
    EXPECT_EQ(doc->takenPhotos().size(), size_t(plan.count));
    for (const auto& photo : doc->takenPhotos()) {
        // The stills keep their JPEG bytes; packing decoded each one for itself only.
        EXPECT_FALSE(photo->isDecoded());
        EXPECT_TRUE(photo->encodedData());
    }
    EXPECT_NE(doc->colorSpace(), nullptr);
    EXPECT_EQ(doc->fileURL()->pathExtension(), "img");
    EXPECT_EQ(screen->alignmentArguments().threadCount, screen->nbProc());

    // What the person saw, in order: one capture, the photos taken, the processing alert's texts, and the
    // processing alert gone before the editor appeared.
    EXPECT_EQ(shown("Capturing scene").size(), 1u);
    ASSERT_EQ(shown("Photos taken").size(), 1u);
    EXPECT_EQ(shown("Photos taken")[0].message.rfind("Took " + std::to_string(plan.count) + " photos.", 0), 0u);
    const auto processing = shown("Processing photos");
    ASSERT_EQ(processing.size(), 1u);
    const auto& texts = processing[0].messages;
    ASSERT_GE(texts.size(), 3u);
    // The alert's first message is 78 spaces. It is followed by "Aligning photos" and then
    // progress texts that all share the "Aligning source images: " prefix.
    EXPECT_EQ(texts[0], std::string(78, ' '));
    EXPECT_EQ(texts[1], "Aligning photos");
    for (size_t i = 2; i < texts.size(); ++i) EXPECT_EQ(texts[i].rfind("Aligning source images: ", 0), 0u) << texts[i];
    EXPECT_FALSE(processing[0].visible);
    for (const std::string& title : editor()->visibleTitles) EXPECT_NE(title, "Processing photos");
    EXPECT_FALSE(screen->isCapturing());
    // After a capture, the camera is handed back to automatic exposure.
    EXPECT_EQ(camera().exposureMode(), device::kExposureModeAuto);
}

// Portrait and face-up devices give image orientation 3 with EXIF 6, and landscape left gives 0
// with EXIF 1. The middle expected time is 0.005 × √10 ≈ 0.015811, halfway in stops between 1/200
// and 1/20.
TEST_F(CaptureScreenTest, BracketFrom1_200To1_20TakesThreeStillsAndPacksThemLandscape) {
    showScreen();
    const struct {
        UIDeviceOrientation device;
        NSInteger image;
        int exif;
        int32_t stillWidth, stillHeight;
    } cases[] = {{UIDeviceOrientationPortrait, 3, 6, 3264, 2448},
                 {UIDeviceOrientationFaceUp, 3, 6, 1280, 960},
                 {UIDeviceOrientationLandscapeLeft, 0, 1, 1280, 960}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        vb::resetPresentations();
        device::CameraLimits limits = camera().limits();
        limits.stillWidth = c.stillWidth;
        limits.stillHeight = c.stillHeight;
        camera().setLimits(limits);
        UIDevice::currentDevice()->setOrientation(c.device);
        ASSERT_TRUE(bracket(1.0 / 200, 1.0 / 20));
        ASSERT_EQ(screen->numImages(), 3);
        const double expected[] = {0.005, 0.015811, 0.05};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(exifExposure(screen->metadata()[i]), expected[i], expected[i] * 0.01) << i;
            EXPECT_EQ((*screen->metadata()[i])["Orientation"].intValue(), c.exif);
        }
        // A portrait still is 2448 x 3264 as shown and stored landscape: the set is 1024 x 768, turned apart.
        if (c.image == 3) {
            // For orientation 3, the UIImage reports the still's size with width and height
            // swapped.
            EXPECT_EQ(screen->images()[0]->size().width, c.stillHeight);
            EXPECT_EQ(screen->images()[0]->size().height, c.stillWidth);
        }
        EXPECT_EQ(screen->captureOrientation(), c.image);
        EXPECT_EQ(screen->wResized(), 1024);
        EXPECT_EQ(screen->hResized(), 768);
        EXPECT_EQ(screen->bigBuffer()->length(), size_t(1024 * 768 * 3 * 3));
        ASSERT_EQ(shown("Photos taken").size(), 1u);
        EXPECT_EQ(shown("Photos taken")[0].message.rfind("Took 3 photos.\nBefore saving", 0), 0u);
        const app::AlignmentArguments a = screen->alignmentArguments();
        // 102 and 76 are 1024 / 10 and 768 / 10, truncated.
        EXPECT_EQ(a.maxShiftX, 102);
        EXPECT_EQ(a.maxShiftY, 76);
        EXPECT_EQ(a.model, 1);
        EXPECT_EQ(a.threadCount, screen->nbProc());
    }
    // The brighter still is brighter in the packed set: the photos are in exposure order.
    const uint8_t* bytes = screen->bigBuffer()->bytes();
    const size_t image = 1024 * 768 * 3;
    double first = 0, last = 0;
    for (size_t i = 0; i < image; i += 97) first += bytes[i], last += bytes[2 * image + i];
    EXPECT_LT(first * 1.5, last);
}

TEST_F(CaptureScreenTest, TheDocumentCarriesTheMiddleStillsMetadata) {
    showScreen();
    const struct {
        double shortest, longest;
        int count, middle;
    } cases[] = {{1.0 / 100, 1.0 / 100, 1, 0}, {1.0 / 200, 1.0 / 20, 3, 1}, {1.0 / 400, 1.0 / 20, 4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // Pops the previous case's editor, so that editor() finds only the new one.
        nav->popToRootViewControllerAnimated(false);
        runUntilIdle();
        ASSERT_TRUE(bracket(c.shortest, c.longest));
        ASSERT_EQ(screen->numImages(), c.count);
        const double middleExposure = exifExposure(screen->metadata()[c.middle]);
        auto s = screen;
        // Runs processing off main, as the capture does after bracketing.
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [s] { s->processPhotos(); });
        ASSERT_TRUE(runUntil([&] { return editor() && editor()->document; }, 600));
        const auto doc = editor()->document;
        EXPECT_EQ(doc->numImages(), c.count);
        EXPECT_EQ(doc->metadataToSave(), doc->allMetadata()[c.middle]);
        EXPECT_EQ(exifExposure(doc->metadataToSave()), middleExposure);
        // New records around the stills' own EXIF dictionaries: the aligned size shows in both.
        EXPECT_NE(doc->allMetadata()[c.middle], screen->metadata()[c.middle]);
        EXPECT_EQ((*screen->metadata()[c.middle])["{Exif}"]["PixelXDimension"].intValue(), doc->width());
    }
}

// Each fault count is the number of bad stills the camera returns, and every wrong-exposure still
// logs one line. Case 2 spans 2 stops, so it plans 2 stills; three misses drop the first one,
// leaving 1 still. In case 4 the only planned still is dropped, so nothing is packed and a
// single-button alert appears instead.
TEST_F(CaptureScreenTest, StillsWithAWrongExposureAreRetakenAndDroppedAfterThreeAttempts) {
    showScreen();
    struct Case {
        device::CameraFaults faults;
        double shortest, longest;
        bool packed;
        int taken;
        size_t incorrect;
    };
    const Case cases[] = {
        {{.stillsWithExposureOff = 1}, 1.0 / 200, 1.0 / 20, true, 3, 1},   // one retake
        {{.stillsWithExposureOff = 3}, 1.0 / 200, 1.0 / 50, true, 1, 3},   // the first still dropped
        {{.stillsWithoutBuffer = 2}, 1.0 / 100, 1.0 / 100, true, 1, 0},    // retaken after no buffer
        {{.stillsWithExposureOff = 3}, 1.0 / 100, 1.0 / 100, false, 0, 3}, // nothing taken at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        vb::resetPresentations();
        vb::LogCapture log;
        camera().setFaults(c.faults);
        EXPECT_EQ(bracket(c.shortest, c.longest), c.packed);
        size_t incorrect = 0;
        for (const auto& line : log.lines()) incorrect += line.find("TOOK INCORRECT EXPOSURE!") != std::string::npos;
        EXPECT_EQ(incorrect, c.incorrect);
        if (c.packed) {
            EXPECT_EQ(screen->numImages(), c.taken);
            ASSERT_EQ(shown("Photos taken").size(), 1u);
            EXPECT_EQ(shown("Photos taken")[0].message.rfind("Took " + std::to_string(c.taken) + " photos.", 0), 0u);
        } else {
            // No source set: the user is told and nothing is aligned.
            EXPECT_TRUE(shown("Photos taken").empty());
            ASSERT_EQ(shown("Ze Riviv Ezo").size(), 1u);
            EXPECT_EQ(shown("Ze Riviv Ezo")[0].buttons, std::vector<std::string>{"OK"});
        }
    }
}

// The engine out of memory.
class FailingAlignment : public VindlebarrViewController {
protected:
    // Raises with error code -4, and the test then looks for the message prefix up to the minus
    // sign.
    void alignPhotos() override { NSException::raise("CorvantineException", "Alignment failed with error code %d", -4); }
};

TEST_F(CaptureScreenTest, AFailedAlignmentEndsTheCaptureWithAMessageAndNoEditor) {
    showScreen(std::make_shared<FailingAlignment>());
    pressCapture();
    advance(2);
    ASSERT_TRUE(pumpUntil([&] { return !shown("Processing photos").empty(); }));
    // The capture must end on its own, with no editor pushed.
    ASSERT_TRUE(runUntil([&] { return !screen->isCapturing(); }, 600));
    runUntilIdle();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(isShown("Processing photos"));
    ASSERT_EQ(shown("Ze Riviv Ezo").size(), 1u);
    EXPECT_NE(shown("Ze Riviv Ezo")[0].message.find("Alignment failed with error code -"), std::string::npos);
    // The button works again afterwards.
    pressCapture();
    EXPECT_EQ(shown("Capturing scene").size(), 2u);
}

// A press after metering has begun resets the state: the direction goes back to -1, baseISO
// becomes unmetered and the shortest time is forgotten. The first capture alert is dismissed.
TEST_F(CaptureScreenTest, PressingAgainWhileMeteringStartsOver) {
    showScreen();
    pressCapture();
    advance(2);
    ASSERT_TRUE(pumpUntil([&] { return screen->meteringState().baseISO > 0; }));
    pressCapture();
    app::MeteringState s = screen->meteringState();
    EXPECT_EQ(s.exposureChangeDirection, -1);
    EXPECT_LT(s.baseISO, 0);
    EXPECT_FALSE(s.foundShortest);
    // Waiting again: no frame is metered before two more seconds.
    pumpFrames(10);
    EXPECT_LT(screen->meteringState().baseISO, 0);
    EXPECT_EQ(shown("Capturing scene").size(), 2u);
    EXPECT_FALSE(shown("Capturing scene")[0].visible);
}

// Appearing again builds a new session, stops the old one and leaves exactly one preview layer.
// The preview then follows device rotation, and landscape right maps to video orientation 4.
TEST_F(CaptureScreenTest, ShowingTheScreenAgainStopsTheOldPipeline) {
    showScreen();
    auto first = screen->session();
    screen->viewDidAppear(false);
    auto second = screen->session();
    ASSERT_NE(first, second);
    EXPECT_FALSE(first->isRunning());
    EXPECT_TRUE(second->isRunning());
    size_t previews = 0;
    for (const auto& layer : screen->view()->layer()->sublayers())
        previews += std::dynamic_pointer_cast<AVCaptureVideoPreviewLayer>(layer) != nullptr;
    EXPECT_EQ(previews, 1u);
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeRight);
    EXPECT_EQ(screen->previewLayer()->connection()->videoOrientation(), 4);
}

// Without a back camera, or when the input fails, there is no session and no alert. When outputs
// are refused, a session exists, but it is not running and an alert shows the message.
TEST_F(CaptureScreenTest, CameraFaultsEndInAMessageOrNoPipeline) {
    struct Case {
        device::CameraFaults faults;
        bool session;
        std::string message;
    };
    const Case cases[] = {{{.noBackCamera = true}, false, ""},
                          {{.inputFails = true}, false, ""},
                          {{.refuseOutputs = true}, true, "Error adding photo output device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        camera().setFaults(c.faults);
        vb::resetPresentations();
        showScreen();
        EXPECT_EQ(screen->session() != nullptr, c.session);
        if (screen->session()) {
            EXPECT_FALSE(screen->session()->isRunning());
        }
        const auto alerts = shown("Ze Riviv Ezo");
        if (c.message.empty()) {
            EXPECT_TRUE(alerts.empty());
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].message, c.message);
        }
        // A press meters nothing and never hangs.
        pressCapture();
        advance(3);
        pumpFrames(5);
        runUntilIdle();
        EXPECT_FALSE(screen->isCapturing());
        // Faults are cleared so that the next case and TearDown start with a working camera.
        camera().setFaults({});
    }
}

TEST_F(CaptureScreenTest, ACameraThatRefusesExposuresEndsTheBracketWithoutStills) {
    showScreen();
    auto input = std::dynamic_pointer_cast<AVCaptureDeviceInput>(screen->session()->inputs().at(0));
    ASSERT_TRUE(input);
    // With the device unlocked, every exposure change raises, so bracket() returns 0 and only the
    // single-button alert is shown.
    input->device()->unlockForConfiguration();  // every exposure change now raises
    EXPECT_FALSE(bracket(1.0 / 100, 1.0 / 25));
    ASSERT_EQ(shown("Ze Riviv Ezo").size(), 1u);
    EXPECT_TRUE(shown("Photos taken").empty());
}

// On a phone the settings screen is pushed onto the navigation stack. On a pad the button shows a
// 290 × 307 popover instead.
TEST_F(CaptureScreenTest, SettingsArePushedOnPhoneAndShownInAPopoverOnPad) {
    showScreen();
    auto button = screen->btnSettings();
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(UINavigationControllerTransitionDuration);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController()->nibName(), "SettingsViewController");
    nav->popViewControllerAnimated(false);
    runUntilIdle();

    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    auto popover = screen->settingsPopoverController();
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    auto content = std::dynamic_pointer_cast<UINavigationController>(popover->contentViewController());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->topViewController()->nibName(), "SettingsViewController");
    EXPECT_EQ(content->topViewController()->preferredContentSize().width, 290);
    EXPECT_EQ(content->topViewController()->preferredContentSize().height, 307);
    const auto p = device::Presenter::shared().top();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, device::PresentationKind::Popover);
    // Anchored 154 points left of and 25 below the button, at the button's size.
    const CGRect anchor = button->convertRectToView(CGRectMake(-154, 25, 80, 44), nullptr);
    const Value rect = (*p->details)["rect"];
    EXPECT_EQ(rect["x"].doubleValue(), anchor.origin.x);
    EXPECT_EQ(rect["y"].doubleValue(), anchor.origin.y);
    EXPECT_EQ(rect["width"].doubleValue(), 80);
    EXPECT_EQ(rect["height"].doubleValue(), 44);
    // The popover leaves the navigation stack holding only the capture screen.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
