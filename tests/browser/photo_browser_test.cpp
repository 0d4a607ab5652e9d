// The paging browser against a recording owner: tiling thresholds and recycling, which photos keep
// their images, reloads, titles, the current index, rotation, containment, an empty browser, and the
// shared cache emptied when the browser goes.
#include "browser_fakes.h"

#include "browser/PBPagingRules.h"
#include "browser/WCImageCache.h"

#include <UIKit/UIInterfaceDriver.h>
#include <UIKit/UINavigationBar.h>

#include <algorithm>
#include <set>

using namespace browser_test;

namespace {

// Collects the index of each page on screen, so a test can compare them as one set.
std::set<NSUInteger> visibleIndices(const PBPhotoBrowser& browser) {
    std::set<NSUInteger> indices;
    for (const auto& page : browser.visiblePages()) indices.insert(page->index());
    return indices;
}

// Counts the photos that currently hold an image in memory.
int imagesHeld(const std::vector<std::shared_ptr<FakePhoto>>& photos) {
    return static_cast<int>(std::count_if(photos.begin(), photos.end(), [](const auto& p) { return p->image != nullptr; }));
}

}  // namespace

TEST_F(BrowserTest, ANeighbourIsTiledFromItsTwentyFirstPointOn) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(5, true);
    auto browser = showBrowser(owner);
    ASSERT_TRUE(browser->isViewActive());
    // Each page slot is 340 wide: 320 of screen plus a 20-point gap, with the paging view moved 10
    // left to centre it. Page 2 therefore starts at 2 × 340 + 10 = 690, and five pages span 5 ×
    // 340 = 1700.
    EXPECT_EQ(pageWidth(*browser), 340) << "the paging view is 20 points wider than the screen";
    EXPECT_EQ(browser->pagingScrollView()->frame(), CGRectMake(-10, 0, 340, 480));
    EXPECT_EQ(browser->frameForPageAtIndex(2), CGRectMake(690, 0, 320, 480));
    EXPECT_EQ(browser->pagingScrollView()->contentSize(), CGSizeMake(1700, 480));

    const struct {
        CGFloat offset;
        std::set<NSUInteger> pages;
    } cases[] = {{0, {0}}, {20, {0}}, {21, {0, 1}}, {340 - 21, {0, 1}}, {340 - 20, {1}}, {340, {1}}, {1360 + 20, {4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        scrollTo(*browser, c.offset);
        EXPECT_EQ(visibleIndices(*browser), c.pages);
        for (const auto& page : browser->visiblePages()) EXPECT_EQ(page->superview(), browser->pagingScrollView());
    }
}

TEST_F(BrowserTest, PagingThroughAHundredPhotosKeepsTwoRecycledPagesAndThreeImages) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(100);
    // Each photo set to autoComplete. The counts below cover only pages the browser reached by
    // scrolling.
    for (auto& photo : owner->photos) photo->autoComplete = true;
    auto browser = showBrowser(owner);
    const CGFloat width = pageWidth(*browser);
    size_t mostRecycled = 0, mostVisible = 0;
    for (int page = 1; page < 100; ++page) {
        // A swipe passes through a state with both pages on screen before it settles.
        scrollTo(*browser, (page - 0.5) * width);
        mostVisible = std::max(mostVisible, browser->visiblePages().size());
        scrollTo(*browser, page * width);
        runUntilIdle();
        mostRecycled = std::max(mostRecycled, browser->recycledPages().size());
        // No more than three images are held at any stop, and at most two pages wait for reuse.
        ASSERT_LE(imagesHeld(owner->photos), 3) << "at page " << page;
    }
    EXPECT_EQ(browser->currentIndex(), 99u);
    EXPECT_EQ(mostVisible, 2u);
    EXPECT_LE(mostRecycled, 2u);
    EXPECT_EQ(imagesHeld(owner->photos), 2) << "the last photo and the one before it";
    // Each of the 100 pages was reported to the owner once.
    EXPECT_EQ(owner->displayed.size(), 100u) << "every page was reported once";
}

TEST_F(BrowserTest, SwipeFromFiveToSixReleasesFarPhotosAndPreloadsSevenOnceSixHasItsImage) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(12);
    auto browser = showBrowser(owner);
    browser->setCurrentPhotoIndex(5);
    ASSERT_EQ(browser->currentIndex(), 5u);
    // As if every photo had been shown and loaded before, except 6 and 7.
    for (NSUInteger i = 0; i < 12; ++i) {
        browser->photoAtIndex(i);
        if (i != 6 && i != 7) owner->photos[i]->image = tinyImage();
        owner->photos[i]->loads = 0;
    }

    scrollTo(*browser, 6 * pageWidth(*browser));
    ASSERT_EQ(browser->currentIndex(), 6u);
    // After moving to 6, every photo except 5, 6 and 7 is unloaded exactly once and drops its
    // image.
    for (NSUInteger i : {0, 1, 2, 3, 4, 8, 9, 10, 11}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(owner->photos[i]->unloads, 1);
        EXPECT_FALSE(owner->photos[i]->image);
    }
    EXPECT_EQ(owner->photos[5]->unloads, 0);
    EXPECT_TRUE(owner->photos[5]->image) << "the previous photo keeps its image";
    EXPECT_EQ(owner->photos[6]->loads, 1) << "the page asked for the current photo";
    EXPECT_EQ(owner->photos[7]->loads, 0) << "no preloading before the current photo has loaded";
    EXPECT_EQ(owner->photos[5]->loads, 0);

    // Only when 6 finishes with an image is the next photo, 7, preloaded. Photo 5 already has its
    // image, so it is not loaded again.
    owner->photos[6]->finish(true);
    EXPECT_EQ(owner->photos[7]->loads, 1);
    EXPECT_EQ(owner->photos[5]->loads, 0) << "a neighbour that has its image is not loaded again";
    EXPECT_TRUE(browser->pageDisplayedAtIndex(6)->photoImageView()->image());

    // The far photos were forgotten: coming back asks the owner again.
    const int before = owner->photoRequests;
    // A photo that was unloaded is also forgotten: asking for index 0 again goes back to the
    // owner.
    browser->photoAtIndex(0);
    EXPECT_EQ(owner->photoRequests, before + 1);
}

TEST_F(BrowserTest, LoadingEndsOnlyMatterForVisiblePages) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(3);
    auto browser = showBrowser(owner);
    // Photo 2 has no page on screen, so its end changes nothing, including any preload of photo 1.
    owner->photos[2]->finish(true);  // not on a page: nothing happens
    EXPECT_EQ(owner->photos[1]->loads, 0);

    // Photo 0 is on screen and ends without an image, so its page shows the error picture and the
    // action button is disabled.
    owner->photos[0]->finish(false);
    auto page = browser->pageDisplayedAtIndex(0);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->loadingError()) << "a photo that ends without an image shows the error picture";
    EXPECT_FALSE(browser->actionButton()->isEnabled());
}

TEST_F(BrowserTest, ReloadKeepsTheIndexInsideTheNewCount) {
    const struct {
        size_t before, after;
        NSUInteger current, expected;
    } cases[] = {{10, 3, 8, 2}, {10, 10, 8, 8}, {10, 0, 8, 0}, {0, 4, 0, 0}, {3, 20, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
        auto owner = std::make_shared<Owner>();
        owner->photos = makePhotos(c.before, true);
        auto browser = showBrowser(owner);
        browser->setCurrentPhotoIndex(c.current);
        owner->photos = makePhotos(c.after, true);
        browser->reloadData();
        window->layoutIfNeeded();
        EXPECT_EQ(browser->currentIndex(), c.expected);
        EXPECT_EQ(browser->numberOfPhotos(), c.after);
        EXPECT_EQ(browser->pagingScrollView()->contentSize().width, c.after * 340.0);
        EXPECT_EQ(browser->photoAtIndex(c.after), nullptr) << "no slot beyond the count";
        EXPECT_EQ(visibleIndices(*browser), c.after ? std::set<NSUInteger>{c.expected} : std::set<NSUInteger>{});
    }
}

TEST_F(BrowserTest, TitleFollowsTheCountThePageAndTheGrid) {
    enum Kind { Plain, Titled, WithGrid, GridSelecting };
    const struct {
        Kind kind;
        size_t photos;
        NSUInteger current;
        const char* title;
    } cases[] = {
        {Plain, 0, 0, ""},          {Plain, 1, 0, ""},        {Plain, 5, 2, "3 of 5"},          {Plain, 2, 1, "2 of 2"},
        {Titled, 5, 3, "Photo #3"}, {Titled, 1, 0, ""},       {WithGrid, 0, 0, "0 photos"},     {WithGrid, 1, 0, "1 photo"},
        {WithGrid, 7, 3, "7 photos"}, {GridSelecting, 7, 3, "Select Photos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.photos << " " << c.current);
        std::shared_ptr<Owner> owner;
        if (c.kind == Titled)
            owner = std::make_shared<TitledOwner>();
        else if (c.kind == Plain)
            owner = std::make_shared<Owner>();
        else
            owner = std::make_shared<GridOwner>();
        owner->photos = makePhotos(c.photos, true);
        if (auto grid = std::dynamic_pointer_cast<GridOwner>(owner)) grid->thumbs = makePhotos(c.photos, true);
        // Selection buttons are set before the view appears, through the setup callback.
        auto browser = showBrowser(owner, true, [&](PBPhotoBrowser& b) { b.setDisplaySelectionButtons(c.kind == GridSelecting); });
        browser->setCurrentPhotoIndex(c.current);
        if (c.kind == WithGrid || c.kind == GridSelecting) browser->showGrid(false);
        browser->updateNavigation();
        EXPECT_EQ(browser->title(), c.title);
        EXPECT_EQ(browser->navigationItem()->title(), c.title);
    }
}

TEST_F(BrowserTest, SetCurrentPhotoIndexClampsAndTellsTheOwner) {
    const struct {
        size_t photos;
        NSUInteger asked, expected;
    } cases[] = {{5, 2, 2}, {5, 4, 4}, {5, 5, 4}, {5, 900, 4}, {0, 3, 0}, {1, UINT64_MAX, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photos << " " << c.asked);
        auto owner = std::make_shared<Owner>();
        owner->photos = makePhotos(c.photos, true);
        auto browser = showBrowser(owner);
        browser->setCurrentPhotoIndex(c.asked);
        EXPECT_EQ(browser->currentIndex(), c.expected);
        EXPECT_EQ(owner->selected, std::vector<NSUInteger>{c.expected});
        EXPECT_EQ(browser->pagingScrollView()->contentOffset().x, c.expected * 340.0);
    }
}

TEST_F(BrowserTest, SetCurrentPhotoIndexBeforeTheViewLoadsOnlyStoresIt) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(4, true);
    auto browser = PBPhotoBrowser::initWithDelegate(owner);
    // Before the view exists, the index is only stored. Loading the view applies it and shows page
    // 2.
    browser->setCurrentPhotoIndex(2);
    EXPECT_FALSE(browser->isViewLoaded());
    browser->view();
    EXPECT_EQ(browser->currentIndex(), 2u);
    EXPECT_EQ(visibleIndices(*browser), std::set<NSUInteger>{2});
}

TEST_F(BrowserTest, RotationKeepsTheCurrentPhoto) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(6, true);
    auto browser = showBrowser(owner);
    browser->setCurrentPhotoIndex(3);
    // Landscape on a phone is 480×320. Each slot becomes 480 + 20 = 500 wide, so page 3 sits at
    // offset 1500 and its frame starts 10 further, at 1510. The 32-point toolbar sits at 320 − 32
    // = 288.
    ASSERT_TRUE(vb::rotateInterface(UIInterfaceOrientationLandscapeLeft));
    EXPECT_EQ(browser->currentIndex(), 3u);
    EXPECT_EQ(pageWidth(*browser), 500);
    EXPECT_EQ(browser->pagingScrollView()->contentOffset().x, 1500);
    EXPECT_EQ(browser->toolbar()->frame(), CGRectMake(0, 288, 480, 32)) << "a phone's toolbar is 32 high in landscape";
    EXPECT_EQ(visibleIndices(*browser), std::set<NSUInteger>{3});
    EXPECT_EQ(browser->pageDisplayedAtIndex(3)->frame(), CGRectMake(1510, 0, 480, 320));

    // Back in portrait, the offset is 3 × 340 = 1020 and the 44-point toolbar sits at 480 − 44 =
    // 436.
    ASSERT_TRUE(vb::rotateInterface(UIInterfaceOrientationPortrait));
    EXPECT_EQ(browser->currentIndex(), 3u);
    EXPECT_EQ(browser->pagingScrollView()->contentOffset().x, 1020);
    EXPECT_EQ(browser->toolbar()->frame(), CGRectMake(0, 436, 320, 44));
}

TEST_F(BrowserTest, ABrowserBelongsToOneParentOnly) {
    auto owner = std::make_shared<Owner>();
    auto browser = PBPhotoBrowser::initWithDelegate(owner);
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    first->addChildViewController(browser);
    browser->removeFromParentViewController();
    // Once added and removed, a browser rejects any second parent with the named exception. The
    // rejection leaves it with no parent and leaves the second controller with no children.
    try {
        second->addChildViewController(browser);
        FAIL() << "a second parent was accepted";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "PBPhotoBrowser Instance Reuse");
        EXPECT_EQ(e.reason(), "PBPhotoBrowser instances cannot be reused.");
    }
    EXPECT_EQ(browser->parentViewController(), nullptr);
    EXPECT_TRUE(second->childViewControllers().empty());
}

TEST_F(BrowserTest, AnEmptyBrowserPlacesNoPageAndKeepsItsControls) {
    auto owner = std::make_shared<Owner>();
    auto browser = showBrowser(owner);
    EXPECT_TRUE(browser->visiblePages().empty());
    EXPECT_EQ(browser->title(), "");
    EXPECT_EQ(browser->currentIndex(), 0u);

    // With no photos, the controls refuse to hide and no hide timer runs.
    browser->setControlsHidden(true, false, false);
    EXPECT_FALSE(browser->areControlsHidden()) << "nothing to hide the controls for";
    browser->didStartViewingPageAtIndex(0);
    EXPECT_FALSE(browser->areControlsHidden());
    EXPECT_EQ(browser->controlVisibilityTimer(), nullptr) << "shown permanently";

    // Scrolls far outside the range, paging calls, an out-of-range index and a memory warning all
    // leave an empty browser with no pages and index 0.
    for (CGFloat x : {-50.0, 0.0, 21.0, 5000.0}) scrollTo(*browser, x);
    browser->showNextPhotoAnimated(false);
    browser->showPreviousPhotoAnimated(false);
    browser->setCurrentPhotoIndex(7);
    browser->didReceiveMemoryWarning();
    EXPECT_TRUE(browser->visiblePages().empty());
    EXPECT_EQ(browser->currentIndex(), 0u);
    EXPECT_EQ(browser->photoAtIndex(0), nullptr);
    EXPECT_EQ(browser->imageForPhoto(nullptr), nullptr);
}

TEST_F(BrowserTest, OddOwnersAndAZeroSizeViewCrashNothing) {
    // An owner that has no photo objects to give, and a browser laid out at zero size.
    auto owner = std::make_shared<GridOwner>();
    owner->photos = makePhotos(4);
    // The owner returns a null photo at index 1 and null thumbnails, so the browser must place a
    // page that has no photo.
    owner->photos[1] = nullptr;
    owner->thumbs = {nullptr, nullptr};
    auto browser = showBrowser(owner);
    scrollTo(*browser, 340);
    EXPECT_EQ(browser->currentIndex(), 1u);
    ASSERT_TRUE(browser->pageDisplayedAtIndex(1));
    EXPECT_EQ(browser->pageDisplayedAtIndex(1)->photo(), nullptr);
    EXPECT_EQ(browser->photoAtIndex(1), nullptr);
    const int before = owner->photoRequests;
    browser->photoAtIndex(1);
    // A null answer is not remembered: each request for index 1 goes to the owner again.
    EXPECT_EQ(owner->photoRequests, before + 1) << "a missing photo is asked for again";
    browser->showGrid(false);
    window->layoutIfNeeded();

    // With a zero-size view, tiling and scrolling place no page.
    browser->view()->setFrame(CGRectZero);
    browser->view()->layoutIfNeeded();
    browser->tilePages();
    scrollTo(*browser, 10);
    EXPECT_TRUE(browser->visiblePages().empty()) << "nothing shows in a zero-wide view";
}

TEST_F(BrowserTest, AnUnloadedBrowserForgetsItsPagesAndStillAnswers) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(4, true);
    auto browser = showBrowser(owner);
    browser->setCurrentPhotoIndex(2);
    // Unloading the view drops the paging view and the pages and resets the index to 0. The calls
    // after that must still work, and the index set while unloaded, 3, holds once the window lays
    // out again.
    browser->viewDidUnload();
    EXPECT_EQ(browser->currentIndex(), 0u);
    EXPECT_FALSE(browser->pagingScrollView());
    EXPECT_TRUE(browser->visiblePages().empty());
    browser->reloadData();
    browser->setCurrentPhotoIndex(3);
    browser->toggleControls();
    browser->didReceiveMemoryWarning();
    window->layoutIfNeeded();
    EXPECT_EQ(browser->currentIndex(), 3u);
}

TEST_F(BrowserTest, PhotosWithoutAnOwnerComeFromTheGivenList) {
    auto photos = makePhotos(3, true);
    // Built from a plain list, the browser answers photos by index and null past the end. It has
    // no thumbnails, so the grid is off.
    auto browser = PBPhotoBrowser::initWithPhotos({photos.begin(), photos.end()});
    EXPECT_EQ(browser->numberOfPhotos(), 3u);
    browser->view();
    EXPECT_EQ(browser->photoAtIndex(2), photos[2]);
    EXPECT_EQ(browser->photoAtIndex(3), nullptr);
    EXPECT_EQ(browser->thumbPhotoAtIndex(0), nullptr);
    EXPECT_FALSE(browser->enableGrid()) << "no thumbnails, no grid";
}

TEST_F(BrowserTest, MemoryWarningKeepsOnlyTheCurrentImage) {
    auto owner = std::make_shared<GridOwner>();
    owner->photos = makePhotos(4, true);
    owner->thumbs = makePhotos(4, true);
    auto browser = showBrowser(owner);
    scrollTo(*browser, 340);
    for (NSUInteger i = 0; i < 4; ++i) browser->thumbPhotoAtIndex(i);
    // A memory warning keeps the image of the current photo, 1, and drops the others. It also
    // drops every thumbnail image and empties the recycled pages.
    browser->didReceiveMemoryWarning();
    EXPECT_TRUE(owner->photos[1]->image);
    EXPECT_FALSE(owner->photos[0]->image);
    EXPECT_FALSE(owner->photos[2]->image);
    EXPECT_EQ(imagesHeld(owner->thumbs), 0);
    EXPECT_TRUE(browser->recycledPages().empty());
}

TEST_F(BrowserTest, TheSharedCachesMemoryIsClearedWhenTheBrowserGoes) {
    auto cache = WCImageCache::sharedImageCache();
    cache->storeImage(tinyImage(), "http://example.test/a.jpg", false);
    ASSERT_TRUE(cache->imageFromMemoryCacheForKey("http://example.test/a.jpg"));
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(3, true);
    std::weak_ptr<PBPhotoBrowser> gone;
    {
        auto browser = showBrowser(owner);
        gone = browser;
        // Dropping the window and the navigation controller releases the last owners of the
        // browser. Running the loop lets any queued releases finish before the weak reference is
        // checked.
        window.reset();
        nav.reset();
    }
    runUntilIdle();
    EXPECT_TRUE(gone.expired());
    // The browser's end clears the shared cache's memory copy of the stored key and releases the
    // photos' images.
    EXPECT_FALSE(cache->imageFromMemoryCacheForKey("http://example.test/a.jpg"));
    EXPECT_FALSE(owner->photos[0]->image) << "the browser released the images it held";
}

TEST_F(BrowserTest, NothingPagesBeforeTheBrowserHasAppeared) {
    auto owner = std::make_shared<Owner>();
    owner->photos = makePhotos(4, true);
    auto browser = PBPhotoBrowser::initWithDelegate(owner);
    browser->view()->layoutIfNeeded();
    // Laid out but never shown, the browser is not active. Scrolling then leaves the index at 0,
    // and at most the first layout's page is reported.
    EXPECT_FALSE(browser->isViewActive());
    scrollTo(*browser, 2 * 340);
    EXPECT_EQ(browser->currentIndex(), 0u);
    EXPECT_TRUE(owner->displayed.size() <= 1u) << "only the first layout's page";
}

TEST(PagingRules, VisibleRangeAndCurrentPageNeverWrapOrOverflow) {
    const CGFloat nan = std::nan(""), huge = 1e300;
    const struct {
        CGFloat minX, width;
        NSInteger count;
        NSInteger first, last, middle;
    } cases[] = {
        {0, 340, 5, 0, 0, 0},        {20, 340, 5, 0, 0, 0},     {21, 340, 5, 0, 1, 0},       {340, 340, 5, 1, 1, 1},
        {-500, 340, 5, 0, 0, 0},     {9000, 340, 5, 4, 4, 4},   {0, 340, 0, 0, -1, 0},       {0, 0, 5, 0, -1, 0},
        {50, -10, 5, 0, -1, 0},      {huge, 340, 5, 4, 4, 4},   {-huge, 340, 5, 0, 0, 0},    {nan, 340, 5, 0, 0, 0},
        {0, nan, 5, 0, -1, 0},       {170, 340, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minX << " " << c.width << " " << c.count);
        const auto range = PBVisiblePageRange(c.minX, c.width, c.count, 10);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.last, c.last);
        // The middle point is the offset plus half a page. For offset 170, width 340 and one
        // photo, that point is 340 and clamps to the only index, 0.
        EXPECT_EQ(PBPageIndexAtMiddle(c.minX + c.width / 2, c.width, c.count), c.middle);
    }
    // Index pair (0, 0) and (0, 1) keep the photo; (0, 2) and (3, 1) do not.
    EXPECT_TRUE(PBKeepsPhoto(0, 0));
    EXPECT_TRUE(PBKeepsPhoto(0, 1));
    EXPECT_FALSE(PBKeepsPhoto(0, 2));
    EXPECT_FALSE(PBKeepsPhoto(3, 1));
}
