/*
 * Checks the shared Presenter, which keeps a stack of presentations, records each one in a history
 * and passes user actions to the handler of the topmost one. Those actions are button presses by
 * title or index, outside taps, cancel, pick and direct answers. The fixture resets the singleton
 * before and after each test so that no presentation carries over. Each answer a handler receives
 * is appended to a vector owned by the test, and actions that cannot apply must raise an
 * NSException with a specific name.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSException.h"
#include "device/Presenter.h"

namespace {

using device::Presentation;
using device::PresentationAnswer;
using device::PresentationKind;
using device::Presenter;

// Shows a presentation titled after its kind, whose handler appends each answer to the given
// vector. That vector must outlive the presentation, because the handler keeps only its pointer.
class Recorder : public ::testing::Test {
protected:
    // The Presenter is process-wide, so it is cleared here and again in TearDown.
    void SetUp() override { screen.reset(); }
    void TearDown() override { screen.reset(); }
    uint64_t show(PresentationKind kind, std::vector<std::string> buttons, std::vector<PresentationAnswer>* answers) {
        Presentation p;
        p.kind = kind;
        p.title = device::presentationKindName(kind);
        p.buttons = std::move(buttons);
        return screen.show(p, [answers](const PresentationAnswer& a) { answers->push_back(a); });
    }
    // A reference to the singleton, bound when the fixture is constructed.
    Presenter& screen = Presenter::shared();
};

TEST_F(Recorder, KeepsWhatWasShownInOrderAndAnswersTheTop) {
    std::vector<PresentationAnswer> first, second;
    // a is shown first, so b ends up on top.
    const uint64_t a = show(PresentationKind::Alert, {"OK"}, &first);
    const uint64_t b = show(PresentationKind::Popover, {}, &second);
    ASSERT_EQ(screen.top()->id, b);
    screen.tapOutside();  // the popover's handler decides; it stays until dismissed
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].kind, PresentationAnswer::Kind::OutsideTap);
    EXPECT_EQ(screen.top()->id, b);
    // Dismissing b makes a the top again.
    screen.dismiss(b);
    ASSERT_EQ(screen.top()->id, a);
    // Each message is kept in the history in order rather than replacing the previous one.
    screen.setMessage(a, "one");
    screen.setMessage(a, "two");
    // The title resolves to index 0 of {"OK"}, which also removes the alert, so nothing is left on
    // top.
    screen.pressButton("OK");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].buttonIndex, 0);
    EXPECT_FALSE(screen.top());
    // The history holds both presentations in the order they were shown, including those no longer
    // visible.
    auto history = screen.history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].id, a);
    EXPECT_EQ(history[0].messages, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(history[0].visible);
}

TEST_F(Recorder, AnswersThatCannotBeGivenRaise) {
    std::vector<PresentationAnswer> answers;
    // Every case shows two buttons, Yes and No, so index 2 is one past the last.
    struct Case {
        const char* name;
        PresentationKind kind;
        std::function<void(Presenter&, uint64_t)> answer;
        const char* exception;
    } cases[] = {
        {"nothing shown", PresentationKind::Alert, [](Presenter& s, uint64_t id) { s.dismiss(id); s.cancel(); },
         NSInternalInconsistencyException},
        {"index past the end", PresentationKind::Alert, [](Presenter& s, uint64_t) { s.pressButton(int64_t{2}); }, NSRangeException},
        {"negative index", PresentationKind::ActionSheet, [](Presenter& s, uint64_t) { s.pressButton(int64_t{-1}); }, NSRangeException},
        {"unknown title", PresentationKind::Alert, [](Presenter& s, uint64_t) { s.pressButton("Maybe"); }, NSInvalidArgumentException},
        {"outside tap on an alert", PresentationKind::Alert, [](Presenter& s, uint64_t) { s.tapOutside(); },
         NSInternalInconsistencyException},
        {"pick from a mail composer", PresentationKind::MailComposer, [](Presenter& s, uint64_t) { s.pick(nullptr); },
         NSInternalInconsistencyException},
        {"an id never shown", PresentationKind::Alert, [](Presenter& s, uint64_t id) { s.answer(id + 100, {}); },
         NSInternalInconsistencyException},
    };
    // Each case starts from an empty screen, so the previous case's presentation is never the one
    // answered.
    for (const Case& c : cases) {
        screen.reset();
        const uint64_t id = show(c.kind, {"Yes", "No"}, &answers);
        try {
            c.answer(screen, id);
            // Reaching this line means the action returned instead of raising.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), c.exception) << c.name;
        }
    }
    // A rejected action must not reach the handler.
    EXPECT_TRUE(answers.empty());
}

}  // namespace
