// The main-thread guard over the runtime's replaceable UIView operations.
#include "app/VBUIKitMainThreadGuard.h"

#include <Foundation/NSLog.h>
#include <Foundation/NSThread.h>
#include <UIKit/UIView.h>
#include <dispatch/dispatch.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// The file name printed in assertion messages.
constexpr const char* kSourceFile = "VBUIKitMainThreadGuard.cpp";
// The prefix of the name that keeps the original implementation, e.g. "setNeedsLayout" is kept as
// "vb_setNeedsLayout".
constexpr const char* kPrefix = "vb_";

// Logs the condition, function and note, then aborts; it never returns.
[[noreturn]] void assertionFailed(const char* condition, const char* function, int line, const std::string& note) {
    NSLog("%@", NSString::stringWithFormat("Assertion failure: %s in %s on line %s:%d. %@", condition, function,
                                           kSourceFile, line, note));
    std::abort();
}

std::string callStack() {
    std::string out = "(\n";
    for (const auto& frame : NSThread::callStackSymbols()) out += "    " + frame + "\n";
    return out + ")";
}

// True only when the current dispatch queue's label contains "UIKit".
bool onExemptQueue() {
    const char* label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
    return label && std::strstr(label, "UIKit") != nullptr;
}

}  // namespace

bool VBReplaceMethodWithBlock(Class c, const std::string& origSEL, const std::string& newSEL, const IMP& block) {
    if (!c || origSEL.empty() || newSEL.empty() || !block.has_value())
        assertionFailed("c && origSEL && newSEL && block", "BOOL VBReplaceMethodWithBlock(Class, SEL, SEL, id)", 24, "");
    // When newSEL already exists the class is taken as already swapped, so a second install does
    // not swap the entries back.
    if (class_respondsToSelector(c, newSEL)) return true;

    const IMP original = class_getMethodImplementation(c, origSEL);  // may be inherited
    // If the new name cannot be added, false is returned before any entry changes.
    if (!class_addMethod(c, newSEL, block)) {
        NSLog("Failed to add method: %@ on %@", newSEL, NSStringFromClass(c));
        return false;
    }
    // Adding origSEL succeeds only when c has no entry of its own for it.
    if (class_addMethod(c, origSEL, block)) {
        // c only inherited the old operation: its own entry is now the block, the new name the inherited one.
        class_replaceMethod(c, newSEL, original);
    } else {
        // c defines the old operation itself: the two entries trade places.
        const IMP own = class_replaceMethod(c, origSEL, block);
        class_replaceMethod(c, newSEL, own);
    }
    return true;
}

void VBAssertIfNotMainThread() {
    // On the main thread the check passes; elsewhere it logs the call stack and aborts.
    if (NSThread::isMainThread()) return;
    assertionFailed("NSThread.isMainThread", "void VBAssertIfNotMainThread()", 53,
                    "\nERROR: All calls to UIKit need to happen on the main thread. You have a bug in your code. Use "
                    "dispatch_async(dispatch_get_main_queue(), ^{ ... }); if you're unsure what thread you're in.\n\n"
                    "Break on VBAssertIfNotMainThread to find out where.\n\nStacktrace: " + callStack());
}

void InstallMainThreadGuard() {
    Class view = UIView::objcClass();
    for (const std::string name : {"setNeedsLayout", "setNeedsDisplay", "setNeedsDisplayInRect:"}) {
        const std::string newSEL = kPrefix + name;
        IMP check;
        // A name ending in ':' takes a rect argument, so the block needs the two-argument form.
        if (name.back() == ':') {
            check = std::function<void(UIView&, CGRect)>([newSEL](UIView& v, CGRect rect) {
                // Only views in a window are checked; views outside one pass on any thread.
                if (v.window()) VBAssertIfNotMainThread();
                // After the swap, newSEL holds the original implementation, so this call runs the
                // original operation.
                class_getMethod<void(UIView&, CGRect)>(UIView::objcClass(), newSEL)(v, rect);
            });
        } else {
            check = std::function<void(UIView&)>([newSEL](UIView& v) {
                // The argument-free operations also let calls through from queues whose label
                // contains "UIKit".
                if (v.window() && !NSThread::isMainThread() && !onExemptQueue()) VBAssertIfNotMainThread();
                class_getMethod<void(UIView&)>(UIView::objcClass(), newSEL)(v);
            });
        }
        VBReplaceMethodWithBlock(view, name, newSEL, check);
    }
}
