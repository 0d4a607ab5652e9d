// The main-thread guard: a view on screen (one with a window) asked to lay out or redraw from another thread
// is a programming error, so the process stops there with the call stack in the log instead of racing on.
//
//   InstallMainThreadGuard();                        // once, first thing in main; again changes nothing
//   VBAssertIfNotMainThread();                       // anywhere that must run on main
//
// The guard replaces UIView's setNeedsLayout, setNeedsDisplay and setNeedsDisplayInRect: through the runtime;
// the previous implementations stay reachable as "vb_setNeedsLayout" and so on. The plain two let a queue
// whose label holds "UIKit" pass; the rectangle form lets nothing pass. Views without a window are never
// looked at.
#pragma once

#include <runtime/runtime.h>

#include <string>

// Installs block as the implementation of origSEL on c and keeps the old one reachable as newSEL. True when
// installed, or when c already answers newSEL (installed before: nothing changes); false when newSEL cannot
// be added. A missing argument is a programming error: the process stops.
bool VBReplaceMethodWithBlock(Class c, const std::string& origSEL, const std::string& newSEL, const IMP& block);

// Returns on the main thread; anywhere else logs the assertion with the call stack and stops the process.
void VBAssertIfNotMainThread();

// The start-up step: the three checked requests on UIView.
void InstallMainThreadGuard();
