// The alert view: its panel layout, buttons, completion, stacking of alerts and the light look.
#include "toolkit/KAAlertView.h"

#include <Foundation/NSProcessInfo.h>
#include <UIKit/UIKit.h>
#include <gtest/gtest.h>
#include <platform_test_support/main_loop_fixture.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

using Press = std::pair<bool, NSInteger>;

// Each test starts from reset application and screen singletons and a fresh key main window, and
// it must find the shared alert stack empty. The saved foundation version is restored afterwards
// because some tests change it.
class AlertViewTest : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        UIApplication::sharedApplication()->reset();
        UIScreen::mainScreen()->reset();
        version = NSFoundationVersionNumber();
        mainWindow = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        mainWindow->makeKeyAndVisible();
        ASSERT_TRUE(KAAlertViewStack::sharedInstance()->alertViews().empty());
    }
    void TearDown() override {
        // Leave no alert up for the next test.
        while (!KAAlertViewStack::sharedInstance()->alertViews().empty()) {
            // Advancing the main loop between dismissals lets each one finish, so the loop ends
            // only once the stack is empty.
            KAAlertViewStack::sharedInstance()->alertViews().back()->dismiss(nullptr, false);
            advance(0.01);
        }
        setNSFoundationVersionNumber(version);
        UIApplication::sharedApplication()->reset();
    }
    // Gives a completion that logs each (cancelled, index) call into presses, in call order.
    KAAlertView::Completion record() {
        return [this](bool cancelled, NSInteger index) { presses.emplace_back(cancelled, index); };
    }
    static std::vector<CGRect> frames(const std::vector<std::shared_ptr<UIButton>>& buttons) {
        std::vector<CGRect> out;
        for (const auto& b : buttons) out.push_back(b->frame());
        return out;
    }

    double version = 0;
    std::shared_ptr<UIWindow> mainWindow;
    std::vector<Press> presses;
};

TEST_F(AlertViewTest, TitleOnlyGetsTheDefaultButtonAcrossTheWidth) {
    // With no button titles, a single cancel button titled Ok spans the full 600 width. Showing
    // the alert dims the main window's tint and starts the showAlert animation.
    auto alert = KAAlertView::showAlertWithTitle("Photo saved", "", record());
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_EQ(alert->cancelButton()->titleForState(UIControlStateNormal), "Ok");
    EXPECT_EQ(alert->cancelButton()->frame(), CGRectMake(0, alert->buttonsY(), 600, 44));
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->alertWindow()->isKeyWindow());
    EXPECT_EQ(alert->mainWindow(), mainWindow);
    EXPECT_EQ(alert->mainWindow()->tintAdjustmentMode(), UIViewTintAdjustmentModeDimmed);
    EXPECT_TRUE(alert->alertView()->layer()->animationForKey("showAlert"));

    // The completion runs on the press itself, but the alert window lives until 0.2 s of dismissal
    // time has passed. After that the stack is empty and the main window is key and undimmed
    // again.
    alert->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(presses, (std::vector<Press>{{true, 0}}));  // at once, before the animations end
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(alert->alertWindow());
    advance(0.2);
    EXPECT_FALSE(alert->alertWindow());
    EXPECT_TRUE(KAAlertViewStack::sharedInstance()->alertViews().empty());
    EXPECT_TRUE(mainWindow->isKeyWindow());
    EXPECT_EQ(mainWindow->tintAdjustmentMode(), UIViewTintAdjustmentModeAutomatic);
    EXPECT_EQ(presses.size(), 1u);

    // A double press reaches the end of dismissal twice; the window is released once.
    auto twice = KAAlertView::showAlertWithTitle("Photo saved");
    twice->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    twice->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(0.2);
    EXPECT_FALSE(twice->alertWindow());
    EXPECT_TRUE(mainWindow->isKeyWindow());
}

TEST_F(AlertViewTest, PanelLayout) {
    // Bold 17 lines are 20 high, system 15 lines 18: the title ends at 30 and the next item starts at 40.
    struct Case {
        const char* what;
        std::string title;
        CGSize content;  // zero: none
        CGFloat messageY, buttonsY;
    } cases[] = {
        {"title and message", "Delete photo?", {}, 40, 68.5},
        {"an empty title starts the next item at 20", "", {}, 20, 48.5},
        {"a content view between title and message", "Delete photo?", {100, 50}, 100, 128.5},
    };
    // buttonsY is the message's top plus 18 + 10 + 0.5. That gives 40 + 28.5 = 68.5 below a title
    // and 20 + 28.5 = 48.5 without one; a 50-high content view at 40 moves the message to 40 + 50
    // + 10 = 100.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<UIView> content;
        if (c.content.width > 0) content = UIView::initWithFrame(CGRectMake(7, 7, c.content.width, c.content.height));
        auto alert = KAAlertView::initWithTitle(c.title, "It goes for good.", std::string("Keep"),
                                                std::optional<std::string>(), false, content, nullptr);
        EXPECT_EQ(alert->messageLabel()->frame(), CGRectMake(9, c.messageY, 582, 18));
        EXPECT_EQ(alert->buttonsY(), c.buttonsY);
        if (content) {
            // The content view's own origin (7, 7) is replaced: it is centred across the 600 width
            // at (600 - 100) / 2 = 250, right under the title.
            EXPECT_EQ(content->frame(), CGRectMake(250, 40, 100, 50));
        }
        // Title, content and message each count with a gap of 10; one row of buttons.
        const CGFloat items = (c.title.empty() ? 0 : 20) + 10 + (content ? 60 : 0) + 18 + 10;
        // For example, title and message give 20 + 10 + 18 + 10 = 58, so the panel is 600 by 102
        // and is centred at (160, 240).
        EXPECT_EQ(alert->alertView()->bounds().size, CGSizeMake(600, items + 44));
        EXPECT_EQ(alert->alertView()->center(), CGPointMake(160, 240));
    }
}

TEST_F(AlertViewTest, ButtonsSideBySideAndStacked) {
    // Two titles and no cancel title still give three 200-wide buttons. The test expects
    // otherButton to be null here, while in the stacked alert it is the third button.
    auto sideBySide = KAAlertView::initWithTitle("Share", "", std::nullopt, KAAlertView::Titles{"Flickr", "Facebook"},
                                                 false, nullptr, nullptr);
    const CGFloat y = sideBySide->buttonsY();
    EXPECT_EQ(frames(sideBySide->buttons()),
              (std::vector<CGRect>{{0, y, 200, 44}, {200, y, 200, 44}, {400, y, 200, 44}}));
    EXPECT_EQ(sideBySide->otherButton(), nullptr);

    auto stacked = KAAlertView::initWithTitle("Share", "", std::string("Cancel"),
                                              KAAlertView::Titles{"Flickr", "Facebook"}, true, nullptr, nullptr);
    const CGFloat s = stacked->buttonsY();
    EXPECT_EQ(frames(stacked->buttons()), (std::vector<CGRect>{{0, s + 88, 600, 44}, {0, s, 600, 44}, {0, s + 44, 600, 44}}));
    EXPECT_EQ(stacked->otherButton(), stacked->buttons()[2]);
    std::vector<CGFloat> lines;
    // Separator layers are read back by their y: one sits 0.5 above the first row and one at each
    // row boundary below it.
    for (const auto& layer : stacked->alertView()->layer()->sublayers()) lines.push_back(layer->frame().origin.y);
    EXPECT_EQ(lines, (std::vector<CGFloat>{s - 0.5, s + 44, s + 88}));
    // Title 20 + 10, an empty message 0 + 10, three rows of 44: the panel clips the bottom 10.5 points.
    EXPECT_EQ(stacked->alertView()->bounds().size.height, 30 + 10 + 3 * 44);
}

TEST_F(AlertViewTest, OldSystemsMeasureTheOldWayAndLeaveRoomForTheStatusBar) {
    // A foundation version of 993.0 takes the older-system path, where a 20-point status bar
    // offset moves the centre from 240 to 220.
    setNSFoundationVersionNumber(993.0);
    EXPECT_EQ(KAAlertView::statusBarOffset(), 20);
    auto alert = KAAlertView::showAlertWithTitle("Photo saved");
    EXPECT_EQ(alert->alertView()->center(), CGPointMake(160, 220));
    EXPECT_EQ(alert->titleLabel()->frame().size.height, 20);
    EXPECT_EQ(mainWindow->tintAdjustmentMode(), UIViewTintAdjustmentModeAutomatic);  // no dimming there
}

TEST_F(AlertViewTest, TappingTheBackgroundCancels) {
    // With tap-to-dismiss off, a background tap is ignored. With it on, the tap reports a cancel
    // with NSNotFound as the index, because no button was pressed.
    auto alert = KAAlertView::showAlertWithTitle("Photo saved", "", std::string("Ok"), std::string("Share"), record());
    alert->setTapToDismissEnabled(false);
    alert->tap()->simulateTap();
    EXPECT_TRUE(presses.empty());
    alert->setTapToDismissEnabled(true);
    alert->tap()->simulateTap();
    EXPECT_EQ(presses, (std::vector<Press>{{true, NSNotFound}}));

    auto light = KAAlertView::showAlertWithTitle("Light", "", record());
    // The light style turns background taps off: presses keeps its one earlier entry and the alert
    // stays up.
    light->useDefaultIOS7Style();
    light->tap()->simulateTap();
    EXPECT_EQ(presses.size(), 1u);
    EXPECT_TRUE(light->isVisible());
}

TEST_F(AlertViewTest, DismissingByIndex) {
    auto alert = KAAlertView::showAlertWithTitle("Photo saved", "", std::string("Ok"), std::string("Share"), record());
    // Indexes outside the two buttons (5 and -1) are ignored without calling the completion. Index
    // 1, the Share button, reports a press that is not a cancel.
    alert->dismissWithClickedButtonIndex(5, true);
    alert->dismissWithClickedButtonIndex(-1, true);
    EXPECT_TRUE(presses.empty());
    EXPECT_TRUE(alert->isVisible());
    alert->dismissWithClickedButtonIndex(1, true);
    EXPECT_EQ(presses, (std::vector<Press>{{false, 1}}));
}

TEST_F(AlertViewTest, OnlyTheNewestAlertIsUp) {
    auto first = KAAlertView::showAlertWithTitle("First");
    auto second = KAAlertView::showAlertWithTitle("Second");
    // Showing a second alert takes the first one's view out of its window, so only the top of the
    // stack is on screen and key.
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(second->view()->superview(), second->alertWindow());
    EXPECT_TRUE(second->alertWindow()->isKeyWindow());

    // Removing the first alert's animations beforehand proves that showAlert is added again when
    // that alert returns to the top.
    first->alertView()->layer()->removeAllAnimations();
    second->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(0.2);
    // The first comes back with its animations replayed; the application's window is not key yet.
    EXPECT_EQ(first->view()->superview(), first->alertWindow());
    EXPECT_TRUE(first->alertView()->layer()->animationForKey("showAlert"));
    EXPECT_TRUE(first->alertWindow()->isKeyWindow());
    // Key status passes to the next alert on the stack and reaches the main window only when the
    // stack is empty.
    EXPECT_FALSE(mainWindow->isKeyWindow());

    first->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(0.2);
    EXPECT_TRUE(mainWindow->isKeyWindow());
}

TEST_F(AlertViewTest, AnAlertShownByACompletionKeepsTheKeyWindow) {
    std::shared_ptr<KAAlertView> next;
    // This completion shows a new alert during the first one's dismissal. Once the first has
    // finished dismissing, the new alert must still be key rather than giving the key window back
    // to the main window.
    auto first = KAAlertView::showAlertWithTitle("Saved", "", [&](bool, NSInteger) {
        next = KAAlertView::showAlertWithTitle("Share it?");
    });
    first->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(0.5);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->isVisible());
    EXPECT_TRUE(next->alertWindow()->isKeyWindow());
    EXPECT_FALSE(mainWindow->isKeyWindow());
}

// Alerts are freed with their last holder: one built and never shown, and one shown and dismissed.
TEST_F(AlertViewTest, AlertsAndTheirWindowsAreFreed) {
    // Weak pointers observe the release without keeping the alerts or their windows alive.
    std::weak_ptr<KAAlertView> built, shown;
    std::weak_ptr<UIWindow> builtWindow, shownWindow;
    {
        auto alert = KAAlertView::initWithTitle("Delete?", "It goes for good.", std::string("Keep"), KAAlertView::Titles{"Delete"},
                                                false, nullptr, record());
        built = alert;
        builtWindow = alert->alertWindow();
    }
    EXPECT_TRUE(built.expired());
    EXPECT_TRUE(builtWindow.expired());
    {
        auto alert = KAAlertView::showAlertWithTitle("Saved", "", std::string("Ok"), std::string("Share"), record());
        shown = alert;
        shownWindow = alert->alertWindow();
        // The window holds the alert as its root view controller, yet both are freed once the
        // dismissal has run its course on the main loop.
        EXPECT_EQ(alert->alertWindow()->rootViewController(), alert);
        alert->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    }
    advance(0.5);
    EXPECT_TRUE(shown.expired());
    EXPECT_TRUE(shownWindow.expired());
}

TEST_F(AlertViewTest, PressedButtonColours) {
    auto alert = KAAlertView::showAlertWithTitle("Share", "", std::string("Cancel"), std::string("Flickr"), true, nullptr);
    auto cancel = alert->cancelButton();
    auto other = alert->otherButton();
    const auto blue = UIColor::colorWithRed(94 / 255.0, 196 / 255.0, 221 / 255.0, 1);
    // Touch down paints the pressed background; dragging out clears it back to transparent.
    cancel->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_TRUE(cancel->backgroundColor()->isEqual(*blue));
    cancel->sendActionsForControlEvents(UIControlEventTouchDragExit);
    EXPECT_TRUE(cancel->backgroundColor()->isEqual(*UIColor::clearColor()));

    // The cancel colour applies only to the cancel button. The other button keeps the default blue
    // until setAllButtonsBackgroundColor covers every button.
    alert->setCancelButtonBackgroundColor(UIColor::redColor());
    cancel->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_TRUE(cancel->backgroundColor()->isEqual(*UIColor::redColor()));
    other->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_TRUE(other->backgroundColor()->isEqual(*blue));  // not registered for the custom colour

    alert->setAllButtonsBackgroundColor(UIColor::greenColor());
    other->sendActionsForControlEvents(UIControlEventTouchDragEnter);
    EXPECT_TRUE(other->backgroundColor()->isEqual(*UIColor::greenColor()));
    // The other button's text colour is checked through its highlighted state.
    alert->setOtherButtonTextColor(UIColor::blackColor());
    EXPECT_TRUE(other->titleColorForState(UIControlStateHighlighted)->isEqual(*UIColor::blackColor()));
}

}  // namespace
