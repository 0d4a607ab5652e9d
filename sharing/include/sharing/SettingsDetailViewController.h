// The settings' pick-one list: the seven start effects (settingIndex 0) or the three slider modes (3).
// A choice is marked and reported at once through selectedRowIs:; the list stays open.
//
//   auto list = std::make_shared<SettingsDetailViewController>();
//   list->setDelegate(settings);  list->setSettingIndex(0);  list->setInitialValue(6);
//   nav->pushViewController(list, false);
#pragma once

#include <UIKit/UIGeometry.h>  // before the popover header, which uses it
#include <UIKit/UIPopoverController.h>

#include "sharing/DetailListController.h"

#include <string>
#include <vector>

class SettingsDetailViewControllerDelegate {
public:
    virtual ~SettingsDetailViewControllerDelegate() = default;
    // selectedRowIs: (optional).
    virtual bool selectedRowIs(NSInteger) { return false; }
};

inline const bool kSettingsDetailViewControllerDelegateOperations =
    objc_declareOptionalOperation<&SettingsDetailViewControllerDelegate::selectedRowIs>("selectedRowIs:");

namespace sharing {
// Row index = stored "StartWithEffect" value.
const std::vector<std::string>& startEffectNames();
// Row index = stored "ShowSliderPresets" value.
const std::vector<std::string>& sliderModeNames();
inline constexpr NSInteger kStartEffectSetting = 0;
inline constexpr NSInteger kSliderModeSetting = 3;
}  // namespace sharing

class SettingsDetailViewController : public DetailListController {
public:
    static Class objcClass();  // "SettingsDetailViewController"
    SettingsDetailViewController();

    std::weak_ptr<SettingsDetailViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<SettingsDetailViewControllerDelegate>& d) { delegate_ = d; }
    NSInteger initialValue() const { return initialValue_; }
    void setInitialValue(NSInteger v) { initialValue_ = v; }
    NSInteger settingIndex() const { return settingIndex_; }
    void setSettingIndex(NSInteger i) { settingIndex_ = i; }
    std::shared_ptr<UIPopoverController> parentPopOverController() const { return parentPopOverController_.lock(); }
    void setParentPopOverController(const std::shared_ptr<UIPopoverController>& p) { parentPopOverController_ = p; }
    const std::vector<std::string>& effectNames() const { return effectNames_; }
    const std::vector<std::string>& showSliderPresetsValues() const { return showSliderPresetsValues_; }

    // Back to the settings in the popover, which shrinks to the settings' own size.
    void BackButtonClicked(const std::shared_ptr<UIView>& sender) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override;
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
    bool didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

private:
    const std::vector<std::string>& rows() const;

    std::weak_ptr<SettingsDetailViewControllerDelegate> delegate_;
    NSInteger initialValue_ = 0, settingIndex_ = 0;
    std::weak_ptr<UIPopoverController> parentPopOverController_;
    std::vector<std::string> effectNames_, showSliderPresetsValues_;
};
