// The pad's gallery ("Photo Gallery"): the library's albums listed on the left, and the photo browser embedded
// on the right on its thumbnail grid, first with the saved photos, then with whichever album is tapped.
//
//   auto gallery = PhotoBrowserViewController::init();         // nib "PhotoBrowserViewController": the album list
//   nav->pushViewController(gallery, true);                    // viewDidLoad lists the albums, loads the saved photos
//   gallery->LoadAlbumWithIndex(2);                            // what a tap on row 2 does
//
// Loads never hold the main thread: the library is enumerated on the default global queue, its answers come
// on its own thread, and once every asset of the load has answered (a failed lookup answers too, a refused
// library ends the load empty) the photo lists are built and the browser reloaded on main. A load that a newer
// one replaced is dropped. The album list is changed and reloaded on main only.
#pragma once

#include <AssetsLibrary/AssetsLibrary.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UITapGestureRecognizer.h>
#include <UIKit/UITableView.h>
#include <UIKit/UIViewController.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ImageDocument.h"
#include "browser/PBPhoto.h"
#include "browser/PBPhotoBrowser.h"

class PhotoBrowserViewController : public UIViewController, public PBPhotoBrowserDelegate, public UITableViewDataSource {
public:
    static Class objcClass();  // "PhotoBrowserViewController"
    // initWithNibName:bundle: with the screen's own nib.
    static std::shared_ptr<PhotoBrowserViewController> init();
    PhotoBrowserViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Lists the albums and embeds the browser on the saved photos.
    void InitGallery();
    // Loads album `row` of the list into the browser; a row out of range does nothing.
    void LoadAlbumWithIndex(NSInteger row);
    // A tap on an album's cell (its tag is the row).
    void albumSelected(UIGestureRecognizer& recognizer);

    // The text of an album's cell: a name longer than 21 characters on pads (10 elsewhere) cut to that many,
    // trimmed and followed by "...", then the number of photos in brackets.
    static std::string albumCellText(const std::string& name, NSInteger count, bool pad);

    // ---- The album table.
    std::optional<NSInteger> numberOfSectionsInTableView(UITableView&) override { return 1; }
    NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    // ---- The browser's questions: the shown album's photos and thumbnails; null at or past the count.
    NSUInteger numberOfPhotosInPhotoBrowser(PBPhotoBrowser& browser) override;
    std::shared_ptr<PBPhotoProtocol> photoAtIndex(PBPhotoBrowser& browser, NSUInteger index) override;
    std::optional<std::shared_ptr<PBPhotoProtocol>> thumbPhotoAtIndex(PBPhotoBrowser& browser, NSUInteger index) override;

    // Opens the editor on one photo of the gallery (the browser is detached first).
    void adjustPhoto(const std::shared_ptr<UIImage>& image, const std::shared_ptr<PBPhoto>& photo);

    // ---- State.
    const std::vector<std::shared_ptr<PBPhoto>>& photos() const { return photos_; }
    const std::vector<std::shared_ptr<PBPhoto>>& thumbs() const { return thumbs_; }
    const std::vector<std::shared_ptr<ALAssetsGroup>>& albums() const { return albums_; }
    std::shared_ptr<ALAssetsLibrary> photoLibrary() const { return photoLibrary_; }
    std::shared_ptr<UITableView> albumListView() const { return albumListView_; }
    void setAlbumListView(const std::shared_ptr<UITableView>& table) { albumListView_ = table; }
    std::shared_ptr<ImageDocument> imageDocument() const { return imageDocument_; }
    const std::shared_ptr<PBPhotoBrowser>& browser() const { return browser_; }
    uint32_t numberOfPhotosInAlbum() const { return numberOfPhotosInAlbum_; }
    // True from the start of a photo load until its lists are set (on main).
    bool isLoadingPhotos() const { return loading_ != nullptr; }
    // True until the album enumeration has ended (or was refused).
    bool isListingAlbums() const { return listingAlbums_; }

private:
    struct Load;
    // A new load replacing any running one; the lists are emptied until it completes.
    std::shared_ptr<Load> startLoad();
    // Looks up each asset of the group again by its URL, appending what the lookups find.
    static void loadAssetsOfGroup(const std::shared_ptr<Load>& load, const ALAssetsGroup& group);
    // Called from any thread after each answer: once the enumeration has ended and every lookup answered, the
    // lists are built on main.
    static void finishIfComplete(const std::shared_ptr<Load>& load);
    void loadCompleted(const std::shared_ptr<Load>& load);
    // A non-empty group of the album enumeration (null for an empty one), or its end; on main.
    void albumListed(const std::shared_ptr<ALAssetsGroup>& group, bool ended);

    std::vector<std::shared_ptr<PBPhoto>> photos_, thumbs_;
    std::vector<std::shared_ptr<ALAssetsGroup>> albums_;
    std::shared_ptr<ALAssetsLibrary> photoLibrary_, albumsLibrary_;
    std::shared_ptr<UITableView> albumListView_;
    std::shared_ptr<ImageDocument> imageDocument_;
    std::shared_ptr<PBPhotoBrowser> browser_;
    std::shared_ptr<Load> loading_;
    bool listingAlbums_ = false;
    std::atomic<uint32_t> numberOfPhotosInAlbum_{0};
};
