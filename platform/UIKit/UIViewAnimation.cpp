// Model-first view animations: values change at once, completions come on the clock.
#include <vector>

#include "UIKit/UIView.h"

namespace {

// These are the settings of one begin/commit block; a block uses a 0.2 second duration unless it
// sets another.
struct OldStyle {
    std::string id;
    void* context = nullptr;
    NSTimeInterval duration = 0.2, delay = 0;
    std::function<void(const std::string&, bool, void*)> didStop;
};

// UIKit is main-thread only; these are touched from there alone.
bool gEnabled = true;
bool gInstant = false;
std::vector<NSTimeInterval> gRecorded;
std::vector<OldStyle> gOpen;

void scheduleCompletion(NSTimeInterval after, std::function<void()> block) {
    // Completions always wait for the transaction to commit. When animations are disabled or
    // instant, the wait is only shortened to 0, so completions never run synchronously.
    if (!gEnabled || gInstant) after = 0;
    CATransaction::scheduleAfterCommit(after, std::move(block));
}

}  // namespace

void UIView::animateWithDuration(NSTimeInterval duration, const std::function<void()>& animations,
                                 std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, 0, animations, std::move(completion));
}

void UIView::animateWithDuration(NSTimeInterval duration, NSTimeInterval delay, NSUInteger,
                                 const std::function<void()>& animations, std::function<void(bool)> completion) {
    // Each call records its duration, even with animations disabled, while the options are
    // ignored.
    gRecorded.push_back(duration);
    // Changes run immediately and model values jump to their final state; completion always
    // reports true.
    if (animations) animations();
    if (completion) scheduleCompletion(delay + duration, [completion] { completion(true); });
}

void UIView::beginAnimations(const std::string& animationID, void* context) {
    OldStyle o;
    o.id = animationID;
    o.context = context;
    // Blocks nest as a stack; the setters below change only the innermost open block and do
    // nothing when none is open.
    gOpen.push_back(o);
}

void UIView::setAnimationDuration(NSTimeInterval duration) {
    if (!gOpen.empty()) gOpen.back().duration = duration;
}

void UIView::setAnimationDelay(NSTimeInterval delay) {
    if (!gOpen.empty()) gOpen.back().delay = delay;
}

void UIView::setAnimationCurve(NSInteger) {}

void UIView::setAnimationBeginsFromCurrentState(bool) {}

void UIView::setAnimationDidStopCallback(std::function<void(const std::string&, bool, void*)> callback) {
    if (!gOpen.empty()) gOpen.back().didStop = std::move(callback);
}

void UIView::commitAnimations() {
    if (gOpen.empty()) throw NSException(NSInternalInconsistencyException, "commitAnimations without beginAnimations");
    OldStyle o = std::move(gOpen.back());
    gOpen.pop_back();
    gRecorded.push_back(o.duration);
    // The block is copied into the closure, so its id and context outlive the pop above.
    if (o.didStop) scheduleCompletion(o.delay + o.duration, [o] { o.didStop(o.id, true, o.context); });
}

void UIView::setAnimationsEnabled(bool enabled) { gEnabled = enabled; }

bool UIView::areAnimationsEnabled() { return gEnabled; }

void UIView::performWithoutAnimation(const std::function<void()>& actions) {
    // Restoring the saved value, not true, keeps an outer performWithoutAnimation or
    // setAnimationsEnabled(false) in force.
    bool was = gEnabled;
    gEnabled = false;
    if (actions) actions();
    gEnabled = was;
}

void UIView::setInstantAnimations(bool instant) { gInstant = instant; }

std::vector<NSTimeInterval> UIView::recordedAnimationDurations() { return gRecorded; }

void UIView::clearRecordedAnimations() { gRecorded.clear(); }
