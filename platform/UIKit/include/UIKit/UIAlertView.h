// Alerts: a title, a message that may change while shown, buttons and a delegate. Shown alerts are drawn
// as panels in the alert-level window and recorded with the device's presenter, which a test or the command
// line answers.
//
//   auto alert = UIAlertView::initWithTitle("Saving", "Please wait", delegate, "Cancel", {"Retry"});
//   alert->show();                               // button 0 is "Cancel", 1 is "Retry"
//   device::Presenter::shared().pressButton("Retry");   // the delegate hears index 1
#pragma once

#include <UIKit/UIAlertPanel.h>

#include <memory>
#include <string>
#include <vector>

class UIAlertView;

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    // alertView:clickedButtonAtIndex:
    virtual bool alertViewClickedButtonAtIndex(UIAlertView&, NSInteger) { return false; }
    // alertViewCancel: — without it a system cancel presses the cancel button.
    virtual bool alertViewCancel(UIAlertView&) { return false; }
    virtual bool alertViewWillDismissWithButtonIndex(UIAlertView&, NSInteger) { return false; }
    virtual bool alertViewDidDismissWithButtonIndex(UIAlertView&, NSInteger) { return false; }
};

class UIAlertView : public UIAlertPanel {
public:
    // A non-empty cancel title becomes button 0; the other titles follow in order.
    static std::shared_ptr<UIAlertView> initWithTitle(const std::string& title, const std::string& message,
                                                      const std::shared_ptr<UIAlertViewDelegate>& delegate,
                                                      const std::string& cancelButtonTitle,
                                                      const std::vector<std::string>& otherButtonTitles);
    const std::string& message() const { return message_; }
    // Changes the text of a shown alert too.
    void setMessage(const std::string& message);
    std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIAlertViewDelegate>& d) { delegate_ = d; }
    // The first button after the cancel button; -1 when there is none.
    NSInteger firstOtherButtonIndex() const;
    // Shows the alert (again, if it was dismissed). The alert window keeps it alive while shown.
    void show();

protected:
    void clicked(NSInteger index) override;
    bool cancelled() override;
    void willDismiss(NSInteger index) override;
    void didDismiss(NSInteger index) override;

private:
    std::string message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
};
