// The mail composer: recorded with the device's presenter when it appears, answered with Cancel, Save or
// Send; whether the device can send mail at all is set by a test or the command line (NO by default).
//
//   if (MFMailComposeViewController::canSendMail()) { auto mail = MFMailComposeViewController::init();
//       mail->setSubject("My HDR photo");  mail->setMailComposeDelegate(me);  controller->presentViewController(mail, true); }
//   device::Presenter::shared().pressButton("Send");    // mailComposeControllerDidFinishWithResult(Sent)
#pragma once

#include <UIKit/UIViewController.h>

#include <string>
#include <vector>

enum MFMailComposeResult : NSInteger {
    MFMailComposeResultCancelled = 0,
    MFMailComposeResultSaved = 1,
    MFMailComposeResultSent = 2,
    MFMailComposeResultFailed = 3,
};

inline constexpr const char* MFMailComposeErrorDomain = "MFMailComposeErrorDomain";
enum : NSInteger { MFMailComposeErrorCodeSaveFailed = 0, MFMailComposeErrorCodeSendFailed = 1 };

class MFMailComposeViewController;

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    // mailComposeController:didFinishWithResult:error: — the delegate dismisses the composer.
    virtual bool mailComposeControllerDidFinishWithResult(MFMailComposeViewController&, MFMailComposeResult,
                                                          const std::shared_ptr<NSError>&) {
        return false;
    }
};

class MFMailComposeViewController : public UIViewController {
public:
    struct Attachment {
        std::shared_ptr<NSData> data;
        std::string mimeType, fileName;
    };

    static std::shared_ptr<MFMailComposeViewController> init() { return std::make_shared<MFMailComposeViewController>(); }
    static bool canSendMail();
    // Stand-in: whether an account is set up, and whether a send fails (then the result is Failed).
    static void setCanSendMail(bool can);
    static void setSendFails(bool fails);

    const std::string& subject() const { return subject_; }
    void setSubject(const std::string& s) { subject_ = s; }
    const std::string& messageBody() const { return body_; }
    bool isHTML() const { return isHTML_; }
    void setMessageBody(const std::string& body, bool isHTML) {
        body_ = body;
        isHTML_ = isHTML;
    }
    const std::vector<std::string>& toRecipients() const { return to_; }
    void setToRecipients(std::vector<std::string> to) { to_ = std::move(to); }
    void setCcRecipients(std::vector<std::string> cc) { cc_ = std::move(cc); }
    void addAttachmentData(const std::shared_ptr<NSData>& data, const std::string& mimeType, const std::string& fileName);
    const std::vector<Attachment>& attachments() const { return attachments_; }
    std::shared_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
    void setMailComposeDelegate(const std::shared_ptr<MFMailComposeViewControllerDelegate>& d) { delegate_ = d; }
    uint64_t presentationId() const { return presentation_; }

    // Appearing records the composer (title = subject, message = body; buttons Cancel, Save, Send).
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    std::string subject_, body_;
    bool isHTML_ = false;
    std::vector<std::string> to_, cc_;
    std::vector<Attachment> attachments_;
    std::weak_ptr<MFMailComposeViewControllerDelegate> delegate_;
    uint64_t presentation_ = 0;
};
