// Alerts that report the button that closed them to a callback given where they are shown.
//
//   auto alert = UIAlertView::initWithTitle("Saved", "Capture stored", nullptr, "OK", {});
//   showWithCompletion(alert, [](UIAlertView& alert, NSInteger index) { ... });
//
// The alert owns the wrapper that carries the callback, so neither needs a holder of its own. Main thread only.
#pragma once

#include <UIKit/UIAlertView.h>

#include <functional>
#include <memory>
#include <mutex>

using AlertCompletionBlock = std::function<void(UIAlertView& alert, NSInteger buttonIndex)>;

// The alert's delegate, holding the callback.
class AlertWrapper : public NSObject, public UIAlertViewDelegate {
public:
    AlertCompletionBlock completionBlock() const;
    void setCompletionBlock(AlertCompletionBlock block);

    // A button: the callback with its index.
    bool alertViewClickedButtonAtIndex(UIAlertView& alert, NSInteger index) override;
    // A cancel by the system: the callback with the cancel button's index.
    bool alertViewCancel(UIAlertView& alert) override;

private:
    mutable std::mutex mutex_;
    AlertCompletionBlock completionBlock_;
};

// Makes a new wrapper the alert's delegate, hangs it on the alert (replacing one hung there before) and
// shows the alert. A null block shows it as usual and ignores the answer.
void showWithCompletion(const std::shared_ptr<UIAlertView>& alert, AlertCompletionBlock completion);
