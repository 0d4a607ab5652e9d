/*
 * Exercises PhotoBrowserViewController, an album list beside an embedded photo browser, over the
 * shared folder-backed library. The fixture gives each test a fresh temporary directory and
 * library, forces the pad idiom, and restores the device afterwards. addPhotos fills the library,
 * and open() puts the gallery in a navigation controller inside a visible window. settle() waits
 * until neither the photo load nor the album listing is in progress, then drains the main loop,
 * and tests then read albums, photo counts and cell layout.
 */
#include <gtest/gtest.h>

#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/Sandbox.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>

#include <string>
#include <vector>

#include "app/PhotoBrowserViewController.h"
#include "browser/PBGridViewController.h"
#include "capture_fixtures.h"
#include "device/FolderPhotoLibrary.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

using device::FolderPhotoLibrary;

// Without pad the 21-character name is cut; with pad it is kept whole. Every cut keeps the leading
// characters, drops trailing spaces, and adds ... before the count; an empty name leaves a space
// and the count.
TEST(GalleryAlbumCell, LongNamesAreCutTrimmedAndCounted) {
    const struct {
        const char* name;
        NSInteger count;
        bool pad;
        const char* text;
    } cases[] = {
        {"Summer holidays at a seasides!", 4, true, "Summer holidays at a... (4)"},  // 30 characters; the cut ends in a space
        {"Corvantine Vindlebarr", 1, true, "Corvantine Vindlebarr (1)"},            // 21: whole
        {"Corvantine Vindlebarr", 1, false, "Corvantine... (1)"},
        {"Camera Rol", 12, false, "Camera Rol (12)"},                                // 10: whole on a phone
        {"\xC3\x86r\xC3\xB8sk\xC3\xB8" "bing havn og strand", 2, false, "\xC3\x86r\xC3\xB8sk\xC3\xB8" "bing... (2)"},  // characters, not bytes
        {"", 0, true, " (0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(PhotoBrowserViewController::albumCellText(c.name, c.count, c.pad), c.text) << c.name;
}

class GalleryTest : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        // The temporary directory is made fresh in each SetUp and held by pointer, so a test that
        // calls TearDown and SetUp itself gets a clean library each time.
        dir = std::make_unique<vb::test::TempDir>();
        vb::Sandbox::setRoot(dir->path());
        lib().reset();
        lib().setRoot(dir->file("PhotoLibrary"));
        UIDevice::currentDevice()->reset();
        UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    }
    void TearDown() override {
        runUntilIdle();
        lib().reset();
        UIDevice::currentDevice()->reset();
    }
    static FolderPhotoLibrary& lib() { return FolderPhotoLibrary::shared(); }

    // count photos in the saved photos, each also in the album when one is named.
    void addPhotos(int count, const std::string& album = "") {
        std::string albumId;
        if (!album.empty()) {
            for (const auto& a : lib().albums())
                if (a.name == album) albumId = a.id;
            // The last album of that name is used, or a new one is made; addAlbum's error is not
            // collected.
            if (albumId.empty()) albumId = lib().addAlbum(album, nullptr)->id;
        }
        // One JPEG at quality 0.9 is made once and written count times, each write a new asset.
        auto jpeg = UIImageJPEGRepresentation(capture_fixtures::shownPhoto(), 0.9);
        const std::vector<uint8_t> bytes(jpeg->bytes(), jpeg->bytes() + jpeg->length());
        for (int i = 0; i < count; ++i) {
            std::string error;
            const std::string id = lib().writeAsset(bytes, "JPG", nullptr, 0, &error);
            ASSERT_FALSE(id.empty()) << error;
            // Every photo lands in the saved photos; only those given an album are also added to
            // it.
            if (!albumId.empty()) lib().addAssetToAlbum(id, albumId);
        }
    }
    void open() {
        gallery = PhotoBrowserViewController::init();
        nav = UINavigationController::initWithRootViewController(gallery);
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Waits for both the photo load and the album listing that showing the window starts.
        settle();
    }
    void settle() {
        ASSERT_TRUE(runUntil([&] { return !gallery->isLoadingPhotos() && !gallery->isListingAlbums(); }));
        runUntilIdle();
    }
    std::vector<std::string> albumNames() const {
        std::vector<std::string> names;
        for (const auto& g : gallery->albums()) names.push_back(g->valueForProperty(ALAssetsGroupPropertyName).stringValue());
        return names;
    }
    // Counts photos through the browser's data source method.
    NSUInteger shown() { return gallery->numberOfPhotosInPhotoBrowser(*gallery->browser()); }

    std::unique_ptr<vb::test::TempDir> dir;
    std::shared_ptr<PhotoBrowserViewController> gallery;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UIWindow> window;
};

TEST_F(GalleryTest, ListsTheNonEmptyAlbumsCameraRollFirstAndShowsTheSavedPhotosOnTheGrid) {
    addPhotos(2, "zebra crossings");
    addPhotos(1, "Apple trees");
    // An album with no photos must not be listed.
    ASSERT_TRUE(lib().addAlbum("mango", nullptr));  // empty: not listed
    // A photo in no album; the saved photos then hold all four.
    addPhotos(1);
    open();
    EXPECT_EQ(gallery->title(), "Photo Gallery");
    EXPECT_FALSE(nav->isNavigationBarHidden());
    // Camera Roll comes first, then the rest ignoring case, so Apple trees precedes zebra
    // crossings.
    EXPECT_EQ(albumNames(), (std::vector<std::string>{"Camera Roll", "Apple trees", "zebra crossings"}));
    auto table = gallery->albumListView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    auto cell = gallery->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(2, 0));
    EXPECT_EQ(cell->textLabel()->text(), "zebra crossings (2)");
    // Each cell carries its row as the tag.
    EXPECT_EQ(cell->tag(), 2);
    EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryDisclosureIndicator);

    // The embedded browser, on its grid, with the saved photos.
    auto browser = gallery->browser();
    EXPECT_EQ(browser->parentViewController(), gallery);
    EXPECT_EQ(browser->view()->superview(), gallery->view());
    EXPECT_EQ(browser->view()->frame(), CGRectMake(260, 0, 340, 600));
    EXPECT_TRUE(browser->enableGrid());
    EXPECT_TRUE(browser->startOnGrid());
    EXPECT_FALSE(browser->displayActionButton());
    EXPECT_FALSE(browser->showBackButton());
    // The load started by open() shows the saved photos, all four.
    EXPECT_EQ(gallery->numberOfPhotosInAlbum(), 4u);
    ASSERT_EQ(shown(), 4u);
    EXPECT_NE(gallery->photoAtIndex(*browser, 3), nullptr);
    // Index 4 is one past the last photo, so neither a photo nor a thumbnail comes back.
    EXPECT_EQ(gallery->photoAtIndex(*browser, 4), nullptr);
    EXPECT_EQ(gallery->thumbPhotoAtIndex(*browser, 4).value(), nullptr);
    EXPECT_NE(gallery->thumbPhotoAtIndex(*browser, 0).value(), nullptr);

    // A tap on an album's cell loads it.
    std::dynamic_pointer_cast<UITapGestureRecognizer>(cell->gestureRecognizers().front())->simulateTap();
    settle();
    EXPECT_EQ(shown(), 2u);
    gallery->LoadAlbumWithIndex(1);
    settle();
    EXPECT_EQ(shown(), 1u);
    // Out-of-range row: nothing loads, so no settle is needed and the count stays.
    gallery->LoadAlbumWithIndex(7);  // no such row
    EXPECT_EQ(shown(), 1u);
}

TEST_F(GalleryTest, LoadsEndWhateverTheLibraryAnswers) {
    // One failing lookup drops one of three photos yet still lists one album; refused access lists
    // nothing. Each case also needs loading to end, since open() waits for it.
    const struct {
        const char* name;
        int photos;
        device::LibraryFaults faults;
        size_t shown;
        size_t albums;
    } cases[] = {
        {"an empty library", 0, {}, 0, 0},
        {"a lookup that fails", 3, {.failLookups = 1}, 2, 1},
        {"refused access", 3, {.accessRefused = true}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addPhotos(c.photos);
        lib().setFaults(c.faults);
        open();
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(gallery->albums().size(), c.albums);
        EXPECT_EQ(gallery->photoAtIndex(*gallery->browser(), 0) == nullptr, c.shown == 0);
        // Manual teardown and setup give each case its own library; the window is dropped in
        // between so the earlier gallery is not kept.
        TearDown();
        window.reset();
        SetUp();
    }
}

// The grid is laid out before the library's photos arrive; when they do, its first row still starts below
// the navigation bar, not behind it.
TEST_F(GalleryTest, TheGridsFirstRowSitsBelowTheNavigationBar) {
    addPhotos(4);
    gallery = PhotoBrowserViewController::init();
    nav = UINavigationController::initWithRootViewController(gallery);
    window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Lays the grid out while the photos are still loading, so it starts empty.
    window->layoutIfNeeded();
    auto grid = gallery->browser()->gridController();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->collectionView()->visibleCells().size(), 0u) << "laid out before the photos came";
    settle();
    window->layoutIfNeeded();
    const auto cells = grid->collectionView()->visibleCells();
    ASSERT_EQ(cells.size(), 4u);
    // The bar and the cells are converted to window coordinates so the cell tops and the bar's
    // bottom compare directly.
    const CGRect bar = nav->navigationBar()->convertRectToView(nav->navigationBar()->bounds(), nullptr);
    for (const auto& cell : cells) {
        const CGRect frame = cell->convertRectToView(cell->bounds(), nullptr);
        EXPECT_GE(frame.origin.y, CGRectGetMaxY(bar)) << "a thumbnail behind the bar";
    }
}

TEST_F(GalleryTest, ALoadReplacedByANewerOneIsDropped) {
    addPhotos(3, "Birds");
    addPhotos(1, "Cats");
    open();
    ASSERT_EQ(albumNames(), (std::vector<std::string>{"Camera Roll", "Birds", "Cats"}));
    // Two loads in a row, Birds with three photos and then Cats with one; only the second may
    // show.
    gallery->LoadAlbumWithIndex(1);
    gallery->LoadAlbumWithIndex(2);
    settle();
    EXPECT_EQ(shown(), 1u);
    // Drains all remaining work, so a late Birds result would show here if it were applied.
    runUntilIdle();
    EXPECT_EQ(shown(), 1u);
}

}  // namespace
