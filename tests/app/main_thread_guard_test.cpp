/*
 * Tests the guard that replaces UIView's layout and display requests with checking versions. A
 * request on a view in a window from off the main thread stops the process with a stack trace. A
 * queue whose label contains UIKit, as both exempt labels below do, may still make the plain
 * layout and display requests, but not the rectangle form. Views outside a window and calls on the
 * main thread pass through. VBReplaceMethodWithBlock moves the old operation to a new name and
 * puts the block in its place. A second call for the same names changes nothing. A call with a
 * missing part stops on an assertion.
 */
#include <gtest/gtest.h>

#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>
#include <dispatch/dispatch.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/VBUIKitMainThreadGuard.h"

// The guard changes UIView for the whole process, so every check that installs it runs in a child process
// (a death or exit test), and the other tests of this program keep the plain views.
namespace {

// A regular expression, so the parentheses are escaped; .* spans the guard's message and the start
// of the stack trace.
constexpr const char* kBreach = "Assertion failure: NSThread.isMainThread in void VBAssertIfNotMainThread\\(\\) on line "
                                "VBUIKitMainThreadGuard.cpp:53.*All calls to UIKit need to happen on the main thread.*Stacktrace: \\(";

// Runs work on a worker of a serial queue with the label, or on a plain thread when the label is null, and
// waits for it.
void offMain(const char* label, const std::function<void()>& work) {
    // A null label runs the work on a plain thread, which has no queue label.
    if (!label) {
        std::thread(work).join();
        return;
    }
    auto queue = dispatch_queue_create(label, DISPATCH_QUEUE_SERIAL);
    auto done = dispatch_semaphore_create(0);
    dispatch_async(queue, [&] {
        work();
        dispatch_semaphore_signal(done);
    });
    // Waiting keeps work and done alive, as both are captured by reference in the queued block.
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
}

struct Shown {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> view;
};
Shown shownView() {
    // The guard checks only views in a window, so the view is added to a key, visible window
    // spanning the screen.
    Shown s{UIWindow::initWithFrame(UIScreen::mainScreen()->bounds()), UIView::initWithFrame(CGRectMake(0, 0, 50, 50))};
    s.window->addSubview(s.view);
    s.window->makeKeyAndVisible();
    return s;
}

enum class Request { Layout, Display, DisplayInRect };
void ask(UIView& view, Request request) {
    switch (request) {
    case Request::Layout: view.setNeedsLayout(); break;
    case Request::Display: view.setNeedsDisplay(); break;
    case Request::DisplayInRect: view.setNeedsDisplayInRect(CGRectMake(1, 2, 3, 4)); break;
    }
}

class MainThreadGuardDeathTest : public ::testing::Test {
protected:
    // Each child runs as a fresh execution of the program, so every install starts from plain
    // views.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MainThreadGuardDeathTest, AWindowedViewAskedOffMainStopsTheProcessUnlessAUIKitQueueAsksPlainly) {
    const struct {
        Request request;
        const char* queue;  // null: a plain thread
        bool stops;
    } cases[] = {
        {Request::DisplayInRect, nullptr, true},
        {Request::DisplayInRect, "com.example.UIKit.render", true},  // the rectangle form exempts no queue
        {Request::Layout, nullptr, true},
        {Request::Display, "com.example.decoder", true},
        {Request::Layout, "com.example.UIKit.render", false},
        {Request::Display, "UIKitQueue", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.request) << " on " << (c.queue ? c.queue : "a thread"));
        // Runs only inside the child that the death or exit macro starts.
        auto run = [&] {
            InstallMainThreadGuard();
            Shown s = shownView();
            // Clears any pending layout first, so needsLayout afterwards shows whether the
            // off-main request went through.
            s.view->layoutIfNeeded();
            offMain(c.queue, [&] { ask(*s.view, c.request); });
            // An exempt layout request must still reach the plain implementation, or the child
            // exits with 3; in stopping cases this line is never reached.
            std::exit(c.request == Request::Layout && !s.view->needsLayout() ? 3 : 0);
        };
        if (c.stops) EXPECT_DEATH(run(), kBreach);
        else EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    }
}

TEST_F(MainThreadGuardDeathTest, ViewsWithoutAWindowAndTheMainThreadAreNeverStopped) {
    EXPECT_EXIT(
        {
            InstallMainThreadGuard();
            auto loose = UIView::initWithFrame(CGRectMake(0, 0, 10, 10));
            loose->layoutIfNeeded();
            offMain(nullptr, [&] {
                // None of the three requests on a view without a window stops the process off the
                // main thread.
                for (Request r : {Request::Layout, Request::Display, Request::DisplayInRect}) ask(*loose, r);
            });
            Shown s = shownView();
            for (Request r : {Request::Layout, Request::Display, Request::DisplayInRect}) ask(*s.view, r);
            VBAssertIfNotMainThread();
            std::exit(loose->needsLayout() && loose->needsDisplay() && s.view->needsLayout() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(MainThreadGuardDeathTest, ASecondInstallationLeavesOneCheckingLayer) {
    EXPECT_EXIT(
        {
            InstallMainThreadGuard();
            InstallMainThreadGuard();
            Shown s = shownView();
            // The kept implementations are the plain ones: called off main they check nothing.
            offMain(nullptr, [&] {
                // The vb_ names hold the plain implementations, so calling them off main stops
                // nothing.
                class_getMethod<void(UIView&)>(UIView::objcClass(), "vb_setNeedsLayout")(*s.view);
                class_getMethod<void(UIView&)>(UIView::objcClass(), "vb_setNeedsDisplay")(*s.view);
                class_getMethod<void(UIView&, CGRect)>(UIView::objcClass(), "vb_setNeedsDisplayInRect:")(*s.view, CGRectZero);
            });
            std::exit(class_respondsToSelector(UIView::objcClass(), "vb_vb_setNeedsLayout") ? 3 : 0);
        },
        testing::ExitedWithCode(0), "");
    // The one checking layer that is left still stops an off-main request on a windowed view.
    EXPECT_DEATH(
        {
            InstallMainThreadGuard();
            InstallMainThreadGuard();
            Shown s = shownView();
            offMain(nullptr, [&] { s.view->setNeedsDisplayInRect(CGRectZero); });
        },
        kBreach);
}

TEST_F(MainThreadGuardDeathTest, AReplacementWithoutAllItsPartsStops) {
    // An empty new selector and an empty block trip the assertion on the arguments.
    EXPECT_DEATH(VBReplaceMethodWithBlock(UIView::objcClass(), "setNeedsLayout", "", IMP(std::function<void(UIView&)>())),
                 "Assertion failure: c && origSEL && newSEL && block in BOOL VBReplaceMethodWithBlock\\(Class, SEL, SEL, id\\) "
                 "on line VBUIKitMainThreadGuard.cpp:24");
    // A null class trips the same assertion.
    EXPECT_DEATH(VBReplaceMethodWithBlock(nullptr, "a", "b", IMP(std::function<void()>([] {}))), "c && origSEL && newSEL && block");
}

// The replacement itself, on classes of the test's own: an operation the class inherits and one it defines.
TEST(MainThreadGuard, ReplacementKeepsTheOldOperationUnderTheNewNameAndInstallsOnce) {
    // Makes the class names unique, so repeated runs in one process register fresh classes.
    static std::atomic<int> serial{0};
    const std::string suffix = std::to_string(serial++);
    Class base = objc_allocateClassPair(NSObject::objcClass(), "GuardTestBase" + suffix, 0);
    objc_registerClassPair(base);
    class_addMethod(base, "ping", std::function<void(int&)>([](int& n) { n += 100; }));
    Class sub = objc_allocateClassPair(base, "GuardTestSub" + suffix, 0);
    objc_registerClassPair(sub);

    for (Class c : {sub, base}) {  // sub inherits "ping"; base defines it
        SCOPED_TRACE(class_getName(c));
        int layers = 0;
        // Counts each pass through the wrapper and then calls the kept operation under its new
        // name.
        const IMP wrapper = std::function<void(int&)>([&layers, c](int& n) {
            ++layers;
            class_getMethod<void(int&)>(c, "checked_ping")(n);
        });
        EXPECT_TRUE(VBReplaceMethodWithBlock(c, "ping", "checked_ping", wrapper));
        // The second replacement still reports success but adds no layer.
        EXPECT_TRUE(VBReplaceMethodWithBlock(c, "ping", "checked_ping", wrapper));
        int n = 0;
        class_getMethod<void(int&)>(c, "ping")(n);
        EXPECT_EQ(n, 100);
        // One pass through the wrapper, and the old operation added 100 once.
        EXPECT_EQ(layers, 1);
        n = 0;
        // The new name calls the old operation directly, without the wrapper, so layers stays at
        // 1.
        class_getMethod<void(int&)>(c, "checked_ping")(n);
        EXPECT_EQ(n, 100);
        EXPECT_EQ(layers, 1);
    }
}

}  // namespace
