// Action sheets: a title and buttons (a destructive one first, the cancel one last), shown from a view or
// a rectangle and answered through the device's presenter.
//
//   auto sheet = UIActionSheet::initWithTitle("Share", delegate, "Cancel", "", {"Facebook", "Flickr"});
//   sheet->showInView(view);                        // buttons: Facebook 0, Flickr 1, Cancel 2
//   device::Presenter::shared().cancel();           // the delegate hears a press of the cancel button
#pragma once

#include <UIKit/UIAlertPanel.h>

class UIActionSheet;

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual bool actionSheetClickedButtonAtIndex(UIActionSheet&, NSInteger) { return false; }
    // actionSheetCancel: — without it a system cancel presses the cancel button.
    virtual bool actionSheetCancel(UIActionSheet&) { return false; }
    virtual bool actionSheetWillDismissWithButtonIndex(UIActionSheet&, NSInteger) { return false; }
    virtual bool actionSheetDidDismissWithButtonIndex(UIActionSheet&, NSInteger) { return false; }
};

class UIActionSheet : public UIAlertPanel {
public:
    // Buttons in the platform's order: destructive (when given), the others, then cancel (when given).
    static std::shared_ptr<UIActionSheet> initWithTitle(const std::string& title,
                                                        const std::shared_ptr<UIActionSheetDelegate>& delegate,
                                                        const std::string& cancelButtonTitle,
                                                        const std::string& destructiveButtonTitle,
                                                        const std::vector<std::string>& otherButtonTitles);
    std::shared_ptr<UIActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIActionSheetDelegate>& d) { delegate_ = d; }
    NSInteger destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(NSInteger index) { destructiveIndex_ = index; }
    // Along the bottom of the screen.
    void showInView(const std::shared_ptr<UIView>& view);
    // Beside rect of view (window coordinates are recorded).
    void showFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool animated);

protected:
    void clicked(NSInteger index) override;
    bool cancelled() override;
    void willDismiss(NSInteger index) override;
    void didDismiss(NSInteger index) override;

private:
    std::weak_ptr<UIActionSheetDelegate> delegate_;
    NSInteger destructiveIndex_ = -1;
};
