// What a person would be shown (alerts, sheets, popovers, pickers, the open-in menu, mail), recorded in
// order, and the person's answers, given by a test or the command line.
//
//   auto& screen = device::Presenter::shared();
//   alert->show();                                   // UIKit records it here
//   EXPECT_EQ(screen.top()->title, "Saved");  screen.pressButton("OK");    // or pressButton(1), cancel()
//
// The recorder sits in the device layer below UIKit: the platform classes record what they show with a
// handler for the answer, so nothing here knows them. Answers run synchronously on the caller's thread
// (the main thread). An answer to nothing shown, to a presentation of the wrong kind, or with a button index
// out of range raises NSInternalInconsistencyException or NSRangeException.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class NSDictionary;

namespace device {

enum class PresentationKind { Alert, ActionSheet, ActivitySheet, Popover, ImagePicker, OpenInMenu, MailComposer, ComposeSheet };
const char* presentationKindName(PresentationKind kind);

struct Presentation {
    uint64_t id = 0;
    PresentationKind kind = PresentationKind::Alert;
    std::string title;
    std::string message;                // the latest; every earlier one is in messages
    std::vector<std::string> messages;  // each message shown, in order
    std::vector<std::string> buttons;   // what a person can press, by index
    int64_t cancelButtonIndex = -1;
    std::shared_ptr<NSDictionary> details;  // kind-specific: URL, UTI, source type, subject, rect, ...
    bool visible = true;
};

struct PresentationAnswer {
    enum class Kind { Button, Cancel, Pick, OutsideTap };
    Kind kind = Kind::Button;
    int64_t buttonIndex = -1;
    std::shared_ptr<NSDictionary> info;  // for Pick
};

class Presenter {
public:
    using Handler = std::function<void(const PresentationAnswer&)>;
    static Presenter& shared();

    // Records a presentation (its id is assigned) and the handler its answer goes to. Returns the id.
    uint64_t show(Presentation presentation, Handler handler);
    void setMessage(uint64_t id, const std::string& message);
    void setTitle(uint64_t id, const std::string& title);
    // Taken off the screen without an answer (the program dismissed it).
    void dismiss(uint64_t id);

    // Everything ever shown, in order, and what is on screen now (last = top).
    std::vector<Presentation> history() const;
    std::vector<Presentation> visible() const;
    std::optional<Presentation> top() const;
    std::optional<Presentation> find(uint64_t id) const;

    // Answers to the top presentation. A pressed button or a pick takes it off the screen before the
    // handler runs; pressButton by title takes the first button with that title.
    void pressButton(int64_t index);
    void pressButton(const std::string& title);
    // The system's cancel (an alert or sheet cancelled by the system, a picker's or composer's Cancel).
    void cancel();
    // A picker's choice (info dictionary), or an open-in menu's application ({"application": bundle id}).
    void pick(const std::shared_ptr<NSDictionary>& info);
    // A tap outside a popover; the handler decides whether it goes away.
    void tapOutside();
    // The same, aimed at one presentation.
    void answer(uint64_t id, const PresentationAnswer& answer);

    // Forgets everything (between tests).
    void reset();

private:
    struct Entry {
        Presentation presentation;
        Handler handler;
    };
    uint64_t topId(const char* what) const;

    mutable std::recursive_mutex mutex_;
    std::vector<Entry> entries_;
    uint64_t nextId_ = 1;
};

}  // namespace device
