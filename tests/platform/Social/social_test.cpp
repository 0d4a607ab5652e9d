/*
 * Tests the compose sheet from its creation to its dismissal. A sheet is built for a service,
 * filled with text and an image, and presented from a root controller in a key window. The test
 * then inspects device::Presenter's top presentation, answers it there, and checks what reaches
 * the completion handler. SetUp and TearDown reset the application, the presentations and
 * Twitter's availability so each test starts from the same defaults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Social/Social.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIKit.h"
#include "device/Presenter.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

std::shared_ptr<UIImage> redPhoto() {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(40, 30), true, 1);
    UIColor::redColor()->setFill();
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 40, 30));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

class ComposeSheet : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        UIApplication::sharedApplication()->reset();
        vb::resetPresentations();
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        runUntilIdle();
        // The first test expects Twitter to be unavailable at the start, so the availability it
        // turns on must be turned off again.
        SLComposeViewController::setAvailableForServiceType(SLServiceTypeTwitter, false);
        vb::resetPresentations();
        UIApplication::sharedApplication()->reset();
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
};

TEST_F(ComposeSheet, DoneThenCancelReachTheCompletionOnceEach) {
    EXPECT_TRUE(NSClassFromString("SLComposeViewController"));
    EXPECT_FALSE(SLComposeViewController::isAvailableForServiceType(SLServiceTypeTwitter));
    SLComposeViewController::setAvailableForServiceType(SLServiceTypeTwitter, true);
    EXPECT_TRUE(SLComposeViewController::isAvailableForServiceType(SLServiceTypeTwitter));
    // An unknown service type yields no sheet at all.
    EXPECT_FALSE(SLComposeViewController::composeViewControllerForServiceType("com.example.unknown"));

    auto& screen = device::Presenter::shared();
    auto photo = redPhoto();
    std::vector<SLComposeViewControllerResult> results;
    int presented = 0;
    // One pass posts and the next cancels, each with a new sheet that shares the same results
    // vector and present counter.
    for (bool post : {true, false}) {
        SCOPED_TRACE(post ? "Post" : "Cancel");
        auto sheet = SLComposeViewController::composeViewControllerForServiceType(SLServiceTypeTwitter);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->setInitialText("Message"));
        EXPECT_TRUE(sheet->addImage(photo));
        EXPECT_FALSE(sheet->addImage(nullptr));
        sheet->setCompletionHandler([&results](SLComposeViewControllerResult r) { results.push_back(r); });
        root->presentViewController(sheet, true, [&] { ++presented; });
        advance(1);
        // The presentation becomes visible only after the clock advances and queued main-loop work
        // has run.
        ASSERT_TRUE(runUntilIdle());

        auto top = screen.top();
        ASSERT_TRUE(top);
        EXPECT_EQ(top->kind, device::PresentationKind::ComposeSheet);
        EXPECT_EQ(top->title, "Twitter");
        EXPECT_EQ(top->message, "Message");
        EXPECT_EQ((*top->details)["text"].stringValue(), "Message");
        EXPECT_EQ((*top->details)["images"][0].object(), photo);
        // Once the sheet is on screen it refuses new text and keeps the old text.
        EXPECT_FALSE(sheet->setInitialText("too late"));  // on screen: unchanged
        EXPECT_EQ(sheet->initialText(), "Message");

        if (post) {
            // The sheet is drawn over the screen: the text on a white card beside the photo's thumbnail.
            window->layoutIfNeeded();
            auto bitmap = vb::renderView(window, 1.0);
            ASSERT_TRUE(bitmap);
            const CGFloat right = window->bounds().size.width - 22 - 40;  // inside the 80-point thumbnail
            // A red pixel near the right edge shows the photo's thumbnail is drawn there; the
            // white pixel at (20, 220) lies on the card.
            EXPECT_EQ(vb::pixelAt(bitmap, static_cast<size_t>(right), 110), (vb::RGBA{255, 0, 0, 255}));
            EXPECT_EQ(vb::pixelAt(bitmap, 20, 220), (vb::RGBA{255, 255, 255, 255}));
            EXPECT_TRUE(vb::writeViewPNG(window, vb::test::outputDir("Social") + "/compose_sheet.png", 2.0));
            screen.pressButton("Post");
        } else {
            screen.cancel();
        }
        // The handler runs during pressButton or cancel itself, before the clock advances, and
        // only once per answer.
        EXPECT_EQ(results.size(), post ? 1u : 2u);  // called at once, and once only
        advance(1);
        ASSERT_TRUE(runUntilIdle());
        // Dismissal happens only after the main loop runs again, with no call from the test.
        EXPECT_FALSE(root->presentedViewController()) << "the platform dismisses the sheet";
        EXPECT_FALSE(screen.top());
    }
    EXPECT_EQ(results, (std::vector<SLComposeViewControllerResult>{SLComposeViewControllerResultDone,
                                                                   SLComposeViewControllerResultCancelled}));
    EXPECT_EQ(presented, 2);
}

TEST_F(ComposeSheet, TakenAwayWithoutAnAnswerCallsNothing) {
    auto sheet = SLComposeViewController::composeViewControllerForServiceType(SLServiceTypeFacebook);
    int calls = 0;
    sheet->setCompletionHandler([&](SLComposeViewControllerResult) { ++calls; });
    root->presentViewController(sheet, false);
    ASSERT_TRUE(runUntilIdle());
    ASSERT_TRUE(device::Presenter::shared().top());
    EXPECT_EQ(device::Presenter::shared().top()->title, "Facebook");
    root->dismissViewControllerAnimated(false);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_FALSE(device::Presenter::shared().top());
    // Dismissing through the controller, not through the presenter, never calls the completion
    // handler.
    EXPECT_EQ(calls, 0);
    // After it leaves the screen the sheet accepts text again.
    EXPECT_TRUE(sheet->setInitialText("editable again"));
}

}  // namespace
