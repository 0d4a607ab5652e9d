// A photo's download progress, posted as {"photo", "progress"} on the download's thread, shown by a page or a grid
// cell. The ring is a view and the owner's photo changes on main, so both are read there only.
#pragma once

#include "main_thread.h"

#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotificationCenter.h>

#include <algorithm>
#include <memory>

namespace browser_detail {

// `show(owner, progress)` runs on main with the progress clamped to [0, 1], if the owner still lives and still
// shows the photo the notification is about.
template <class Owner, class Show>
void showDownloadProgressOnMain(const NSNotification& notification, std::weak_ptr<Owner> weakOwner, Show show) {
    auto info = std::dynamic_pointer_cast<NSDictionary>(notification.object());
    if (!info) return;
    runOnMainAsyncUnlessMain([weakOwner, info, show] {
        auto owner = weakOwner.lock();
        if (!owner || !owner->photo()) return;
        if (info->objectForKey("photo").object().get() != static_cast<NSObject*>(owner->photo().get())) return;
        show(*owner, std::clamp(info->objectForKey("progress").floatValue(), 0.0f, 1.0f));
    });
}

}  // namespace browser_detail
