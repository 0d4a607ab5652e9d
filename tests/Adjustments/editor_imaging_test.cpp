/*
 * Exercises the editor's imaging controller with in-memory documents and a counting preset front.
 * It covers relative exposures from EXIF, the HDR merge with its progress texts and failures,
 * preview sizing and resampling, effect thumbnails and their layout, and the start effect read
 * from user defaults. It also covers applying presets and adjustments, rebuilding after the view
 * changes size, and the errors for bad preset files and missing data. The fixture gives one editor
 * an image view, a thumbnail strip and an error collector, and resets the bundle path and the
 * StartWithEffect default around each test. Most tests swap the merge and preset rendering for
 * closures so calls and buffers can be checked against independent resize_image and rgb_to_rgba
 * results; the last runs the built-in scene through every preset.
 */
#include <gtest/gtest.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIScreen.h>
#include <dispatch/dispatch.h>

#include <cmath>
#include <fstream>

#include "Adjustments/EditorImaging.h"
#include "Adjustments/EffectPresets.h"
#include "Adjustments/EffectRendering.h"
#include "Adjustments/PreviewGeometry.h"
#include "Adjustments/RelativeExposure.h"
#include "device/VirtualCamera.h"
#include "platform_test_support/main_loop_fixture.h"
#include "scene_capture.h"
#include "support/test_paths.h"
#include "tonemap/pixel_ops.h"
#include "tonemap/xmp_reader.h"

namespace {

using adjustments::EditorImage;
using adjustments::EditorImaging;

// A document of any size whose photos and HDR data are byte ramps: enough for geometry and bookkeeping.
std::shared_ptr<ImageDocument> rampDocument(int32_t width, int32_t height, int32_t numImages = 3, bool hdr = true) {
    auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/ramp.img"));
    // The photos are stored back to back, width times height times 3 bytes each, and the HDR data
    // takes 4 bytes per pixel.
    std::vector<uint8_t> photos(static_cast<std::size_t>(width) * height * 3 * numImages);
    for (std::size_t i = 0; i < photos.size(); ++i) photos[i] = static_cast<uint8_t>(i * 7 + i / 97);
    std::vector<uint8_t> rgbe(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgbe.size(); ++i) rgbe[i] = static_cast<uint8_t>(64 + i % 131);
    // With no images, or with hdr false, the matching buffer is left unset, which the missing-data
    // tests rely on.
    if (numImages > 0) doc->setBigBuffer(NSData::dataWithVector(std::move(photos)));
    if (hdr) doc->setImageData(NSData::dataWithVector(std::move(rgbe)));
    doc->setNumImages(numImages);
    doc->setWidth(width);
    doc->setHeight(height);
    return doc;
}

// A front that paints a ramp and counts its calls, recording the last call's size and data.
struct CountingFront {
    int calls = 0;
    int32_t width = 0, height = 0, numImages = 0;
    std::vector<uint8_t> lastData;
    // The closure captures this, so the CountingFront must outlive every render the editor runs
    // with it.
    adjustments::PresetFront fn() {
        return [this](const EffectPreset& p, const uint8_t* data, int32_t n, int32_t w, int32_t h) {
            ++calls;
            width = w;
            height = h;
            numImages = n;
            // Tone-mapping presets are handed the 4-byte-per-pixel HDR data and the others n
            // photos of 3 bytes per pixel, so the copied length follows the preset.
            lastData.assign(data, data + static_cast<std::size_t>(w) * h * (adjustments::isToneMapping(p) ? 4 : 3 * n));
            std::vector<uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
            // The output depends only on its size, so tests can predict the rendering as i % 251
            // whatever data came in.
            for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i % 251);
            return rgb;
        };
    }
};

// The picture's own pixels, row by row; the pad pixels at the ends of the rows are left out (an adjustment
// pass makes them opaque).
std::vector<uint8_t> pixels(const std::shared_ptr<UIImage>& image) {
    const CGImageRef cg = image->CGImage();
    std::vector<uint8_t> out;
    for (size_t y = 0; y < cg->height(); ++y)
        out.insert(out.end(), cg->bytes() + y * cg->bytesPerRow(), cg->bytes() + y * cg->bytesPerRow() + cg->width() * 4);
    return out;
}

class EditorImagingTest : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        // The shipped presets are read from the resources folder. A StartWithEffect left behind by
        // another test would change which effect InitPreview applies.
        NSBundle::setMainBundlePath(vb::test::sourceRoot() + "/resources");
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("StartWithEffect");
        UIDevice::currentDevice()->reset();
        editor.setImageView(view);
        editor.setEffectsThumbsView(strip);
        // Errors are collected rather than shown, so tests can count them.
        editor.reportError = [this](const std::string& m) { errors.push_back(m); };
    }
    void TearDown() override {
        // Tests change both the default and the bundle path, so both are put back.
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("StartWithEffect");
        NSBundle::setMainBundlePath(vb::test::sourceRoot() + "/resources");
    }

    // Most tests preview into this 320 by 300 view.
    std::shared_ptr<UIImageView> view = UIImageView::initWithFrame(CGRectMake(0, 0, 320, 300));
    std::shared_ptr<UIView> strip = UIView::initWithFrame(CGRectMake(0, 0, 500, 100));
    EditorImaging editor;
    std::vector<std::string> errors;
};

TEST_F(EditorImagingTest, RelativeExposuresComeFromTheDocumentsExif) {
    auto doc = rampDocument(8, 6);
    doc->setAllMetadata({exifOf(0.01, 100, 2.0), exifOf(0.04, 100, 2.0), exifOf(1.0 / 6, 100, 2.0)});
    editor.setImageDocument(doc);
    // The values follow the ratios of the first exifOf argument: 0.04 / 0.01 = 4 and 20.64516 /
    // 5.16129 = 4, while (1/6) / 0.01 = 16.67 and 86.0215 / 5.16129 = 16.67.
    const std::vector<float> dt = editor.calculateDeltaT();
    ASSERT_EQ(dt.size(), 3u);
    EXPECT_NEAR(dt[0], 5.16129f, 1e-4);
    EXPECT_NEAR(dt[1], 20.64516f, 1e-4);
    EXPECT_NEAR(dt[2], 86.0215f, 1e-3);

    // A photo without usable EXIF stops the merge before it runs, naming the photo.
    doc->setAllMetadata({exifOf(0.01, 100, 2.0), exifOf(0.04, 100, 0.0), exifOf(1.0 / 6, 100, 2.0)});
    bool merged = false;
    // The stub records that it ran and returns 6, the code the later successful merges also
    // return.
    editor.setHdrMergeCall([&](auto&&...) { return merged = true, 6; });
    try {
        editor.generateHdr();
        FAIL();
    } catch (const adjustments::UnusableExposure& e) {
        // The index is zero-based: 1 is the second photo, whose third argument is 0.
        EXPECT_EQ(e.photoIndex(), 1u);
    }
    EXPECT_FALSE(merged);
}

TEST_F(EditorImagingTest, TheMergeReportsProgressOnMainAfterItReturnsAndRaisesOnFailure) {
    auto doc = rampDocument(8, 6);
    doc->setAllMetadata({exifOf(0.01, 100, 2.0), exifOf(0.04, 100, 2.0), exifOf(1.0 / 6, 100, 2.0)});
    // A marker in imageData shows whether a failed merge overwrites it.
    const auto before = NSData::dataWithString("previous");
    doc->setImageData(before);
    editor.setImageDocument(doc);
    auto alert = UIAlertView::initWithTitle("Processing photos", "", nullptr, "", {});
    editor.setProgressAlert(alert);
    std::vector<std::string> shown;
    int32_t result = -7;
    // The stub checks what the editor hands the merge: three 8 by 6 photos, a curve starting at 0,
    // exposures matching calculateDeltaT, and the document's own big buffer.
    editor.setHdrMergeCall([&](const progressCallback& progress, int32_t n, int32_t w, int32_t h, float* curve,
                               float* exposures, const uint8_t* photos, float*, uint8_t*) {
        EXPECT_EQ(n, 3);
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 6);
        EXPECT_EQ(curve[0], 0.0f);
        EXPECT_NEAR(exposures[1], 20.64516f, 1e-4);
        EXPECT_EQ(photos, doc->bigBuffer()->bytes());
        // Both progress reports arrive while the call is still running.
        progress(nullptr, 0.5f);
        progress(nullptr, 0.999f);
        return result;
    });
    try {
        editor.generateHdr();
        FAIL();
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "CorvantineException");
        EXPECT_EQ(e.reason(), "HDR generation failed with error code -7");
    }
    // A failed merge leaves the document's HDR data as it was.
    EXPECT_EQ(doc->imageData(), before);

    // Nothing changes on screen while the merge holds the main thread; the texts follow in order.
    result = 6;
    alert->setMessage("");
    editor.generateHdr();
    // Progress texts are queued to the main queue, so none has been shown yet when generateHdr
    // returns.
    EXPECT_EQ(alert->message(), "");
    EXPECT_NE(doc->imageData(), before);
    // The new HDR data is 4 bytes per pixel: 8 times 6 times 4 = 192 bytes.
    EXPECT_EQ(doc->imageData()->length(), 8u * 6 * 4);
    // A block queued after the progress updates runs last and sees the final text, where 0.999
    // shows as 99%, not rounded up to 100%.
    dispatch_async(dispatch_get_main_queue(), [&] { shown.push_back(alert->message()); });
    runUntilIdle();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Merging images to HDR: 99%");
    EXPECT_EQ(adjustments::hdrProgressMessage(0.5f), "Merging images to HDR: 50%");

    // The first text comes before any progress.
    std::vector<std::string> sequence;
    editor.setHdrMergeCall([&](const progressCallback& progress, auto&&...) {
        // Queued before the progress call, this block sees the text the editor set before calling
        // the merge.
        dispatch_async(dispatch_get_main_queue(), [&] { sequence.push_back(alert->message()); });
        progress(nullptr, 0.5f);
        return 6;
    });
    editor.generateHdr();
    dispatch_async(dispatch_get_main_queue(), [&] { sequence.push_back(alert->message()); });
    runUntilIdle();
    EXPECT_EQ(sequence, (std::vector<std::string>{"Merging images to HDR", "Merging images to HDR: 50%"}));
}

TEST_F(EditorImagingTest, PreviewSizeFitsTheViewAndFollowsTheDocumentsOrientation) {
    // Fitting 1024 by 683 into 320 by 300 scales by 320 / 1024, giving a height of 213.4, kept as
    // 213. Orientations 2 and 3 swap the box to 300 by 320, so the scale is 300 / 1024 and the
    // height of 200.1 becomes 200. A 200 by 100 document already fits and keeps its size.
    struct Case {
        int32_t docW, docH;
        NSInteger orientation;
        CGFloat viewW, viewH;
        int32_t w, h;
    } cases[] = {
        {1024, 683, 0, 320, 300, 320, 213},  // landscape
        {1024, 683, 3, 320, 300, 300, 200},  // shown turned: the box is 300 x 320
        {1024, 683, 2, 320, 300, 300, 200},
        {200, 100, 0, 320, 300, 200, 100},   // never enlarged
        {683, 1024, 0, 320, 300, 200, 300},
        {1, 1, 0, 320, 300, 1, 1},
    };
    for (const Case& c : cases) {
        auto doc = rampDocument(c.docW, c.docH, 1, false);
        doc->setOrientation(c.orientation);
        view->setFrame(CGRectMake(0, 0, c.viewW, c.viewH));
        EditorImaging e;
        e.setImageView(view);
        e.setPortrait(!(c.orientation == 2 || c.orientation == 3));  // a previous editor's flag is not kept
        e.setImageDocument(doc);
        const CGSize s = e.PreviewImageSize();
        EXPECT_EQ(s.width, c.w) << c.docW << "x" << c.docH << " o" << c.orientation;
        EXPECT_EQ(s.height, c.h) << c.docW << "x" << c.docH << " o" << c.orientation;
    }

    // Nothing to show: a clear error, nothing built.
    for (CGRect frame : {CGRectMake(0, 0, 0, 0), CGRectMake(0, 0, 320, 0.5)}) {
        // A zero-size view, or one half a pixel tall, leaves nothing to fit into, so the build is
        // refused before any buffer is made.
        view->setFrame(frame);
        editor.setImageDocument(rampDocument(64, 48));
        EXPECT_THROW(editor.CreatePreviewImages(), std::invalid_argument);
        EXPECT_EQ(editor.previewBuildCount(), 0);
    }
    view->setFrame(CGRectMake(0, 0, 320, 300));
    // An empty document has no size to fit.
    editor.setImageDocument(rampDocument(0, 0));
    EXPECT_THROW(editor.PreviewImageSize(), std::invalid_argument);
    editor.setImageDocument(rampDocument(1000, 1));  // fits as 320 x 0
    EXPECT_THROW(editor.PreviewImageSize(), std::invalid_argument);
}

TEST_F(EditorImagingTest, PreviewBuffersAreTheDocumentResampled) {
    auto doc = rampDocument(64, 48);
    // Fitting 64 by 48 into 40 by 40 scales by 40 / 64 = 0.625, so the preview is 40 by 30.
    view->setFrame(CGRectMake(0, 0, 40, 40));
    editor.setImageDocument(doc);
    editor.CreatePreviewImages();
    ASSERT_EQ(editor.previewWidth(), 40);
    ASSERT_EQ(editor.previewHeight(), 30);
    EXPECT_EQ(editor.uncroppedPreviewWidth(), 40);
    EXPECT_EQ(editor.uncroppedPreviewHeight(), 30);
    EXPECT_EQ(editor.originalImageSize().width, 40);

    std::vector<uint8_t> hdr(40 * 30 * 4), photo(40 * 30 * 3);
    // The reference resamples the HDR data as RGBE and each photo separately as 8-bit; the preview
    // keeps the photos back to back in the same order.
    resize_image(64, 48, 64 * 4, 40, 30, 40 * 4, 4, kFormatRgbe, doc->imageData()->bytes(), hdr.data());
    EXPECT_EQ(editor.previewHDRImageData()->vector(), hdr);
    ASSERT_EQ(editor.previewBigBuffer()->length(), 3u * photo.size());
    for (int i = 0; i < 3; ++i) {
        resize_image(64, 48, 64 * 3, 40, 30, 40 * 3, 3, kFormat8, doc->bigBuffer()->bytes() + 64 * 48 * 3 * i,
                     photo.data());
        EXPECT_TRUE(std::equal(photo.begin(), photo.end(), editor.previewBigBuffer()->bytes() + photo.size() * i)) << i;
    }
}

TEST_F(EditorImagingTest, ThumbnailsRenderTheCentreSquareFittedTo450) {
    // A 1000 x 667 preview: the thumbnails work at 450 x 300 and cut 300 x 300 at x0 = 75.
    auto doc = rampDocument(1000, 667, 2);
    view->setFrame(CGRectMake(0, 0, 1000, 700));
    editor.setImageDocument(doc);
    CountingFront front;
    editor.setPresetFront(front.fn());
    editor.CreatePreviewImages();
    vb::LogCapture log;
    editor.InitEffectsThumbnails();
    // There is one button and one front call per preset, and each thumbnail is rendered at the 300
    // by 300 square.
    ASSERT_EQ(editor.effectThumbnailButtons().size(), 5u);
    EXPECT_EQ(front.calls, 5);
    EXPECT_EQ(front.width, 300);
    EXPECT_EQ(front.height, 300);

    // The last preset rendered tells which data it had; check both squares against an independent cut.
    std::vector<uint8_t> resampled(450 * 300 * 4), square(300 * 300 * 4);
    // The reference treats each resampled HDR row of 1800 bytes as four runs of 450 bytes and
    // takes 300 from offset 75 in each.
    resize_image(1000, 667, 4000, 450, 300, 1800, 4, kFormatRgbe, doc->imageData()->bytes(), resampled.data());
    for (int y = 0; y < 300; ++y)
        for (int k = 0; k < 4; ++k)
            std::copy_n(resampled.data() + y * 1800 + k * 450 + 75, 300, square.data() + y * 1200 + k * 300);
    std::vector<uint8_t> photo(450 * 300 * 3), photoSquare(300 * 300 * 3);
    resize_image(1000, 667, 3000, 450, 300, 1350, 3, kFormat8, doc->bigBuffer()->bytes() + 1000 * 667 * 3,
                 photo.data());
    // For the photo rows the same cut starts 225 bytes in (75 pixels times 3) and is 900 bytes
    // long. The second photo is compared with the second half of what the front got.
    for (int y = 0; y < 300; ++y) std::copy_n(photo.data() + y * 1350 + 225, 900, photoSquare.data() + y * 900);
    if (adjustments::isToneMapping(editor.effectPresets().back())) {
        EXPECT_EQ(front.lastData, square);
    } else {
        ASSERT_EQ(front.numImages, 2);
        EXPECT_TRUE(std::equal(photoSquare.begin(), photoSquare.end(), front.lastData.begin() + photoSquare.size()));
    }
    EXPECT_NE(std::find(log.lines().begin(), log.lines().end(), "Cropped image 1 to 300 x 300\n"), log.lines().end());

    // Geometry on a phone: x from 10, side 69, gap 16; labels 1 below, grey.
    const auto& buttons = editor.effectThumbnailButtons();
    const auto& labels = editor.effectThumbnailLabels();
    for (std::size_t i = 0; i < 5; ++i) {
        // Origins step by 85, the 69-point side plus the 16-point gap: 10, 95, 180 and on.
        EXPECT_EQ(buttons[i]->frame().origin.x, 10 + 85.0 * i);
        EXPECT_EQ(buttons[i]->frame().size.width, 69);
        // The tag is the preset index, which the tap handler reads.
        EXPECT_EQ(buttons[i]->tag(), static_cast<NSInteger>(i));
        EXPECT_EQ(buttons[i]->superview(), strip);
        EXPECT_EQ(labels[i]->frame().origin.y, 70);
        EXPECT_EQ(labels[i]->text(), editor.effectPresets()[i].displayName());
        ASSERT_TRUE(buttons[i]->imageForState(UIControlStateSelected));
        // The normal-state image is the 300-wide rendered square.
        EXPECT_EQ(buttons[i]->imageForState(UIControlStateNormal)->size().width, 300);
    }
}

TEST_F(EditorImagingTest, ASquarePreviewIsResampledStraightIntoTheSquare) {
    // A 400 by 400 document fits the 320 by 320 view as a square already. No crop is logged, and
    // the front gets the first photo resampled straight to 320 by 320.
    auto doc = rampDocument(400, 400, 2);
    view->setFrame(CGRectMake(0, 0, 320, 320));
    editor.setImageDocument(doc);
    CountingFront front;
    editor.setPresetFront(front.fn());
    editor.CreatePreviewImages();
    vb::LogCapture log;
    editor.InitEffectsThumbnails();
    EXPECT_EQ(front.width, 320);
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("Cropped image"), std::string::npos) << line;
    std::vector<uint8_t> square(320 * 320 * 3);
    resize_image(400, 400, 1200, 320, 320, 960, 3, kFormat8, doc->bigBuffer()->bytes(), square.data());
    if (!adjustments::isToneMapping(editor.effectPresets().back())) {
        EXPECT_TRUE(std::equal(square.begin(), square.end(), front.lastData.begin()));
    }
}

TEST_F(EditorImagingTest, TheStartEffectIsAppliedAndHighlighted) {
    struct Case {
        Value stored;
        int32_t applied;
    } cases[] = {{Value(), 0}, {Value(0), 0}, {Value(3), 3}, {Value(7), 0}, {Value(-1), 0}, {Value(4294967299LL), 3}};
    for (const Case& c : cases) {
        auto defaults = NSUserDefaults::standardUserDefaults();
        if (c.stored) defaults->setObject(c.stored, "StartWithEffect");
        else defaults->removeObjectForKey("StartWithEffect");
        EditorImaging e;
        auto compare = UIButton::buttonWithType(UIButtonTypeCustom);
        // The compare button starts disabled, and InitPreview must enable it.
        compare->setEnabled(false);
        e.setCompareButton(compare);
        e.setImageView(view);
        e.setImageDocument(rampDocument(64, 48));
        CountingFront front;
        e.setPresetFront(front.fn());
        e.InitPreview();
        EXPECT_EQ(e.curEffectIdx(), c.applied);
        EXPECT_TRUE(compare->isEnabled());
        EXPECT_EQ(front.calls, 6);  // five thumbnails, then the start effect at preview size
        // 64 by 48 fits the 320 by 300 view without enlarging, so the start effect renders 64
        // wide.
        EXPECT_EQ(front.width, 64);
        for (int32_t i = 0; i < 5; ++i) {
            const bool lit = i == c.applied;
            // Only the highlighted thumbnail gets a 1-point border and a light grey label of 233 /
            // 255; the others are 0.6 grey.
            EXPECT_EQ(e.effectThumbnailButtons()[i]->layer()->borderWidth(), lit ? 1 : 0) << i;
            const auto grey = e.effectThumbnailLabels()[i]->textColor()->CGColor()->components()[0];
            EXPECT_NEAR(grey, lit ? 233.0 / 255 : 0.6, 1e-9) << i;
        }
    }

    // A tap on a thumbnail goes to the handler the screen installs.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("StartWithEffect");
    EditorImaging e;
    e.setImageView(view);
    e.setImageDocument(rampDocument(64, 48));
    CountingFront front;
    e.setPresetFront(front.fn());
    NSInteger tapped = -1;
    e.effectThumbnailClicked = [&](const std::shared_ptr<UIButton>& b) { tapped = b->tag(); };
    // InitPreview reports the start effect through the handler as a tap on button 0. A later
    // touch-up on button 2 reaches the handler with that button's tag.
    e.InitPreview();
    EXPECT_EQ(tapped, 0);
    e.effectThumbnailButtons()[2]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(tapped, 2);
}

TEST_F(EditorImagingTest, PadGeometryAndTheOuterBorder) {
    // On a pad the buttons step by 107 (button 2 at 214) and are 85 tall, with labels at 89 in
    // 13-point text. The highlighted one, effect 1 from the default, has a 3-point border.
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    NSUserDefaults::standardUserDefaults()->setObject(Value(1), "StartWithEffect");
    editor.setImageDocument(rampDocument(64, 48));
    CountingFront front;
    editor.setPresetFront(front.fn());
    editor.InitPreview();
    const auto& b = editor.effectThumbnailButtons();
    EXPECT_EQ(b[0]->frame().origin.x, 0);
    EXPECT_EQ(b[2]->frame().origin.x, 214);
    EXPECT_EQ(b[2]->frame().size.height, 85);
    EXPECT_EQ(editor.effectThumbnailLabels()[2]->frame().origin.y, 89);
    EXPECT_EQ(editor.effectThumbnailLabels()[2]->font()->pointSize(), 13);
    EXPECT_EQ(b[1]->layer()->borderWidth(), 3);

    auto v = UIView::initWithFrame(CGRectMake(5, 5, 40, 30));
    v->layer()->setMasksToBounds(true);
    // The border layer is grown by the width on every side, so 40 + 2 times 2 = 44 and 30 + 4 = 34
    // at -2, -2. Masking is turned off so the part outside the bounds is drawn.
    EditorImaging::addOuterBorderToView(v, UIColor::redColor(), 2);
    ASSERT_EQ(v->layer()->sublayers().size(), 1u);
    const auto border = v->layer()->sublayers()[0];
    EXPECT_TRUE(CGRectEqualToRect(border->frame(), CGRectMake(-2, -2, 44, 34)));
    EXPECT_EQ(border->borderWidth(), 2);
    EXPECT_FALSE(v->layer()->masksToBounds());
}

TEST_F(EditorImagingTest, RenderingKeepsTheUnadjustedPictureAndAdjustsOverIt) {
    // 426 by 284 fits a 213-wide view as 213 by 142, whose 852-byte rows are raised to 864. It
    // fits a 320-wide view as 320 by 213, with 1280-byte rows.
    for (auto [viewW, stride] : {std::pair{213, 864}, std::pair{320, 1280}}) {
        EditorImaging e;
        auto v = UIImageView::initWithFrame(CGRectMake(0, 0, viewW, 400));
        e.setImageView(v);
        e.setImageDocument(rampDocument(426, 284));
        CountingFront front;
        e.setPresetFront(front.fn());
        e.InitPreview();
        ASSERT_EQ(e.previewWidth(), viewW);
        EXPECT_EQ(e.previewImageData().stride, stride);
        EXPECT_EQ(e.currentImage()->CGImage()->bytesPerRow(), static_cast<size_t>(stride));
        // The view shows the same image object the editor keeps as current.
        EXPECT_EQ(v->image(), e.currentImage());
        EXPECT_EQ(e.currentImage()->CGImage()->bitmapInfo(), 1u);

        // The rendering is exactly the front's RGB expanded, pad pixels zero.
        std::vector<uint8_t> rgb(static_cast<std::size_t>(viewW) * e.previewHeight() * 3);
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i % 251);
        // The buffer is zeroed first so the expected pads are zero like the editor's.
        std::vector<uint8_t> expected(static_cast<std::size_t>(stride) * e.previewHeight(), 0);
        rgb_to_rgba(expected.data(), rgb.data(), viewW, e.previewHeight(), stride);
        EXPECT_EQ(e.previewImageData().bytes, expected);

        // Adjustments never render the preset again and never accumulate.
        const auto unadjusted = e.currentImage();
        // The call count is taken before adjusting, to show that adjustments never call the front.
        const int rendered = front.calls;
        e.setAdjustmentValue("Brightness", 20);
        e.setAdjustmentValue("Saturation", 30);
        e.UpdatePreview();
        EXPECT_NE(pixels(e.currentImage()), pixels(unadjusted));
        e.setAdjustmentValue("Brightness", 0);
        e.setAdjustmentValue("Saturation", 0);
        e.UpdatePreview();
        // A second neutral update over the first must change nothing, because each update starts
        // from the stored rendering, not from the last result.
        e.UpdatePreview();
        EXPECT_EQ(pixels(e.currentImage()), pixels(unadjusted));
        // The stored rendering itself is never written by the adjustment pass.
        EXPECT_EQ(e.previewImageData().bytes, expected);
        EXPECT_EQ(front.calls, rendered);
        EXPECT_EQ(v->image(), e.currentImage());
    }
}

TEST_F(EditorImagingTest, ApplyingAPresetResetsTheAdjustmentsAndTheShownSlider) {
    auto slider = std::make_shared<UISlider>(CGRectMake(0, 0, 200, 30));
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    auto label = UILabel::initWithFrame(CGRectMake(0, 0, 50, 20));
    editor.setAdjustmentSlider(slider);
    editor.setAdjustmentSliderValueLabel(label);
    editor.setImageDocument(rampDocument(64, 48));
    CountingFront front;
    editor.setPresetFront(front.fn());
    editor.InitPreview();
    struct Case {
        NSInteger shown;
        float slider;
        const char* text;
    } cases[] = {{3, 50, "0.0"}, {4, 100, "100.0"}, {1, 0, "0.0"}, {-1, 33, "x"}};
    for (const Case& c : cases) {
        editor.setAdjustments({10, 20, 30, 40, 50});
        editor.setCurAdjustmentIdx(c.shown);
        slider->setValue(33);
        label->setText("x");
        ASSERT_TRUE(editor.ApplyEffect(2, true));
        EXPECT_EQ(slider->value(), c.slider) << c.shown;
        EXPECT_EQ(label->text(), c.text) << c.shown;
        for (NSInteger k = 0; k < 5; ++k)
            EXPECT_EQ(editor.adjustmentValue(EditorImaging::getAdjustmentKeyForIndex(k)), k == 4 ? 100 : 0);
    }
    editor.setAdjustments({10, 20, 30, 40, 50});
    // Without the reset flag the values stay, so temperature keeps its 40.
    ASSERT_TRUE(editor.ApplyEffect(1, false));
    EXPECT_EQ(editor.adjustments().temperature, 40);
    EXPECT_EQ(editor.curEffectIdx(), 1);
    // Indices outside 0 to 4 fall back to the Brightness key.
    EXPECT_EQ(EditorImaging::getAdjustmentKeyForIndex(9), "Brightness");
    EXPECT_EQ(EditorImaging::getAdjustmentKeyForIndex(-1), "Brightness");
}

TEST_F(EditorImagingTest, AViewThatChangedSizeRebuildsTheBuffersBeforeRendering) {
    editor.setImageDocument(rampDocument(640, 480));
    CountingFront front;
    editor.setPresetFront(front.fn());
    // Fitting 640 by 480 into 320 by 300 gives a 320 by 240 preview.
    editor.InitPreview();
    EXPECT_EQ(editor.previewBuildCount(), 1);
    EXPECT_EQ(front.width, 320);
    ASSERT_TRUE(editor.ApplyEffect(1, true));
    EXPECT_EQ(editor.previewBuildCount(), 1);  // same size: the buffers are reused

    // Halving the view's width makes the next apply rebuild at 160 by 120 before rendering,
    // including the HDR buffer at 160 times 120 times 4 bytes.
    view->setFrame(CGRectMake(0, 0, 160, 300));
    ASSERT_TRUE(editor.ApplyEffect(1, true));
    EXPECT_EQ(editor.previewBuildCount(), 2);
    EXPECT_EQ(front.width, 160);
    EXPECT_EQ(front.height, 120);
    EXPECT_EQ(editor.previewImageData().width, 160);
    EXPECT_EQ(editor.previewHDRImageData()->length(), 160u * 120 * 4);
}

TEST_F(EditorImagingTest, BadPresetFilesAndMissingDataEndInAClearErrorAndNoCrash) {
    vb::test::TempDir dir;
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name + ".xmp"), std::ios::binary) << text;
    };
    // "Interior 1" is missing; the others are empty, garbage and a preset of a method no front renders.
    write("Interior 2", "");
    write("Architecture 1", std::string(300, '\x7f'));
    write("Architecture 2", std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description xmlns:qvra=\"") +
                                kPresetNamespaceUri + "\" qvra:Version=\"3.0\" qvra:Method=\"Pellumar\"/></x:xmpmeta>");
    // Presets are now read from the temporary folder holding these files.
    NSBundle::setMainBundlePath(dir.path());
    editor.setImageDocument(rampDocument(64, 48));
    editor.InitPreview();
    ASSERT_EQ(editor.effectPresets().size(), 5u);
    // Preset 0 still loads and its button works.
    EXPECT_TRUE(editor.isPresetUsable(0));
    EXPECT_TRUE(editor.effectThumbnailButtons()[0]->isEnabled());
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(editor.isPresetUsable(i)) << i;
        EXPECT_FALSE(editor.effectThumbnailButtons()[i]->isEnabled()) << i;
        // An unusable preset keeps a label, taken from the shipped names list, which lines up from
        // preset 1.
        EXPECT_EQ(editor.effectThumbnailLabels()[i]->text(), adjustments::shippedPresetNames()[i - 1]);
    }
    const int64_t method = editor.effectPresets()[4].methodNumber();
    // This preset loads, but no front renders its method, so its button stays disabled.
    EXPECT_FALSE(editor.effectThumbnailButtons()[4]->isEnabled()) << "method " << method;
    EXPECT_EQ(editor.curEffectIdx(), 0);
    const auto shown = editor.currentImage();
    ASSERT_TRUE(shown);

    // 1 and 4 are unusable presets, while 5 and -1 lie outside the five. Each is refused with
    // exactly one error and leaves the picture and the index as they were.
    for (NSInteger bad : {1, 4, 5, -1}) {
        errors.clear();
        EXPECT_FALSE(editor.ApplyEffect(bad, true)) << bad;
        ASSERT_EQ(errors.size(), 1u) << bad;
        EXPECT_EQ(editor.currentImage(), shown);
        EXPECT_EQ(editor.curEffectIdx(), 0);
    }

    // HDR data but no source photos, asked for a fusion preset ("Natural"): told, nothing shown.
    NSBundle::setMainBundlePath(vb::test::sourceRoot() + "/resources");
    EditorImaging e;
    std::vector<std::string> told;
    e.reportError = [&](const std::string& m) { told.push_back(m); };
    e.setImageView(view);
    // This document has no photos (0 images) but does have HDR data.
    e.setImageDocument(rampDocument(64, 48, 0, true));
    CountingFront front;
    e.setPresetFront(front.fn());
    e.InitPreview();
    EXPECT_FALSE(e.effectThumbnailButtons()[0]->isEnabled());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("source photos"), std::string::npos) << told[0];
    // With the start effect failed, no effect is current (-1) and no picture exists.
    EXPECT_EQ(e.curEffectIdx(), -1);
    EXPECT_FALSE(e.currentImage());
    e.UpdatePreview();  // nothing applied yet: nothing to adjust
    EXPECT_FALSE(e.currentImage());

    // A merge without source photos is refused before it starts.
    EXPECT_THROW(e.generateHdr(), std::invalid_argument);

    // Thumbnails asked for before any preview: blank, disabled buttons; without a document, an error.
    EditorImaging early;
    // This document is set, but no preview has been built yet.
    early.setImageDocument(rampDocument(64, 48));
    early.InitEffectsThumbnails();
    ASSERT_EQ(early.effectThumbnailButtons().size(), 5u);
    for (const auto& b : early.effectThumbnailButtons()) EXPECT_FALSE(b->isEnabled());
    // Without a document both calls throw.
    EXPECT_THROW(EditorImaging().InitEffectsThumbnails(), std::invalid_argument);
    EXPECT_THROW(EditorImaging().InitPreview(), std::invalid_argument);
}

TEST_F(EditorImagingTest, OnePixelDocumentsRenderEveryShippedPreset) {
    editor.setImageDocument(rampDocument(1, 1));
    editor.InitPreview();
    EXPECT_EQ(editor.previewWidth(), 1);
    for (NSInteger i = 0; i < 5; ++i) {
        errors.clear();
        // A front may refuse a single pixel; then the editor says so and keeps its picture.
        if (!editor.ApplyEffect(i, true)) {
            EXPECT_EQ(errors.size(), 1u);
        } else {
            EXPECT_EQ(editor.previewImageData().width, 1);
            // One pixel takes 4 bytes, raised to a 16-byte stride.
            EXPECT_EQ(editor.previewImageData().stride, 16);
        }
    }
}

// Luma spread and mean over a rectangle of the picture (fractions of its size).
std::pair<double, double> lumaStats(const EditorImage& img, const device::SceneRect& r) {
    double sum = 0, sum2 = 0;
    int n = 0;
    // Rectangle bounds are fractions multiplied by the picture's size and truncated.
    for (int y = static_cast<int>(r.y0 * img.height); y < static_cast<int>(r.y1 * img.height); ++y)
        for (int x = static_cast<int>(r.x0 * img.width); x < static_cast<int>(r.x1 * img.width); ++x) {
            const uint8_t* p = img.bytes.data() + y * img.stride + x * 4;
            // These are the Rec. 601 luma weights.
            const double l = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            sum += l;
            sum2 += l * l;
            ++n;
        }
    const double mean = sum / n;
    // The spread is the standard deviation, taken as the mean of squares minus the squared mean,
    // clamped at 0 for rounding that goes slightly negative.
    return {std::sqrt(std::max(0.0, sum2 / n - mean * mean)), mean};
}

TEST_F(EditorImagingTest, TheBuiltInSceneMergedAndRenderedWithEveryPresetShowsTheWindowAndTheRoom) {
    auto doc = sceneDocument(480, 320);
    editor.setImageDocument(doc);
    // The merge runs before the preview so tone-mapping presets see its HDR data; 480 by 320 into
    // the 320 by 300 view gives 320 by 213.
    editor.generateHdr();
    editor.InitPreview();
    ASSERT_EQ(editor.previewWidth(), 320);
    ASSERT_EQ(editor.previewHeight(), 213);
    ASSERT_EQ(editor.effectPresets().size(), 5u);
    const device::SceneRect window = device::interiorWindowRect(), shelf = device::interiorShelfRect();
    for (NSInteger i = 0; i < 5; ++i) {
        const EffectPreset& preset = editor.effectPresets()[i];
        ASSERT_TRUE(editor.ApplyEffect(i, true)) << preset.displayName() << ": " << (errors.empty() ? "" : errors.back());
        const EditorImage& img = editor.previewImageData();
        ASSERT_EQ(img.width, 320);
        // The same bytes as the front alone, expanded.
        const bool tone = adjustments::isToneMapping(preset);
        const auto& data = tone ? editor.previewHDRImageData() : editor.previewBigBuffer();
        // Tone-mapping presets take the HDR preview as one image, and the others take the three
        // preview photos.
        std::vector<uint8_t> rgb = adjustments::renderPresetRgb(preset, data->bytes(), tone ? 1 : 3, 320, 213);
        // 320 pixels take 1280 bytes, already a multiple of 16.
        std::vector<uint8_t> expected(1280 * 213, 0);
        rgb_to_rgba(expected.data(), rgb.data(), 320, 213, 1280);
        EXPECT_EQ(img.bytes, expected) << preset.displayName();

        const auto [windowSpread, windowMean] = lumaStats(img, window);
        const auto [shelfSpread, shelfMean] = lumaStats(img, shelf);
        // Both regions must show detail, with a spread above 6. The window must not be blown out
        // (mean under 250), and the shelf must not be crushed (mean above 8).
        EXPECT_GT(windowSpread, 6) << preset.displayName();
        EXPECT_GT(shelfSpread, 6) << preset.displayName();
        EXPECT_LT(windowMean, 250) << preset.displayName();
        EXPECT_GT(shelfMean, 8) << preset.displayName();
        EXPECT_TRUE(editor.effectThumbnailButtons()[i]->isEnabled());
    }
}

}  // namespace
