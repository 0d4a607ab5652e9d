/*
 * Drives EditorSaving against an EditorImaging and a PreviewEditor built on a synthetic capture,
 * with previews from a flat pattern and a folder-backed photo library inside a temporary sandbox.
 * Each test opens the document and may edit it through the tools: turns, mirrors, crops or
 * strength. It then either calls finalProcessingWithWidth directly and compares the pixels with a
 * reference render, or runs save, which waits for saveFinished and for the overlay to hide before
 * it reads the finished-photos album. The reference comes from preset 0 through processImage and
 * the same turn, mirror and crop helpers. A last test checks the GPS dictionary built from a
 * location.
 */
#include <gtest/gtest.h>

#include <AssetsLibrary/AssetsLibrary.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/Sandbox.h>
#include <ImageIO/CGImageProperties.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>

#include <cmath>

#include "Adjustments/EditorSaving.h"
#include "Adjustments/EffectRendering.h"
#include "device/FolderPhotoLibrary.h"
#include "device/Presenter.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"
#include "toolkit/OVProgressHUD.h"

namespace {

using namespace adjustments;
using device::FolderPhotoLibrary;

// A capture of w x h whose photos differ from corner to corner, so a turn, a mirror or a crop shows.
std::shared_ptr<ImageDocument> capture(int32_t w, int32_t h) {
    auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/saving.img"));
    const int32_t n = 3;
    // One buffer holds all n photos back to back, each w*h pixels of three bytes; for 1200 x 800
    // that is 3 * 1200 * 800 * 3 = 8,640,000 bytes.
    auto set = NSData::dataWithLength(static_cast<NSUInteger>(n) * w * h * 3);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Photo i, row y, column x starts at byte ((i*h + y)*w + x)*3; with w = 64 and h =
                // 48, photo 1 starts at byte 48*64*3 = 9216.
                uint8_t* p = set->mutableBytes() + ((static_cast<std::size_t>(i) * h + y) * w + x) * 3;
                // The first byte climbs with x and the second with y, so a turn or a mirror moves
                // distinct values. Each photo is offset by 60 so the three differ, and the first
                // byte stays below 30 + 120 + 100 = 250, inside a byte.
                p[0] = static_cast<uint8_t>(30 + 60 * i + 100 * x / w);
                p[1] = static_cast<uint8_t>(30 + 60 * i + 100 * y / h);
                p[2] = static_cast<uint8_t>(90 + 40 * i);
            }
    doc->setBigBuffer(set);
    doc->setNumImages(n);
    doc->setWidth(w);
    doc->setHeight(h);
    // The Exif size entries carry the capture's own w and h, and the first test expects them
    // unchanged in the saved photo even at a smaller output size.
    doc->setMetadataToSave(NSDictionary::with(
        {{"Orientation", 1},
         {"{Exif}", NSDictionary::with({{"ExposureTime", 0.004}, {"PixelXDimension", w}, {"PixelYDimension", h}})}}));
    return doc;
}

// Every preview pixel from a cheap pattern: the previews are not what is tested here.
PresetFront flatFront() {
    // Ignores the preset and the source and returns w*h RGB bytes of 120, the size the preview
    // path asks for.
    return [](const EffectPreset&, const uint8_t*, int32_t, int32_t w, int32_t h) {
        return std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 3, 120);
    };
}

// Copies only the visible width*4 bytes of each row and drops the stride padding, so two images
// compare equal whatever their row alignment or pad contents.
std::vector<uint8_t> own(const EditorImage& img) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < img.height; ++y)
        out.insert(out.end(), img.bytes.begin() + static_cast<std::size_t>(y) * img.stride,
                   img.bytes.begin() + static_cast<std::size_t>(y) * img.stride + static_cast<std::size_t>(img.width) * 4);
    return out;
}

// Unlike own, keeps whole rows with their padding, so a test can read the pad bytes beyond the
// width.
EditorImage pixelsOf(const std::shared_ptr<UIImage>& image) {
    const CGImageRef cg = image->CGImage();
    EditorImage img;
    img.width = static_cast<int32_t>(cg->width());
    img.height = static_cast<int32_t>(cg->height());
    img.stride = static_cast<int32_t>(cg->bytesPerRow());
    img.bytes.assign(cg->bytes(), cg->bytes() + cg->bytesPerRow() * cg->height());
    return img;
}

class EditorSavingTest : public vb::test::MainLoopTest {
protected:
    // Each test gets a fresh sandbox, fresh defaults and device state, and a photo library rooted
    // in its own temporary folder, so saved albums never carry over from one test to the next.
    void SetUp() override {
        vb::Sandbox::setRoot(dir.path());
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath(vb::test::sourceRoot() + "/resources");
        UIDevice::currentDevice()->reset();
        FolderPhotoLibrary::shared().reset();
        FolderPhotoLibrary::shared().setRoot(dir.file("PhotoLibrary"));
        // Popovers are shown from views in a window.
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Pending main-loop work runs out before presentations and the library are reset, so
        // nothing posted by a save lands in the next test.
        runUntilIdle();
        vb::resetPresentations();
        FolderPhotoLibrary::shared().reset();
    }
    void open(int32_t w, int32_t h) {
        imaging.setImageView(imageView);
        imaging.setImageDocument(capture(w, h));
        imaging.setPresetFront(flatFront());
        imaging.InitPreview();
        imaging.setCurEffectIdx(0);  // "Natural": fusion of the source photos
        saving->setViewController(editor);
    }
    // Saves at the picked size and waits until the overlay is gone.
    void save(int32_t w, int32_t h) {
        std::shared_ptr<NSError> heard;
        bool finished = false;
        // The save reports through saveFinished, and the error is copied into the fixture only
        // after the overlay is gone, so tests read it together with the final screen state.
        saving->saveFinished = [&](std::shared_ptr<NSError> e) {
            heard = e;
            finished = true;
        };
        saving->saveImageWithOutputWidth(w, h);
        // A save that never calls back within 30 fails the test here instead of hanging.
        ASSERT_TRUE(runUntil([&] { return finished; }, 30));
        runUntilIdle();
        advance(1);  // the overlay's hide runs its animation out
        error = heard;
    }
    // Returns the finished-photos album's assets, or none when that album does not exist yet, as
    // before any save.
    std::vector<device::AssetRecord> saved() {
        for (const auto& a : FolderPhotoLibrary::shared().albums())
            if (a.name == kFinishedPhotosAlbum) return FolderPhotoLibrary::shared().assetsInAlbum(a.id);
        return {};
    }
    // An unreadable file gives a zero size, so a missing image fails the size comparison instead
    // of crashing.
    static CGSize sizeOf(const device::AssetRecord& r) {
        auto image = UIImage::imageWithContentsOfFile(r.imagePath);
        return image ? CGSizeMake(CGImageGetWidth(image->CGImage()), CGImageGetHeight(image->CGImage())) : CGSizeZero;
    }
    // The reference render: effect preset 0 applied straight to the source buffer at w x h, with
    // no adjustments, history or crop.
    EditorImage unedited(int32_t w, int32_t h) {
        auto doc = imaging.document();
        app::SourceSet set{doc->width(), doc->height(), doc->numImages(), doc->bigBuffer()->vector()};
        return processImage(imaging.effectPresets()[0], set.bytes.data(), set.numImages, w, h);
    }

    // Members are built in declaration order: nav needs editor, tools needs imaging, and saving
    // needs both, so this order must be kept.
    vb::test::TempDir dir;
    std::shared_ptr<UIImageView> imageView = UIImageView::initWithFrame(CGRectMake(0, 0, 320, 300));
    std::shared_ptr<UIViewController> editor = std::make_shared<UIViewController>();
    std::shared_ptr<UINavigationController> nav = UINavigationController::initWithRootViewController(editor);
    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(CGRectMake(0, 0, 768, 1024));
    EditorImaging imaging;
    PreviewEditor tools{imaging};
    std::shared_ptr<EditorSaving> saving = EditorSaving::init(imaging, tools);
    std::shared_ptr<NSError> error;
};

TEST_F(EditorSavingTest, APickedSizeIsRenderedLikeTheDocumentAndWrittenWithTheMiddleMetadataUnchanged) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    open(1200, 800);
    // Both picks expect a 600 x 400 file, so the saved picture keeps the 1200 x 800 document's
    // lying shape even when the size is picked standing up.
    for (auto [w, h] : {std::pair{600, 400}, {400, 600}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // Counting before each save lets both rounds share one album while still requiring that
        // each round adds exactly one photo.
        const size_t before = saved().size();
        save(w, h);
        EXPECT_FALSE(error);
        const auto photos = saved();
        ASSERT_EQ(photos.size(), before + 1);
        EXPECT_EQ(sizeOf(photos.back()), CGSizeMake(600, 400));
        // The library keeps the metadata as written: the middle photo's, size entries and all.
        EXPECT_TRUE(Value(photos.back().metadata).isEqual(Value(imaging.document()->metadataToSave())));
        EXPECT_TRUE(saving->assetslibrary());
    }
    // hideHUDForView returning false means no overlay was left on the editor's view to hide.
    EXPECT_FALSE(OVProgressHUD::hideHUDForView(editor->view(), false)) << "the overlay is gone";
}

// On phones the size menus pop themselves before the save starts; the person comes back to the editor.
TEST_F(EditorSavingTest, APhoneSaveEndsWithTheEditorOnTopWhetherOrNotTheMenusAreGone) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPhone);
    open(64, 48);
    auto home = std::make_shared<UIViewController>();
    auto shown = std::make_shared<UIViewController>();
    auto stack = UINavigationController::initWithRootViewController(home);
    window->setRootViewController(stack);
    stack->pushViewController(shown, false);
    saving->setViewController(shown);
    // The first round has no menus left over, and the second pushes two extra controllers above
    // shown; either way the save must end with shown on top. Both rounds use the same stack.
    for (int menusLeft : {0, 2}) {
        SCOPED_TRACE(menusLeft);
        for (int i = 0; i < menusLeft; ++i) stack->pushViewController(std::make_shared<UIViewController>(), false);
        save(64, 48);
        EXPECT_FALSE(error);
        EXPECT_EQ(stack->topViewController(), shown);
    }
}

TEST_F(EditorSavingTest, TheOwnSizeRendersStraightFromTheDocumentAndStrengthOneSkipsTheAdjustments) {
    open(61, 40);  // 61 pixels: rows carry three pad pixels, which the adjustment pass makes opaque
    const EditorImage direct = unedited(61, 40);
    struct Case {
        float strength;
        bool adjusted;
    } cases[] = {{100.0f, true}, {1.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        imaging.setAdjustmentValue("Strength", c.strength);
        const EditorImage out = pixelsOf(saving->finalProcessingWithWidth(61, 40, imaging.curEffectIdx()));
        // 61 pixels * 4 = 244 bytes per row, rounded up to 256, which leaves three pad pixels of 4
        // bytes each.
        ASSERT_EQ(out.stride, 256);
        EXPECT_EQ(own(out), own(direct)) << "neutral adjustments keep every pixel";
        // Byte 247 is the last byte of the first pad pixel, right after the 244 visible bytes of
        // row 0.
        EXPECT_EQ(out.bytes[244 + 3], c.adjusted ? 255 : 0) << "the pad pixel shows whether the pass ran";
    }
}

TEST_F(EditorSavingTest, TheHistoryIsReplayedInOrderUpToItsCurrentEntry) {
    open(64, 48);
    // The four steps go through the tools' history, and the undo below leaves the first three in
    // force.
    for (int32_t step : {kTurnClockwise, kMirrorLeftRight, kTurnClockwise, kMirrorTopBottom}) tools.rotatePresetClicked(step);
    tools.history().undo();  // the top-bottom mirror is no longer in force
    imaging.setAdjustmentValue("Strength", 1.0f);
    const EditorImage out = pixelsOf(saving->finalProcessingWithWidth(64, 48, imaging.curEffectIdx()));
    const EditorImage whole = unedited(64, 48);
    // Expected result: turn, then mirror, then turn again, applied to the unedited render in the
    // order the steps were clicked.
    EXPECT_EQ(own(out), own(turnQuarter(mirror(turnQuarter(whole, true), true), true)));
    // The same steps with the mirror moved first must give a different picture, so a replay that
    // ignored order would fail here.
    EXPECT_NE(own(out), own(turnQuarter(turnQuarter(mirror(whole, true), true), true))) << "order matters";
}

TEST_F(EditorSavingTest, ACropAfterAClockwiseTurnIsOfferedAndSavedAsShown) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    open(128, 64);
    tools.rotatePresetClicked(kTurnClockwise);  // shown 64 x 128
    tools.cropPresetClicked(kCropFree);
    // 16/64 = 0.25, 16/128 = 0.125, 32/64 = 0.5 and 64/128 = 0.5, measured on the 64 x 128 turned
    // picture.
    tools.setCropRectangle(CGRectMake(16, 16, 32, 64));  // (0.25, 0.125, 0.5, 0.5) of the turned picture
    tools.applyCrop(true);
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, 0, 40, 40));
    editor->view()->addSubview(button);
    // On a pad SaveImage anchors the size popover at this button and records the offered size,
    // here the crop's 32 x 64 in turned pixels.
    saving->SaveImage(button);
    EXPECT_EQ(saving->offeredSize().width, 32);
    EXPECT_EQ(saving->offeredSize().height, 64);
    const CropRect r = saving->finalCropRectangleRotated();
    EXPECT_DOUBLE_EQ(r.x, 0.25);
    EXPECT_DOUBLE_EQ(r.y, 0.125);
    EXPECT_DOUBLE_EQ(r.width, 0.5);
    EXPECT_DOUBLE_EQ(r.height, 0.5);
    // Strength 1 skips the adjustment pass, so the saved pixels can match the unadjusted
    // reference.
    imaging.setAdjustmentValue("Strength", 1.0f);
    save(32, 64);
    EXPECT_FALSE(error);
    ASSERT_EQ(saved().size(), 1u);
    EXPECT_EQ(sizeOf(saved()[0]), CGSizeMake(32, 64));
    const EditorImage expected = cropToFractions(turnQuarter(unedited(128, 64), true), {0.25, 0.125, 0.5, 0.5});
    // Rendering at the document's own 128 x 64 still applies the turn and the crop, giving the
    // same picture as the turned and cropped reference.
    EXPECT_EQ(own(pixelsOf(saving->finalProcessingWithWidth(128, 64, 0))), own(expected));
}

TEST_F(EditorSavingTest, AFailedSaveTakesTheOverlayDownAndTellsThePerson) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    open(64, 48);
    // The library faults set here make the write fail, so the save must end with an error and no
    // photo.
    FolderPhotoLibrary::shared().setFaults({false, 1, 0});
    vb::LogCapture log;
    save(64, 48);
    ASSERT_TRUE(error);
    EXPECT_TRUE(saved().empty());
    ASSERT_TRUE(saving->failedSaveAlert());
    EXPECT_TRUE(saving->failedSaveAlert()->isVisible());
    EXPECT_EQ(saving->failedSaveAlert()->message(), error->localizedDescription());
    EXPECT_FALSE(OVProgressHUD::hideHUDForView(editor->view(), false));
    // Besides the alert, the failure is logged with the error's description.
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Saving image to album failed: " + error->localizedDescription()),
              lines.end());
}

TEST_F(EditorSavingTest, ThePadTogglesTheSizePopoverAndThePhonePushesThenPopsTheShareAndSaveScreen) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    open(64, 48);
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    editor->view()->addSubview(button);
    // On a pad the first press opens the size popover, and the second press closes it and drops
    // both controllers.
    saving->SaveImage(button);
    ASSERT_TRUE(saving->outputSizePopoverController());
    EXPECT_TRUE(saving->outputSizePopoverController()->isPopoverVisible());
    // The size controller is offered the document's own 64 x 48.
    EXPECT_EQ(saving->outputSizeController()->inputResolution(), CGSizeMake(64, 48));
    saving->SaveImage(button);
    EXPECT_FALSE(saving->outputSizePopoverController());
    EXPECT_FALSE(saving->outputSizeController());

    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPhone);
    // On a phone the same press pushes the share-and-save screen onto the editor's navigation
    // stack after one tick.
    saving->SaveImage(button);
    advance(1);
    ASSERT_TRUE(saving->shareAndSaveController());
    EXPECT_EQ(nav->topViewController(), saving->shareAndSaveController());
    save(64, 48);
    advance(1);
    // After the save the share-and-save screen is popped and the editor is on top again.
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(saved().size(), 1u);
}

TEST(EditorSavingGps, SouthAndWestAreReferencesWithPositiveDegrees) {
    struct Case {
        double lat, lon;
        const char *latRef, *lonRef;
    } cases[] = {{-33.5, -70.25, "S", "W"}, {48.125, 2.5, "N", "E"}};
    for (const auto& c : cases) {
        // The altitude 520 and the 6.5 that the checks below read back as DOP go into the
        // dictionary, and the date must come back unchanged as the timestamp.
        CLLocation fix(CLLocationCoordinate2DMake(c.lat, c.lon), 520.0, 6.5, 10, NSDate::dateWithTimeIntervalSince1970(1.7e9));
        auto gps = EditorSaving::gpsDictionaryForLocation(fix);
        EXPECT_EQ(gps->objectForKey(kCGImagePropertyGPSLatitudeRef).stringValue(), c.latRef);
        EXPECT_EQ(gps->objectForKey(kCGImagePropertyGPSLongitudeRef).stringValue(), c.lonRef);
        // Degrees are stored as absolute values and the sign moves into the reference: -33.5
        // becomes 33.5 with "S", and -70.25 becomes 70.25 with "W".
        EXPECT_FLOAT_EQ(gps->objectForKey(kCGImagePropertyGPSLatitude).floatValue(), static_cast<float>(std::fabs(c.lat)));
        EXPECT_FLOAT_EQ(gps->objectForKey(kCGImagePropertyGPSLongitude).floatValue(), static_cast<float>(std::fabs(c.lon)));
        EXPECT_FLOAT_EQ(gps->objectForKey(kCGImagePropertyGPSDOP).floatValue(), 6.5f);
        EXPECT_FLOAT_EQ(gps->objectForKey(kCGImagePropertyGPSAltitude).floatValue(), 520.0f);
        EXPECT_EQ(gps->objectForKey(kCGImagePropertyGPSTimeStamp).date()->timeIntervalSince1970(), 1.7e9);
    }
}

}  // namespace
