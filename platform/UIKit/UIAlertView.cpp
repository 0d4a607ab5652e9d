/*
 * Builds alerts with the cancel button first and presents them centred through the panel. Each
 * answer step is forwarded to the alert delegate when one exists. Setting the message while the
 * alert is shown updates the presenter and rebuilds the panel in place.
 */
#include <UIKit/UIAlertView.h>

std::shared_ptr<UIAlertView> UIAlertView::initWithTitle(const std::string& title, const std::string& message,
                                                        const std::shared_ptr<UIAlertViewDelegate>& delegate,
                                                        const std::string& cancelButtonTitle,
                                                        const std::vector<std::string>& otherButtonTitles) {
    auto alert = std::shared_ptr<UIAlertView>(new UIAlertView);
    alert->title_ = title;
    alert->message_ = message;
    alert->delegate_ = delegate;
    // The cancel button takes index 0 when given; otherwise the first other title takes 0.
    if (!cancelButtonTitle.empty()) alert->cancelIndex_ = alert->addButtonWithTitle(cancelButtonTitle);
    for (const auto& t : otherButtonTitles) alert->addButtonWithTitle(t);
    return alert;
}

void UIAlertView::setMessage(const std::string& message) {
    message_ = message;
    if (!presentation_) return;
    device::Presenter::shared().setMessage(presentation_, message);
    // The centre is kept because the rebuilt panel can change height.
    const CGPoint centre = center();
    rebuild(message);
    setCenter(centre);
}

NSInteger UIAlertView::firstOtherButtonIndex() const {
    // With no cancel button (-1), this is 0 whenever any button exists.
    for (NSInteger i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

// A zero placement centres the alert on screen.
void UIAlertView::show() { present(device::PresentationKind::Alert, message_, CGRectZero); }

void UIAlertView::clicked(NSInteger index) {
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
}

bool UIAlertView::cancelled() {
    auto d = delegate();
    return d && d->alertViewCancel(*this);
}

void UIAlertView::willDismiss(NSInteger index) {
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
}

void UIAlertView::didDismiss(NSInteger index) {
    if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, index);
}
