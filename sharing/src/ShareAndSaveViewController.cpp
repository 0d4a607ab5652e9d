/*
 * Runs the share-and-save screen: a grid of four share icons plus headers for saving the photo and
 * opening it in another app. Each action is handed to a weakly held delegate after the screen pops
 * itself. The code-built nib gives a portrait view with one three-section table, and a landscape
 * view with a one-section share table beside a two-section save table. sectionKey maps all three
 * tables onto one numbering, so the data-source methods serve them all. On a phone, orientation
 * notifications swap the controller's view between the two layouts, and Save opens a size list
 * that answers through selectedWidth.
 */
#include "sharing/ShareAndSaveViewController.h"

#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UINib.h>
#include <UIKit/UIScreen.h>

#include <cmath>

#include "sharing/SharingSupport.h"
#include "sharing/DarkListStyle.h"

namespace sharing {

// Lays out two columns of 63-point icons, with a gap g equal to a third of the leftover width and
// rows at y 24 and 156. Each caption is 20 points high, starts 10 below its icon and reaches 12
// past it on each side. For example, a 320-point cell gives g = trunc(194 / 3) = 64, so left = 81,
// right = 208, and the first caption is (69, 97, 87, 20). The tags 0 to 3 are the values
// sharePhotoClicked switches on.
std::vector<ShareIcon> shareIconGrid(CGFloat cellWidth) {
    constexpr CGFloat s = 63;
    const CGFloat g = std::trunc((cellWidth - 2 * s) / 3);
    const CGFloat left = g + 17, right = s + 2 * g + 17;
    std::vector<ShareIcon> icons{
        {0, "facebook_icon.png", "Facebook", CGRectMake(left, 24, s, s), {}},
        {1, "instagram_icon.png", "Instagram", CGRectMake(right, 24, s, s), {}},
        {2, "flickr_icon.png", "Flickr", CGRectMake(left, 156, s, s), {}},
        {3, "twitter_icon.png", "Twitter", CGRectMake(right, 156, s, s), {}},
    };
    for (auto& icon : icons) {
        const CGRect f = icon.frame;
        icon.captionFrame = CGRectMake(f.origin.x - 12, f.origin.y + f.size.height + 10, f.size.width + 24, 20);
    }
    return icons;
}

}  // namespace sharing

namespace {

bool isLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight;
}
bool isPortrait(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationPortrait || o == UIInterfaceOrientationPortraitUpsideDown;
}

// The grid is the cell's whole width: the container stays where it was put rather than against the
// right edge where a cell keeps its accessory.
class IconGridCell : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
    // Runs after the base layout, so the grid's position overrides where the base placed the
    // accessory; the grid keeps its size.
    void layoutSubviews() override {
        UITableViewCell::layoutSubviews();
        if (auto grid = accessoryView()) grid->setFrame(CGRectMake(0, 0, grid->frame().size.width, grid->frame().size.height));
    }
};

// Portrait: one table filling the main view. Landscape (not the main view): the share table, as wide as
// the icon grid, on the left and the save table beside it.
std::vector<std::shared_ptr<NSObject>> buildShareAndSaveNib(const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
    // Width and height are sorted, so both layouts come out the same whichever way the screen
    // reports its bounds.
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const CGFloat shortSide = std::min(screen.size.width, screen.size.height);
    const CGFloat longSide = std::max(screen.size.width, screen.size.height);
    const auto flexible = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;

    // Under the status and navigation bars in portrait; in landscape the grid needs every point of the
    // height, so only the save table (two headers) keeps clear of the bar.
    constexpr CGFloat kBars = 64, kBar = 44;
    auto portrait = UIView::initWithFrame(CGRectMake(0, 0, shortSide, longSide));
    auto table = UITableView::initWithFrame(CGRectMake(0, kBars, shortSide, longSide - kBars));
    table->setAutoresizingMask(flexible);
    portrait->addSubview(table);

    auto landscape = UIView::initWithFrame(CGRectMake(0, 0, longSide, shortSide));
    // For example, a 568-point long side gives 324, which is capped to 320; a 480-point one gives
    // 280.
    const CGFloat shareWidth = std::min<CGFloat>(320, longSide / 2 + 40);
    auto share = UITableView::initWithFrame(CGRectMake(0, 0, shareWidth, shortSide));
    // The save table takes the rest of the width, starting at the share table's right edge.
    auto save = UITableView::initWithFrame(CGRectMake(shareWidth, kBar, longSide - shareWidth, shortSide - kBar));
    // The flexible margins keep the share table at the left and the save table at the right when
    // the view is resized.
    share->setAutoresizingMask(flexible | UIViewAutoresizingFlexibleRightMargin);
    save->setAutoresizingMask(flexible | UIViewAutoresizingFlexibleLeftMargin);
    landscape->addSubview(share);
    landscape->addSubview(save);
    for (const auto& v : {portrait, landscape}) v->setBackgroundColor(sharing::darkListBackgroundColor());

    // Only a ShareAndSaveViewController owner is wired; the portrait table becomes the main table,
    // and the landscape view is kept for later swapping.
    if (auto screenController = std::dynamic_pointer_cast<ShareAndSaveViewController>(owner)) {
        screenController->setTableView(table);
        screenController->setShareTableView(share);
        screenController->setSaveTableView(save);
        screenController->setLandscapeView(landscape);
        for (const auto& t : {table, share, save}) {
            t->setDataSource(screenController);
            t->setDelegate(screenController);
        }
    }
    return {portrait, landscape};
}

}  // namespace

Class ShareAndSaveViewController::objcClass() {
    static Class cls = objc_registerNativeClass<ShareAndSaveViewController>(
        "ShareAndSaveViewController", UIViewController::objcClass());
    return cls;
}

ShareAndSaveViewController::ShareAndSaveViewController() : UIViewController(kNibName) {
    objcClass();
    static const bool registered = [] {
        UINib::registerNib(kNibName, buildShareAndSaveNib);
        return true;
    }();
    (void)registered;
}

// Removes the observer added in viewDidLoad; its block holds only a weak reference, so it does not
// keep the controller alive.
ShareAndSaveViewController::~ShareAndSaveViewController() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void ShareAndSaveViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    std::weak_ptr<ShareAndSaveViewController> weak = self<ShareAndSaveViewController>();
    // Weak capture: a notification that arrives after the controller is freed does nothing.
    NSNotificationCenter::defaultCenter()->addObserver(this, [weak](const NSNotification& note) {
        if (auto me = weak.lock()) me->deviceOrientationDidChange(note);
    }, UIDeviceOrientationDidChangeNotification, nullptr);

    const bool pad = sharing::deviceIsPad();
    auto nav = navigationController();
    // On a phone, when the loaded view is not the landscape one, it is recorded as portraitView_
    // before the landscape view replaces it. setOrientationView then settles on the layout for the
    // current status-bar orientation.
    if (!pad && landscapeView_ && view() != landscapeView_) {
        if (nav) nav->setNavigationBarHidden(false, false);
        portraitView_ = view();
        showMainView(landscapeView_);
        if (nav) nav->setNavigationBarHidden(false, false);
        setOrientationView();
    }
    if (!pad && nav) {
        nav->navigationBar()->setTitleTextAttributes(NSDictionary::with({{NSForegroundColorAttributeName, Value(UIColor::whiteColor())}}));
        nav->navigationBar()->setHidden(false);
    }
    // Any of the three tables may be missing; each one present gets the same dark, non-scrolling,
    // separator-free style.
    for (const auto& t : {tableView(), shareTableView(), saveTableView()})
        if (t) setTableProperties(*t);
    setTitle("Share / Save");
}

void ShareAndSaveViewController::setTableProperties(UITableView& table) {
    table.setBackgroundView(nullptr);
    table.setBackgroundColor(sharing::darkListBackgroundColor());
    table.setScrollEnabled(false);
    table.setSeparatorStyle(UITableViewCellSeparatorStyleNone);
}

void ShareAndSaveViewController::showMainView(const std::shared_ptr<UIView>& v) {
    auto old = view();
    // A null view or the already-current view is ignored.
    if (!v || v == old) return;
    // The screen may be on show: the new layout takes the old one's place and frame.
    if (auto parent = old->superview()) {
        v->setFrame(old->frame());
        v->setAutoresizingMask(old->autoresizingMask());
        parent->insertSubviewAboveSubview(v, old);
        old->removeFromSuperview();
    }
    setView(v);
}

void ShareAndSaveViewController::setOrientationView() {
    // The four portrait and landscape orientations pick a layout; any other value keeps the
    // current view.
    const UIInterfaceOrientation o = UIApplication::sharedApplication()->statusBarOrientation();
    if (isLandscape(o)) showMainView(landscapeView_);
    else if (isPortrait(o)) showMainView(portraitView_);
}

void ShareAndSaveViewController::deviceOrientationDidChange(const NSNotification&) {
    // A pad keeps whichever layout it loaded.
    if (!sharing::deviceIsPad()) setOrientationView();
}

void ShareAndSaveViewController::sharePhotoClicked(const std::shared_ptr<UIView>& sender) {
    if (!sender) return;
    // The tag chooses a delegate member; an unknown tag returns before anything pops.
    void (ShareAndSaveViewControllerDelegate::*operation)() = nullptr;
    switch (sender->tag()) {
    case 0: operation = &ShareAndSaveViewControllerDelegate::shareOnFacebook; break;
    case 1: operation = &ShareAndSaveViewControllerDelegate::shareOnInstagram; break;
    case 2: operation = &ShareAndSaveViewControllerDelegate::shareOnFlickr; break;
    case 3: operation = &ShareAndSaveViewControllerDelegate::shareOnTwitter; break;
    default: return;
    }
    // keep holds this controller while the pop may release it from the navigation stack. The
    // delegate is locked before the pop, so the call can still be made after it.
    auto keep = self<ShareAndSaveViewController>();
    auto d = delegate_.lock();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    if (d) (d.get()->*operation)();
}

void ShareAndSaveViewController::sectionTapped(const std::shared_ptr<UIView>& sender) {
    if (!sender) return;
    // Save pushes a size list that answers through selectedWidth; open-in pops and calls the
    // delegate, in the same way sharePhotoClicked does.
    if (sender->tag() == sharing::kSaveSection) {
        auto list = std::make_shared<ShareAndSaveDetailViewController>();
        list->setDelegate(self<ShareAndSaveViewController>());
        list->setInputResolution(inputResolution_);
        list->setTitle(NSLocalizedString("Save Photo", ""));
        list->setSettingIndex(0);
        if (auto nav = navigationController()) nav->pushViewController(list, true);
    } else if (sender->tag() == sharing::kOpenInSection) {
        auto keep = self<ShareAndSaveViewController>();
        auto d = delegate_.lock();
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        if (d) d->openInOtherApp();
    }
}

bool ShareAndSaveViewController::selectedWidth(NSInteger width, NSInteger height) {
    // Pops back before saving, holding this controller the same way sharePhotoClicked does; the
    // size reaches the delegate as 32-bit integers.
    auto keep = self<ShareAndSaveViewController>();
    auto d = delegate_.lock();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    if (d) d->saveImageWithOutputWidth(static_cast<int32_t>(width), static_cast<int32_t>(height));
    return true;
}

NSInteger ShareAndSaveViewController::sectionKey(UITableView& table, NSInteger section) const {
    // The save table's sections 0 and 1 become keys 1 and 2, so all three tables share the
    // portrait table's numbering, which matches the order of the header titles: share, save,
    // open-in.
    return &table == saveTableView().get() ? section + 1 : section;
}

// The share table has key 0 only and the save table keys 1 and 2; the portrait table, or any other
// table, gets all three.
std::optional<NSInteger> ShareAndSaveViewController::numberOfSectionsInTableView(UITableView& table) {
    if (&table == shareTableView().get()) return 1;
    if (&table == saveTableView().get()) return 2;
    return 3;
}

NSInteger ShareAndSaveViewController::numberOfRowsInSection(UITableView& table, NSInteger section) {
    // Only the share section has a row, holding the icon grid; the other sections are bare
    // headers.
    return sectionKey(table, section) == sharing::kShareSection ? 1 : 0;
}

std::shared_ptr<UITableViewCell> ShareAndSaveViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath&) {
    // Every row is the icon grid, since only one section has rows.
    return iconGridCell();
}

std::shared_ptr<UITableViewCell> ShareAndSaveViewController::iconGridCell() {
    auto cell = std::make_shared<IconGridCell>(UITableViewCellStyleSubtitle, "SaveAndSharePhotoCellID");
    const CGRect cf = cell->frame();
    // The grid sits in the cell as its accessory view, which IconGridCell moves to the cell's left
    // edge.
    auto grid = UIView::initWithFrame(CGRectMake(0, cf.origin.y, cf.size.width, 282));
    std::weak_ptr<ShareAndSaveViewController> weak = self<ShareAndSaveViewController>();
    for (const auto& icon : sharing::shareIconGrid(cf.size.width)) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(icon.frame);
        button->setImage(UIImage::imageNamed(icon.imageName), UIControlStateNormal);
        button->setTag(icon.tag);
        // Fires on touch down and captures the controller weakly, so a button that outlives the
        // controller does nothing.
        button->addTarget(this, [weak](UIControl& sender) {
            if (auto me = weak.lock()) me->sharePhotoClicked(sender.self<UIView>());
        }, UIControlEventTouchDown);
        grid->addSubview(button);
        auto caption = UILabel::initWithFrame(icon.captionFrame);
        caption->setFont(UIFont::systemFontOfSize(15));
        caption->setTextColor(UIColor::whiteColor());
        caption->setBackgroundColor(UIColor::clearColor());
        caption->setTextAlignment(NSTextAlignmentCenter);
        caption->setText(icon.caption);
        grid->addSubview(caption);
    }
    cell->setAccessoryView(grid);
    sharing::applyDarkListCellStyle(*cell, 0);
    return cell;
}

std::optional<std::shared_ptr<UIView>> ShareAndSaveViewController::viewForHeaderInSection(UITableView& table, NSInteger section) {
    const NSInteger key = sectionKey(table, section);
    static const char* const kTitles[] = {"Share Photo", "Save Photo", "Open in Other App"};
    // A key outside 0..2 gets an empty header pointer instead of indexing past kTitles.
    if (key < 0 || key > 2) return std::shared_ptr<UIView>();
    // The save and open-in headers are buttons whose tag is the key, which sectionTapped tests
    // against the section constants.
    const bool tappable = key != sharing::kShareSection;
    std::shared_ptr<UIView> header;
    if (tappable) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(0, 0, 320, 55));
        button->setTag(key);
        std::weak_ptr<ShareAndSaveViewController> weak = self<ShareAndSaveViewController>();
        button->addTarget(this, [weak](UIControl& sender) {
            if (auto me = weak.lock()) me->sectionTapped(sender.self<UIView>());
        }, UIControlEventTouchDown);
        header = button;
    } else {
        header = UIView::initWithFrame(CGRectMake(0, 0, 320, 55));
    }
    auto label = UILabel::initWithFrame(CGRectMake(31, 18, 320, 20));
    label->setFont(UIFont::boldSystemFontOfSize(18));
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(NSLocalizedString(kTitles[key], ""));
    // The label and rule let touches pass through, so a tap anywhere on the header reaches the
    // button.
    label->setUserInteractionEnabled(false);
    header->addSubview(label);
    if (tappable) {
        auto arrow = UIImageView::initWithFrame(CGRectMake(279, 20, 10, 16));
        arrow->setImage(UIImage::imageNamed("disclosure-button.png"));
        arrow->setContentMode(UIViewContentModeLeft);
        header->addSubview(arrow);
    }
    auto rule = UIView::initWithFrame(CGRectMake(15, 50, 290, 1));
    rule->setBackgroundColor(UIColor::colorWithWhite(40.0 / 255.0, 1));
    rule->setUserInteractionEnabled(false);
    header->addSubview(rule);
    return header;
}
