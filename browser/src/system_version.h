// The browser's views look different before system 7.
#pragma once

#include <Foundation/NSString.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIScreen.h>

namespace browser_detail {

inline bool systemIsAtLeast7() {
    return NSString::compare(UIDevice::currentDevice()->systemVersion(), "7", NSNumericSearch) != NSOrderedAscending;
}

}  // namespace browser_detail
