// The album picker laid over a screen: a one-wheel picker of album names with OK and Cancel. The wheel
// repeats the list 21 times and starts in the middle copy, so it seems endless; a wheel that settles
// in the first copy or in the last eleven jumps back to the same album in the middle copy.
//
//   auto picker = PopUpViewController::initWithAlbums(albums);   // [{"id": "7", "name": "Trips"}, ...]
//   picker->setDelegate(sharer);                                 // told okButtonClicked:/cancelButtonClicked
//   parent->addChildViewController(picker);  parent->view()->addSubview(picker->view());
#pragma once

#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIPickerView.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <string>

class PopUpViewControllerDelegate {
public:
    virtual ~PopUpViewControllerDelegate() = default;
    // Both are called without asking, so a delegate implements both.
    virtual void okButtonClicked(const std::string& albumID) = 0;
    virtual void cancelButtonClicked() = 0;
};

class PopUpViewController : public UIViewController, public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    static constexpr const char* kNibName = "PopUpViewController";
    static constexpr NSInteger kCopies = 21;
    static constexpr NSInteger kMiddleCopy = 10;
    static constexpr CGFloat kRowHeight = 42;

    static Class objcClass();  // "PopUpViewController"
    // Keeps a copy of the list; each element a dictionary with "id" and "name".
    static std::shared_ptr<PopUpViewController> initWithAlbums(const std::shared_ptr<NSArray>& albums);
    PopUpViewController();

    const std::shared_ptr<NSArray>& photoAlbums() const { return photoAlbums_; }
    const std::string& selectedID() const { return selectedID_; }
    // Held strongly while the picker is up; dismiss lets go of it.
    std::shared_ptr<PopUpViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<PopUpViewControllerDelegate>& d) { delegate_ = d; }
    std::shared_ptr<UIPickerView> pickerView() const { return pickerView_; }
    void setPickerView(const std::shared_ptr<UIPickerView>& p) { pickerView_ = p; }
    std::shared_ptr<UIButton> okButton() const { return okButton_.lock(); }
    std::shared_ptr<UIButton> cancelButton() const { return cancelButton_.lock(); }
    void setButtons(const std::shared_ptr<UIButton>& ok, const std::shared_ptr<UIButton>& cancel) {
        okButton_ = ok;
        cancelButton_ = cancel;
    }

    // The nib's buttons. OK takes the picker down before reporting; Cancel reports first.
    void okButtonClicked(const std::shared_ptr<UIView>& sender);
    void cancelButtonClicked(const std::shared_ptr<UIView>& sender);
    // Off its parent, and the delegate let go.
    void dismiss();

    void viewDidLoad() override;

    NSInteger numberOfComponentsInPickerView(UIPickerView&) override { return 1; }
    NSInteger numberOfRowsInComponent(UIPickerView&, NSInteger) override { return albumCount() * kCopies; }
    std::optional<CGFloat> rowHeightForComponent(UIPickerView&, NSInteger) override { return kRowHeight; }
    std::optional<std::string> titleForRow(UIPickerView&, NSInteger row, NSInteger component) override;
    bool didSelectRow(UIPickerView& picker, NSInteger row, NSInteger component) override;

private:
    NSInteger albumCount() const { return photoAlbums_ ? static_cast<NSInteger>(photoAlbums_->count()) : 0; }
    Value album(NSInteger row) const;

    std::shared_ptr<NSArray> photoAlbums_;
    std::string selectedID_;
    std::shared_ptr<PopUpViewControllerDelegate> delegate_;
    std::shared_ptr<UIPickerView> pickerView_;
    std::weak_ptr<UIButton> okButton_, cancelButton_;
};
