// The device: its idiom, orientation and system version, configurable by the program or a test.
//
//   UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
//   if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiomPad) ...
//   UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);   // posts the change
#pragma once

#include <Foundation/Foundation.h>

#include <memory>
#include <string>

// Keeps one shared device object whose idiom, orientation and multitasking flag a program or test
// can set directly. The device starts as a phone in portrait with multitasking supported. Setting
// the orientation posts the change notification. The model name and the UI_USER_INTERFACE_IDIOM
// helper are both derived from the stored idiom.
enum UIUserInterfaceIdiom : NSInteger {
    UIUserInterfaceIdiomUnspecified = -1,
    UIUserInterfaceIdiomPhone = 0,
    UIUserInterfaceIdiomPad = 1,
};

enum UIDeviceOrientation : NSInteger {
    UIDeviceOrientationUnknown = 0,
    UIDeviceOrientationPortrait = 1,
    UIDeviceOrientationPortraitUpsideDown = 2,
    UIDeviceOrientationLandscapeLeft = 3,
    UIDeviceOrientationLandscapeRight = 4,
    UIDeviceOrientationFaceUp = 5,
    UIDeviceOrientationFaceDown = 6,
};

// The notification name is the same text as the constant's own identifier, so observers can match
// either.
inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class UIDevice : public NSObject {
public:
    static Class objcClass();  // "UIDevice"
    static std::shared_ptr<UIDevice> currentDevice();
    UIUserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) { idiom_ = idiom; }
    // The system version from NSProcessInfo ("8.3").
    std::string systemVersion() const;
    // Only the Pad idiom gives "iPad"; both Phone and Unspecified give "iPhone".
    std::string model() const { return idiom_ == UIUserInterfaceIdiomPad ? "iPad" : "iPhone"; }
    UIDeviceOrientation orientation() const { return orientation_; }
    // Stand-in: changes the orientation and posts UIDeviceOrientationDidChangeNotification.
    void setOrientation(UIDeviceOrientation o);
    bool isMultitaskingSupported() const { return multitasking_; }
    void setMultitaskingSupported(bool m) { multitasking_ = m; }
    // Both calls are empty, so setOrientation posts its notification whether or not these were
    // called.
    void beginGeneratingDeviceOrientationNotifications() {}
    void endGeneratingDeviceOrientationNotifications() {}
    void reset();

private:
    UIUserInterfaceIdiom idiom_ = UIUserInterfaceIdiomPhone;
    UIDeviceOrientation orientation_ = UIDeviceOrientationPortrait;
    bool multitasking_ = true;
};

// Reads the shared device on every call, so a later setUserInterfaceIdiom is seen at once.
inline UIUserInterfaceIdiom UI_USER_INTERFACE_IDIOM() { return UIDevice::currentDevice()->userInterfaceIdiom(); }
