/*
 * Builds action sheets whose buttons run destructive first, then the others, then Cancel last.
 * They are presented through the panel's present with a placement rect. The panel's answer steps
 * (click, cancel, will dismiss, did dismiss) are forwarded to the sheet's delegate, and each does
 * nothing when there is no delegate.
 */
#include <UIKit/UIActionSheet.h>

#include "alert_window.h"

using vb::kAlertWidth;

std::shared_ptr<UIActionSheet> UIActionSheet::initWithTitle(const std::string& title,
                                                            const std::shared_ptr<UIActionSheetDelegate>& delegate,
                                                            const std::string& cancelButtonTitle,
                                                            const std::string& destructiveButtonTitle,
                                                            const std::vector<std::string>& otherButtonTitles) {
    auto sheet = std::shared_ptr<UIActionSheet>(new UIActionSheet);
    sheet->title_ = title;
    sheet->delegate_ = delegate;
    // Example: destructive "Delete", others {"Copy"} and cancel "Cancel" give indices 0, 1 and 2,
    // with destructiveIndex_ 0 and cancelIndex_ 2. An empty title adds no button and leaves that
    // index at its default.
    if (!destructiveButtonTitle.empty()) sheet->destructiveIndex_ = sheet->addButtonWithTitle(destructiveButtonTitle);
    for (const auto& t : otherButtonTitles) sheet->addButtonWithTitle(t);
    if (!cancelButtonTitle.empty()) sheet->cancelIndex_ = sheet->addButtonWithTitle(cancelButtonTitle);
    return sheet;
}

void UIActionSheet::showInView(const std::shared_ptr<UIView>&) {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    // The placement is a strip one point high and the full screen width, at the bottom edge of the
    // screen; the view argument is ignored.
    present(device::PresentationKind::ActionSheet, "", CGRectMake(0, screen.size.height, screen.size.width, 1));
}

void UIActionSheet::showFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool) {
    // A rect given in the view's coordinates is converted to window coordinates; with no view it
    // is taken as already being in window coordinates.
    const CGRect inWindow = view ? view->convertRectToView(rect, nullptr) : rect;
    // The sheet hangs just below the rect and is at least kAlertWidth wide, even for a narrow
    // rect.
    present(device::PresentationKind::ActionSheet, "",
            CGRectMake(inWindow.origin.x, CGRectGetMaxY(inWindow), std::max<CGFloat>(kAlertWidth, inWindow.size.width), 1));
}

void UIActionSheet::clicked(NSInteger index) {
    if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
}

bool UIActionSheet::cancelled() {
    auto d = delegate();
    // A cancel counts as handled only when a delegate exists and its actionSheetCancel returns
    // true.
    return d && d->actionSheetCancel(*this);
}

void UIActionSheet::willDismiss(NSInteger index) {
    if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, index);
}

void UIActionSheet::didDismiss(NSInteger index) {
    if (auto d = delegate()) d->actionSheetDidDismissWithButtonIndex(*this, index);
}
