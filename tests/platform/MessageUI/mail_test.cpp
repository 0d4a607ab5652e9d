/*
 * Drives the mail composer through the device presenter. A composer presented from the root view
 * controller is recorded as a MailComposer presentation carrying its subject, body, recipients and
 * attachment names, and each button press or cancel sends a result to the delegate. The Mail
 * fixture puts a root controller in a key window and resets the application and presentations
 * around each test. It also clears the static send flags so they do not carry into other tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MessageUI/MessageUI.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIKit.h"
#include "device/Presenter.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

// Records each result and whether an error came with it, in call order. It then dismisses the
// composer so the root has nothing presented and the next compose can present again.
struct MailLog : NSObject, MFMailComposeViewControllerDelegate {
    std::vector<MFMailComposeResult> results;
    std::vector<bool> errors;
    bool mailComposeControllerDidFinishWithResult(MFMailComposeViewController& mail, MFMailComposeResult result,
                                                  const std::shared_ptr<NSError>& error) override {
        results.push_back(result);
        errors.push_back(error != nullptr);
        mail.dismissViewControllerAnimated(false);
        return true;
    }
};

class Mail : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        UIApplication::sharedApplication()->reset();
        vb::resetPresentations();
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Drains queued main-loop work first, so any pending callbacks still run under this test's
        // send flags before they are cleared.
        runUntilIdle();
        MFMailComposeViewController::setCanSendMail(false);
        MFMailComposeViewController::setSendFails(false);
        vb::resetPresentations();
        UIApplication::sharedApplication()->reset();
    }
    void compose(const std::shared_ptr<MailLog>& log) {
        auto mail = MFMailComposeViewController::init();
        mail->setSubject("My HDR photo");
        mail->setMessageBody("<b>Made with Vindlebarr</b>", true);
        mail->setToRecipients({"friend@example.org"});
        mail->addAttachmentData(NSData::dataWithString("jpeg"), "image/jpeg", "photo.jpg");
        mail->setMailComposeDelegate(log);
        root->presentViewController(mail, false);
        // Presentation completes on the main loop, so the presenter's top entry is read only after
        // it goes idle.
        runUntilIdle();
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
};

TEST_F(Mail, TheComposerIsRecordedAndItsAnswerReachesTheDelegate) {
    // canSendMail reports false until a test turns it on; TearDown restores that.
    EXPECT_FALSE(MFMailComposeViewController::canSendMail());
    EXPECT_TRUE(NSClassFromString("MFMailComposeViewController"));
    MFMailComposeViewController::setCanSendMail(true);
    auto log = std::make_shared<MailLog>();
    auto& screen = device::Presenter::shared();

    compose(log);
    auto top = screen.top();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, device::PresentationKind::MailComposer);
    EXPECT_EQ(top->title, "My HDR photo");
    EXPECT_EQ(top->message, "<b>Made with Vindlebarr</b>");
    EXPECT_EQ((*top->details)["toRecipients"][0].stringValue(), "friend@example.org");
    EXPECT_EQ((*top->details)["attachments"][0].stringValue(), "photo.jpg");
    screen.pressButton("Send");
    runUntilIdle();
    // The delegate dismissed the composer after Send, so the root no longer presents anything.
    EXPECT_FALSE(root->presentedViewController());

    compose(log);
    screen.cancel();
    runUntilIdle();
    compose(log);
    screen.pressButton("Save");
    runUntilIdle();
    // With send failures on, the next Send reports Failed together with an error, which makes it
    // the only true entry in errors.
    MFMailComposeViewController::setSendFails(true);
    compose(log);
    screen.pressButton("Send");
    runUntilIdle();

    EXPECT_EQ(log->results, (std::vector<MFMailComposeResult>{MFMailComposeResultSent, MFMailComposeResultCancelled,
                                                              MFMailComposeResultSaved, MFMailComposeResultFailed}));
    EXPECT_EQ(log->errors, (std::vector<bool>{false, false, false, true}));
    // Each of the four composers was dismissed by the delegate, so none is left on the presenter.
    EXPECT_FALSE(screen.top());
}

}  // namespace
