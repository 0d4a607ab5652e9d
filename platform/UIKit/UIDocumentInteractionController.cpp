// The open-in menu: the applications offered, drawn on the alert window and recorded with the device's presenter.
#include <UIKit/UIDocumentInteractionController.h>

#include <UIKit/UIDevice.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "alert_window.h"
#include "device/Presenter.h"
#include "presentation_details.h"

using device::PresentationAnswer;
using device::Presenter;
using vb::rectDetails;

namespace {
std::mutex& openInMutex() {
    static std::mutex m;
    return m;
}
// A process-wide list of bundle ids, offered by every controller and guarded by openInMutex.
std::vector<std::string>& openInList() {
    static std::vector<std::string> apps;
    return apps;
}

constexpr CGFloat kMenuWidth = 320;

// What a person reads for an application: the last part of its bundle id, capitalised ("com.burbn.instagram":
// "Instagram").
std::string applicationName(const std::string& bundleId) {
    // With no dot, rfind gives npos, and npos + 1 wraps to 0, so the whole id is used: "notes" and
    // "a.b.notes" both give "Notes", while a trailing dot gives an empty name.
    std::string name = bundleId.substr(bundleId.rfind('.') + 1);
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

}  // namespace

std::shared_ptr<UIDocumentInteractionController> UIDocumentInteractionController::interactionControllerWithURL(
    const std::shared_ptr<NSURL>& url) {
    auto c = std::make_shared<UIDocumentInteractionController>();
    c->url_ = url;
    // The name is the URL's last path component; without a URL it is left unset.
    if (url) c->name_ = url->lastPathComponent();
    return c;
}

void UIDocumentInteractionController::setOpenInApplications(std::vector<std::string> bundleIds) {
    std::lock_guard lock(openInMutex());
    openInList() = std::move(bundleIds);
}

std::vector<std::string> UIDocumentInteractionController::openInApplications() {
    std::lock_guard lock(openInMutex());
    // Returns a copy taken under the lock.
    return openInList();
}

bool UIDocumentInteractionController::presentOpenInMenuFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool) {
    // An open menu is dismissed first, which also tells the delegate it was dismissed.
    if (presentation_) dismissMenuAnimated(false);
    const auto apps = openInApplications();
    const CGRect anchor = view ? view->convertRectToView(rect, nullptr) : rect;
    device::Presentation p;
    p.kind = device::PresentationKind::OpenInMenu;
    p.title = name_;
    p.buttons = apps;
    p.buttons.push_back("Cancel");
    // Cancel is always last, so its index equals the number of applications.
    p.cancelButtonIndex = static_cast<int64_t>(p.buttons.size()) - 1;
    p.details = NSDictionary::with({{"URL", url_ ? url_->absoluteString() : std::string()},
                                    {"UTI", uti_},
                                    {"annotation", annotation_},
                                    {"rect", rectDetails(anchor)}});
    std::weak_ptr<UIDocumentInteractionController> weak = self<UIDocumentInteractionController>();
    // The callback keeps its own copy of the list, so button indices match what was shown even if
    // the shared list changes later.
    const uint64_t id = Presenter::shared().show(p, [weak, apps](const PresentationAnswer& a) {
        auto me = weak.lock();
        if (!me) return;
        me->takeDownMenu();
        std::string app;
        // The Cancel index equals apps.size() and so leaves app empty. A Pick answer takes its
        // application from the "application" entry instead.
        if (a.kind == PresentationAnswer::Kind::Button && a.buttonIndex < static_cast<int64_t>(apps.size()))
            app = apps[static_cast<size_t>(a.buttonIndex)];
        if (a.kind == PresentationAnswer::Kind::Pick && a.info) app = a.info->objectForKey("application").stringValue();
        auto d = me->delegate();
        // When no application was chosen, only a dismissal is reported.
        if (app.empty()) {
            if (d) d->documentInteractionControllerDidDismissOpenInMenu(*me);
            return;
        }
        // Sending is reported as begun and ended at once, followed by the dismissal.
        if (d) d->documentInteractionControllerWillBeginSendingToApplication(*me, app);
        if (d) d->documentInteractionControllerDidEndSendingToApplication(*me, app);
        if (d) d->documentInteractionControllerDidDismissOpenInMenu(*me);
    });
    if (apps.empty()) {
        // Nothing can open the file: the request is on record, but no menu appears.
        Presenter::shared().dismiss(id);
        return false;
    }
    presentation_ = id;
    // Drawn as the platform's sheet of "Open in" buttons: up from the bottom on a phone, at the rect on a pad.
    std::vector<std::string> rows;
    for (const auto& app : apps) rows.push_back("Open in " + applicationName(app));
    rows.push_back("Cancel");
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const bool pad = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    const CGFloat width = pad ? kMenuWidth : screen.size.width;
    menu_ = UIView::initWithFrame(CGRectMake(0, 0, width, 0));
    vb::layOutPanel(*menu_, "", "", rows, static_cast<NSInteger>(rows.size()) - 1);
    // On a pad the menu hangs below the anchor, centred on it but kept on screen: with a 768-point
    // screen and an anchor centred at 700, x = 540 is clamped to 448.
    vb::placePanel(*menu_, pad ? CGRectMake(std::clamp<CGFloat>(CGRectGetMidX(anchor) - width / 2, 0, std::max<CGFloat>(0, screen.size.width - width)),
                                            CGRectGetMaxY(anchor), width, 1)
                               : CGRectMake(0, screen.size.height, width, 1));
    vb::showPanel(menu_);
    return true;
}

void UIDocumentInteractionController::takeDownMenu() {
    // Moving menu_ out leaves it empty, so a second call hides nothing.
    presentation_ = 0;
    if (auto menu = std::move(menu_)) vb::hidePanel(menu);
}

void UIDocumentInteractionController::dismissMenuAnimated(bool) {
    // With nothing shown, this does nothing and the delegate is not told.
    if (!presentation_) return;
    Presenter::shared().dismiss(presentation_);
    takeDownMenu();
    if (auto d = delegate()) d->documentInteractionControllerDidDismissOpenInMenu(*this);
}
