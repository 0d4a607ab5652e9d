// The display cycle: what the main loop does whenever it goes idle, as a screen would before its next frame.
//
//   view->setNeedsDisplay();
//   vb::displayVisibleWindows();   // or let the main loop go idle
//   auto contents = view->layer()->contents();
#pragma once

#include <cstddef>

namespace vb {
// The display cycle (main thread; the main loop runs it whenever it goes idle, so also inside
// advanceClock): lays out every visible window that has a view marked for layout, then draws each
// visible view marked for display and refreshes marked self-drawing layers. Returns how much it did.
size_t displayVisibleWindows();
}  // namespace vb
