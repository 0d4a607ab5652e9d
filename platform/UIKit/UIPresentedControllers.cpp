// Popovers, the image picker, the share sheet and the open-in menu: each records what it shows with the
// device's presenter and turns the answer into the platform's delegate calls.
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIDocumentInteractionController.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UIPopoverController.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "Foundation/NSDictionary.h"
#include "alert_window.h"
#include "device/Presenter.h"
#include "device/SimulatedCamera.h"

namespace {

using device::Presenter;
using device::PresentationAnswer;

// Flattens a rect into x, y, width and height entries for presentation records.
std::shared_ptr<NSDictionary> rectDetails(CGRect r) {
    return NSDictionary::with({{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
}

}  // namespace

// ---- UIPopoverController

std::shared_ptr<UIPopoverController> UIPopoverController::initWithContentViewController(
    const std::shared_ptr<UIViewController>& content) {
    // Only stores the content; nothing is shown until presentPopoverFromRect.
    auto p = std::make_shared<UIPopoverController>();
    p->content_ = content;
    return p;
}

// The animated flag is ignored; before presentation only the stored size changes.
void UIPopoverController::setPopoverContentSize(CGSize size, bool) {
    const CGSize old = contentSize_;
    contentSize_ = size;
    if (!panel_) return;
    // A shown popover grows or shrinks by the change, keeping its frame's insets and arrow.
    CGRect f = panel_->frame();
    // Only the difference is applied, so insets and arrow space stay: content going from 200x100
    // to 300x100 widens the panel by 100.
    f.size = CGSizeMake(f.size.width + size.width - old.width, f.size.height + size.height - old.height);
    panel_->setFrame(f);
    // The content view is resized only if it is already loaded, so this does not force a load.
    if (content_ && content_->isViewLoaded()) {
        CGRect c = content_->view()->frame();
        c.size = size;
        content_->view()->setFrame(c);
    }
}

CGRect UIPopoverController::panelFrame() const { return panel_ ? panel_->frame() : CGRectZero; }

void UIPopoverController::presentPopoverFromRect(CGRect rect, const std::shared_ptr<UIView>& view,
                                                 UIPopoverArrowDirection arrows, bool) {
    // Raises NSInvalidArgumentException when the view is null or has no window.
    if (!view || !view->window())
        NSException::raise(NSInvalidArgumentException, "Popovers cannot be presented from a view which does not have a window.");
    // A popover shown again is taken down first, without telling the delegate.
    if (presentation_) dismissPopoverAnimated(false);
    const CGRect anchor = view->convertRectToView(rect, nullptr);
    const CGRect screen = UIScreen::mainScreen()->bounds();
    std::string backgroundName;
    std::shared_ptr<UIPopoverBackgroundView> background;
    // A background class that can't be created, or that isn't a UIPopoverBackgroundView, still
    // puts its name in the record but draws nothing.
    if (backgroundClass_) {
        backgroundName = class_getName(backgroundClass_);
        if (backgroundClass_->create) background = std::dynamic_pointer_cast<UIPopoverBackgroundView>(backgroundClass_->create());
    }
    // The frame adds the background's insets and arrow around the content.
    const UIEdgeInsets insets = background ? background->contentViewInsets() : UIEdgeInsetsMake(0, 0, 0, 0);
    const CGFloat arrow = background ? background->arrowHeight() : 0;
    const CGSize size = CGSizeMake(contentSize_.width + insets.left + insets.right,
                                   contentSize_.height + insets.top + insets.bottom + arrow);
    // Below the anchor (arrow up) when it fits, else above (arrow down); kept on the screen.
    CGRect frame = CGRectMake(anchor.origin.x + anchor.size.width / 2 - size.width / 2, CGRectGetMaxY(anchor), size.width,
                              size.height);
    UIPopoverArrowDirection direction = UIPopoverArrowDirectionUp;
    // Only the bottom is checked before flipping; the clamp below still moves the panel if it
    // doesn't fit above either.
    if (CGRectGetMaxY(frame) > screen.size.height) {
        frame.origin.y = anchor.origin.y - size.height;
        direction = UIPopoverArrowDirectionDown;
    }
    // The max with 0 keeps the clamp's upper bound from falling below its lower one. On a 320-wide
    // screen, a 200-wide panel under an anchor centred at 290 starts at 190 and clamps to 120.
    frame.origin.x = std::clamp<CGFloat>(frame.origin.x, 0, std::max<CGFloat>(0, screen.size.width - frame.size.width));
    frame.origin.y = std::clamp<CGFloat>(frame.origin.y, 0, std::max<CGFloat>(0, screen.size.height - frame.size.height));

    panel_ = UIView::initWithFrame(frame);
    CGRect contentFrame = CGRectMake(insets.left, insets.top, contentSize_.width, contentSize_.height);
    if (background) {
        background->setArrowDirection(direction);
        // The arrow offset is the anchor's centre relative to the panel's: 290 - 220 = 70 in the
        // example above.
        background->setArrowOffset(CGRectGetMidX(anchor) - CGRectGetMidX(frame));
        background->setFrame(panel_->bounds());
        panel_->addSubview(background);
        background->layoutIfNeeded();
        // With the arrow on top the content moves down past it; with the arrow below, the arrow
        // space stays at the bottom.
        if (direction == UIPopoverArrowDirectionUp) contentFrame.origin.y += arrow;
    } else {
        panel_->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
        panel_->layer()->setCornerRadius(8);
        panel_->layer()->setBorderWidth(1);
        panel_->layer()->setBorderColor(UIColor::colorWithWhite(0.6, 1)->CGColor());
        panel_->setClipsToBounds(true);
    }
    if (content_) {
        auto v = content_->view();
        v->setFrame(contentFrame);
        // Appearance begins before the view joins the panel and ends only after the panel is
        // shown.
        content_->beginAppearanceTransition(true, false);
        panel_->addSubview(v);
    }
    device::Presentation p;
    p.kind = device::PresentationKind::Popover;
    p.title = content_ ? content_->title() : "";
    p.details = NSDictionary::with({{"rect", rectDetails(anchor)},
                                    {"frame", rectDetails(frame)},
                                    {"arrowDirections", static_cast<NSInteger>(arrows)},
                                    {"arrowDirection", static_cast<NSInteger>(direction)},
                                    {"backgroundViewClass", backgroundName}});
    // The callback holds the controller weakly, so a pending presentation doesn't keep it alive.
    std::weak_ptr<UIPopoverController> weak = self<UIPopoverController>();
    presentation_ = Presenter::shared().show(p, [weak](const PresentationAnswer& a) {
        auto me = weak.lock();
        // Only outside taps act. The delegate may veto; otherwise the presentation and panel go
        // before the delegate hears of the dismissal.
        if (!me || a.kind != PresentationAnswer::Kind::OutsideTap) return;
        auto d = me->delegate();
        const bool go = d ? d->popoverControllerShouldDismissPopover(*me).value_or(true) : true;
        if (!go) return;
        Presenter::shared().dismiss(me->presentation_);
        me->takeDown();
        if (d) d->popoverControllerDidDismissPopover(*me);
    });
    vb::showPanel(panel_);
    if (content_) content_->endAppearanceTransition();
}

void UIPopoverController::takeDown() {
    // Zero means no presentation; the panel is moved out, so panel_ is empty before hiding.
    presentation_ = 0;
    if (!panel_) return;
    auto panel = std::move(panel_);
    // The content view is removed only while it still sits in this panel, with appearance calls
    // around the removal.
    if (content_ && content_->isViewLoaded() && content_->view()->superview() == panel) {
        content_->beginAppearanceTransition(false, false);
        content_->view()->removeFromSuperview();
        content_->endAppearanceTransition();
    }
    vb::hidePanel(panel);
}

void UIPopoverController::dismissPopoverAnimated(bool) {
    if (!presentation_) return;
    // A strong reference kept until return, so the controller outlives the dismissal even if that
    // drops its last other owner.
    auto keep = self<UIPopoverController>();
    Presenter::shared().dismiss(presentation_);
    takeDown();  // dismissed by the program: the delegate is not told
}

// ---- UIImagePickerController

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    // The camera's availability follows the simulated camera's noBackCamera fault. The library and
    // saved album are always available, and every other type is not.
    if (type == UIImagePickerControllerSourceTypeCamera) return !device::SimulatedCamera::shared().faults().noBackCamera;
    return type == UIImagePickerControllerSourceTypePhotoLibrary || type == UIImagePickerControllerSourceTypeSavedPhotosAlbum;
}

void UIImagePickerController::setSourceType(UIImagePickerControllerSourceType type) {
    // Raises NSInvalidArgumentException for an unavailable type and keeps the old type.
    if (!isSourceTypeAvailable(type))
        NSException::raise(NSInvalidArgumentException, "Source type %d not available", static_cast<int>(type));
    sourceType_ = type;
}

void UIImagePickerController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Each appearance shows the library and then records the picker.
    showLibrary();
    record();
}

void UIImagePickerController::record() {
    // One record at a time: a pending presentation makes this a no-op.
    if (presentation_) return;
    device::Presentation p;
    p.kind = device::PresentationKind::ImagePicker;
    p.title = sourceType_ == UIImagePickerControllerSourceTypeCamera ? "Camera" : "Photos";
    p.buttons = {"Cancel"};
    p.cancelButtonIndex = 0;
    p.details = NSDictionary::with({{"sourceType", static_cast<NSInteger>(sourceType_)}, {"allowsEditing", allowsEditing_}});
    std::weak_ptr<UIImagePickerController> weak = self<UIImagePickerController>();
    presentation_ = Presenter::shared().show(p, [weak](const PresentationAnswer& a) {
        auto me = weak.lock();
        if (!me) return;
        // Cleared first so that record() below can file a new presentation.
        me->presentation_ = 0;
        auto d = me->delegate();
        if (a.kind == PresentationAnswer::Kind::Pick) {
            // The picker stays up, under whatever the delegate shows, for another choice until the delegate
            // dismisses it (the disappearance takes the record away).
            me->record();
            if (d) d->imagePickerControllerDidFinishPickingMediaWithInfo(*me, a.info);
            return;
        }
        // Cancel, or any answer other than Pick: the picker dismisses itself unless a delegate's
        // cancel call returns true.
        if (!d || !d->imagePickerControllerDidCancel(*me)) me->dismissViewControllerAnimated(true);
    });
}

void UIImagePickerController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Disappearing withdraws any pending record.
    if (presentation_) Presenter::shared().dismiss(presentation_);
    presentation_ = 0;
}

// ---- UIActivityViewController

std::shared_ptr<UIActivityViewController> UIActivityViewController::initWithActivityItems(
    std::vector<Value> items, std::vector<std::shared_ptr<UIActivity>> applicationActivities) {
    auto c = std::make_shared<UIActivityViewController>();
    c->items_ = std::move(items);
    c->activities_ = std::move(applicationActivities);
    return c;
}

// Built-in types come in this fixed order, minus the excluded ones, followed by application
// activities that accept the items. Exclusions apply only to the built-in types, and null
// activities are skipped.
std::vector<std::string> UIActivityViewController::offeredActivityTypes() const {
    std::vector<std::string> out;
    for (const char* t : {UIActivityTypePostToFacebook, UIActivityTypePostToTwitter, UIActivityTypeMessage, UIActivityTypeMail,
                          UIActivityTypePrint, UIActivityTypeCopyToPasteboard, UIActivityTypeAssignToContact,
                          UIActivityTypeSaveToCameraRoll})
        if (std::find(excluded_.begin(), excluded_.end(), t) == excluded_.end()) out.push_back(t);
    for (const auto& a : activities_)
        if (a && a->canPerformWithActivityItems(items_)) out.push_back(a->activityType());
    return out;
}

void UIActivityViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (presentation_) return;
    device::Presentation p;
    p.kind = device::PresentationKind::ActivitySheet;
    p.buttons = offeredActivityTypes();
    p.buttons.push_back("Cancel");
    // Cancel is always last, so its index equals the count of offered types.
    p.cancelButtonIndex = static_cast<int64_t>(p.buttons.size()) - 1;
    p.details = NSDictionary::with({{"items", NSArray::arrayWithVector(items_)}});
    std::weak_ptr<UIActivityViewController> weak = self<UIActivityViewController>();
    // The buttons are captured as shown, so the answer is matched against that list even if
    // exclusions or activities change later.
    presentation_ = Presenter::shared().show(p, [weak, buttons = p.buttons](const PresentationAnswer& a) {
        auto me = weak.lock();
        if (!me) return;
        me->presentation_ = 0;
        std::string type;
        // A type is taken only for a button before Cancel: with buttons A, B, Cancel, index 1
        // gives B and index 2 gives none.
        if (a.kind == PresentationAnswer::Kind::Button && a.buttonIndex + 1 < static_cast<int64_t>(buttons.size()))
            type = buttons[static_cast<size_t>(a.buttonIndex)];
        // Only application activities of the chosen type run here; a built-in type runs nothing
        // but still reaches the completion.
        for (const auto& activity : me->activities_)
            if (activity && !type.empty() && activity->activityType() == type) {
                activity->prepareWithActivityItems(me->items_);
                activity->performActivity();
            }
        // The handler is copied before dismissing and called afterwards, with completed true only
        // when a type was chosen.
        auto completion = me->completion_;
        me->dismissViewControllerAnimated(true);
        if (completion) completion(type, !type.empty());
    });
}

// Disappearing withdraws any pending record.
void UIActivityViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    if (presentation_) Presenter::shared().dismiss(presentation_);
    presentation_ = 0;
}

// ---- UIDocumentInteractionController

namespace {
// The open-in list is shared by every controller and guarded by this mutex.
std::mutex& openInMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& openInList() {
    static std::vector<std::string> apps;
    return apps;
}

// Menu width on a pad; on a phone the menu spans the screen.
constexpr CGFloat kMenuWidth = 320;

// What a person reads for an application: the last part of its bundle id, capitalised ("com.burbn.instagram":
// "Instagram").
std::string applicationName(const std::string& bundleId) {
    // With no dot, rfind gives npos and npos + 1 wraps to 0, so the whole id is used; an empty id
    // stays empty.
    std::string name = bundleId.substr(bundleId.rfind('.') + 1);
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

}  // namespace

std::shared_ptr<UIDocumentInteractionController> UIDocumentInteractionController::interactionControllerWithURL(
    const std::shared_ptr<NSURL>& url) {
    auto c = std::make_shared<UIDocumentInteractionController>();
    c->url_ = url;
    // The menu's title is the URL's last path component, or empty for a null URL.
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
    // A menu already shown is dismissed first, which tells the delegate it closed.
    if (presentation_) dismissMenuAnimated(false);
    const auto apps = openInApplications();
    // With no view, the rect is taken as already in window coordinates.
    const CGRect anchor = view ? view->convertRectToView(rect, nullptr) : rect;
    device::Presentation p;
    p.kind = device::PresentationKind::OpenInMenu;
    p.title = name_;
    p.buttons = apps;
    p.buttons.push_back("Cancel");
    p.cancelButtonIndex = static_cast<int64_t>(p.buttons.size()) - 1;
    p.details = NSDictionary::with({{"URL", url_ ? url_->absoluteString() : std::string()},
                                    {"UTI", uti_},
                                    {"annotation", annotation_},
                                    {"rect", rectDetails(anchor)}});
    std::weak_ptr<UIDocumentInteractionController> weak = self<UIDocumentInteractionController>();
    // The request is recorded before deciding whether anything is shown.
    const uint64_t id = Presenter::shared().show(p, [weak, apps](const PresentationAnswer& a) {
        auto me = weak.lock();
        if (!me) return;
        // The menu comes down before any delegate call.
        me->takeDownMenu();
        std::string app;
        // A button before Cancel names an app; Cancel's index equals the app count and names none.
        // A Pick answer can instead name the app under application in its info.
        if (a.kind == PresentationAnswer::Kind::Button && a.buttonIndex < static_cast<int64_t>(apps.size()))
            app = apps[static_cast<size_t>(a.buttonIndex)];
        if (a.kind == PresentationAnswer::Kind::Pick && a.info) app = a.info->objectForKey("application").stringValue();
        auto d = me->delegate();
        // With no app chosen only the dismissal is reported; otherwise will-send, did-send and
        // dismissal follow in that order.
        if (app.empty()) {
            if (d) d->documentInteractionControllerDidDismissOpenInMenu(*me);
            return;
        }
        if (d) d->documentInteractionControllerWillBeginSendingToApplication(*me, app);
        if (d) d->documentInteractionControllerDidEndSendingToApplication(*me, app);
        if (d) d->documentInteractionControllerDidDismissOpenInMenu(*me);
    });
    if (apps.empty()) {
        // Nothing can open the file: the request is on record, but no menu appears.
        Presenter::shared().dismiss(id);
        // False tells the caller no menu appeared, and presentation_ stays unset.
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
    // On a pad the menu is centred under the anchor and clamped onto the screen; on a phone it
    // starts at the screen's bottom edge.
    vb::placePanel(*menu_, pad ? CGRectMake(std::clamp<CGFloat>(CGRectGetMidX(anchor) - width / 2, 0, std::max<CGFloat>(0, screen.size.width - width)),
                                            CGRectGetMaxY(anchor), width, 1)
                               : CGRectMake(0, screen.size.height, width, 1));
    vb::showPanel(menu_);
    return true;
}

void UIDocumentInteractionController::takeDownMenu() {
    presentation_ = 0;
    // menu_ is moved out, so it is empty afterwards.
    if (auto menu = std::move(menu_)) vb::hidePanel(menu);
}

// Unlike a popover, a dismissal by the program still tells the delegate; with nothing shown it
// does nothing.
void UIDocumentInteractionController::dismissMenuAnimated(bool) {
    if (!presentation_) return;
    Presenter::shared().dismiss(presentation_);
    takeDownMenu();
    if (auto d = delegate()) d->documentInteractionControllerDidDismissOpenInMenu(*this);
}
