// The phone's "Share / Save" screen: four service icons, a "Save Photo" header that pushes the
// output-size list and an "Open in Other App" header. One table in portrait; in landscape a share table
// and a save table side by side. Every choice pops the screen before the editor hears of it.
//
//   auto screen = std::make_shared<ShareAndSaveViewController>();    // nib "ShareAndSaveViewController"
//   screen->setDelegate(editor);  screen->setInputResolution(CGSizeMake(2000, 1500));
//   nav->pushViewController(screen, true);
#pragma once

#include "sharing/ShareAndSaveDetailViewController.h"

#include <UIKit/UIControl.h>
#include <UIKit/UITableView.h>
#include <UIKit/UIViewController.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ShareAndSaveViewControllerDelegate {
public:
    virtual ~ShareAndSaveViewControllerDelegate() = default;
    virtual void saveImageWithOutputWidth(int32_t width, int32_t height) = 0;
    virtual void shareOnFlickr() = 0;
    virtual void shareOnFacebook() = 0;
    virtual void shareOnTwitter() = 0;
    virtual void shareOnInstagram() = 0;
    virtual void openInOtherApp() = 0;
};

inline const bool kShareAndSaveViewControllerDelegateOperations =
    objc_declareRequiredOperation<ShareAndSaveViewControllerDelegate>("saveImageWithOutputWidth:outputHeight:") &&
    objc_declareRequiredOperation<ShareAndSaveViewControllerDelegate>("shareOnFlickr") &&
    objc_declareRequiredOperation<ShareAndSaveViewControllerDelegate>("shareOnFacebook") &&
    objc_declareRequiredOperation<ShareAndSaveViewControllerDelegate>("shareOnTwitter") &&
    objc_declareRequiredOperation<ShareAndSaveViewControllerDelegate>("shareOnInstagram") &&
    objc_declareRequiredOperation<ShareAndSaveViewControllerDelegate>("openInOtherApp");

namespace sharing {

// One service icon of the grid: a 63 x 63 button and its caption below.
struct ShareIcon {
    NSInteger tag;
    std::string imageName, caption;
    CGRect frame, captionFrame;
};
// Facebook (tag 0), Instagram (1), Flickr (2), Twitter (3) in two rows, spaced by a third of what the
// cell's width leaves after two icons.
std::vector<ShareIcon> shareIconGrid(CGFloat cellWidth);

// Sections of the Share / Save tables are named by key: 0 the icon grid, 1 "Save Photo", 2 "Open in
// Other App". The save table's sections are keys 1 and 2.
enum ShareAndSaveSectionKey : NSInteger { kShareSection = 0, kSaveSection = 1, kOpenInSection = 2 };

}  // namespace sharing

class ShareAndSaveViewController : public UIViewController,
                                   public UITableViewDataSource,
                                   public UITableViewDelegate,
                                   public ShareAndSaveDetailViewControllerDelegate {
public:
    static constexpr const char* kNibName = "ShareAndSaveViewController";
    static Class objcClass();  // "ShareAndSaveViewController"
    ShareAndSaveViewController();
    ~ShareAndSaveViewController() override;

    std::weak_ptr<ShareAndSaveViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<ShareAndSaveViewControllerDelegate>& d) { delegate_ = d; }
    CGSize inputResolution() const { return inputResolution_; }
    void setInputResolution(CGSize s) { inputResolution_ = s; }

    // Nib outlets. landscapeView is held strongly: it is off screen in portrait.
    std::shared_ptr<UITableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<UITableView>& t) { tableView_ = t; }
    std::shared_ptr<UITableView> shareTableView() const { return shareTableView_.lock(); }
    void setShareTableView(const std::shared_ptr<UITableView>& t) { shareTableView_ = t; }
    std::shared_ptr<UITableView> saveTableView() const { return saveTableView_.lock(); }
    void setSaveTableView(const std::shared_ptr<UITableView>& t) { saveTableView_ = t; }
    std::shared_ptr<UIView> landscapeView() const { return landscapeView_; }
    void setLandscapeView(const std::shared_ptr<UIView>& v) { landscapeView_ = v; }
    // The view the nib loaded as the main view, kept to switch back to.
    std::shared_ptr<UIView> portraitView() const { return portraitView_; }

    // An icon's tag picks the service: 0 Facebook, 1 Instagram, 2 Flickr, 3 Twitter; others do nothing.
    void sharePhotoClicked(const std::shared_ptr<UIView>& sender);
    // A header's tag: 1 pushes the output-size list, 2 hands the photo to another application.
    void sectionTapped(const std::shared_ptr<UIView>& sender);
    bool selectedWidth(NSInteger width, NSInteger height) override;
    void setOrientationView();
    void deviceOrientationDidChange(const NSNotification& note);
    void setTableProperties(UITableView& table);

    void viewDidLoad() override;
    std::optional<NSInteger> numberOfSectionsInTableView(UITableView& table) override;
    NSInteger numberOfRowsInSection(UITableView& table, NSInteger section) override;
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 282; }
    std::optional<CGFloat> heightForHeaderInSection(UITableView&, NSInteger) override { return 57; }
    std::optional<std::shared_ptr<UIView>> viewForHeaderInSection(UITableView& table, NSInteger section) override;

private:
    NSInteger sectionKey(UITableView& table, NSInteger section) const;
    std::shared_ptr<UITableViewCell> iconGridCell();
    void showMainView(const std::shared_ptr<UIView>& v);

    std::weak_ptr<ShareAndSaveViewControllerDelegate> delegate_;
    CGSize inputResolution_ = CGSizeZero;
    std::weak_ptr<UITableView> tableView_, shareTableView_, saveTableView_;
    std::shared_ptr<UIView> landscapeView_, portraitView_;
};
