/*
 * Keeps every presentation shown, from alerts and sheets to pickers and popovers, in one list in
 * the order shown, each with an id and the handler for its answer. The newest entry still visible
 * is the top. pressButton, cancel, pick and tapOutside all answer it through answer, which checks
 * that the answer fits the kind, hides the entry except on an outside tap and then calls the
 * handler outside the lock. Dismissed and answered entries stay in history until reset.
 */
#include "device/Presenter.h"

#include "Foundation/NSDictionary.h"
#include "Foundation/NSException.h"

namespace device {

const char* presentationKindName(PresentationKind kind) {
    switch (kind) {
        case PresentationKind::Alert: return "alert";
        case PresentationKind::ActionSheet: return "action sheet";
        case PresentationKind::ActivitySheet: return "activity sheet";
        case PresentationKind::Popover: return "popover";
        case PresentationKind::ImagePicker: return "image picker";
        case PresentationKind::OpenInMenu: return "open-in menu";
        case PresentationKind::MailComposer: return "mail composer";
        case PresentationKind::ComposeSheet: return "compose sheet";
    }
    return "presentation";
}

Presenter& Presenter::shared() {
    static Presenter* presenter = new Presenter;
    return *presenter;
}

uint64_t Presenter::show(Presentation presentation, Handler handler) {
    std::lock_guard lock(mutex_);
    // Ids rise from nextId_ and are never reused, even after reset, so an id names at most one
    // entry.
    presentation.id = nextId_++;
    presentation.visible = true;
    // messages starts with the initial message, so it lists every message shown, in order.
    if (presentation.messages.empty() && !presentation.message.empty()) presentation.messages.push_back(presentation.message);
    // details is never null after show, so readers need not check it.
    if (!presentation.details) presentation.details = NSDictionary::dictionary();
    entries_.push_back({std::move(presentation), std::move(handler)});
    return entries_.back().presentation.id;
}

void Presenter::setMessage(uint64_t id, const std::string& message) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
        if (e.presentation.id == id && e.presentation.message != message) {
            e.presentation.message = message;
            e.presentation.messages.push_back(message);
        }
}

void Presenter::setTitle(uint64_t id, const std::string& title) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
        if (e.presentation.id == id) e.presentation.title = title;
}

void Presenter::dismiss(uint64_t id) {
    std::lock_guard lock(mutex_);
    // Hides the entry without calling its handler, unlike an answer.
    for (auto& e : entries_)
        if (e.presentation.id == id) e.presentation.visible = false;
}

std::vector<Presentation> Presenter::history() const {
    std::lock_guard lock(mutex_);
    std::vector<Presentation> out;
    for (const auto& e : entries_) out.push_back(e.presentation);
    return out;
}

std::vector<Presentation> Presenter::visible() const {
    std::lock_guard lock(mutex_);
    std::vector<Presentation> out;
    for (const auto& e : entries_)
        if (e.presentation.visible) out.push_back(e.presentation);
    return out;
}

// The last visible entry, that is, the most recently shown one still open.
std::optional<Presentation> Presenter::top() const {
    auto v = visible();
    if (v.empty()) return std::nullopt;
    return v.back();
}

std::optional<Presentation> Presenter::find(uint64_t id) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.presentation.id == id) return e.presentation;
    return std::nullopt;
}

uint64_t Presenter::topId(const char* what) const {
    auto t = top();
    // Raises when nothing is visible, so an answer never goes to a hidden presentation.
    if (!t) NSException::raise(NSInternalInconsistencyException, "%s: nothing is shown", what);
    return t->id;
}

void Presenter::pressButton(int64_t index) {
    answer(topId("pressButton"), {PresentationAnswer::Kind::Button, index, nullptr});
}

void Presenter::pressButton(const std::string& title) {
    auto t = top();
    if (!t) NSException::raise(NSInternalInconsistencyException, "pressButton: nothing is shown");
    // Presses the first button with that title; a title the top does not show raises
    // NSInvalidArgumentException.
    for (size_t i = 0; i < t->buttons.size(); ++i)
        if (t->buttons[i] == title) {
            answer(t->id, {PresentationAnswer::Kind::Button, static_cast<int64_t>(i), nullptr});
            return;
        }
    NSException::raise(NSInvalidArgumentException, "pressButton: the %s shows no button \"%s\"", presentationKindName(t->kind),
                       title.c_str());
}

void Presenter::cancel() { answer(topId("cancel"), {PresentationAnswer::Kind::Cancel, -1, nullptr}); }

void Presenter::pick(const std::shared_ptr<NSDictionary>& info) {
    // A null info becomes an empty dictionary, so a Pick handler always gets one.
    answer(topId("pick"), {PresentationAnswer::Kind::Pick, -1, info ? info : NSDictionary::dictionary()});
}

void Presenter::tapOutside() { answer(topId("tapOutside"), {PresentationAnswer::Kind::OutsideTap, -1, nullptr}); }

void Presenter::answer(uint64_t id, const PresentationAnswer& answer) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        Entry* entry = nullptr;
        for (auto& e : entries_)
            if (e.presentation.id == id) entry = &e;
        if (!entry || !entry->presentation.visible)
            NSException::raise(NSInternalInconsistencyException, "an answer to presentation %@, which is not shown",
                               std::to_string(id));
        const auto& p = entry->presentation;
        // The index must fall in 0..buttons.size()-1; for an alert with two buttons, index 2
        // raises NSRangeException.
        if (answer.kind == PresentationAnswer::Kind::Button &&
            (answer.buttonIndex < 0 || answer.buttonIndex >= static_cast<int64_t>(p.buttons.size())))
            NSException::raise(NSRangeException, "button index %@ out of range: the %s has %@ buttons",
                               std::to_string(answer.buttonIndex), presentationKindName(p.kind), std::to_string(p.buttons.size()));
        if (answer.kind == PresentationAnswer::Kind::OutsideTap && p.kind != PresentationKind::Popover)
            NSException::raise(NSInternalInconsistencyException, "only a popover hears a tap outside it, not an %s",
                               presentationKindName(p.kind));
        if (answer.kind == PresentationAnswer::Kind::Pick && p.kind != PresentationKind::ImagePicker &&
            p.kind != PresentationKind::OpenInMenu)
            NSException::raise(NSInternalInconsistencyException, "an %s offers nothing to pick", presentationKindName(p.kind));
        // A tap outside leaves it to the popover's delegate whether it goes; every other answer closes it.
        if (answer.kind != PresentationAnswer::Kind::OutsideTap) entry->presentation.visible = false;
        // The handler is copied while locked and called once the lock is released, so it may
        // itself show, dismiss or answer presentations.
        handler = entry->handler;
    }
    if (handler) handler(answer);
}

void Presenter::reset() {
    std::lock_guard lock(mutex_);
    // nextId_ is kept, so ids handed out after reset do not repeat earlier ones.
    entries_.clear();
}

}  // namespace device
