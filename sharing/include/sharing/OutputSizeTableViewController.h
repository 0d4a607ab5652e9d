// The output-size list in the editor's popover on iPad: one row per size of sharing::outputSizeList,
// and the chosen size, truncated, reported to the delegate. The popover stays up; its owner closes it.
//
//   auto list = std::make_shared<OutputSizeTableViewController>();
//   list->setDelegate(editor);  list->setInputResolution(CGSizeMake(2000, 1500));
//   popover = UIPopoverController::initWithContentViewController(list);
#pragma once

#include <UIKit/UITableViewController.h>

#include <cstdint>
#include <memory>
#include <vector>

class OutputSizeControllerDelegate {
public:
    virtual ~OutputSizeControllerDelegate() = default;
    virtual void saveImageWithOutputWidth(int32_t width, int32_t height) = 0;
};

inline const bool kOutputSizeControllerDelegateOperations =
    objc_declareRequiredOperation<OutputSizeControllerDelegate>("saveImageWithOutputWidth:outputHeight:");

class OutputSizeTableViewController : public UITableViewController {
public:
    static Class objcClass();  // "OutputSizeTableViewController"
    explicit OutputSizeTableViewController(UITableViewStyle style = UITableViewStylePlain);

    std::weak_ptr<OutputSizeControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<OutputSizeControllerDelegate>& d) { delegate_ = d; }
    // Read once, when the view loads.
    CGSize inputResolution() const { return inputResolution_; }
    void setInputResolution(CGSize s) { inputResolution_ = s; }
    const std::vector<CGSize>& outputSizes() const { return outputSizes_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override;
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
    bool didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

private:
    std::weak_ptr<OutputSizeControllerDelegate> delegate_;
    CGSize inputResolution_ = CGSizeZero;
    std::vector<CGSize> outputSizes_;
};
