// The screen, configurable by the program or a test.
//
//   UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 768, 1024));  UIScreen::mainScreen()->setScale(2);
//   CGRect content = UIScreen::mainScreen()->applicationFrame();   // less the status bar
//   UIScreen::mainScreen()->reset();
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
