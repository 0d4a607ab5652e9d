/*
 * Holds one shared device whose idiom, orientation and multitasking flag can be set and reset;
 * changing the orientation posts a notification with the device as its object.
 */
#include "UIKit/UIDevice.h"

#include "UIKit/UIView.h"

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
    UIKitRegisterClasses();
    // Allocated once and never freed; UIKitRegisterClasses runs on every call before the lookup.
    static auto* d = new std::shared_ptr<UIDevice>(std::make_shared<UIDevice>());
    return *d;
}

std::string UIDevice::systemVersion() const { return NSProcessInfo::processInfo()->systemVersionString(); }

void UIDevice::setOrientation(UIDeviceOrientation o) {
    orientation_ = o;
    NSNotificationCenter::defaultCenter()->postNotificationName(UIDeviceOrientationDidChangeNotification, self<UIDevice>());
}

void UIDevice::reset() {
    idiom_ = UIUserInterfaceIdiomPhone;
    orientation_ = UIDeviceOrientationPortrait;
    multitasking_ = true;
}
