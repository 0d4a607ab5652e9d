/*
 * Shows an alert and calls a completion with the chosen button index. showWithCompletion puts the
 * completion in a new AlertWrapper, makes the wrapper the alert's delegate, ties the wrapper's
 * lifetime to the alert through an associated object, and then shows the alert. Both delegate
 * callbacks read the completion under the mutex and pass it the tapped index, or the cancel
 * button's index on cancel.
 */
#include "app/AlertWithCompletion.h"

#include <runtime/runtime.h>

namespace {
const char kWrapperKey = 0;
}

AlertCompletionBlock AlertWrapper::completionBlock() const {
    std::lock_guard lock(mutex_);
    return completionBlock_;
}

void AlertWrapper::setCompletionBlock(AlertCompletionBlock block) {
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

bool AlertWrapper::alertViewClickedButtonAtIndex(UIAlertView& alert, NSInteger index) {
    // The completion is copied out under the lock and called after the lock is released, so a
    // completion that sets a new one does not deadlock on the mutex.
    if (auto block = completionBlock()) block(alert, index);
    return true;
}

bool AlertWrapper::alertViewCancel(UIAlertView& alert) {
    if (auto block = completionBlock()) block(alert, alert.cancelButtonIndex());
    return true;
}

void showWithCompletion(const std::shared_ptr<UIAlertView>& alert, AlertCompletionBlock completion) {
    auto wrapper = std::make_shared<AlertWrapper>();
    wrapper->setCompletionBlock(std::move(completion));
    alert->setDelegate(wrapper);
    // The alert holds its delegate weakly; this keeps the wrapper exactly as long as the alert.
    objc_setAssociatedObject(alert.get(), &kWrapperKey, wrapper, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    alert->show();
}
