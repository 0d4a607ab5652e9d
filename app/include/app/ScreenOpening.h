// What several screens of the application open the same way: the editor on a document (made by its class
// name, so this library needs nothing of the editor's), a fresh document's file name, the settings screen
// and the device's idiom.
//
//   if (auto editor = app::editorForDocument(document)) nav->pushViewController(editor, true);
//   popover_ = app::openSettings(*this, sender);     // pushed on phones; a popover from sender on pads
#pragma once

#include <Foundation/NSFileManager.h>
#include <Foundation/NSURL.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIPopoverController.h>
#include <UIKit/UIViewController.h>

#include <memory>

#include "app/ImageDocument.h"

namespace app {

inline constexpr const char* kEditorClassName = "AdjustmentsViewController";

// A new editor holding the document; null (and a log line) when no editor class is registered.
std::shared_ptr<UIViewController> editorForDocument(const std::shared_ptr<ImageDocument>& document);

// "<directory>/<seconds since 1970>.img" in the sandbox (its tmp folder when the directory has no path).
// Nothing is written there.
std::shared_ptr<NSURL> newDocumentURL(NSSearchPathDirectory directory);

// The device's idiom; a device that does not tell counts as a phone.
NSInteger interfaceIdiom();

// The settings screen (made by name): pushed, animated, on phones; on pads in a navigation controller inside
// a 290 x 307 popover shown from the sender's bounds moved by (-154, +25), which is returned. Other idioms
// open nothing.
std::shared_ptr<UIPopoverController> openSettings(UIViewController& from, const std::shared_ptr<UIView>& sender);

}  // namespace app
