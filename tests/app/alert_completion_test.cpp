/*
 * Tests showWithCompletion, which shows an alert and passes the index of the button that closed it
 * to a callback through a wrapper set as the alert's delegate. The tests check that the callback
 * runs exactly once per answer after the main loop goes idle, and that the shown alert stays alive
 * without the test holding it. They also check that a null callback still shows and closes the
 * alert, and that showing again drops the earlier wrapper, which lives only as long as its alert.
 */
#include <gtest/gtest.h>

#include "app/AlertWithCompletion.h"
#include "device/Presenter.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

class AlertCompletion : public vb::test::MainLoopTest {
protected:
    // Clears the presented alerts so one test's alert does not stay shown into the next.
    void TearDown() override { vb::resetPresentations(); }
};

TEST_F(AlertCompletion, AnswersReachTheCallbackWithNoOtherHolder) {
    struct Case {
        const char* what;
        std::function<void()> answer;
        NSInteger expected;
    } cases[] = {
        {"button", [] { device::Presenter::shared().pressButton("Go"); }, 1},
        {"cancel button", [] { device::Presenter::shared().pressButton("Back"); }, 0},
        // A cancel by the system, not by a button, reports the cancel button.
        {"system cancel", [] { device::Presenter::shared().cancel(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<NSInteger> heard;
        std::weak_ptr<UIAlertView> weakAlert;
        {
            // The only strong reference ends with this block; the weak pointer then shows whether
            // the window keeps the alert alive.
            auto alert = UIAlertView::initWithTitle("Stored", "Capture kept for later", nullptr, "Back", {"Go"});
            weakAlert = alert;
            showWithCompletion(alert, [&](UIAlertView& a, NSInteger index) {
                EXPECT_EQ(&a, weakAlert.lock().get());
                heard.push_back(index);
            });
        }
        ASSERT_TRUE(weakAlert.lock()) << "the shown alert is kept by its window";
        c.answer();
        runUntilIdle();
        // Exactly one call with the expected index: 1 for the other button, 0 for the cancel
        // button or a system cancel.
        EXPECT_EQ(heard, std::vector<NSInteger>{c.expected});
    }
}

TEST_F(AlertCompletion, ANullCallbackShowsTheAlertAndIgnoresThePress) {
    auto alert = UIAlertView::initWithTitle("Stored", "", nullptr, "OK", {});
    showWithCompletion(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    device::Presenter::shared().pressButton("OK");
    runUntilIdle();
    EXPECT_FALSE(alert->isVisible());
}

TEST_F(AlertCompletion, TheWrapperLivesExactlyAsLongAsItsAlertAndAShowReplacesIt) {
    auto alert = UIAlertView::initWithTitle("Stored", "", nullptr, "OK", {});
    int first = 0, second = 0;
    showWithCompletion(alert, [&](UIAlertView&, NSInteger) { ++first; });
    std::weak_ptr<UIAlertViewDelegate> firstWrapper = alert->delegate();
    alert->dismissWithClickedButtonIndex(0, false);
    showWithCompletion(alert, [&](UIAlertView&, NSInteger) { ++second; });
    EXPECT_FALSE(firstWrapper.lock()) << "the earlier wrapper goes when replaced";
    device::Presenter::shared().pressButton("OK");
    runUntilIdle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    std::weak_ptr<UIAlertViewDelegate> wrapper = alert->delegate();
    ASSERT_TRUE(wrapper.lock());
    // Dropping the test's reference and then the presentations frees the alert, and the wrapper
    // must go with it.
    alert.reset();
    vb::resetPresentations();
    EXPECT_FALSE(wrapper.lock());
}

}  // namespace
