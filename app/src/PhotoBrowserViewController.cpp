/*
 * Shows a photo library screen: a table of albums down the left and an embedded grid photo browser
 * beside it, which first shows the saved photos and switches to an album when its row is tapped.
 * Album listing and photo loading both run through the assets library off the main thread. Their
 * results are handed back to the main queue, where albums_, photos_ and thumbs_ are changed. Each
 * photo load is a Load object shared by its callbacks, and only the one held in loading_ may
 * publish its photos, so a newer load or a photo edit supersedes an older one. Choosing a photo to
 * adjust detaches the browser and pushes an editor on a new image document.
 */
#include "app/PhotoBrowserViewController.h"

#include <CoreGraphics/CGImage.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UINib.h>
#include <UIKit/UIScreen.h>
#include <dispatch/dispatch.h>

#include <algorithm>

#include "app/CustomPhotoAlbum.h"
#include "app/ScreenOpening.h"

namespace {

constexpr const char* kNibName = "PhotoBrowserViewController";

// Width of the album list column. The browser frames set in InitGallery begin at these same x
// offsets.
CGFloat albumListWidth() { return app::interfaceIdiom() == UIUserInterfaceIdiomPad ? 260 : 150; }

// The screen's layout: the album list down the left side under the navigation bar; the browser takes the rest
// when it is embedded.
std::vector<std::shared_ptr<NSObject>> buildNib(const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
    // Null when the owner is not this controller; the table is then built but neither recorded nor
    // given a data source.
    auto gallery = std::dynamic_pointer_cast<PhotoBrowserViewController>(owner);
    const CGRect bounds = UIScreen::mainScreen()->bounds();
    auto view = UIView::initWithFrame(bounds);
    view->setBackgroundColor(UIColor::whiteColor());
    // The table starts below the navigation bar and spans the remaining height. The
    // flexible-height mask keeps it that tall when the view resizes.
    auto table = UITableView::initWithFrame(CGRectMake(0, UINavigationController::kNavigationBarHeight, albumListWidth(),
                                                        bounds.size.height - UINavigationController::kNavigationBarHeight));
    table->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    view->addSubview(table);
    if (gallery) {
        gallery->setAlbumListView(table);
        table->setDataSource(gallery);
    }
    return {view};
}

// UTF-8 characters, not bytes, so a name is never cut inside one.
size_t characterCount(const std::string& s) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per
    // character; "é" encoded in two bytes counts as 1.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
std::string firstCharacters(const std::string& s, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Stops at the lead byte of character n+1 and keeps everything before it; for example, n =
        // 2 on "abc" returns "ab". A string of n characters or fewer comes back whole.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n) return s.substr(0, i);
    }
    return s;
}
std::string trimmed(const std::string& s) {
    const char* space = " \t\n\r\f\v";
    const size_t first = s.find_first_not_of(space);
    // An empty or all-whitespace string yields an empty string instead of reaching substr with
    // npos arithmetic.
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace

// One loading of photos into the browser. Its counters are touched from the library's thread; the assets
// only under assetsLock.
struct PhotoBrowserViewController::Load {
    // Weak so a load still running in the library does not keep the controller alive; the result
    // of a load whose controller is gone is dropped.
    std::weak_ptr<PhotoBrowserViewController> owner;
    // The library this load enumerates and looks assets up in, held here so it lives as long as
    // the load's callbacks.
    std::shared_ptr<ALAssetsLibrary> library;
    std::string album;  // empty: the saved photos
    std::mutex assetsLock;
    std::vector<std::shared_ptr<ALAsset>> assets;
    std::atomic<uint32_t> requested{0};     // lookups asked for
    std::atomic<uint32_t> answered{0};      // lookups answered, found or not
    std::atomic<uint32_t> photosLoaded{0};  // lookups that found their asset
    std::atomic<int32_t> groupsCount{0};
    // Set once group enumeration has reported its end or failed. Completion also needs answered to
    // reach requested.
    std::atomic<bool> enumerationEnded{false};
    // Keeps the load from being published twice when the last answer and the end of enumeration
    // race each other.
    std::atomic<bool> finished{false};
};

// Registers the class with the Objective-C runtime once, on the first call, as a subclass of
// UIViewController.
Class PhotoBrowserViewController::objcClass() {
    static Class cls = objc_registerNativeClass<PhotoBrowserViewController>(
        "PhotoBrowserViewController", UIViewController::objcClass());
    return cls;
}

PhotoBrowserViewController::PhotoBrowserViewController() : UIViewController(kNibName) {
    // Registers buildNib once per process, the first time any instance is constructed, under the
    // nib name passed to the base constructor.
    static const bool registered = [] {
        UINib::registerNib(kNibName, buildNib);
        return true;
    }();
    (void)registered;
}

std::shared_ptr<PhotoBrowserViewController> PhotoBrowserViewController::init() {
    // Makes sure the runtime class exists before the first instance is made.
    objcClass();
    return std::make_shared<PhotoBrowserViewController>();
}

void PhotoBrowserViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle("Photo Gallery");
    // InitGallery adds the browser as a subview, so it needs the loaded view. viewWillAppear
    // repeats the unhide so the bar shows on every return to this screen, not only on first load.
    InitGallery();
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void PhotoBrowserViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

std::string PhotoBrowserViewController::albumCellText(const std::string& name, NSInteger count, bool pad) {
    // Shows at most 21 characters of the name on iPad and 10 elsewhere. For "My Photos Album" with
    // 42 assets on a phone, the first 10 characters are "My Photos "; trimming drops the space,
    // giving "My Photos... (42)". A name of 10 characters or fewer is shown whole.
    const size_t limit = pad ? 21 : 10;
    std::string shown = name;
    if (characterCount(name) > limit) shown = NSString::stringWithFormat("%@...", trimmed(firstCharacters(name, limit)));
    return NSString::stringWithFormat("%@ (%ld)", shown, static_cast<long>(count));
}

void PhotoBrowserViewController::InitGallery() {
    // Starts two independent library enumerations: one fills the album list, the other loads the
    // saved photos into the browser.
    albums_.clear();
    listingAlbums_ = true;
    albumsLibrary_ = ALAssetsLibrary::init();
    std::weak_ptr<PhotoBrowserViewController> weak = self<PhotoBrowserViewController>();
    // Each answer is taken to main, where the list and its table live.
    auto listed = [weak](std::shared_ptr<ALAssetsGroup> group, bool ended) {
        dispatch_async(dispatch_get_main_queue(), [weak, group, ended] {
            if (auto me = weak.lock()) me->albumListed(group, ended);
        });
    };
    albumsLibrary_->enumerateGroupsWithTypes(
        ALAssetsGroupAll,
        [listed](std::shared_ptr<ALAssetsGroup> group, bool*) {
            // Empty albums are passed on as null so albumListed skips them. The enumeration
            // signals its end with a null group, which becomes ended = true. A failure also ends
            // the listing and keeps whatever albums already arrived.
            listed(group && group->numberOfAssets() > 0 ? group : nullptr, !group);
        },
        [listed](std::shared_ptr<NSError>) { listed(nullptr, true); });

    // startLoad runs here on the main thread first, so photos_ is cleared and loading_ is set
    // before any callback can complete the load.
    auto load = startLoad();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [load] {
        load->library->enumerateGroupsWithTypes(
            ALAssetsGroupSavedPhotos,
            [load](std::shared_ptr<ALAssetsGroup> group, bool*) {
                if (!group) {
                    load->enumerationEnded = true;
                    finishIfComplete(load);
                    return;
                }
                NSLog("Group name is %@\n", group->valueForProperty(ALAssetsGroupPropertyName).stringValue());
                ++load->groupsCount;
                // Records the asset count of the saved-photos group as reported, before its assets
                // are looked up.
                if (auto me = load->owner.lock()) me->numberOfPhotosInAlbum_ = static_cast<uint32_t>(group->numberOfAssets());
                loadAssetsOfGroup(load, *group);
            },
            [load](std::shared_ptr<NSError>) {
                // A refused library never enumerates: the load ends with nothing.
                load->enumerationEnded = true;
                finishIfComplete(load);
            });
    });

    // This controller is the browser's delegate and serves it photos_ and thumbs_. The browser
    // opens on its grid with no action, navigation, selection or back buttons.
    browser_ = PBPhotoBrowser::initWithDelegate(self<PhotoBrowserViewController>());
    browser_->setEnableGrid(true);
    browser_->setStartOnGrid(true);
    browser_->setZoomPhotosToFill(false);
    browser_->setDisplayActionButton(false);
    browser_->setDisplayNavArrows(false);
    browser_->setDisplaySelectionButtons(false);
    browser_->setAlwaysShowControls(false);
    browser_->setShowBackButton(false);
    addChildViewController(browser_);
    const NSInteger idiom = app::interfaceIdiom();
    // The x offsets match albumListWidth, so the browser sits right of the album list. For other
    // idioms the browser keeps its own frame.
    if (idiom == UIUserInterfaceIdiomPad) browser_->view()->setFrame(CGRectMake(260, 0, 340, 600));
    else if (idiom == UIUserInterfaceIdiomPhone) browser_->view()->setFrame(CGRectMake(150, 0, 450, 600));
    view()->addSubview(browser_->view());
    // Completes the child view controller containment begun by addChildViewController.
    browser_->didMoveToParentViewController(self<PhotoBrowserViewController>());
}

void PhotoBrowserViewController::albumListed(const std::shared_ptr<ALAssetsGroup>& group, bool ended) {
    // A null group only carries the end signal.
    if (group) albums_.push_back(group);
    if (ended) listingAlbums_ = false;
    // The whole list is re-sorted on each arrival, so the table stays in case-insensitive name
    // order. The stable sort keeps albums with equal names in arrival order.
    std::stable_sort(albums_.begin(), albums_.end(),
                     [](const auto& a, const auto& b) { return compareInsensitive(*a, *b) == NSOrderedAscending; });
    // Null until buildNib has set it, that is, before the view loads.
    if (albumListView_) albumListView_->reloadData();
}

std::shared_ptr<PhotoBrowserViewController::Load> PhotoBrowserViewController::startLoad() {
    // Clears what the browser shows and makes a fresh library for this load. Setting loading_
    // turns every earlier load's completion into a no-op in loadCompleted.
    photos_.clear();
    thumbs_.clear();
    photoLibrary_ = ALAssetsLibrary::init();
    auto load = std::make_shared<Load>();
    load->owner = self<PhotoBrowserViewController>();
    load->library = photoLibrary_;
    loading_ = load;
    return load;
}

void PhotoBrowserViewController::loadAssetsOfGroup(const std::shared_ptr<Load>& load, const ALAssetsGroup& group) {
    // Each asset found is looked up again by its URL. requested is raised before the lookup
    // starts, so answered never overtakes it.
    group.enumerateAssetsUsingBlock([&load](std::shared_ptr<ALAsset> asset, NSUInteger, bool*) {
        // The enumeration's closing call passes a null asset.
        if (!asset) return;
        ++load->requested;
        auto answered = [load] {
            ++load->answered;
            finishIfComplete(load);
        };
        load->library->assetForURL(
            asset->defaultRepresentation()->url(),
            [load, answered](std::shared_ptr<ALAsset> found) {
                // Answers arrive on the library's threads, hence the lock. The browser's order is
                // the order in which answers came.
                if (found) {
                    std::lock_guard lock(load->assetsLock);
                    load->assets.push_back(found);
                    ++load->photosLoaded;
                } else {
                    NSLog("operation was not successfull!");
                }
                // A missing asset still counts as answered, so the load can finish.
                answered();
            },
            [answered](std::shared_ptr<NSError>) {
                NSLog("operation was not successfull!");
                answered();
            });
    });
}

void PhotoBrowserViewController::finishIfComplete(const std::shared_ptr<Load>& load) {
    // Both conditions are needed: enumeration has ended and every lookup started has answered. A
    // load that found no assets finishes as soon as enumeration ends.
    if (!load->enumerationEnded || load->answered != load->requested) return;
    // exchange lets only the first caller that sees completion dispatch loadCompleted.
    if (load->finished.exchange(true)) return;
    dispatch_async(dispatch_get_main_queue(), [load] {
        // Handed to main because photos_, thumbs_ and the browser are used there.
        if (auto me = load->owner.lock()) me->loadCompleted(load);
    });
}

void PhotoBrowserViewController::loadCompleted(const std::shared_ptr<Load>& load) {
    if (loading_ != load) return;  // replaced by a newer load
    loading_ = nullptr;
    // Built into locals and swapped in together, so photos_ and thumbs_ always have equal lengths.
    // Entry i of each belongs to the same asset.
    std::vector<std::shared_ptr<PBPhoto>> photos, thumbs;
    {
        std::lock_guard lock(load->assetsLock);
        for (const auto& asset : load->assets) {
            const auto url = asset->defaultRepresentation()->url();
            photos.push_back(PBPhoto::photoWithURL(url));
            const CGImageRef thumbnail = asset->thumbnail();
            // Falls back to the full photo's URL when the asset has no thumbnail, which keeps the
            // two lists aligned.
            thumbs.push_back(thumbnail ? PBPhoto::photoWithImage(UIImage::imageWithCGImage(thumbnail)) : PBPhoto::photoWithURL(url));
        }
    }
    photos_ = std::move(photos);
    thumbs_ = std::move(thumbs);
    if (browser_) browser_->reloadData();
}

void PhotoBrowserViewController::LoadAlbumWithIndex(NSInteger row) {
    // Rows outside the current album list are ignored.
    if (row < 0 || static_cast<size_t>(row) >= albums_.size()) return;
    // The name is read on the main thread, where albums_ lives, and the load matches groups by it.
    const std::string name = albums_[row]->valueForProperty(ALAssetsGroupPropertyName).stringValue();
    auto load = startLoad();
    load->album = name;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [load] {
        load->library->enumerateGroupsWithTypes(
            ALAssetsGroupAll,
            [load](std::shared_ptr<ALAssetsGroup> group, bool*) {
                if (!group) {
                    load->enumerationEnded = true;
                    finishIfComplete(load);
                    return;
                }
                ++load->groupsCount;
                // Every group whose name equals the chosen one contributes its assets to this
                // load.
                if (group->valueForProperty(ALAssetsGroupPropertyName).stringValue() == load->album) loadAssetsOfGroup(load, *group);
            },
            [load](std::shared_ptr<NSError>) {
                load->enumerationEnded = true;
                finishIfComplete(load);
            });
    });
}

void PhotoBrowserViewController::albumSelected(UIGestureRecognizer& recognizer) {
    // The tapped cell's tag holds its row, set in cellForRowAtIndexPath.
    if (auto cell = recognizer.view()) LoadAlbumWithIndex(cell->tag());
}

NSInteger PhotoBrowserViewController::numberOfRowsInSection(UITableView&, NSInteger) {
    return static_cast<NSInteger>(albums_.size());
}

std::shared_ptr<UITableViewCell> PhotoBrowserViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    const NSInteger row = indexPath.row();
    // A new cell is made for every row rather than dequeued, each with its own tap recognizer.
    auto cell = UITableViewCell::initWithStyle(UITableViewCellStyleSubtitle, "TableCell");
    // Rows outside the list get a blank cell.
    if (row < 0 || static_cast<size_t>(row) >= albums_.size()) return cell;
    const auto& group = albums_[row];
    cell->textLabel()->setText(albumCellText(group->valueForProperty(ALAssetsGroupPropertyName).stringValue(),
                                             group->numberOfAssets(), app::interfaceIdiom() == UIUserInterfaceIdiomPad));
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    cell->setTag(row);
    // The handler holds the controller weakly, so cells kept by the table do not keep it alive.
    std::weak_ptr<PhotoBrowserViewController> weak = self<PhotoBrowserViewController>();
    auto tap = UITapGestureRecognizer::initWithTarget(this, [weak](UIGestureRecognizer& recognizer) {
        if (auto me = weak.lock()) me->albumSelected(recognizer);
    });
    tap->setNumberOfTapsRequired(1);
    tap->setNumberOfTouchesRequired(1);
    cell->addGestureRecognizer(tap);
    cell->setUserInteractionEnabled(true);
    return cell;
}

NSUInteger PhotoBrowserViewController::numberOfPhotosInPhotoBrowser(PBPhotoBrowser&) { return photos_.size(); }

std::shared_ptr<PBPhotoProtocol> PhotoBrowserViewController::photoAtIndex(PBPhotoBrowser&, NSUInteger index) {
    // Out-of-range indexes give null.
    return index < photos_.size() ? photos_[index] : nullptr;
}

std::optional<std::shared_ptr<PBPhotoProtocol>> PhotoBrowserViewController::thumbPhotoAtIndex(PBPhotoBrowser&, NSUInteger index) {
    return index < thumbs_.size() ? thumbs_[index] : nullptr;
}

void PhotoBrowserViewController::adjustPhoto(const std::shared_ptr<UIImage>& image, const std::shared_ptr<PBPhoto>& photo) {
    // Without an image there is nothing to edit, and the screen is left as it is.
    if (!image) return;
    const CGImageRef pixels = image->CGImage();
    // Copies the image's pixel bytes, or gives null when the image has no CGImage.
    auto bytes = pixels ? CGDataProviderCopyData(CGImageGetDataProvider(pixels)) : nullptr;
    const auto url = app::newDocumentURL(NSDocumentationDirectory);
    // Clearing loading_ makes any load still running finish into nothing, since loadCompleted only
    // publishes the load held there.
    photos_.clear();
    thumbs_.clear();
    photoLibrary_ = nullptr;
    loading_ = nullptr;

    imageDocument_ = ImageDocument::initWithFileURL(url);
    imageDocument_->setImage(image);
    imageDocument_->setImageData(bytes);
    imageDocument_->setWidth(static_cast<int32_t>(image->size().width));
    imageDocument_->setHeight(static_cast<int32_t>(image->size().height));
    imageDocument_->setTakenWithCamera(false);
    // Keeps the source photo's URL when a photo was given; otherwise the document has none.
    imageDocument_->setImageURL(photo ? photo->photoURL() : nullptr);

    // Detaches the browser with the child-removal sequence: notify it, remove its view, then
    // remove the controller.
    if (browser_) {
        browser_->willMoveToParentViewController(nullptr);
        browser_->view()->removeFromSuperview();
        browser_->removeFromParentViewController();
    }
    auto editor = app::editorForDocument(imageDocument_);
    // Nothing is pushed unless there is both an editor for the document and a navigation
    // controller holding this screen.
    if (auto nav = navigationController(); editor && nav) nav->pushViewController(editor, true);
}
