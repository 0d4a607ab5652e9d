// The output-size list on phones, pushed by the Share / Save screen's "Save Photo" header. Choosing a
// row pops the list first and then reports the size, truncated, so one choice returns to the editor.
//
//   auto list = std::make_shared<ShareAndSaveDetailViewController>();
//   list->setDelegate(shareAndSave);  list->setInputResolution(size);  list->setSettingIndex(0);
//   nav->pushViewController(list, true);
#pragma once

#include "sharing/DetailListController.h"

#include <vector>

class ShareAndSaveDetailViewControllerDelegate {
public:
    virtual ~ShareAndSaveDetailViewControllerDelegate() = default;
    // selectedWidth:Height: (optional).
    virtual bool selectedWidth(NSInteger, NSInteger) { return false; }
};

inline const bool kShareAndSaveDetailViewControllerDelegateOperations =
    objc_declareOptionalOperation<&ShareAndSaveDetailViewControllerDelegate::selectedWidth>("selectedWidth:Height:");

class ShareAndSaveDetailViewController : public DetailListController {
public:
    static Class objcClass();  // "ShareAndSaveDetailViewController"
    ShareAndSaveDetailViewController();

    std::weak_ptr<ShareAndSaveDetailViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<ShareAndSaveDetailViewControllerDelegate>& d) { delegate_ = d; }
    CGSize inputResolution() const { return inputResolution_; }
    void setInputResolution(CGSize s) { inputResolution_ = s; }
    NSInteger settingIndex() const { return settingIndex_; }
    void setSettingIndex(NSInteger i) { settingIndex_ = i; }
    const std::vector<CGSize>& outputSizes() const { return outputSizes_; }

    void viewDidLoad() override;
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override;
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
    bool didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

private:
    std::weak_ptr<ShareAndSaveDetailViewControllerDelegate> delegate_;
    CGSize inputResolution_ = CGSizeZero;
    NSInteger settingIndex_ = 0;
    std::vector<CGSize> outputSizes_;
};
