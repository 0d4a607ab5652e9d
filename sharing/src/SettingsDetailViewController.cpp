/*
 * Shows one settings choice as a single-section checklist. The setting index picks the rows:
 * either the localised start-effect names or the slider-mode names. The stored value gets a
 * checkmark and is selected, and a tap is reported to a weakly held delegate as a row index. The
 * index and initial value must be set before the view loads, as openDetailList in the settings
 * screen does, because viewDidLoad fills only the list for the index it finds then.
 */
#include "sharing/SettingsDetailViewController.h"

#include <UIKit/UINavigationController.h>

#include "sharing/DarkListStyle.h"
#include "sharing/SharingSupport.h"

namespace sharing {

// A name's position in this list is the integer the settings screen stores, so inserting a name
// shifts the meaning of values already saved.
const std::vector<std::string>& startEffectNames() {
    static const std::vector<std::string> names{"None", "Balanced", "Enhanced", "Vibrant", "Painterly", "Surreal", "Grunge"};
    return names;
}

const std::vector<std::string>& sliderModeNames() {
    static const std::vector<std::string> names{"Show Presets Only", "Show Presets and Slider", "Show Slider Only"};
    return names;
}

}  // namespace sharing

namespace {

// Translates each key in order, so the localised list keeps the same indexes as the key list.
std::vector<std::string> localised(const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const auto& k : keys) out.push_back(NSLocalizedString(k, ""));
    return out;
}

}  // namespace

Class SettingsDetailViewController::objcClass() {
    static Class cls = objc_registerNativeClass<SettingsDetailViewController>("SettingsDetailViewController",
                                                                              sharing::platformClass("UIViewController"));
    return cls;
}

SettingsDetailViewController::SettingsDetailViewController() { objcClass(); }

// Any index other than the two known settings yields a shared empty list, so the table shows no
// rows.
const std::vector<std::string>& SettingsDetailViewController::rows() const {
    static const std::vector<std::string> none;
    if (settingIndex_ == sharing::kSliderModeSetting) return showSliderPresetsValues_;
    if (settingIndex_ == sharing::kStartEffectSetting) return effectNames_;
    return none;
}

void SettingsDetailViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    prepareList();
    if (settingIndex_ == sharing::kStartEffectSetting) effectNames_ = localised(sharing::startEffectNames());
    if (settingIndex_ == sharing::kSliderModeSetting) showSliderPresetsValues_ = localised(sharing::sliderModeNames());
}

void SettingsDetailViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    auto table = tableView();
    if (!table) return;
    // A stored value outside the list marks nothing.
    if (initialValue_ < 0 || initialValue_ >= static_cast<NSInteger>(rows().size())) return;
    table->selectRowAtIndexPath(NSIndexPath::indexPathForRow(initialValue_, 0), false, UITableViewScrollPositionNone);
}

NSInteger SettingsDetailViewController::numberOfRowsInSection(UITableView&, NSInteger) {
    return static_cast<NSInteger>(rows().size());
}

std::shared_ptr<UITableViewCell> SettingsDetailViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    auto cell = UITableViewCell::initWithStyle(UITableViewCellStyleSubtitle, "TableCell");
    // at() throws if the table asks for a row past the end of the list.
    cell->textLabel()->setText(rows().at(static_cast<size_t>(indexPath.row())));
    sharing::applyDarkListCellStyle(*cell, 1);
    // Only the row equal to the stored value gets a checkmark when built; for example,
    // initialValue_ 2 marks the third row.
    if (indexPath.row() == initialValue_) cell->setAccessoryView(sharing::checkmarkView());
    return cell;
}

bool SettingsDetailViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
    // The table returns the tapped cell only if it is visible; the delegate is held weakly and is
    // skipped once it is gone.
    if (auto cell = table.cellForRowAtIndexPath(indexPath)) cell->setAccessoryView(sharing::checkmarkView());
    if (auto d = delegate_.lock()) d->selectedRowIs(indexPath.row());
    return true;
}

void SettingsDetailViewController::BackButtonClicked(const std::shared_ptr<UIView>&) {
    // Gives the popover back its main-list size before leaving the list.
    if (auto popover = parentPopOverController()) popover->setPopoverContentSize(CGSizeMake(290, 351), true);
    if (auto nav = navigationController()) nav->popViewControllerAnimated(false);
}
