/*
 * A mail composer that, on appearing, hands a MailComposer presentation to the device presenter
 * and turns the answer into a delegate result. Two process-wide flags, set through the static
 * setters, decide canSendMail and whether a Send becomes Failed. viewWillAppear records the
 * presentation once and keeps its id in presentation_. Either the answer callback or
 * viewDidDisappear clears that id, so the presentation is dismissed at most once.
 */
#include <MessageUI/MFMailComposeViewController.h>

#include <atomic>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "device/Presenter.h"

namespace {
std::atomic<bool> gCanSendMail{false};
std::atomic<bool> gSendFails{false};

// Found by name, as a program checks that the platform offers a mail composer.
const bool registered = [] {
    // Runs during static initialisation; the UIKit classes are registered first so that the lookup
    // of "UIViewController" finds the superclass.
    UIKitRegisterClasses();
    objc_registerNativeClass<MFMailComposeViewController>("MFMailComposeViewController", NSClassFromString("UIViewController"));
    return true;
}();
}  // namespace

bool MFMailComposeViewController::canSendMail() {
    (void)registered;
    return gCanSendMail;
}
void MFMailComposeViewController::setCanSendMail(bool can) { gCanSendMail = can; }
void MFMailComposeViewController::setSendFails(bool fails) { gSendFails = fails; }

void MFMailComposeViewController::addAttachmentData(const std::shared_ptr<NSData>& data, const std::string& mimeType,
                                                    const std::string& fileName) {
    // Null data raises before anything is stored.
    if (!data) NSException::raise(NSInvalidArgumentException, "addAttachmentData: null data");
    attachments_.push_back({data->copy(), mimeType, fileName});
}

void MFMailComposeViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // A second appearance while a presentation is still open does nothing, so the presenter never
    // holds two composers for one controller.
    if (presentation_) return;
    auto to = NSArray::array();
    for (const auto& r : to_) to->addObject(r);
    auto files = NSArray::array();
    for (const auto& a : attachments_) files->addObject(a.fileName);
    device::Presentation p;
    p.kind = device::PresentationKind::MailComposer;
    p.title = subject_;
    p.message = body_;
    // The button order matches the MFMailComposeResult values 0 to 2, which is why a button index
    // is later cast straight to a result.
    p.buttons = {"Cancel", "Save", "Send"};
    p.cancelButtonIndex = 0;
    p.details = NSDictionary::with({{"toRecipients", to}, {"isHTML", isHTML_}, {"attachments", files},
                                    {"canSendMail", canSendMail()}});
    // Captured weakly so a pending presentation does not keep the composer alive; if it is gone,
    // the answer is dropped.
    std::weak_ptr<MFMailComposeViewController> weak = self<MFMailComposeViewController>();
    presentation_ = device::Presenter::shared().show(p, [weak](const device::PresentationAnswer& a) {
        auto me = weak.lock();
        if (!me) return;
        // Cleared first so a later viewDidDisappear does not dismiss a presentation that has
        // already been answered.
        me->presentation_ = 0;
        MFMailComposeResult result = MFMailComposeResultCancelled;
        std::shared_ptr<NSError> error;
        // Any answer that is not a button press counts as Cancelled.
        if (a.kind == device::PresentationAnswer::Kind::Button) result = static_cast<MFMailComposeResult>(a.buttonIndex);
        // Both flags are read when the answer arrives, not when the composer appeared, and a
        // failed Send carries an NSError with the send-failed code.
        if (result == MFMailComposeResultSent && (gSendFails || !canSendMail())) {
            result = MFMailComposeResultFailed;
            error = NSError::errorWithDomain(MFMailComposeErrorDomain, MFMailComposeErrorCodeSendFailed,
                                             NSDictionary::with({{NSLocalizedDescriptionKey, "The message could not be sent"}}));
        }
        // The delegate is held weakly and may be gone; its return value is not used.
        if (auto d = me->mailComposeDelegate()) d->mailComposeControllerDidFinishWithResult(*me, result, error);
    });
}

void MFMailComposeViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Dismisses only a presentation that is still open, then forgets its id.
    if (presentation_) device::Presenter::shared().dismiss(presentation_);
    presentation_ = 0;
}
