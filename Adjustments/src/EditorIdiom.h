// What the editor's sources share: which device it runs on, the effects panel's height there, and the tags of
// the selector bar's two tool rows (the adjustments are tagged 0-4).
#pragma once

#include <UIKit/UIDevice.h>

namespace adjustments::editor {

inline constexpr NSInteger kCropTool = 10, kRotateTool = 11;

inline bool isPad() { return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad; }
inline bool isPhone() { return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone; }

// The effects panel: the strip of effect thumbnails with their names.
inline CGFloat effectsPanelHeight() { return isPad() ? 82 : 98; }

}  // namespace adjustments::editor
