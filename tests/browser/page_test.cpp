// A photo page against a fake browser: zoom scales, centring, taps on the virtual clock, the progress
// ring and the error image; and the caption and tap-detecting views it is made of.
#include "browser/PBCaptionView.h"
#include "browser/PBTapDetectingView.h"
#include "browser/PBZoomingScrollView.h"

#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIScreen.h>

#include "platform_test_support/main_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

namespace {

// Stands in for the photo browser that a page talks to. It hands back the photo's own image, or
// null for a null photo, and reports the fill choice. It counts each timer and toggle call, so
// tests can check which gestures reached the browser.
class FakeBrowser : public NSObject, public PBZoomingScrollViewBrowser {
public:
    std::shared_ptr<UIImage> imageForPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) override {
        return photo ? photo->underlyingImage() : nullptr;
    }
    bool zoomPhotosToFill() const override { return fill; }
    void cancelControlHiding() override { ++cancels; }
    void hideControlsAfterDelay() override { ++hides; }
    void toggleControls() override { ++toggles; }

    // Read by the page when it computes its zoom scales. Tests change it and then ask the page to
    // recompute, or reset and show the photo again.
    bool fill = false;
    int cancels = 0, hides = 0, toggles = 0;
};

// A photo that counts how often it was told to stop loading.
class CountingPhoto : public PBPhoto {
public:
    // Counts the call and then still runs the base behaviour, so cancelling works as usual while
    // the count shows that the page asked for it.
    bool cancelAnyLoading() override {
        ++cancels;
        return PBPhoto::cancelAnyLoading();
    }
    int cancels = 0;
};

// Renders an opaque w×h bitmap at scale 1, so its size in points matches its pixels. That lets
// zoom and frame numbers below follow directly from w and h.
std::shared_ptr<UIImage> imageOfSize(CGFloat w, CGFloat h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// A photo that already holds an image of the given size, so the page can lay it out at once
// without a load.
std::shared_ptr<PBPhoto> loadedPhoto(CGFloat w, CGFloat h) {
    auto photo = PBPhoto::init();
    photo->setUnderlyingImage(imageOfSize(w, h));
    return photo;
}

class PageTest : public vb::test::MainLoopTest {
protected:
    // Resets the device before each test, because one zoom case switches the idiom to pad. The
    // page gets a 320×480 frame, and every worked number below assumes that size.
    void SetUp() override {
        UIDevice::currentDevice()->reset();
        browser = std::make_shared<FakeBrowser>();
        page = PBZoomingScrollView::initWithPhotoBrowser(browser);
        page->setFrame(CGRectMake(0, 0, 320, 480));
    }
    // Resets the device again, so a pad idiom left by the last case cannot leak into the next
    // test.
    void TearDown() override { UIDevice::currentDevice()->reset(); }

    // Laying out right after setting the photo applies the zoom scales, centring and ring position
    // before the test reads them.
    void show(const std::shared_ptr<PBPhotoProtocol>& photo) {
        page->setPhoto(photo);
        page->layoutIfNeeded();
    }
    // Posts a progress notification shaped like a photo's own: the progress value and the photo it
    // belongs to, both carried in the user info.
    void postProgress(const std::shared_ptr<PBPhotoProtocol>& photo, float progress) {
        auto info = NSDictionary::with({{"progress", progress}, {"photo", Value(photo)}});
        NSNotificationCenter::defaultCenter()->postNotificationName(PBPHOTO_PROGRESS_NOTIFICATION, info);
    }
    std::shared_ptr<UITouch> touchOn(const std::shared_ptr<UIView>& view, CGPoint at, NSUInteger taps) {
        return UITouch::touchInView(view, at, taps);
    }

    std::shared_ptr<FakeBrowser> browser;
    std::shared_ptr<PBZoomingScrollView> page;
};

TEST_F(PageTest, StartsEmptyWithTheRing) {
    auto fresh = PBZoomingScrollView::initWithPhotoBrowser(browser);
    EXPECT_EQ(fresh->index(), PBZoomingScrollView::kNoIndex);
    EXPECT_EQ(fresh->loadingIndicator()->frame(), CGRectMake(140, 30, 40, 40));
    // Sized and shown: the ring sits in the middle of the page.
    page->setPhoto(nullptr);
    // The ring is centred in the 320×480 page: (320 − 40) / 2 = 140 and (480 − 40) / 2 = 220.
    page->layoutIfNeeded();
    auto ring = page->loadingIndicator();
    EXPECT_EQ(ring->frame(), CGRectMake(140, 220, 40, 40));
    EXPECT_DOUBLE_EQ(ring->thicknessRatio(), 0.1);
    EXPECT_EQ(ring->roundedCorners(), 0);
    EXPECT_FALSE(ring->isUserInteractionEnabled());
    EXPECT_FALSE(page->showsHorizontalScrollIndicator());
}

TEST_F(PageTest, ZoomScalesFitFillAndNeverEnlarge) {
    // Each case sets the image size, the fill choice and the idiom. It then gives the expected
    // minimum, maximum and current zoom, whether scrolling stays on, and the content offset. For
    // example, 3000×2000 fits at min(320/3000, 480/2000) ≈ 0.107. For 300×400 with fill, width
    // gives 320/300 ≈ 1.07 and height gives 480/400 = 1.2; filling uses 1.2, so the 360-wide
    // content is offset (360 − 320) / 2 = 20. The minimum stays 1, and the maximum is 3 on a phone
    // and 4 on a pad.
    const struct {
        CGFloat w, h;
        bool fill, pad;
        CGFloat min, max, zoom;
        bool scrolling;
        CGPoint offset;
    } cases[] = {
        {100, 100, false, false, 1, 3, 1, true, {0, 0}},
        {100, 100, false, true, 1, 4, 1, true, {0, 0}},
        {3000, 2000, false, false, 320.0 / 3000, 3, 320.0 / 3000, true, {0, 0}},
        {3000, 2000, true, false, 320.0 / 3000, 3, 320.0 / 3000, true, {0, 0}},  // aspects too far apart to fill
        {960, 1440, true, false, 1.0 / 3, 3, 1.0 / 3, true, {0, 0}},             // fill equals fit
        {300, 400, true, false, 1, 3, 1.2, false, {20, 0}},                      // filled, centred, held still
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.fill ? " fill" : "") << (c.pad ? " pad" : ""));
        UIDevice::currentDevice()->setUserInterfaceIdiom(c.pad ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone);
        browser->fill = c.fill;
        // Each case reuses one page. Reuse, scrolling switched back on and a zero offset clear
        // what the case before left behind.
        page->prepareForReuse();
        page->setScrollEnabled(true);
        page->setContentOffset(CGPointZero);
        show(loadedPhoto(c.w, c.h));
        EXPECT_NEAR(page->minimumZoomScale(), c.min, 1e-9);
        EXPECT_DOUBLE_EQ(page->maximumZoomScale(), c.max);
        EXPECT_NEAR(page->zoomScale(), c.zoom, 1e-9);
        EXPECT_EQ(page->isScrollEnabled(), c.scrolling);
        EXPECT_NEAR(page->contentOffset().x, c.offset.x, 1e-9);
        EXPECT_NEAR(page->contentOffset().y, c.offset.y, 1e-9);
        // A loaded photo never shows the ring.
        EXPECT_TRUE(page->loadingIndicator()->isHidden());
    }
}

TEST_F(PageTest, SmallImageIsCentred) {
    show(loadedPhoto(100, 100));
    // The 100×100 image keeps scale 1, so it is centred: (320 − 100) / 2 = 110 and (480 − 100) / 2
    // = 190. The content size stays the image's own size.
    EXPECT_EQ(page->photoImageView()->frame(), CGRectMake(110, 190, 100, 100));
    EXPECT_EQ(page->contentSize(), CGSizeMake(100, 100));
    page->setFrame(CGRectMake(0, 0, 480, 320));  // rotated
    // After a rotation the scales must be recomputed before layout. Then the image centres again
    // at (480 − 100) / 2 = 190 and (320 − 100) / 2 = 110, and the tap view covers the whole
    // bounds.
    page->setMaxMinZoomScalesForCurrentBounds();
    page->layoutIfNeeded();
    EXPECT_EQ(page->photoImageView()->frame(), CGRectMake(190, 110, 100, 100));
    EXPECT_EQ(page->tapView()->frame(), page->bounds());
}

TEST_F(PageTest, DoubleTapZoomsInHalfwayThenBackOut) {
    show(loadedPhoto(3000, 2000));
    const CGFloat min = 320.0 / 3000;
    auto image = page->photoImageView();
    // A double tap at minimum zoom goes halfway between the minimum and the maximum: (3 + 0.1067)
    // / 2 ≈ 1.5533.
    image->touchesEnded({touchOn(image, CGPointMake(1500, 1000), 2)}, nullptr);
    EXPECT_NEAR(page->zoomScale(), (3 + min) / 2, 1e-9);
    EXPECT_NEAR(page->zoomScale(), 1.5533, 1e-4);
    EXPECT_TRUE(page->isScrollEnabled());
    page->layoutIfNeeded();
    // A second double tap, made once zoomed in, returns to the minimum scale.
    image->touchesEnded({touchOn(image, CGPointMake(10, 10), 2)}, nullptr);
    EXPECT_NEAR(page->zoomScale(), min, 1e-9);
    EXPECT_EQ(browser->hides, 2) << "each double tap restarts the hide timer";
}

TEST_F(PageTest, SingleTapTogglesLaterUnlessADoubleTapFollows) {
    show(loadedPhoto(100, 100));
    auto image = page->photoImageView();
    // A single tap on the image is held on the virtual clock. The toggle has not fired after 0.19
    // s and has fired by 0.21 s.
    image->touchesEnded({touchOn(image, CGPointMake(5, 5), 1)}, nullptr);
    advance(0.19);
    EXPECT_EQ(browser->toggles, 0);
    advance(0.02);
    EXPECT_EQ(browser->toggles, 1);

    auto background = page->tapView();
    // On the background, a second tap 0.1 s later arrives as a double tap before the single tap's
    // delay ends. It cancels the pending toggle and zooms to (3 + 1) / 2 = 2, since a 100×100
    // image has minimum 1.
    background->touchesEnded({touchOn(background, CGPointMake(5, 5), 1)}, nullptr);
    advance(0.1);
    background->touchesEnded({touchOn(background, CGPointMake(5, 5), 2)}, nullptr);
    advance(1);
    EXPECT_EQ(browser->toggles, 1) << "the double tap cancelled the pending toggle";
    EXPECT_NEAR(page->zoomScale(), 2, 1e-9) << "(3 + 1) / 2";
}

TEST_F(PageTest, DragAndZoomGesturesDriveTheHideTimer) {
    show(loadedPhoto(300, 400));
    // With fill on, the 300×400 image fills the page, as in the zoom cases, so scrolling starts
    // off. Starting a zoom switches it back on.
    browser->fill = true;
    page->setMaxMinZoomScalesForCurrentBounds();
    ASSERT_FALSE(page->isScrollEnabled());
    page->scrollViewWillBeginZooming(*page, page->photoImageView());
    EXPECT_TRUE(page->isScrollEnabled());
    // The counts cover the zoom start and the drag together: two cancels of control hiding and one
    // restart of the hide timer.
    vb::playDrag(*page, {CGPointMake(0, 10)}, CGPointZero);
    EXPECT_EQ(browser->cancels, 2);
    EXPECT_EQ(browser->hides, 1);
}

TEST_F(PageTest, ProgressIsClampedAndOnlyForItsPhoto) {
    auto photo = PBPhoto::init();
    show(photo);
    auto ring = page->loadingIndicator();
    ASSERT_FALSE(ring->isHidden());
    const struct {
        float posted;
        CGFloat shown;
    } cases[] = {{0.4f, 0.4}, {1.3f, 1}, {-0.2f, 0}};
    for (const auto& c : cases) {
        postProgress(photo, c.posted);
        EXPECT_NEAR(ring->progress(), c.shown, 1e-6) << c.posted;
    }
    // Progress for a different photo object leaves the ring at its last value, 0 from the clamped
    // −0.2.
    postProgress(PBPhoto::init(), 0.8f);
    EXPECT_DOUBLE_EQ(ring->progress(), 0) << "another photo's progress";

    // Posted from another thread, the update is queued for the main loop. The ring shows 0.6 only
    // after the loop runs.
    std::thread([&] { postProgress(photo, 0.6f); }).join();
    EXPECT_DOUBLE_EQ(ring->progress(), 0) << "a view changes only on the main thread";
    runUntilIdle();
    EXPECT_NEAR(ring->progress(), 0.6, 1e-6);
}

TEST_F(PageTest, FailureShowsTheErrorImageCentredAndReuseClearsIt) {
    auto photo = std::make_shared<CountingPhoto>();
    show(photo);
    page->setIndex(4);
    // The photo has no image, so displaying it is taken as a failure: the ring hides and the error
    // picture appears.
    page->displayImage();
    auto error = page->loadingError();
    ASSERT_TRUE(error && error->image());
    EXPECT_TRUE(page->loadingIndicator()->isHidden());
    const CGRect f = error->frame();
    // The error image is centred with its origin rounded down to whole points, for whatever size
    // the picture has.
    EXPECT_EQ(f.origin, CGPointMake(std::floor((320 - f.size.width) / 2), std::floor((480 - f.size.height) / 2)));

    // Reuse removes the error view from the page, drops the photo and the index, cancels the
    // photo's load exactly once, and shows the ring again.
    page->prepareForReuse();
    EXPECT_FALSE(page->loadingError());
    EXPECT_FALSE(error->superview());
    EXPECT_FALSE(page->photo());
    EXPECT_EQ(page->index(), PBZoomingScrollView::kNoIndex);
    EXPECT_EQ(photo->cancels, 1) << "the photo leaving the page stops its load";
    EXPECT_FALSE(page->loadingIndicator()->isHidden());
}

// ---- Caption and tap views ----

class CaptionTest : public vb::test::MainLoopTest {};

// A photo without the caption operation at all.
class PlainPhoto : public PBPhotoProtocol {
public:
    // Every method does nothing or returns null. Being a PBPhotoProtocol and not a PBPhoto, it has
    // no caption operation, so the caption view must cope without one.
    std::shared_ptr<UIImage> underlyingImage() const override { return nullptr; }
    void setUnderlyingImage(std::shared_ptr<UIImage>) override {}
    void loadUnderlyingImageAndNotify() override {}
    void performLoadUnderlyingImageAndNotify() override {}
    void unloadUnderlyingImage() override {}
};

TEST_F(CaptionTest, TextAndHeight) {
    auto font = UIFont::systemFontOfSize(17);
    const CGFloat line = UIStringDrawing::sizeWithFont("A short caption", font).height;
    const std::string longText(200, 'w');
    // A case with empty shown text is a long caption. Its text goes unchecked, and only its
    // wrapped height is tested. A missing caption shows a single space, which keeps the height of
    // one line plus 20.
    const struct {
        PBCaption caption;
        std::string shown;
        CGFloat height;
    } cases[] = {
        {std::nullopt, " ", line + 20},
        {"A short caption", "A short caption", line + 20},
        {"word " + std::string("word word word word word word word word word word word word word word word word"),
         "", 0},
    };
    for (const auto& c : cases) {
        auto photo = PBPhoto::init();
        photo->setCaption(c.caption);
        auto view = PBCaptionView::initWithPhoto(photo);
        // Before sizing, every caption view starts 320×44, with its label inset 10 points on each
        // side.
        EXPECT_EQ(view->frame(), CGRectMake(0, 0, 320, 44));
        EXPECT_EQ(view->label()->frame(), CGRectMake(10, 0, 300, 44));
        EXPECT_FALSE(view->isUserInteractionEnabled());
        // Only the height follows the text. The width stays the 320 that was asked for.
        const CGSize size = view->sizeThatFits(CGSizeMake(320, 0));
        EXPECT_EQ(size.width, 320);
        if (!c.shown.empty()) {
            EXPECT_EQ(view->label()->text(), c.shown);
            EXPECT_EQ(size.height, c.height);
        } else {
            EXPECT_GE(size.height, 2 * line + 20) << "a long caption wraps";
        }
    }
    // A photo with no caption operation gets an empty label, not the single space.
    EXPECT_EQ(PBCaptionView::initWithPhoto(std::make_shared<PlainPhoto>())->label()->text(), "");
}

// Before system 7 the caption's white text casts a black shadow one point right and down; from 7 none.
TEST_F(CaptionTest, ShadowBeforeSystem7Only) {
    auto photo = PBPhoto::init();
    photo->setCaption("Interior");
    // System 6.1 gets a shadow and 8.3 does not. Each label is built after the version is set,
    // because the shadow is chosen when the view is created.
    for (const auto& [system, shadowed] : {std::pair<NSOperatingSystemVersion, bool>{{6, 1, 0}, true}, {{8, 3, 0}, false}}) {
        NSProcessInfo::processInfo()->setOperatingSystemVersion(system);
        auto label = PBCaptionView::initWithPhoto(photo)->label();
        ASSERT_EQ(bool(label->shadowColor()), shadowed) << system.majorVersion;
        if (!shadowed) continue;
        CGFloat rgba[4];
        label->shadowColor()->CGColor()->rgba(rgba);
        EXPECT_EQ((std::vector<CGFloat>(rgba, rgba + 4)), (std::vector<CGFloat>{0, 0, 0, 1}));
        EXPECT_EQ(label->shadowOffset(), CGSizeMake(1, 1));
        // Drawn: over a white ground the white text leaves only its shadow's ink.
        auto ground = UIView::initWithFrame(CGRectMake(0, 0, 300, 44));
        ground->setBackgroundColor(UIColor::whiteColor());
        label->setFrame(ground->bounds());
        ground->addSubview(label);
        // Over a white ground the white text cannot be seen, so any pixel darker than half
        // intensity comes from the black shadow. More than 30 such pixels show that it was drawn.
        auto bitmap = vb::renderView(ground, 1.0);
        int dark = 0;
        for (size_t y = 0; y < 44; ++y)
            for (size_t x = 0; x < 300; ++x) dark += vb::pixelAt(bitmap, x, y).r < 128;
        EXPECT_GT(dark, 30);
    }
}

// Records what reached the view's superview.
class ForwardRecorder : public UIView {
public:
    // Counts each touch end that the tap view passes up, whatever the tap count.
    void touchesEnded(const UITouchSet&, UIEvent*) override { ++forwarded; }
    int forwarded = 0;
};

class TapRecorder : public PBTapDetectingViewDelegate {
public:
    // Each operation returns the new count, which is never zero, so it always answers true.
    bool singleTapDetected(PBTapDetectingView&, const std::shared_ptr<UITouch>&) override { return ++taps[1]; }
    bool doubleTapDetected(PBTapDetectingView&, const std::shared_ptr<UITouch>&) override { return ++taps[2]; }
    bool tripleTapDetected(PBTapDetectingView&, const std::shared_ptr<UITouch>&) override { return ++taps[3]; }
    std::map<int, int> taps;
};

TEST_F(CaptionTest, TapCountsAreReportedAndEveryTouchForwarded) {
    auto parent = std::make_shared<ForwardRecorder>();
    auto view = PBTapDetectingView::initWithFrame(CGRectMake(0, 0, 50, 50));
    parent->addSubview(view);
    auto recorder = std::make_shared<TapRecorder>();
    view->setTapDelegate(recorder);
    EXPECT_TRUE(view->isUserInteractionEnabled());
    // Counts 1, 2 and 3 each reach their own operation once. A count of 4 or 0 reaches none, yet
    // all five touches are passed to the parent.
    for (NSUInteger count : {1u, 2u, 3u, 4u, 0u}) {
        view->touchesEnded({UITouch::touchInView(view, CGPointMake(1, 1), count)}, nullptr);
    }
    EXPECT_EQ(recorder->taps, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(parent->forwarded, 5);

    // A delegate that answers none of the operations, and no delegate at all.
    auto silent = std::make_shared<PBTapDetectingViewDelegate>();
    // A delegate that answers no operation and a delegate that has been released both still leave
    // the touch forwarded, which brings the count from 5 to 7.
    view->setTapDelegate(silent);
    view->touchesEnded({UITouch::touchInView(view, CGPointMake(1, 1), 1)}, nullptr);
    silent.reset();
    view->touchesEnded({UITouch::touchInView(view, CGPointMake(1, 1), 2)}, nullptr);
    EXPECT_EQ(parent->forwarded, 7);

    // The image variant accepts touches even with no image. A 4-tap touch on it reaches no
    // delegate but is still forwarded.
    auto imageView = PBTapDetectingImageView::initWithImage(nullptr);
    EXPECT_TRUE(imageView->isUserInteractionEnabled());
    parent->addSubview(imageView);
    imageView->touchesEnded({UITouch::touchInView(imageView, CGPointMake(1, 1), 4)}, nullptr);
    EXPECT_EQ(parent->forwarded, 8);
}

}  // namespace
