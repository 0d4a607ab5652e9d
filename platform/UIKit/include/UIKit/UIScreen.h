// The screen and the device, configurable by the program or a test.
//
//   UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 768, 1024));  UIScreen::mainScreen()->setScale(2);
//   UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
//   if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiomPad) ...
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <string>

class UIScreen : public NSObject {
public:
    static Class objcClass();  // "UIScreen"
    static std::shared_ptr<UIScreen> mainScreen();
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect b) { bounds_ = b; }
    CGFloat scale() const { return scale_; }
    void setScale(CGFloat s) { scale_ = s; }
    // Whether the screen answers the scale query (respondsToSelector("scale")); true by default.
    bool answersScale() const { return answersScale_; }
    void setAnswersScale(bool a) { answersScale_ = a; }
    bool respondsToSelector(const std::string& selector) const override {
        return selector == "scale" ? answersScale_ : NSObject::respondsToSelector(selector);
    }
    // The bounds less the status bar when it is shown.
    CGRect applicationFrame() const;
    // Back to 320 x 480 at scale 1.
    void reset();

private:
    CGRect bounds_ = CGRectMake(0, 0, 320, 480);
    CGFloat scale_ = 1;
    bool answersScale_ = true;
};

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

inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class UIDevice : public NSObject {
public:
    static Class objcClass();  // "UIDevice"
    static std::shared_ptr<UIDevice> currentDevice();
    UIUserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) { idiom_ = idiom; }
    // The system version from NSProcessInfo ("8.3").
    std::string systemVersion() const;
    std::string model() const { return idiom_ == UIUserInterfaceIdiomPad ? "iPad" : "iPhone"; }
    UIDeviceOrientation orientation() const { return orientation_; }
    // Stand-in: changes the orientation and posts UIDeviceOrientationDidChangeNotification.
    void setOrientation(UIDeviceOrientation o);
    bool isMultitaskingSupported() const { return multitasking_; }
    void setMultitaskingSupported(bool m) { multitasking_ = m; }
    void beginGeneratingDeviceOrientationNotifications() {}
    void endGeneratingDeviceOrientationNotifications() {}
    void reset();

private:
    UIUserInterfaceIdiom idiom_ = UIUserInterfaceIdiomPhone;
    UIDeviceOrientation orientation_ = UIDeviceOrientationPortrait;
    bool multitasking_ = true;
};

inline UIUserInterfaceIdiom UI_USER_INTERFACE_IDIOM() { return UIDevice::currentDevice()->userInterfaceIdiom(); }
