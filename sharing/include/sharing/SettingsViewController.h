// The settings screen: the sticky settings the editor reads ("StartWithEffect", "ShowSliderPresets",
// "UseGeotagging" in the user defaults), the way to the social sign-ins, and three outward links
// (feedback page, store page, an invitation mail). In a popover on iPad, pushed elsewhere.
//
//   auto settings = std::make_shared<SettingsViewController>();      // nib "SettingsViewController"
//   settings->setParentPopOverController(popover);                   // iPad only
//   vb::tapRow(*settings->tableView(), NSIndexPath::indexPathForRow(0, 0));   // "Start with Effect"
#pragma once

#include <MessageUI/MessageUI.h>
#include <UIKit/UIGeometry.h>  // before the popover header, which uses it
#include <UIKit/UIPopoverController.h>
#include <UIKit/UISlider.h>
#include <UIKit/UISwitch.h>
#include <UIKit/UITableView.h>

#include <memory>
#include <string>

#include "sharing/SettingsDetailViewController.h"
#include "sharing/SocialSettingsDetailViewController.h"

namespace sharing {
// The store's page of the application: "/app/id<ID>" from system 7 on, the reviews page before.
std::string storeReviewAddress(NSInteger systemMajorVersion, const std::string& host, const std::string& storeIdentifier);
}  // namespace sharing

class SettingsViewController : public UIViewController,
                               public UITableViewDataSource,
                               public UITableViewDelegate,
                               public SettingsDetailViewControllerDelegate,
                               public MFMailComposeViewControllerDelegate {
public:
    static constexpr const char* kNibName = "SettingsViewController";
    static Class objcClass();  // "SettingsViewController"
    SettingsViewController();

    std::shared_ptr<UIPopoverController> parentPopOverController() const { return parentPopOverController_.lock(); }
    void setParentPopOverController(const std::shared_ptr<UIPopoverController>& p) { parentPopOverController_ = p; }
    std::shared_ptr<UITableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<UITableView>& t) { tableView_ = t; }
    // The layout's geotagging control, when it has one (this layout has none).
    std::shared_ptr<UISwitch> geotaggingSwitch() const { return geotaggingSwitch_; }
    void setGeotaggingSwitch(const std::shared_ptr<UISwitch>& s) { geotaggingSwitch_ = s; }

    NSInteger defaultEffect() const { return defaultEffect_; }
    NSInteger showSliderPresets() const { return showSliderPresets_; }
    // Which setting the open list edits: 0 the start effect, 3 the slider mode, -1 none.
    NSInteger settingIdx() const { return settingIdx_; }
    std::shared_ptr<MFMailComposeViewController> mailComposer() const { return mailComposer_; }

    void ReadStickySettings();
    void SaveStickySettings();
    bool selectedRowIs(NSInteger row) override;
    bool mailComposeControllerDidFinishWithResult(MFMailComposeViewController&, MFMailComposeResult result,
                                                  const std::shared_ptr<NSError>& error) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    std::optional<NSInteger> numberOfSectionsInTableView(UITableView&) override { return 2; }
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 3; }
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 36; }
    std::optional<CGFloat> heightForHeaderInSection(UITableView&, NSInteger) override { return 45; }
    std::optional<std::shared_ptr<UIView>> viewForHeaderInSection(UITableView&, NSInteger section) override;
    bool willDisplayCell(UITableView&, const std::shared_ptr<UITableViewCell>& cell, const NSIndexPath&) override;
    bool didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

private:
    void openDetailList(NSInteger settingIndex, NSInteger initialValue, const std::string& title, CGSize popoverSize);
    void openSocialNetworking();
    void openAddress(const std::string& address);
    void inviteFriends();
    void resizePopover(CGSize size);

    std::shared_ptr<UISwitch> geotaggingSwitch_;
    NSInteger defaultEffect_ = 0, showSliderPresets_ = 0, settingIdx_ = -1;
    std::shared_ptr<MFMailComposeViewController> mailComposer_;
    std::weak_ptr<UITableView> tableView_;
    std::weak_ptr<UIPopoverController> parentPopOverController_;
};

