/*
 * Runs the settings popover's main list of two sections with three rows each. A tap opens a detail
 * list for the start effect or slider mode, a social-networking screen, a feedback or store-review
 * address, or a mail composer. The view comes from a nib registered in code on first construction,
 * and its builder wires the table to the controller. Chosen values come back from the detail list
 * through selectedRowIs, which uses settingIdx_ (set when a list is opened) to decide which stored
 * integer to change. Values are read from the standard user defaults when the view loads, and
 * written back on each choice and when the view disappears.
 */
#include "sharing/SettingsViewController.h"

#include <UIKit/UIAlertView.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UINib.h>
#include <UIKit/UIScreen.h>

#include <cstdlib>

#include "sharing/DarkListStyle.h"
#include "sharing/SharingSettings.h"
#include "sharing/SharingSupport.h"

namespace sharing {

// Picks the address form by system major version. Version 7 or above gets the short app path.
// Anything below, including 0 from an unparsable version string, gets the long reviews query. Both
// forms end in the store identifier.
std::string storeReviewAddress(NSInteger systemMajorVersion, const std::string& host, const std::string& storeIdentifier) {
    if (systemMajorVersion >= 7) return "itms-apps://" + host + "/app/id" + storeIdentifier;
    return "itms-apps://" + host + "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=" + storeIdentifier +
           "&onlyLatestVersion=true&pageNumber=0&sortOrdering=1&type=Purple+Software";
}

}  // namespace sharing

namespace {

// User-defaults keys; the two integers hold row indexes from the detail lists.
constexpr const char* kStartWithEffect = "StartWithEffect";
constexpr const char* kShowSliderPresets = "ShowSliderPresets";
constexpr const char* kUseGeotagging = "UseGeotagging";

struct SettingsRow {
    const char* text;
    UITableViewCellStyle style;
};
// Indexed [section][row]; cellForRowAtIndexPath maps every index path into this table.
const SettingsRow kRows[2][3] = {
    {{"Start with Effect", UITableViewCellStyleSubtitle},
     {"Social Networking", UITableViewCellStyleSubtitle},
     {"Slider or Presets", UITableViewCellStyleValue1}},
    {{"Provide Feedback", UITableViewCellStyleSubtitle},
     {"Rate App", UITableViewCellStyleSubtitle},
     {"Share with Friends", UITableViewCellStyleSubtitle}},
};
const char* const kHeaders[2] = {"General", "Share"};

// The layout: the table alone (two headers and six rows fill the 290 x 307 popover); no geotagging switch.
std::vector<std::shared_ptr<NSObject>> buildSettingsNib(const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
    // On a pad the view matches the fixed popover size; elsewhere it fills the screen.
    const CGRect bounds = sharing::deviceIsPad() ? CGRectMake(0, 0, 290, 307) : UIScreen::mainScreen()->bounds();
    auto view = UIView::initWithFrame(bounds);
    view->setBackgroundColor(sharing::darkListBackgroundColor());
    auto table = UITableView::initWithFrame(view->bounds());
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->addSubview(table);
    // Only a SettingsViewController owner gets the table and becomes its data source and delegate;
    // any other owner gets an unwired table.
    if (auto settings = std::dynamic_pointer_cast<SettingsViewController>(owner)) {
        settings->setTableView(table);
        table->setDataSource(settings);
        table->setDelegate(settings);
    }
    return {view};
}

// atoi reads the digits before the first dot as the major version, and gives 0 if the string
// starts with no digits.
NSInteger systemMajorVersion() { return std::atoi(UIDevice::currentDevice()->systemVersion().c_str()); }

}  // namespace

Class SettingsViewController::objcClass() {
    static Class cls = [] {
        Class c = objc_registerNativeClass<SettingsViewController>("SettingsViewController", sharing::platformClass("UIViewController"));
        // Openers that know the screen only by name hand it its popover through the runtime.
        class_addMethod(c, "setParentPopOverController:",
                        std::function<void(NSObject&, const std::shared_ptr<UIPopoverController>&)>(
                            [](NSObject& self, const std::shared_ptr<UIPopoverController>& popover) {
                                // Calls on objects of any other type are ignored.
                                if (auto* s = dynamic_cast<SettingsViewController*>(&self)) s->setParentPopOverController(popover);
                            }));
        return c;
    }();
    return cls;
}

SettingsViewController::SettingsViewController() : UIViewController(kNibName) {
    objcClass();
    // The static local registers the nib builder only on the first construction; later instances
    // reuse the registration.
    static const bool registered = [] {
        UINib::registerNib(kNibName, buildSettingsNib);
        return true;
    }();
    (void)registered;
}

void SettingsViewController::ReadStickySettings() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaultEffect_ = defaults->integerForKey(kStartWithEffect);
    showSliderPresets_ = defaults->integerForKey(kShowSliderPresets);
    // Absent keys read as 0 or false; the switch is set only if one exists.
    if (geotaggingSwitch_) geotaggingSwitch_->setOn(defaults->boolForKey(kUseGeotagging));
}

void SettingsViewController::SaveStickySettings() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // With no switch, geotagging is saved as off.
    defaults->setBool(geotaggingSwitch_ && geotaggingSwitch_->isOn(), kUseGeotagging);
    defaults->setInteger(defaultEffect_, kStartWithEffect);
    defaults->setInteger(showSliderPresets_, kShowSliderPresets);
    defaults->synchronize();
    NSLog("Sticky settings saved");
}

// The detail list calls this with the tapped row, and settingIdx_ says which value the row means.
// With settingIdx_ at -1 nothing changes, but the settings are still saved.
bool SettingsViewController::selectedRowIs(NSInteger row) {
    if (settingIdx_ == sharing::kStartEffectSetting) defaultEffect_ = row;
    else if (settingIdx_ == sharing::kSliderModeSetting) showSliderPresets_ = row;
    SaveStickySettings();
    return true;
}

bool SettingsViewController::mailComposeControllerDidFinishWithResult(MFMailComposeViewController&, MFMailComposeResult result,
                                                                      const std::shared_ptr<NSError>& error) {
    // A cancel is not logged; any other result is logged by number.
    if (result != MFMailComposeResultCancelled) NSLog("Sending email result: %d", static_cast<int>(result));
    if (error) NSLog("Sending email error: %@", error->localizedDescription());
    dismissViewControllerAnimated(true);
    return true;
}

void SettingsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    UIApplication::sharedApplication()->setStatusBarHidden(true);
    // No detail list is open yet, so a stray selectedRowIs changes nothing.
    settingIdx_ = -1;
    if (auto nav = navigationController()) nav->navigationBar()->setHidden(sharing::deviceIsPad());
    if (auto t = tableView()) sharing::applyDarkListTableStyle(*t);
    setTitle("Settings");
    ReadStickySettings();
}

void SettingsViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void SettingsViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    SaveStickySettings();
}

void SettingsViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    if (auto t = tableView()) sharing::makeSeparatorsFullWidth(*t);
}

std::shared_ptr<UITableViewCell> SettingsViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    // Any section other than 0 maps to the second row set, and rows are clamped to 0..2; for
    // example, section 4, row 7 gives kRows[1][2].
    const auto& row = kRows[indexPath.section() == 0 ? 0 : 1][std::clamp<NSInteger>(indexPath.row(), 0, 2)];
    auto cell = UITableViewCell::initWithStyle(row.style, "TableCell");
    cell->textLabel()->setText(NSLocalizedString(row.text, ""));
    auto disclosure = UIImageView::initWithFrame(CGRectMake(0, 0, 10, 16));
    disclosure->setImage(UIImage::imageNamed("disclosure-button.png"));
    disclosure->setContentMode(UIViewContentModeLeft);
    cell->setAccessoryView(disclosure);
    sharing::applyDarkListCellStyle(*cell, 1);
    return cell;
}

std::optional<std::shared_ptr<UIView>> SettingsViewController::viewForHeaderInSection(UITableView&, NSInteger section) {
    // Uses the same section mapping as cellForRowAtIndexPath: section 0 gets the first header, any
    // other section the second.
    return sharing::darkListHeaderView(NSLocalizedString(kHeaders[section == 0 ? 0 : 1], ""));
}

bool SettingsViewController::willDisplayCell(UITableView&, const std::shared_ptr<UITableViewCell>& cell, const NSIndexPath&) {
    if (cell) sharing::makeCellSeparatorFullWidth(*cell);
    return true;
}

bool SettingsViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    // Cleared before each tap, so only a tap that opens a detail list leaves a setting index for
    // selectedRowIs.
    settingIdx_ = -1;
    const NSInteger s = indexPath.section(), r = indexPath.row();
    if (s == 0 && r == 0) openDetailList(sharing::kStartEffectSetting, defaultEffect_, "Start with Effect", CGSizeMake(290, 442));
    else if (s == 0 && r == 1) openSocialNetworking();
    else if (s == 0 && r == 2) openDetailList(sharing::kSliderModeSetting, showSliderPresets_, "Slider or Presets", CGSizeMake(290, 383));
    else if (s == 1 && r == 0) openAddress(SharingSettings::current().feedbackPageAddress);
    else if (s == 1 && r == 1) {
        const auto& settings = SharingSettings::current();
        // The running system's major version chooses which review address form is built.
        openAddress(sharing::storeReviewAddress(systemMajorVersion(), settings.storeHost, settings.storeIdentifier));
    } else if (s == 1 && r == 2) inviteFriends();
    return true;
}

void SettingsViewController::resizePopover(CGSize size) {
    // Without a parent popover nothing is resized.
    if (auto popover = parentPopOverController()) popover->setPopoverContentSize(size, true);
}

void SettingsViewController::openDetailList(NSInteger settingIndex, NSInteger initialValue, const std::string& title, CGSize popoverSize) {
    auto list = std::make_shared<SettingsDetailViewController>();
    list->setDelegate(self<SettingsViewController>());
    list->setInitialValue(initialValue);
    list->setTitle(NSLocalizedString(title, ""));
    // Handing on the popover lets the list resize it again when going back.
    list->setParentPopOverController(parentPopOverController());
    list->setSettingIndex(settingIndex);
    // Read back from the list, so selectedRowIs tests the same index the list was given.
    settingIdx_ = list->settingIndex();
    resizePopover(popoverSize);
    // Pushed after the index and value are set, so the list's viewDidLoad finds them and loads its
    // rows.
    if (auto nav = navigationController()) nav->pushViewController(list, false);
}

void SettingsViewController::openSocialNetworking() {
    std::shared_ptr<UIViewController> social;
    // Made by name, so a fuller screen registered under the same name takes its place.
    if (Class cls = NSClassFromString("SocialSettingsDetailViewController"))
        social = std::dynamic_pointer_cast<UIViewController>(class_createInstance(cls));
    // Falls back to the built-in class when no class of that name exists or the instance is not a
    // view controller.
    if (!social) social = std::make_shared<SocialSettingsDetailViewController>();
    social->setTitle(NSLocalizedString("Social Networking", ""));
    // The popover is handed on only when the screen is of the built-in class.
    if (auto s = std::dynamic_pointer_cast<SocialSettingsDetailViewController>(social)) s->setParentPopOverController(parentPopOverController());
    resizePopover(CGSizeMake(290, 383));
    if (auto nav = navigationController()) nav->pushViewController(social, false);
}

void SettingsViewController::openAddress(const std::string& address) {
    auto url = NSURL::URLWithString(address);
    // An address that NSURL cannot parse is logged, and nothing is opened.
    if (!url) {
        NSLog("Cannot open the address \"%@\"", address);
        return;
    }
    UIApplication::sharedApplication()->openURL(url);
}

void SettingsViewController::inviteFriends() {
    // Without a mail account, an alert is shown instead of the composer.
    if (!MFMailComposeViewController::canSendMail()) {
        auto alert = UIAlertView::initWithTitle("", NSLocalizedString("ERROR_NO_EMAIL_ACCOUNT", ""), nullptr,
                                                NSLocalizedString("OK_BUTTON", ""), {});
        alert->show();
        return;
    }
    mailComposer_ = MFMailComposeViewController::init();
    // With this object as delegate, mailComposeControllerDidFinishWithResult dismisses the
    // composer when the user finishes.
    mailComposer_->setMailComposeDelegate(self<SettingsViewController>());
    mailComposer_->setSubject(NSLocalizedString("DEFAULT_EMAIL_SUBJECT", ""));
    mailComposer_->setMessageBody(NSLocalizedString("DEFAULT_EMAIL_MESSAGE", ""), false);
    if (auto nav = navigationController()) nav->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(mailComposer_, true);
}
