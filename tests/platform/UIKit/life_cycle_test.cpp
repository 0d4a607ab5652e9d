// The application's life after launch, as the simulated device drives it: each event reaches the delegate,
// then its notification; background tasks expire with the allowance; URLs arrive with their source.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "UIKit/UIKit.h"
#include "device/ApplicationLifeCycle.h"
#include "platform_test_support/main_loop_fixture.h"

namespace {

using device::ApplicationLifeCycle;
using Log = std::vector<std::string>;

// Each life-cycle callback appends its fixed name to the log and returns true. The URL callback
// appends one line with the URL, the source and, unless the annotation is nil, " with " and the
// annotation's text. It then runs onURL, so anything onURL logs comes after that line, and answers
// with handlesURLs. The log pointer must be set before any callback runs, which SetUp does.
struct RecordingDelegate : UIApplicationDelegate {
    Log* log = nullptr;
    bool handlesURLs = true;
    std::function<void()> onURL;  // what handling a URL does besides noting it
    bool applicationDidBecomeActive(UIApplication&) override { return note("didBecomeActive"); }
    bool applicationWillResignActive(UIApplication&) override { return note("willResignActive"); }
    bool applicationDidEnterBackground(UIApplication&) override { return note("didEnterBackground"); }
    bool applicationWillEnterForeground(UIApplication&) override { return note("willEnterForeground"); }
    bool applicationWillTerminate(UIApplication&) override { return note("willTerminate"); }
    bool applicationDidReceiveMemoryWarning(UIApplication&) override { return note("didReceiveMemoryWarning"); }
    // The answer returned here is what ApplicationLifeCycle::openURL hands back, so the cases that
    // expect openURL to return true rely on handlesURLs keeping its default of true.
    std::optional<bool> applicationOpenURL(UIApplication&, const std::shared_ptr<NSURL>& url, const std::string& source,
                                           const Value& annotation) override {
        note("openURL " + url->absoluteString() + " from " + source + (annotation.isNil() ? "" : " with " + annotation.stringValue()));
        if (onURL) onURL();
        return handlesURLs;
    }
    // Returns true so that each override can return the note directly as its own result.
    bool note(const std::string& what) {
        log->push_back(what);
        return true;
    }
};

// Logs its name before passing the warning on to UIViewController's own handling, so the log shows
// the order in which controllers hear the warning.
struct RecordingController : UIViewController {
    Log* log = nullptr;
    std::string name;
    void didReceiveMemoryWarning() override {
        log->push_back(name + " didReceiveMemoryWarning");
        UIViewController::didReceiveMemoryWarning();
    }
};

// Each test starts from a freshly reset shared application whose delegate and notification
// observer both append to one log. Every notification appends its name, or its name plus " from a
// stranger" when the object posting it is not the shared application, so a notification from the
// wrong sender shows up as a mismatch in the log comparison. TearDown resets the application again
// so the next test does not inherit a background or terminated state.
class LifeCycle : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        // Reset comes first because the application and the life cycle are process-wide
        // singletons. The EachEvent cases with no before step expect to start active.
        app->reset();
        delegate->log = &log;
        app->setDelegate(delegate);
        // All six names are registered on the same observer object with the same block, which only
        // differs in the name it logs.
        for (const char* name : {UIApplicationDidBecomeActiveNotification, UIApplicationWillResignActiveNotification,
                                 UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification,
                                 UIApplicationWillTerminateNotification, UIApplicationDidReceiveMemoryWarningNotification})
            NSNotificationCenter::defaultCenter()->addObserver(
                observer.get(),
                [this](const NSNotification& n) {
                    log.push_back(n.object().get() == app.get() ? n.name() : n.name() + " from a stranger");
                },
                name, nullptr);
    }
    void TearDown() override { app->reset(); }

    // The application and the life cycle are shared instances, not per-test ones. Every field is
    // set when the fixture is constructed, which happens before SetUp runs.
    ApplicationLifeCycle& life = ApplicationLifeCycle::shared();
    std::shared_ptr<UIApplication> app = UIApplication::sharedApplication();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<NSObject> observer = std::make_shared<NSObject>();
    // Owned by the fixture, so it outlives the delegate's pointer to it and the observer block's
    // capture of this within a test.
    Log log;
};

// Each row gives the event to drive, the log it must produce in order (each delegate entry
// followed by its notification's name), and the application state it must leave.
struct EventCase {
    const char* name;
    std::function<void(ApplicationLifeCycle&)> before;  // brings the application into the case's state
    std::function<void(ApplicationLifeCycle&)> event;
    Log expected;
    UIApplicationState stateAfter;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class EachEvent : public LifeCycle, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EachEvent, ReachesTheDelegateThenItsNotification) {
    if (GetParam().before) GetParam().before(life);
    // The log is cleared after the setup step, so only the entries produced by the event itself
    // are compared.
    log.clear();
    GetParam().event(life);
    EXPECT_EQ(log, GetParam().expected);
    EXPECT_EQ(app->applicationState(), GetParam().stateAfter);
}

// An empty function, so the `if` in the test skips it and the case starts from the active state
// left by SetUp.
const auto none = std::function<void(ApplicationLifeCycle&)>();
const auto inBackground = [](ApplicationLifeCycle& l) { l.pressHome(); };
const auto inactive = [](ApplicationLifeCycle& l) { l.resignActive(); };

// The two terminate cases differ in that an active application first resigns active and then
// terminates, while one in the background only terminates; both end Inactive. For a URL arriving
// in the background, the expected order is willEnterForeground, then the openURL line, then
// didBecomeActive. The final lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    LifeCycle, EachEvent,
    ::testing::Values(
        EventCase{"MemoryWarning", none, [](auto& l) { l.memoryWarning(); },
                  {"didReceiveMemoryWarning", UIApplicationDidReceiveMemoryWarningNotification}, UIApplicationStateActive},
        EventCase{"ResignActive", none, [](auto& l) { l.resignActive(); },
                  {"willResignActive", UIApplicationWillResignActiveNotification}, UIApplicationStateInactive},
        EventCase{"BecomeActive", inactive, [](auto& l) { l.becomeActive(); },
                  {"didBecomeActive", UIApplicationDidBecomeActiveNotification}, UIApplicationStateActive},
        EventCase{"PressHome", none, [](auto& l) { l.pressHome(); },
                  {"willResignActive", UIApplicationWillResignActiveNotification, "didEnterBackground",
                   UIApplicationDidEnterBackgroundNotification},
                  UIApplicationStateBackground},
        EventCase{"ReturnToApplication", inBackground, [](auto& l) { l.returnToApplication(); },
                  {"willEnterForeground", UIApplicationWillEnterForegroundNotification, "didBecomeActive",
                   UIApplicationDidBecomeActiveNotification},
                  UIApplicationStateActive},
        EventCase{"TerminateWhileActive", none, [](auto& l) { l.terminate(); },
                  {"willResignActive", UIApplicationWillResignActiveNotification, "willTerminate",
                   UIApplicationWillTerminateNotification},
                  UIApplicationStateInactive},
        EventCase{"TerminateInTheBackground", inBackground, [](auto& l) { l.terminate(); },
                  {"willTerminate", UIApplicationWillTerminateNotification}, UIApplicationStateInactive},
        EventCase{"URLWhileActive", none,
                  [](auto& l) { EXPECT_TRUE(l.openURL("fb42://authorize#access_token=T", "com.apple.mobilesafari")); },
                  {"openURL fb42://authorize#access_token=T from com.apple.mobilesafari"}, UIApplicationStateActive},
        EventCase{"URLFromTheBackground", inBackground,
                  [](auto& l) { EXPECT_TRUE(l.openURL("fb42://authorize#access_token=T", "com.facebook.Facebook", Value("note"))); },
                  {"willEnterForeground", UIApplicationWillEnterForegroundNotification,
                   "openURL fb42://authorize#access_token=T from com.facebook.Facebook with note", "didBecomeActive",
                   UIApplicationDidBecomeActiveNotification},
                  UIApplicationStateActive}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifeCycle, LaunchingEndsActiveAndAWarningReachesEveryControllerUnderTheWindows) {
    auto root = std::make_shared<RecordingController>();
    auto child = std::make_shared<RecordingController>();
    auto presented = std::make_shared<RecordingController>();
    for (auto& [c, name] : {std::pair{root, "root"}, std::pair{child, "child"}, std::pair{presented, "presented"}}) {
        c->log = &log;
        c->name = name;
    }
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->addChildViewController(child);
    root->presentViewController(presented, false, nullptr);
    // Lets the main loop finish its pending work before the life cycle is driven.
    runUntilIdle();

    // The application is terminated first, so that launched starts from a terminated application
    // rather than the active one left by SetUp.
    life.terminate();
    life.launched();
    EXPECT_EQ(app->applicationState(), UIApplicationStateActive);
    log.clear();
    // The expected order is the delegate, then root, child and presented controllers, and the
    // notification last.
    life.memoryWarning();
    EXPECT_EQ(log, (Log{"didReceiveMemoryWarning", "root didReceiveMemoryWarning", "child didReceiveMemoryWarning",
                        "presented didReceiveMemoryWarning", UIApplicationDidReceiveMemoryWarningNotification}));
}

// Runs through a state at a time. While active, becoming active or returning to the application
// raises. In the background, resigning active raises. Once terminated, warnings, URLs and pressing
// home all raise NSException.
TEST_F(LifeCycle, EventsTheApplicationCannotReceiveInItsStateRaise) {
    EXPECT_THROW(life.becomeActive(), NSException) << "already active";
    EXPECT_THROW(life.returnToApplication(), NSException) << "not in the background";
    life.pressHome();
    EXPECT_THROW(life.resignActive(), NSException);
    life.terminate();
    EXPECT_THROW(life.memoryWarning(), NSException) << "not running";
    EXPECT_THROW(life.openURL("fb42://x", "com.apple.mobilesafari"), NSException);
    EXPECT_THROW(life.pressHome(), NSException);
}

// A URL answer whose handling sends the person on to another application (a further request to the browser)
// leaves that application in front: this one goes back to the background without becoming active. A URL no
// application takes changes nothing.
TEST_F(LifeCycle, AURLHandledBySendingThePersonOnLeavesTheOtherApplicationInFront) {
    // Only https is openable, so the first onward URL is taken and the second one is not.
    app->setOpenableSchemes({"https"});
    const struct {
        const char* onward;
        UIApplicationState after;
        const char* last;
    } cases[] = {
        {"https://m.example.com/dialog/oauth", UIApplicationStateBackground, UIApplicationDidEnterBackgroundNotification},
        {"nobody://takes-this", UIApplicationStateActive, UIApplicationDidBecomeActiveNotification},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onward);
        // The block captures the loop's row by reference, so it is only valid during this
        // iteration. That is why onURL is cleared after the loop, before any later openURL could
        // call it.
        delegate->onURL = [&] { app->openURL(NSURL::URLWithString(c.onward)); };
        // Every iteration starts in the background, so the incoming URL brings the application
        // forward before the delegate hears of it.
        life.pressHome();
        log.clear();
        EXPECT_TRUE(life.openURL("fb42://authorize#access_token=T", "com.apple.mobilesafari"));
        EXPECT_EQ(app->applicationState(), c.after);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.last);
        // didBecomeActive appears once when the onward URL is refused, and not at all when the
        // other application stays in front.
        EXPECT_EQ(std::count(log.begin(), log.end(), "didBecomeActive"), c.after == UIApplicationStateActive ? 1 : 0);
        // Pressing home from the background raises, so the background case returns to the
        // application before the next iteration presses home.
        if (c.after == UIApplicationStateBackground) life.returnToApplication();
    }
    delegate->onURL = nullptr;
    life.pressHome();
    life.returnToApplication();
    // The application was returned to the foreground just above, so this openable URL is sent
    // while it is active.
    app->openURL(NSURL::URLWithString("https://m.example.com/"));
    EXPECT_EQ(app->applicationState(), UIApplicationStateActive) << "an active application leaves only by the person's move";
}

// The allowance is 180 seconds. The first task is ended before the application leaves the
// foreground, so its handler must never run. The upload handler ends its own task, while the clean
// handler does not.
TEST_F(LifeCycle, BackgroundTasksExpireWhenTheAllowanceRunsOut) {
    life.setBackgroundTimeAllowance(180);
    std::vector<std::string> expired;
    const auto ended = app->beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("ended early"); });
    app->endBackgroundTask(ended);
    // Declared before the handler is built because the handler captures it by reference and reads
    // the identifier that the begin call assigns afterwards.
    UIBackgroundTaskIdentifier upload = UIBackgroundTaskInvalid;
    upload = app->beginBackgroundTaskWithExpirationHandler([&] {
        expired.push_back("upload");
        app->endBackgroundTask(upload);
    });
    const auto clean = app->beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("clean"); });
    EXPECT_EQ(app->backgroundTimeRemaining(), DBL_MAX) << "in the foreground";

    life.pressHome();
    // At 179 seconds, 180 - 179 = 1 second remains and nothing has expired. One more second
    // reaches zero and fires the handlers.
    advance(179);
    EXPECT_TRUE(expired.empty());
    EXPECT_DOUBLE_EQ(app->backgroundTimeRemaining(), 1);
    advance(1);
    EXPECT_EQ(expired, (std::vector<std::string>{"upload", "clean"})) << "oldest first, each once";
    // Only clean is left, because its handler did not end it, whereas upload's handler did.
    EXPECT_EQ(app->backgroundTasks(), (std::vector<UIBackgroundTaskIdentifier>{clean})) << "a task is ended only by its owner";
    EXPECT_EQ(app->backgroundTimeRemaining(), 0);

    // Back in time: the next stay's allowance starts afresh and a stale one does nothing.
    life.returnToApplication();
    // Ending clean leaves again as the only outstanding task for the second stay.
    app->endBackgroundTask(clean);
    const auto again = app->beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("again"); });
    life.pressHome();
    // Only 100 of the 180 seconds are used before returning. The 1000 seconds spent afterwards in
    // the foreground must not fire again's handler, so expired still holds only the first two
    // entries.
    advance(100);
    life.returnToApplication();
    advance(1000);
    EXPECT_EQ(expired.size(), 2u) << "it came back before the allowance ran out";
    app->endBackgroundTask(again);
}

}  // namespace
