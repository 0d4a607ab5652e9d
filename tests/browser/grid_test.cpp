// The thumbnail grid and its cells: sizes per device and orientation, what a cell shows for loaded,
// loading, failed and missing thumbnails, progress from another thread, reuse, selection, taps, the
// cancelling of loads, and a picture of the browser on its grid over the folder photo library.
#include "browser_fakes.h"

#include <AssetsLibrary/AssetsLibrary.h>
#include <CoreGraphics/CGContext.h>
#include <UIKit/UIInterfaceDriver.h>
#include <UIKit/UINavigationController.h>
#include <device/FolderPhotoLibrary.h>

#include "support/test_paths.h"

#include <sys/stat.h>

#include <map>
#include <thread>

using namespace browser_test;

namespace {

// Fixture that shows a PBPhotoBrowser straight on its grid with a GridOwner as delegate; the owner
// is kept in a member so tests can change its selection flags and read back what the browser told
// it.
class GridTest : public BrowserTest {
protected:
    // A browser of n photos shown on its grid, the grid laid out.
    std::shared_ptr<PBPhotoBrowser> showGrid(std::vector<std::shared_ptr<FakePhoto>> thumbs, bool selection = false) {
        owner = std::make_shared<GridOwner>();
        owner->photos = makePhotos(thumbs.size(), true);
        owner->thumbs = std::move(thumbs);
        owner->selection.assign(owner->photos.size(), false);
        // The lambda configures the browser before it is shown, so the grid rather than a page is
        // its first view.
        auto browser = showBrowser(owner, true, [&](PBPhotoBrowser& b) {
            b.setStartOnGrid(true);
            b.setDisplaySelectionButtons(selection);
        });
        advance(1);
        // Lays out both the window and the collection view so the tests read cells that have their
        // final frames.
        layOut(browser);
        return browser;
    }
    void layOut(const std::shared_ptr<PBPhotoBrowser>& browser) {
        window->layoutIfNeeded();
        browser->gridController()->collectionView()->layoutIfNeeded();
    }
    // Maps each visible cell to the photo index it holds and skips cells of other classes. Looking
    // up an index that is not on screen with operator[] inserts and returns a null pointer.
    std::map<NSUInteger, std::shared_ptr<PBGridCell>> cells(const PBPhotoBrowser& browser) {
        std::map<NSUInteger, std::shared_ptr<PBGridCell>> byIndex;
        for (const auto& cell : browser.gridController()->collectionView()->visibleCells())
            if (auto grid = std::dynamic_pointer_cast<PBGridCell>(cell)) byIndex[grid->index()] = grid;
        return byIndex;
    }
    std::shared_ptr<GridOwner> owner;
};

// Posts the progress notification on whichever thread calls it, with the progress and the photo in
// the user info.
void postProgress(const std::shared_ptr<PBPhotoProtocol>& photo, float progress) {
    auto info = NSDictionary::with({{"progress", progress}, {"photo", Value(photo)}});
    NSNotificationCenter::defaultCenter()->postNotificationName(PBPHOTO_PROGRESS_NOTIFICATION, info);
}

}  // namespace

// Each case sets the idiom, the screen and the status-bar orientation, then checks the square
// side, the gutter (both line and item spacing) and the margin for the given width. The numbers
// fill each width exactly: 3×106 + 2×1 = 320; 5×112 + 4×2 = 568; 1 + 4×118 + 3×2 + 1 = 480; 1 +
// 6×126 + 5×2 + 1 = 768; 1 + 8×126 + 7×2 + 1 = 1024.
TEST(GridLayoutNumbers, SquareSidesPerDeviceAndOrientation) {
    vb::test::VirtualMainLoop loop;
    const struct {
        UIUserInterfaceIdiom idiom;
        CGFloat screenHeight;
        UIInterfaceOrientation orientation;
        CGFloat width, side, gutter, margin;
    } cases[] = {
        {UIUserInterfaceIdiomPhone, 568, UIInterfaceOrientationPortrait, 320, 106, 1, 0},
        {UIUserInterfaceIdiomPhone, 568, UIInterfaceOrientationLandscapeLeft, 568, 112, 2, 0},
        {UIUserInterfaceIdiomPhone, 480, UIInterfaceOrientationLandscapeRight, 480, 118, 2, 1},
        {UIUserInterfaceIdiomPad, 1024, UIInterfaceOrientationPortrait, 768, 126, 2, 1},
        {UIUserInterfaceIdiomPad, 1024, UIInterfaceOrientationLandscapeLeft, 1024, 126, 2, 1},
        {UIUserInterfaceIdiomUnspecified, 480, UIInterfaceOrientationUnknown, 480, 118, 2, 1},
    };
    // The unspecified idiom with an unknown orientation gets the same numbers as the 480-wide
    // landscape phone.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.idiom << " " << c.screenHeight << " " << c.orientation << " " << c.width);
        UIDevice::currentDevice()->setUserInterfaceIdiom(c.idiom);
        // The screen width is 320 for phone heights and 768 for the 1024-high pad, so the bounds
        // always describe a portrait screen, whatever the status bar says.
        UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, c.screenHeight < 1000 ? 320 : 768, c.screenHeight));
        UIApplication::sharedApplication()->setStatusBarOrientation(c.orientation);
        // A fresh controller for each case; only the frame width changes between cases, and the
        // height stays 300.
        auto grid = PBGridViewController::init();
        auto cv = grid->collectionView();
        cv->setFrame(CGRectMake(0, 0, c.width, 300));
        const auto path = NSIndexPath::indexPathForItem(0, 0);
        EXPECT_EQ(grid->sizeForItemAtIndexPath(*cv, *cv->collectionViewLayout(), path), CGSizeMake(c.side, c.side));
        EXPECT_EQ(grid->minimumLineSpacingForSectionAtIndex(*cv, *cv->collectionViewLayout(), 0), c.gutter);
        EXPECT_EQ(grid->minimumInteritemSpacingForSectionAtIndex(*cv, *cv->collectionViewLayout(), 0), c.gutter);
        EXPECT_EQ(grid->insetForSectionAtIndex(*cv, *cv->collectionViewLayout(), 0), UIEdgeInsetsMake(c.margin, c.margin, c.margin, c.margin));
    }
    // Zero room, or a zero second argument, gives side 0.
    EXPECT_EQ(PBGridLayoutNumbers::itemSide(0, 3, 0, 1), 0) << "no room gives no item, not a negative one";
    EXPECT_EQ(PBGridLayoutNumbers::itemSide(320, 0, 0, 1), 0);
    // The device, screen and application are shared singletons, so they are reset to keep these
    // settings out of later tests.
    UIDevice::currentDevice()->reset();
    UIScreen::mainScreen()->reset();
    UIApplication::sharedApplication()->reset();
}

// With no photos there are no cells, a second layout pass leaves the content offset where it was,
// and the title counts zero photos.
TEST_F(GridTest, AnEmptyGridShowsNothingAndStaysPut) {
    auto browser = showGrid({});
    auto cv = browser->gridController()->collectionView();
    EXPECT_TRUE(cv->visibleCells().empty());
    const CGPoint offset = cv->contentOffset();
    layOut(browser);
    EXPECT_EQ(cv->contentOffset(), offset);
    EXPECT_EQ(browser->title(), "0 photos");
}

// Thumbnail 0 already has its image, 1 and 2 must be loaded, and 3 is null. Loads 1 and 2 are
// later finished by hand, 1 with success and 2 with failure, to watch each cell move from loading
// to its end state.
TEST_F(GridTest, CellsShowLoadedLoadingFailedAndMissingThumbnails) {
    auto thumbs = makePhotos(4);
    thumbs[0]->image = tinyImage();
    thumbs[3] = nullptr;
    auto browser = showGrid(thumbs);
    auto byIndex = cells(*browser);
    ASSERT_EQ(byIndex.size(), 4u);

    EXPECT_TRUE(byIndex[0]->imageView()->image()) << "a thumbnail with its image shows at once";
    EXPECT_EQ(thumbs[0]->loads, 0) << "and is not loaded again";
    EXPECT_TRUE(byIndex[0]->loadingIndicator()->isHidden());

    EXPECT_EQ(thumbs[1]->loads, 1);
    EXPECT_FALSE(byIndex[1]->loadingIndicator()->isHidden());
    EXPECT_FALSE(byIndex[1]->imageView()->image());

    ASSERT_TRUE(byIndex[3]->loadingError()) << "a missing thumbnail shows the error picture at once";
    EXPECT_TRUE(byIndex[3]->loadingIndicator()->isHidden());
    EXPECT_EQ(byIndex[3]->loadingError()->superview(), byIndex[3]);
    // In a 106-point cell the 44-point error picture sits at (106 − 44) / 2 = 31 on both axes.
    EXPECT_EQ(byIndex[3]->loadingError()->frame(), CGRectMake(31, 31, 44, 44)) << "the drawn picture, centred";

    // The loads finish after the cells exist, so the cells must update in place.
    thumbs[1]->finish(true);
    thumbs[2]->finish(false);
    EXPECT_TRUE(byIndex[1]->imageView()->image());
    EXPECT_TRUE(byIndex[1]->loadingIndicator()->isHidden());
    EXPECT_FALSE(byIndex[1]->loadingError());
    EXPECT_TRUE(byIndex[2]->loadingError());
    EXPECT_TRUE(byIndex[2]->loadingIndicator()->isHidden());
    EXPECT_FALSE(byIndex[2]->imageView()->image());
}

// The cases run in order against one ring, cell 1's. 0.4 is shown as it is, 1.3 is clamped to 1
// and −0.2 to 0. Progress for photo 0 leaves cell 1's ring at the 0 that the previous case left.
TEST_F(GridTest, ProgressFromAnotherThreadIsClampedAndAppliedOnMain) {
    auto thumbs = makePhotos(2);
    auto browser = showGrid(thumbs);
    auto ring = cells(*browser)[1]->loadingIndicator();
    const struct {
        std::shared_ptr<FakePhoto> photo;
        float sent, shown;
    } cases[] = {{thumbs[1], 0.4f, 0.4f}, {thumbs[1], 1.3f, 1.0f}, {thumbs[1], -0.2f, 0.0f}, {thumbs[0], 0.7f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        const CGFloat before = ring->progress();
        // The worker thread is joined, so the notification has been posted by now, yet its effect
        // on the cell is still waiting for the main loop.
        std::thread([&] { postProgress(c.photo, c.sent); }).join();
        EXPECT_EQ(ring->progress(), before) << "nothing changes before the main loop runs";
        runUntilIdle();
        EXPECT_FLOAT_EQ(static_cast<float>(ring->progress()), c.shown);
    }
}

// Cell 0, with selection buttons on, is first checked for its laid-out geometry, then given
// progress and a failure picture; prepareForReuse must clear all of it, including the photo and
// the controller links.
TEST_F(GridTest, AReusedCellStartsEmpty) {
    auto thumbs = makePhotos(2, true);
    auto browser = showGrid(thumbs, true);
    auto cell = cells(*browser)[0];
    ASSERT_TRUE(cell);
    cell->layoutIfNeeded();
    // The 44-point button starts at x = 106 − 44 = 62, flush with the right edge of the 106-point
    // cell.
    EXPECT_EQ(cell->selectedButton()->frame(), CGRectMake(106 - 44, 0, 44, 44)) << "in the top-right corner";
    // (106 − 40) / 2 = 33, a whole number, so the 40-point ring lands on whole points.
    EXPECT_EQ(cell->loadingIndicator()->frame(), CGRectMake(33, 33, 40, 40)) << "centred on whole points";
    EXPECT_EQ(cell->imageView()->contentMode(), UIViewContentModeScaleAspectFill);
    EXPECT_FALSE(cell->selectedButton()->isHidden()) << "selection mode shows the button with the image";
    cell->loadingIndicator()->setProgress(0.5);
    cell->showImageFailure();
    cell->prepareForReuse();
    EXPECT_FALSE(cell->imageView()->image());
    EXPECT_FALSE(cell->loadingError());
    EXPECT_TRUE(cell->selectedButton()->isHidden());
    EXPECT_EQ(cell->loadingIndicator()->progress(), 0);
    EXPECT_FALSE(cell->photo());
    EXPECT_FALSE(cell->gridController());
}

// Photo 2 is selected in the owner before the reload, so its button starts selected. Photo 1's
// button is pressed twice, and the owner must hear select and then deselect, both for index 1.
TEST_F(GridTest, PressingASelectionButtonTwiceTellsTheBrowserTwice) {
    auto browser = showGrid(makePhotos(3, true), true);
    owner->selection[2] = true;
    browser->gridController()->collectionView()->reloadData();
    layOut(browser);
    auto byIndex = cells(*browser);
    EXPECT_TRUE(byIndex[2]->selectedButton()->isSelected());
    auto cell = byIndex[1];
    // Only touch-down is sent, and it is enough to toggle the button.
    cell->selectedButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    cell->selectedButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_FALSE(cell->selectedButton()->isSelected());
    EXPECT_FALSE(cell->isSelected()) << "the cell's own flag is not the button's";
    EXPECT_EQ(owner->selectionChanges, (std::vector<std::pair<NSUInteger, bool>>{{1, true}, {1, false}}));
    // While selection buttons are shown, the title reads Select Photos instead of a photo count.
    EXPECT_EQ(browser->title(), "Select Photos");
}

// With nine photos, cell 4 is on screen after the first layout; the point (20, 20) inside it is
// converted to window coordinates because the window delivers the touches.
TEST_F(GridTest, ATapOnAThumbnailMakesItsPhotoCurrent) {
    auto browser = showGrid(makePhotos(9, true));
    auto cell = cells(*browser)[4];
    ASSERT_TRUE(cell);
    const CGPoint centre = cell->convertPointToView(CGPointMake(20, 20), nullptr);
    window->sendTouch(UITouchPhaseBegan, centre);
    // While the finger is down the thumbnail dims to 0.6, and it returns to 1 when the touch ends.
    EXPECT_FLOAT_EQ(static_cast<float>(cell->imageView()->alpha()), 0.6f);
    window->sendTouch(UITouchPhaseEnded, centre);
    EXPECT_EQ(cell->imageView()->alpha(), 1.0);
    EXPECT_EQ(browser->currentIndex(), 4u);
    EXPECT_EQ(owner->selected, std::vector<NSUInteger>{4});
    EXPECT_TRUE(browser->gridController()) << "the grid stays";
    // Pages sit 340 points apart, so index 4 puts the paging view at x = 1360 even though the grid
    // still covers it.
    EXPECT_EQ(browser->pagingScrollView()->contentOffset().x, 4 * 340.0) << "the hidden pages follow";
}

// None of the sixty thumbnails finishes loading, so every cell on screen has a load in flight.
// Scrolling 1500 points down takes cell 0 off screen.
TEST_F(GridTest, LoadsAreCancelledForCellsThatLeaveAndWhenTheGridGoes) {
    auto thumbs = makePhotos(60);
    auto browser = showGrid(thumbs);
    auto cv = browser->gridController()->collectionView();
    const auto before = cells(*browser);
    ASSERT_TRUE(before.count(0));
    cv->setContentOffset(CGPointMake(0, 1500));
    cv->layoutIfNeeded();
    EXPECT_GE(thumbs[0]->cancels, 1) << "a cell that scrolled away stops its load";
    const auto after = cells(*browser);
    ASSERT_FALSE(after.empty());
    browser->gridController()->viewWillDisappear(false);
    // Every cell that was visible after the scroll must have had its load cancelled once the grid
    // disappeared.
    for (const auto& [index, cell] : after) EXPECT_GE(thumbs[index]->cancels, 1) << index;
}

// The portrait phone uses 106-point squares. After a rotation to landscape, the 480-wide landscape
// numbers apply: side 118, margin 1 and gutter 2, so cell 1 starts at 1 + 118 + 2 = 121.
TEST_F(GridTest, RotationReloadsWithTheOtherOrientationsNumbers) {
    auto browser = showGrid(makePhotos(12, true));
    auto cv = browser->gridController()->collectionView();
    EXPECT_EQ(cells(*browser)[0]->frame().size, CGSizeMake(106, 106));
    // 44 + 20 + 1 = 65 points.
    EXPECT_EQ(cv->contentInset().top, 44 + 20 + 1) << "below the navigation bar and the status bar, plus a gutter";
    ASSERT_TRUE(vb::rotateInterface(UIInterfaceOrientationLandscapeLeft));
    layOut(browser);
    EXPECT_EQ(cells(*browser)[0]->frame().size, CGSizeMake(118, 118));
    EXPECT_EQ(cells(*browser)[0]->frame().origin.x, 1) << "the landscape margin";
    EXPECT_EQ(cells(*browser)[1]->frame().origin.x, 1 + 118 + 2) << "the landscape gutter";
}

// Writes twelve JPEGs into a folder-backed photo library in a temporary directory, fetches their
// library thumbnails through ALAssetsLibrary and shows a browser on its grid over them. It then
// writes the screen to a PNG and checks the first cell's colour in a fresh render.
TEST_F(GridTest, PictureOfTheBrowserOnItsGridOverThePhotoLibrary) {
    vb::test::TempDir dir;
    auto& library = device::FolderPhotoLibrary::shared();
    // The library is shared, so it is reset and pointed at the temporary root before use, and
    // reset again at the end.
    library.reset();
    library.setRoot(dir.path() + "/PhotoLibrary");

    // Twelve photos of different colours in the library; the owner shows their library thumbnails.
    std::vector<std::shared_ptr<NSURL>> urls;
    for (int i = 0; i < 12; ++i) {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(160, 120), true, 1);
        auto ctx = UIGraphicsGetCurrentContext();
        // Red steps through 0, 0.5 and 1 with i % 3, green through thirds with i % 4, and blue
        // falls from 1 to 0 across i. Photo 0 is (0, 0, 1), pure blue, and photo 11 is (1, 1, 0).
        CGContextSetRGBFillColor(ctx, (i % 3) / 2.0, (i % 4) / 3.0, 1 - i / 11.0, 1);
        CGContextFillRect(ctx, CGRectMake(0, 0, 160, 120));
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        auto jpeg = UIImageJPEGRepresentation(image, 0.9);
        std::string error;
        // An empty id means the write failed, and error says why; otherwise the id goes into the
        // assets-library URL that is resolved below.
        const std::string id = library.writeAsset({jpeg->bytes(), jpeg->bytes() + jpeg->length()}, "JPG", nullptr, 0, &error);
        ASSERT_FALSE(id.empty()) << error;
        urls.push_back(NSURL::URLWithString("assets-library://asset/asset.JPG?id=" + id + "&ext=JPG"));
    }
    auto assets = ALAssetsLibrary::init();
    std::vector<std::shared_ptr<PBPhotoProtocol>> thumbs(urls.size());
    std::atomic<int> answered{0};
    // The found block and the failed block each count an answer, so the wait below ends once every
    // URL has been answered either way. An asset that is not found leaves its thumbnail null.
    for (size_t i = 0; i < urls.size(); ++i) {
        assets->assetForURL(
            urls[i],
            [&, i](std::shared_ptr<ALAsset> asset) {
                // i is captured by value, so each block fills its own slot.
                if (asset) thumbs[i] = PBPhoto::photoWithImage(UIImage::imageWithCGImage(asset->thumbnail()));
                ++answered;
            },
            [&](std::shared_ptr<NSError>) { ++answered; });
    }
    ASSERT_TRUE(runUntil([&] { return answered == static_cast<int>(urls.size()); }));

    // A local class cannot reach the enclosing locals, so the URLs and thumbnails are copied into
    // its fields. Full photos come from the library URLs, and thumbnails are the images fetched
    // above.
    class LibraryOwner : public NSObject, public PBPhotoBrowserDelegate {
    public:
        NSUInteger numberOfPhotosInPhotoBrowser(PBPhotoBrowser&) override { return urls.size(); }
        std::shared_ptr<PBPhotoProtocol> photoAtIndex(PBPhotoBrowser&, NSUInteger index) override { return PBPhoto::photoWithURL(urls[index]); }
        std::optional<std::shared_ptr<PBPhotoProtocol>> thumbPhotoAtIndex(PBPhotoBrowser&, NSUInteger index) override { return thumbs[index]; }
        std::vector<std::shared_ptr<NSURL>> urls;
        std::vector<std::shared_ptr<PBPhotoProtocol>> thumbs;
    };
    auto libraryOwner = std::make_shared<LibraryOwner>();
    libraryOwner->urls = urls;
    libraryOwner->thumbs = thumbs;

    // As the gallery has it: on the grid from the start, nothing but the grid button.
    auto browser = PBPhotoBrowser::initWithDelegate(libraryOwner);
    browser->setStartOnGrid(true);
    browser->setDisplayActionButton(false);
    browser->setZoomPhotosToFill(false);
    auto home = std::make_shared<UIViewController>();
    window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    nav = UINavigationController::initWithRootViewController(home);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // The browser is pushed without animation onto a navigation controller over a plain home
    // controller; the run, advance and layout steps that follow must leave all twelve cells
    // visible before the capture.
    nav->pushViewController(browser, false);
    runUntilIdle();
    advance(1);
    window->layoutIfNeeded();
    browser->gridController()->collectionView()->layoutIfNeeded();
    runUntilIdle();
    ASSERT_EQ(browser->gridController()->collectionView()->visibleCells().size(), 12u);
    EXPECT_EQ(browser->title(), "12 photos");

    const std::string path = vb::test::outputDir("browser") + "/grid.png";
    ASSERT_TRUE(vb::writeScreenPNG(path, 1));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A PNG larger than 1000 bytes holds more than a bare header.
    EXPECT_GT(st.st_size, 1000);

    // The first thumbnail's colour is on screen where its cell is.
    auto screen = vb::renderScreen(1);
    ASSERT_TRUE(screen);
    auto cell = cells(*browser)[0];
    const CGPoint at = cell->convertPointToView(CGPointMake(50, 50), nullptr);
    const auto* pixels = static_cast<const uint8_t*>(CGBitmapContextGetData(screen));
    // Cell 0's point (50, 50) is converted to screen coordinates, and its pixel is addressed as
    // row × bytes per row + column × 4. The checks read byte 2 as blue and byte 0 as red.
    const uint8_t* p = pixels + static_cast<size_t>(at.y) * CGBitmapContextGetBytesPerRow(screen) + static_cast<size_t>(at.x) * 4;
    EXPECT_GT(p[2], 200) << "the first photo is blue";
    EXPECT_LT(p[0], 40);
    library.reset();
}

// Sixty photos with the current one at 45, so showing the grid has to scroll. The expected offset
// puts the bottom of cell 45 exactly at the bottom of the visible area, the smallest scroll that
// reveals it.
TEST_F(GridTest, TheGridScrollsJustEnoughToShowTheCurrentPhotoAndComesBackWhereItWas) {
    owner = std::make_shared<GridOwner>();
    owner->photos = makePhotos(60, true);
    owner->thumbs = makePhotos(60, true);
    auto browser = showBrowser(owner);
    browser->setCurrentPhotoIndex(45);
    browser->showGrid(false);
    layOut(browser);
    auto cv = browser->gridController()->collectionView();
    auto current = cells(*browser)[45];
    ASSERT_TRUE(current) << "the current photo's cell is on screen";
    EXPECT_EQ(cv->contentOffset().y + cv->bounds().size.height, CGRectGetMaxY(current->frame())) << "the smallest scroll that shows it";

    // The grid is scrolled 200 points back up and that offset is remembered. Hiding the grid and
    // showing it again with photo 40, which is still visible at that offset, must restore the
    // offset instead of scrolling to the photo.
    cv->setContentOffset(CGPointMake(0, cv->contentOffset().y - 200));
    const CGPoint left = cv->contentOffset();
    browser->hideGrid();
    advance(1);
    browser->setCurrentPhotoIndex(40);  // still on screen at the kept offset
    browser->showGrid(false);
    layOut(browser);
    EXPECT_EQ(browser->gridController()->initialContentOffset(), left);
    EXPECT_EQ(browser->gridController()->collectionView()->contentOffset(), left) << "back where the grid was left";
}
