// The social-networking sign-ins: one row each for the social network, the photo-sharing site and the
// photo site, marked when signed in. A tap on a marked row signs out, on an unmarked one signs in;
// the mark follows the tap at once, before the sign-in or sign-out has finished.
//
//   auto social = std::make_shared<SocialSettingsDetailViewController>();
//   social->setTitle("Social Networking");  social->setParentPopOverController(popover);
//   nav->pushViewController(social, false);
#pragma once

#include <UIKit/UIGeometry.h>  // before the popover header, which uses it
#include <UIKit/UIPopoverController.h>

#include "sharing/DetailListController.h"
#include "sharing/FacebookPhotoSharer.h"
#include "sharing/FlickrPhotoSharer.h"
#include "sharing/InstagramPhotoSharer.h"

class SocialSettingsDetailViewController : public DetailListController {
public:
    static constexpr const char* kNibName = "SocialSettingsDetailViewController";
    enum Row : NSInteger { FacebookRow = 0, FlickrRow = 1, InstagramRow = 2 };

    static Class objcClass();  // "SocialSettingsDetailViewController"
    SocialSettingsDetailViewController();

    std::shared_ptr<UIPopoverController> parentPopOverController() const { return parentPopOverController_.lock(); }
    void setParentPopOverController(const std::shared_ptr<UIPopoverController>& p) { parentPopOverController_ = p; }
    std::shared_ptr<FacebookPhotoSharer> sharePhotosFB() const { return sharePhotosFB_; }
    std::shared_ptr<FlickrPhotoSharer> sharePhotosFlickr() const { return sharePhotosFlickr_; }
    std::shared_ptr<InstagramPhotoSharer> sharePhotosInstagram() const { return sharePhotosInstagram_; }

    // The photo-sharing site's sign-in announcement: closes the sharer's sign-in page.
    void FlickrAuthorized(const NSNotification& notification);
    void BackButtonClicked(const std::shared_ptr<UIView>& sender) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 3; }
    std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger section) override;
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
    bool didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
    bool didDeselectRowAtIndexPath(UITableView&, const NSIndexPath&) override { return true; }

private:
    bool signedIn(NSInteger row);
    void signOut(NSInteger row);
    void signIn(NSInteger row);

    std::shared_ptr<FacebookPhotoSharer> sharePhotosFB_;
    std::shared_ptr<FlickrPhotoSharer> sharePhotosFlickr_;
    std::shared_ptr<InstagramPhotoSharer> sharePhotosInstagram_;
    std::weak_ptr<UIPopoverController> parentPopOverController_;
};
